#!/usr/bin/env bash
# Builds the Debian package of Kestrin into the build folder ($KESTRIN_BUILD_DIR, default build/): the programs
# and the help collection come from the normal build, debian/ holds the packaging. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
scripts/build.sh KestrinServer KestrinServer-console kestrinctl kestrin-devsim KestrinGUI kestrin_help >&2
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb=$KESTRIN_BUILD_DIR/kestrin_${version}_${arch}.deb
rm -f "$deb"
# The staging tree and debhelper's notes live in debian/ only while the package is made.
trap 'rm -rf debian/kestrin debian/.debhelper debian/debhelper-build-stamp debian/files debian/kestrin.substvars \
  debian/kestrin.*debhelper*' EXIT
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} noautodbgsym" fakeroot debian/rules binary >"$KESTRIN_BUILD_DIR/package.log" 2>&1 ||
  { tail -n 40 "$KESTRIN_BUILD_DIR/package.log" >&2; exit 1; }
echo "$deb"
