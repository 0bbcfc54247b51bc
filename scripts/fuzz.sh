#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer and UBSan) in the sanitizer build that the tests share,
# build-asan/, and runs them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target for SECONDS (default 600); the corpus grows in
#                                           fuzz/corpus-work/<target>/ from the seeds in fuzz/corpus/<target>/,
#                                           and crashers are kept in fuzz/regressions/<target>/
#   scripts/fuzz.sh --brief [SECONDS]       what CI runs: every target for SECONDS (default 20) from the seeds and
#                                           regression inputs, leaving the tree as it was
#   scripts/fuzz.sh --regressions           replays the seeds and regression inputs only
# Ends with a table of executions, coverage (edges and features) and corpus size per target.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
case "${1:-}" in
  --brief) mode=brief; shift; seconds=${1:-20}; shift || true ;;
  --regressions) mode=replay; shift; seconds="" ;;
  *) seconds=${1:-600}; shift || true ;;
esac
all_targets=(fuzz_device_frame fuzz_admin_request fuzz_csv fuzz_user_from_str)
targets=("${@:-${all_targets[@]}}")
source scripts/build-env.sh
dir=${KESTRIN_FUZZ_BUILD_DIR:-$(sanitizer_build_dir address)}
configure_sanitized address "$dir"
cmake --build "$dir" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
logs=$dir/logs
mkdir -p "$logs"
status=0
summary=()

# Runs one target; its libFuzzer output goes to the log and the last status line to the summary.
fuzz_one() {
  local target=$1 log=$logs/$1.log seeds=fuzz/corpus/$1 regressions=fuzz/regressions/$1 crashes=$dir/crashes/$1
  local work
  mkdir -p "$regressions" "$crashes"
  if [ "$mode" = replay ]; then
    set -- -runs=0 "$seeds" "$regressions"
  else
    # A brief run grows a corpus that is thrown away; a full run keeps it for the next one.
    if [ "$mode" = brief ]; then work=$(mktemp -d "$dir/brief-XXXXXX"); else work=fuzz/corpus-work/$target; fi
    mkdir -p "$work"
    set -- -max_total_time="$seconds" -max_len=4096 -timeout=25 -artifact_prefix="$crashes/" "$work" "$seeds" \
      "$regressions"
  fi
  echo "== $target ($mode${seconds:+, ${seconds}s}), log in $log"
  local ok=yes
  "$dir/bin/$target" "$@" >"$log" 2>&1 || ok=no
  [ "$mode" = brief ] && rm -rf "$work"
  if [ "$ok" = no ]; then
    status=1
    tail -n 40 "$log"
    if [ "$mode" = run ]; then
      for crash in "$crashes"/*; do
        [ -f "$crash" ] && cp "$crash" "$regressions/" && echo "kept regression input $regressions/$(basename "$crash")"
      done
    fi
  fi
  local done_line stats_line
  done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1 || true)
  stats_line=$(grep -E '#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  summary+=("$(printf '%-20s %-4s %12s %8s %8s %8s' "$target" "$ok" \
    "$(sed -nE 's/^Done ([0-9]+) runs.*/\1/p' <<<"$done_line")" \
    "$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$stats_line")" \
    "$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$stats_line")" \
    "$(sed -nE 's/.*corp: ([0-9]+).*/\1/p' <<<"$stats_line")")")
}

for target in "${targets[@]}"; do fuzz_one "$target"; done

echo
printf '%-20s %-4s %12s %8s %8s %8s\n' target ok executions edges features corpus
printf '%s\n' "${summary[@]}"
exit $status
