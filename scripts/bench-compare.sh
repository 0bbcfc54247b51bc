#!/usr/bin/env bash
# Compares the device link's LifePulse rate of the working tree with that of an earlier revision: REV is unpacked and
# built beside the working tree (build/compare/<commit>/: its sources and its own build folder, the service and the
# fleet preparation only), then the closed loop of bench.sh (N devices, each sending its next LifePulse when the
# reply comes, the server on core 0 and the simulator on core 1) runs against REV's service, the working tree's
# service and the minimal server, in turn, RUNS times; the order of the two services alternates from one round to
# the next. Both services are driven by the working tree's simulator, so that only the service differs. Prints each
# run with the load average at its end, the medians, and the ratio of the medians.
# Usage: scripts/bench-compare.sh REV [RUNS]   (RUNS: 3)
# Environment: KESTRIN_BENCH_COUNT (devices, 1000), KESTRIN_BENCH_SECONDS (each run, 20), KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/bench-compare.sh REV [RUNS]" >&2
  exit 2
fi
runs=${2:-3}
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
bin=$KESTRIN_BUILD_DIR/bin
n=${KESTRIN_BENCH_COUNT:-1000}
closed_seconds=${KESTRIN_BENCH_SECONDS:-20}
interval=0
fixed_seconds=$closed_seconds
base=350000000000001

source scripts/bench-lib.sh
build_revision "$1"
short=$rev_short
echo "building the working tree..." >&2
scripts/build.sh KestrinServer-console kestrin-devsim LoadBenchPrepare LoadBenchMinServer
open_workspace

# One closed-loop run of the server named `label`; its row goes to `rows` (label, round, then run's figures).
rows=()
measure() {
  local label=$1 round=$2 kind=kestrin
  if [ "$label" = minimal ]; then kind=minimal; else use_service "$label"; fi
  run "$kind" "$n" closed
  read -r _ _ _ rate p50 p99 online _ _ load <<<"${results[-1]}"
  rows+=("$label $round $rate $p50 $p99 $online $load")
}

for round in $(seq "$runs"); do
  if [ $((round % 2)) -eq 1 ]; then order=("$short" working); else order=(working "$short"); fi
  for label in "${order[@]}" minimal; do measure "$label" "$round"; done
done

median() {
  printf '%s\n' "${rows[@]}" | awk -v l="$1" '$1 == l && $3 != "failed" {print $3}' | sort -g |
    awk '{v[NR] = $1}
         END {if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]
              else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print (a + 0 > 0 && b + 0 > 0 ? sprintf("%.3f", a / b) : "n/a")}'; }

echo
echo "Closed loop, $n devices, ${closed_seconds}s a run; $short: that revision's service, working: the working tree's."
echo "Server on core 0, kestrin-devsim on core 1 (taskset); load: the 1-minute load average at the end of the run."
printf '%-8s %5s %12s %9s %9s %7s %6s\n' server round replies/s p50_ms p99_ms online load
for r in "${rows[@]}"; do
  read -r label round rate p50 p99 online load <<<"$r"
  printf '%-8s %5s %12s %9s %9s %7s %6s\n' "$label" "$round" "$rate" "$p50" "$p99" "$online" "$load"
done
old=$(median "$short")
new=$(median working)
minimal=$(median minimal)
echo
echo "Medians of replies/s: $short $old, working $new, minimal $minimal"
echo "  working / $short: $(ratio "$new" "$old")"
echo "  working / minimal: $(ratio "$new" "$minimal"), $short / minimal: $(ratio "$old" "$minimal")"
