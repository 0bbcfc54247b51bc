#!/usr/bin/env bash
# Configures and builds Kestrin (RelWithDebInfo, Ninja) into $KESTRIN_BUILD_DIR (default build/).
# Extra arguments are build targets; ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KESTRIN_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  # Objects are shared between build folders through ccache, which precompiled headers would defeat.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKESTRIN_PCH=OFF)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
