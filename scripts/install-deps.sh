#!/usr/bin/env bash
# Installs every Debian package that Kestrin's build, tests, benchmarks, fuzzers and console use. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libasio-dev libsqlite3-dev sqlite3 libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  # The PostgreSQL engine: libpq to build against; the server, whose programs the tests run a throwaway cluster with.
  libpq-dev postgresql
  # The load balancer the load balancer test puts in front of two gateways (docs/examples/haproxy-kestrin.cfg).
  haproxy
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  # The operator console: Qt 5 Widgets, the SVG icon engine, Qt Help with the SQLite driver it reads collections
  # with, qhelpgenerator for the manual, Qt's own Ukrainian texts (standard buttons, the file dialog, the help
  # search); fonts with Cyrillic glyphs; Xvfb for trying the console without a display.
  # (scripts/make-icons.sh also needs librsvg2-bin and icoutils, only when the icon drawing changes.)
  qtbase5-dev libqt5svg5-dev qttools5-dev qttools5-dev-tools libqt5sql5-sqlite qttranslations5-l10n
  fonts-dejavu-core xvfb xauth
  # The Debian package (scripts/package.sh) and its test: debhelper, lintian, and an sshd for the tunnel test.
  debhelper dpkg-dev fakeroot lintian openssh-server openssh-client
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}" >&2
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
