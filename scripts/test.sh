#!/usr/bin/env bash
# Installs dependencies, builds everything and runs the whole test suite, then builds the fuzz targets with
# AddressSanitizer and UBSan and runs each briefly from its seeds and kept regression inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/fuzz.sh --brief "${KESTRIN_FUZZ_BRIEF_SECONDS:-15}"
