#!/usr/bin/env bash
# Builds the test programs with the sanitizers and runs them:
#   scripts/sanitize.sh [--build|--run] [address|thread]...   (default: build and run; address, then thread)
#   address  AddressSanitizer and UBSan, every test program but the console's, in build-asan/ (the fuzz targets
#            share it)
#   thread   ThreadSanitizer, the suites where the service's threads meet: service, admin channel, in build-tsan/
# A report from any process fails the run, from the programs the end-to-end tests start as well: every report is
# written to <build>/sanitizer-reports/ and printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh
build=yes run=yes
case "${1:-}" in
  --build) run=no; shift ;;
  --run) build=no; shift ;;
esac
[ $# -gt 0 ] || set -- address thread

status=0
for kind in "$@"; do
  dir=$(sanitizer_build_dir "$kind")
  if [ "$build" = yes ]; then
    echo "== $kind: building in $dir"
    configure_sanitized "$kind" "$dir"
    cmake --build "$dir"
  fi
  [ "$run" = yes ] || continue
  reports=$dir/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  export_sanitizer_options "$kind" "$reports"
  echo "== $kind: running the tests"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" || status=1
  if compgen -G "$reports/*" >/dev/null; then
    echo "== $kind: sanitizer reports"
    for report in "$reports"/*; do echo "-- $report"; cat "$report"; done
    status=1
  fi
done
exit $status
