#!/usr/bin/env bash
# Configures and builds Kestrin (RelWithDebInfo, Ninja) into $KESTRIN_BUILD_DIR (default build/).
# Extra arguments are build targets; ccache is used when it is installed, and the build is the same without it.
# A unity build compiles a folder's files in batches, so the templates they share (Asio, JSON, GoogleTest) are
# instantiated once per batch instead of once per file: on two cores it takes about half the time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh
dir=${KESTRIN_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_PCH=ON -DCMAKE_UNITY_BUILD=ON \
  "${ccache_launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
