#!/usr/bin/env bash
# Installs dependencies, builds, and runs the service in console mode in the foreground (Ctrl+C stops it).
# Data folder: $ALLUSERSPROFILE/Kestrin, with ALLUSERSPROFILE defaulting to ./data of the repository.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
scripts/install-deps.sh
scripts/build.sh KestrinServer-console
bin="$repo/${KESTRIN_BUILD_DIR:-build}/bin"
export ALLUSERSPROFILE="${ALLUSERSPROFILE:-$repo/data}"
mkdir -p "$ALLUSERSPROFILE"
echo "Data folder: $ALLUSERSPROFILE/Kestrin"
if [ -n "${KESTRIN_ADMIN_PASSWORD:-}" ]; then
  echo "Administrator password: taken from KESTRIN_ADMIN_PASSWORD at the first start"
else
  echo "Initial administrator password (written at the first start): $ALLUSERSPROFILE/Kestrin/initial-admin-password"
fi
echo "Configuration: $bin/Service.conf"
exec "$bin/KestrinServer-console"
