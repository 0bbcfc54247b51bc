#!/usr/bin/env bash
# Configures and builds Kestrin (RelWithDebInfo, Ninja) into $KESTRIN_BUILD_DIR (default build/).
# Extra arguments are build targets; ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KESTRIN_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --target "$@"
else
  cmake --build "$dir"
fi
