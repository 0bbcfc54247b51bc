#!/usr/bin/env bash
# What CI runs: installs dependencies, builds everything and runs the whole test suite (the storage and road
# suites on both engines, SQLite and PostgreSQL: the tests start one throwaway PostgreSQL cluster for the run
# themselves and stop it at its end); builds the Debian package and checks it; builds every test program but the
# console's and the fuzz targets once with AddressSanitizer and UBSan, runs the tests there and then each fuzz
# target briefly from its seeds and kept regression inputs; builds the suites where the service's threads meet
# (service, admin channel) with ThreadSanitizer and runs them.
# The first step that fails ends the run. A table of the steps' times closes it, also after a failure: the wall
# time, and the processor time of all its processes (on a machine shared with other work, the steadier figure).
set -euo pipefail
cd "$(dirname "$0")/.."

names=() seconds=() cpu=() results=()
print_times() {
  local total=0 total_cpu=0 i
  echo
  printf '%-22s %8s %8s  %s\n' step seconds cpu result
  for i in "${!names[@]}"; do
    printf '%-22s %8s %8s  %s\n' "${names[$i]}" "${seconds[$i]}" "${cpu[$i]}" "${results[$i]}"
    total=$((total + seconds[i])) total_cpu=$((total_cpu + cpu[i]))
  done
  printf '%-22s %8s %8s\n' total "$total" "$total_cpu"
}

# Sets children_cpu to the processor seconds (user and system) of every finished child process so far. The shell
# itself must run times: a subshell starts with none.
times_file=$(mktemp)
children_cpu() {
  times >"$times_file"
  children_cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$times_file")
}
trap 'print_times; rm -f "$times_file"' EXIT

# step NAME COMMAND...: runs one step and records its time; a failure ends the run.
step() {
  local name=$1 start=$SECONDS start_cpu rc=0
  children_cpu
  start_cpu=$children_cpu
  shift
  echo "==== $name"
  "$@" || rc=$?
  children_cpu
  names+=("$name") seconds+=($((SECONDS - start))) cpu+=($((children_cpu - start_cpu)))
  if [ $rc -ne 0 ]; then
    results+=("failed (exit $rc)")
    exit $rc
  fi
  results+=(ok)
}

step "install dependencies" scripts/install-deps.sh
step "build" scripts/build.sh
step "tests" ctest --test-dir build --output-on-failure -j "$(nproc)"
step "package" scripts/package-test.sh
step "address build" scripts/sanitize.sh --build address
step "address tests" scripts/sanitize.sh --run address
step "fuzz (brief)" scripts/fuzz.sh --brief "${KESTRIN_FUZZ_BRIEF_SECONDS:-15}"
step "thread build" scripts/sanitize.sh --build thread
step "thread tests" scripts/sanitize.sh --run thread
