#!/usr/bin/env bash
# Configures and builds Kestrin (RelWithDebInfo, Ninja) into $KESTRIN_BUILD_DIR (default build/).
# Extra arguments are build targets; ccache is used when it is installed, and the build is the same without it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh
dir=${KESTRIN_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_PCH=ON "${ccache_launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
