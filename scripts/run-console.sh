#!/usr/bin/env bash
# Installs dependencies, builds, and starts the operator console KestrinGUI against the service on this machine
# (start it with scripts/run-service.sh first). Data folder as for the service: $ALLUSERSPROFILE, default ./data.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
scripts/install-deps.sh
scripts/build.sh KestrinGUI
export ALLUSERSPROFILE="${ALLUSERSPROFILE:-$repo/data}"
mkdir -p "$ALLUSERSPROFILE"
echo "Console log: $ALLUSERSPROFILE/Kestrin/Log/KestrinGUI.log"
exec "$repo/${KESTRIN_BUILD_DIR:-build}/bin/KestrinGUI"
