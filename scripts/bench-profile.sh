#!/usr/bin/env bash
# What one LifePulse costs the service, counted rather than timed, so that a shared, loaded machine gives the same
# figure: instructions and heap allocations (calls of malloc, calloc and realloc) under callgrind. The service runs
# under callgrind twice, with N devices in a closed loop for a short and a long time; the differences of its
# counts over the difference of the LifePulses answered are the cost of one LifePulse, without the start-up, the
# admissions and the shutdown. Given REV, that revision's service (built as bench-compare.sh builds it) is counted
# the same way. The long runs' call-graph profiles stay in build/profile/ for callgrind_annotate.
# Usage: scripts/bench-profile.sh [REV]
# Environment: KESTRIN_BENCH_COUNT (devices, 100), KESTRIN_PROFILE_SECONDS ("10 30": the short and the long run),
# KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
bin=$KESTRIN_BUILD_DIR/bin
n=${KESTRIN_BENCH_COUNT:-100}
read -r short_s long_s <<<"${KESTRIN_PROFILE_SECONDS:-10 30}"
base=350000000000001
profiles=$KESTRIN_BUILD_DIR/profile

source scripts/bench-lib.sh
labels=(working)
if [ $# -ge 1 ]; then
  build_revision "$1"
  labels=("$rev_short" working)
fi
scripts/build.sh KestrinServer-console kestrin-devsim LoadBenchPrepare
open_workspace
mkdir -p "$profiles"

# The counts of a callgrind file: instructions, then calls of the allocation functions.
counts() {
  awk '
    /^(fn|cfn)=\(/ { id = $1; sub(/^c?fn=/, "", id); sub(/\).*/, ")", id)
                     name = $0; sub(/^c?fn=\([0-9]+\) ?/, "", name); if (name != "") names[id] = name
                     if ($0 ~ /^cfn=/) callee = names[id] }
    /^calls=/ { split($1, c, "="); if (callee ~ /^(malloc|calloc|realloc)$/) allocs += c[2] }
    /^summary:/ { ir = $2 }
    END { print ir, allocs + 0 }' "$1"
}

# One run of `seconds` under callgrind; prints "instructions allocations replies".
counted_run() {
  local label=$1 seconds=$2 out=$work/callgrind.$1.$2 line
  service_wrapper=(valgrind --tool=callgrind --callgrind-out-file="$out")
  start_server kestrin "$n" || { echo "the $label service did not start" >&2; return 1; }
  line=$("${on_client_core[@]}" "$bin/kestrin-devsim" -q --port "$port" --count "$n" --base-imei "$base" \
    --interval 0 --duration "$seconds" 2>&1 | grep '^final:' || true)
  stop_server
  [ -n "$line" ] || { echo "the simulator gave no figures against the $label service" >&2; return 1; }
  [ "$seconds" = "$long_s" ] && cp "$out" "$profiles/callgrind.$label.out"
  echo "$(counts "$out") $(field "$line" replies)"
}

echo
printf '%-8s %14s %14s %10s %7s\n' service instr/pulse allocs/pulse pulses load
for label in "${labels[@]}"; do
  use_service "$label"
  read -r ir1 alloc1 replies1 <<<"$(counted_run "$label" "$short_s")"
  read -r ir2 alloc2 replies2 <<<"$(counted_run "$label" "$long_s")"
  awk -v l="$label" -v i1="$ir1" -v i2="$ir2" -v a1="$alloc1" -v a2="$alloc2" -v r1="$replies1" -v r2="$replies2" \
    -v load="$(load1)" 'BEGIN {d = r2 - r1
      printf "%-8s %14.0f %14.1f %10d %7s\n", l, (i2 - i1) / d, (a2 - a1) / d, d, load}'
done
echo
echo "Call graphs of the ${long_s}s runs: callgrind_annotate --inclusive=yes $profiles/callgrind.<service>.out"
