#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz/ and runs each for the given seconds (default 600).
# Corpora grow in fuzz/corpus-work/<target>/ from the committed seeds in fuzz/corpus/<target>/; crashers are
# copied to fuzz/regressions/<target>/. With --regressions, only replays the committed corpora and regressions.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
if [ "${1:-}" = "--regressions" ]; then mode=replay; shift; fi
seconds=${1:-600}
dir=${KESTRIN_FUZZ_BUILD_DIR:-build-fuzz}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKESTRIN_BUILD_FUZZ=ON -DKESTRIN_BUILD_TESTS=OFF -DKESTRIN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
targets=(fuzz_device_frame fuzz_admin_request fuzz_csv fuzz_user_from_str)
cmake --build "$dir" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  regressions=fuzz/regressions/$target
  mkdir -p "$regressions"
  if [ "$mode" = replay ]; then
    echo "== $target: replaying the seeds and regression inputs"
    "$dir/bin/$target" -runs=0 "$seeds" "$regressions" || status=1
    continue
  fi
  work=fuzz/corpus-work/$target
  crashes=$dir/crashes/$target
  mkdir -p "$work" "$crashes"
  echo "== $target: fuzzing for ${seconds}s"
  if ! "$dir/bin/$target" -max_total_time="$seconds" -max_len=4096 -timeout=25 \
      -artifact_prefix="$crashes/" "$work" "$seeds" "$regressions"; then
    status=1
  fi
  for crash in "$crashes"/*; do
    [ -f "$crash" ] && cp "$crash" "$regressions/" && echo "kept regression input $regressions/$(basename "$crash")"
  done
done
exit $status
