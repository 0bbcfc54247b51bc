#!/usr/bin/env bash
# Tests the Debian package end to end: builds it (scripts/package.sh), lintian reports no errors, its file list and
# metadata hold what an installation needs, and the programs run from the package unpacked into a temporary root
# (a console-mode service on free ports with a simulated device, reached directly and through an SSH tunnel).
# Where this machine allows (root, dpkg, Kestrin not installed), the package is installed with dpkg -i, the service
# is started as its unit starts it, operated with kestrinctl and a simulated device, upgraded, removed and purged.
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}

deb=$(scripts/package.sh)
work=$(mktemp -d)
pids=()
installed_by_us=no
operator=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  if [ "$installed_by_us" = yes ]; then dpkg --purge kestrin >/dev/null 2>&1 || true; fi
  if [ -n "$operator" ]; then userdel "$operator" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }
# expect DESCRIPTION COMMAND...: the command must succeed.
expect() { local what=$1; shift; "$@" || fail "$what"; pass "$what"; }
# refuse DESCRIPTION COMMAND...: the command must fail.
refuse() { local what=$1; shift; if "$@" 2>/dev/null; then fail "$what"; fi; pass "$what"; }
# wait_for DESCRIPTION COMMAND...: polls the condition; 60 s is only a guard against a hang.
wait_for() {
  local what=$1; shift
  for _ in $(seq 300); do "$@" >/dev/null 2>&1 && { pass "$what"; return; }; sleep 0.2; done
  fail "$what (not within 60 s)"
}
# A loopback port below the ephemeral range that nothing answers on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 10000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
# stat_is PATH OWNER:GROUP MODE: the path's owner, group and octal permissions.
stat_is() { [ "$(stat -c '%U:%G %a' "$1")" = "$2 $3" ]; }
contains() { grep -q -- "$2" <<<"$1"; }
# The user the running service belongs to.
service_user() {
  local pid=${service_pid:-}
  [ "$systemd" = yes ] && pid=$(systemctl show -P MainPID KestrinService.service)
  ps -o user= -p "$pid"
}
# True when dpkg holds the package in any state short of unknown.
kestrin_known() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' kestrin 2>/dev/null || true)
  [ -n "$state" ] && [ "${state:0:2}" != un ]
}
# Runs a dpkg step with its output kept in the test's dpkg log.
quiet() { "$@" >>"$work/dpkg.log" 2>&1; }

echo "== package $deb"
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || { echo "$lintian_out"; fail "lintian reports errors"; }
echo "$lintian_out" | grep -v 'running with root privileges' || true
pass "lintian reports no errors"

listing=$(dpkg-deb -c "$deb" | awk '{print $6 ($7 == "->" ? " -> " $8 : "")}')
for path in ./usr/lib/kestrin/KestrinServer ./usr/lib/kestrin/KestrinServer-console ./usr/lib/kestrin/KestrinGUI \
  ./usr/lib/kestrin/kestrinctl ./usr/lib/kestrin/kestrin-devsim \
  "./usr/lib/kestrin/Service.conf -> /etc/kestrin/Service.conf" ./etc/kestrin/Service.conf \
  ./usr/lib/kestrin/help/KestrinHelp.qhc ./usr/lib/kestrin/help/KestrinHelp.qch \
  ./lib/systemd/system/KestrinService.service ./usr/share/applications/kestrin.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kestrin.svg ./usr/share/man/man1/KestrinServer.1.gz \
  ./usr/share/man/man1/kestrinctl.1.gz ./usr/share/man/man1/kestrin-devsim.1.gz; do
  grep -qxF -- "$path" <<<"$listing" || fail "the package holds $path"
done
for program in KestrinServer KestrinServer-console KestrinGUI kestrinctl kestrin-devsim; do
  grep -qxF -- "./usr/bin/$program -> ../lib/kestrin/$program" <<<"$listing" || fail "the command /usr/bin/$program"
done
pass "the file list holds the programs, commands, Service.conf link, help, unit, menu entry, icon and man pages"
expect "Service.conf is a configuration file that upgrades keep" \
  grep -qxF /etc/kestrin/Service.conf <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsqlite3-0 libpq5 libssl3 libqt5core5a libqt5help5 libspdlog1 libqt5sql5-sqlite libqt5svg5 adduser; do
  contains "$depends" "$library" || fail "Depends names $library: $depends"
done
pass "Depends names the linked libraries and the console's plugins"
expect "the package recommends the PostgreSQL client" contains "$(dpkg-deb -f "$deb" Recommends)" postgresql-client

root=$work/root
dpkg-deb -x "$deb" "$root"
unit=$(cat "$root/lib/systemd/system/KestrinService.service")
unit_value() { sed -n "s/^$1=//p" <<<"$unit"; }
expect "the unit runs the service as kestrin with its data in /var/lib" \
  test "$(unit_value User):$(unit_value Group):$(unit_value Environment)" = "kestrin:kestrin:ALLUSERSPROFILE=/var/lib"
expect "the menu entry starts the console with its data in /var/lib" \
  grep -qx 'Exec=env ALLUSERSPROFILE=/var/lib KestrinGUI' "$root/usr/share/applications/kestrin.desktop"
expect "the unit starts the packaged service" test "$(unit_value ExecStart)" = /usr/lib/kestrin/KestrinServer

echo "== the programs run from the unpacked package"
bin=$root/usr/lib/kestrin
for program in KestrinServer KestrinServer-console KestrinGUI kestrinctl kestrin-devsim; do
  missing=$(ldd "$bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program finds its libraries: $missing"
done
pass "every program finds its shared libraries"
# Every option a program's --help names is in its man page.
man_covers_help() {
  local page help option
  page=$(zcat "$root/usr/share/man/man1/$1.1.gz" | sed 's/\\-/-/g')
  help=$2
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    contains "$page" "$option" || { echo "$1(1) lacks $option" >&2; return 1; }
  done
}
for program in kestrinctl kestrin-devsim; do
  help=$("$bin/$program" --help) || fail "$program --help"
  contains "$help" "Usage: $program" || fail "$program --help prints its usage"
  expect "$program(1) covers every option of $program --help" man_covers_help "$program" "$help"
done
status=0
help=$(env -u ALLUSERSPROFILE "$bin/KestrinServer" --help 2>&1) || status=$?
expect "KestrinServer --help prints its usage (status 0, no data folder needed)" \
  test "$status:$(head -c 20 <<<"$help")" = "0:Usage: KestrinServer"
expect "KestrinServer(1) covers every option of KestrinServer --help" man_covers_help KestrinServer "$help"

# Inside the temporary root the configuration link is pointed at the root's own /etc.
ln -sfn ../../../etc/kestrin/Service.conf "$bin/Service.conf"
device_port=$(free_port)
admin_port=$(free_port)
printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "6000"}' "$device_port" >"$root/etc/kestrin/Service.conf"
mkdir -p "$work/data"
ALLUSERSPROFILE=$work/data KESTRIN_ADMIN_PASSWORD=package-test KESTRIN_ADMIN_PORT=$admin_port \
  "$bin/KestrinServer-console" >"$work/console-service.log" 2>&1 &
pids+=($!)
ctl() { KESTRIN_PASSWORD=package-test KESTRIN_ADMIN_PORT=$admin_port "$bin/kestrinctl" "$@"; }
wait_for "the console-mode service answers on its admin port" ctl devices list
imei=350000000000777
expect "kestrinctl registers a device" ctl devices add "$imei" "Ворота"
"$bin/kestrin-devsim" --port "$device_port" --imei "$imei" --interval 0.5 -q >"$work/devsim.log" 2>&1 &
pids+=($!)
online() { ctl request '{"path": "devices"}' | grep -q "\"$imei\",\"Ворота\",1,"; }
wait_for "the simulated device comes online" online
expect "kestrinctl config set replaces the file the link names" ctl config set 127.0.0.1 "$device_port" 6001
expect "the link stays and the root's /etc holds the change" test -L "$bin/Service.conf" -a \
  "$(cat "$root/etc/kestrin/Service.conf")" = "{\"host\": \"127.0.0.1\", \"port\": \"$device_port\", \"gui_port\": \"6001\"}"

echo "== the admin channel from another machine: an SSH tunnel to the loopback port"
sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [ -x "$sshd" ] && [ "$(id -u)" -eq 0 ]; then
  ssh_dir=$work/ssh
  mkdir -p "$ssh_dir" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/desk_key"
  cp "$ssh_dir/desk_key.pub" "$ssh_dir/authorized_keys"
  ssh_port=$(free_port)
  cat >"$ssh_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1:$ssh_port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile none
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowTcpForwarding local
EOF
  "$sshd" -D -e -f "$ssh_dir/sshd_config" >"$ssh_dir/sshd.log" 2>&1 &
  pids+=($!)
  wait_for "sshd listens on the loopback" bash -c "exec 3<>/dev/tcp/127.0.0.1/$ssh_port"
  desk_port=$(free_port)
  tunnel_ctl() { KESTRIN_PASSWORD=package-test KESTRIN_ADMIN_PORT=$desk_port "$bin/kestrinctl" "$@"; }
  refuse "before the tunnel nothing answers on the desk's port" tunnel_ctl devices list
  ssh -N -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes \
    -i "$ssh_dir/desk_key" -p "$ssh_port" -L "$desk_port:127.0.0.1:$admin_port" "$(id -un)@127.0.0.1" \
    >"$ssh_dir/ssh.log" 2>&1 &
  pids+=($!)
  wait_for "kestrinctl on the desk's port $desk_port reaches the admin channel through ssh -L" \
    bash -c "KESTRIN_PASSWORD=package-test KESTRIN_ADMIN_PORT=$desk_port '$bin/kestrinctl' devices list | grep -q $imei"
else
  echo "SKIP: the SSH tunnel needs root and openssh-server (scripts/install-deps.sh installs it); the desk's side" \
    "is KESTRIN_ADMIN_PORT, which every kestrinctl call above used with a port other than 6000"
fi
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
pids=()

echo "== installation with dpkg"
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null; then
  echo "SKIP: installing the package needs root"
  exit 0
fi
if kestrin_known || [ -e /var/lib/Kestrin ] ||
  [ -e /etc/kestrin ] || getent passwd kestrin >/dev/null; then
  echo "SKIP: Kestrin is already on this machine; the install test would purge it"
  exit 0
fi
systemd=no
[ -d /run/systemd/system ] && systemd=yes
installed_by_us=yes
expect "dpkg -i installs the package" quiet dpkg -i "$deb"

expect "the system user kestrin exists, with no login shell" \
  test "$(getent passwd kestrin | awk -F: '{print ($3 < 1000) ":" $6 ":" ($7 ~ /(nologin|false)$/)}')" = \
  "1:/var/lib/Kestrin:1"
expect "the group kestrin exists" grep -q "^kestrin:" /etc/group
expect "the data folder belongs to kestrin" stat_is /var/lib/Kestrin kestrin:kestrin 750
expect "its Log folder belongs to kestrin" stat_is /var/lib/Kestrin/Log kestrin:kestrin 750
expect "the console's log is writable by the group kestrin" stat_is /var/lib/Kestrin/Log/KestrinGUI.log \
  kestrin:kestrin 660
expect "the configuration folder is the service's" stat_is /etc/kestrin kestrin:kestrin 755
expect "the initial administrator password is readable by root only" \
  stat_is /etc/kestrin/initial-admin-password root:root 600
expect "Service.conf is reached beside the executable" test "$(readlink /usr/lib/kestrin/Service.conf)" = \
  /etc/kestrin/Service.conf
expect "the service is enabled" test -L /etc/systemd/system/multi-user.target.wants/KestrinService.service
password=$(sed -n 's/^KESTRIN_ADMIN_PASSWORD=//p' /etc/kestrin/initial-admin-password)
expect "the initial password is 20 letters and digits" grep -qxE '[A-Za-z0-9]{20}' <<<"$password"

installed_unit=$(cat /lib/systemd/system/KestrinService.service)
installed_value() { sed -n "s/^$1=//p" <<<"$installed_unit"; }
admin_port=6000
start_service() {
  if [ "$systemd" = yes ]; then
    systemctl start KestrinService.service
    return
  fi
  # As the unit starts it: its user, group, umask, environment and environment file, then ExecStart. The admin
  # port is moved off 6000 so that the test never meets another service on this machine.
  local env_file
  env_file=$(installed_value EnvironmentFile)
  env_file=${env_file#-}
  admin_port=$(free_port)
  (
    umask "$(installed_value UMask)"
    set -a
    [ -r "$env_file" ] && . "$env_file"
    exec setpriv --reuid="$(installed_value User)" --regid="$(installed_value Group)" --init-groups \
      env "$(installed_value Environment)" KESTRIN_ADMIN_PASSWORD="${KESTRIN_ADMIN_PASSWORD:-}" \
      KESTRIN_ADMIN_PORT="$admin_port" $(installed_value ExecStart)
  ) >"$work/service.out" 2>&1 &
  service_pid=$!
  pids+=($service_pid)
}
stop_service() {
  if [ "$systemd" = yes ]; then systemctl stop KestrinService.service; return; fi
  kill "$service_pid" && wait "$service_pid" || true
}
if [ "$systemd" = yes ]; then
  echo "systemd runs here: the service is started and stopped with systemctl"
else
  echo "systemd is not running here: the service is started as its unit starts it; systemctl start and the" \
    "restart after the upgrade are not checked"
  bash -c "exec 3<>/dev/tcp/127.0.0.1/12345" 2>/dev/null && fail "port 12345, the service's device port, is taken"
fi
start_service
ctl() { KESTRIN_PASSWORD=$password KESTRIN_ADMIN_PORT=$admin_port kestrinctl "$@"; }
wait_for "the installed service answers kestrinctl with the initial password" ctl devices list
expect "the service runs as kestrin" test "$(service_user)" = kestrin
expect "kestrinctl registers a device" ctl devices add "$imei" "Ворота"
kestrin-devsim --imei "$imei" --interval 0.5 -q >"$work/devsim.log" 2>&1 &
pids+=($!)
online() { ctl request '{"path": "devices"}' | grep -q "\"$imei\",\"Ворота\",1,"; }
wait_for "the simulated device comes online on port 12345" online
expect "a user is added" ctl users add "$imei" --user-id 5 --phone 0501234567
confirmed() { ctl users list "$imei" | grep -qw DONE; }
wait_for "the device confirms the user" confirmed
expect "the device's event log is written" test -s "/var/lib/Kestrin/Log/$imei.log"
expect "the database belongs to kestrin alone" stat_is /var/lib/Kestrin/Kestrin.sqlite kestrin:kestrin 600
expect "the service log belongs to kestrin alone" stat_is /var/lib/Kestrin/Log/Service.log kestrin:kestrin 600
expect "no password file is left in the data folder" test ! -e /var/lib/Kestrin/initial-admin-password
expect "kestrinctl config set goes through the admin channel" ctl config set 0.0.0.0 12345 6001
expect "the change lands in /etc/kestrin and the link stays" test -L /usr/lib/kestrin/Service.conf -a \
  "$(cat /etc/kestrin/Service.conf)" = '{"host": "0.0.0.0", "port": "12345", "gui_port": "6001"}'

operator=kestrin-op-$$
useradd --no-create-home --shell /usr/sbin/nologin "$operator"
operator_privileges=(setpriv --reuid="$operator" --regid="$operator" --init-groups)
as_operator() { "${operator_privileges[@]}" "$@"; }
refuse "a user outside the group cannot write the console's log" \
  as_operator sh -c 'echo x >>/var/lib/Kestrin/Log/KestrinGUI.log'
usermod -a -G kestrin "$operator"
expect "an operator in the group writes the console's log" \
  as_operator sh -c 'echo "operator line" >>/var/lib/Kestrin/Log/KestrinGUI.log'
# The console as the menu entry starts it: past its data folder and log it takes its lock, then shows the login.
desktop_exec=$(sed -n 's/^Exec=//p' /usr/share/applications/kestrin.desktop)
mkdir -m 0777 "$work/operator-tmp"
chmod 0711 "$work"
# The background job execs the console (a shell function would run it as a child of a shell of its own, which the
# kill below would end instead, leaving the console behind): $! is the console itself.
(exec "${operator_privileges[@]}" env TMPDIR="$work/operator-tmp" QT_QPA_PLATFORM=offscreen $desktop_exec) \
  >"$work/console.out" 2>&1 &
console_pid=$!
pids+=($console_pid)
wait_for "the operator's console starts from the menu entry and opens its log" test -e "$work/operator-tmp/Kestrin.lock"
expect "the operator's console is still running" kill -0 "$console_pid"
kill "$console_pid" && wait "$console_pid" || true
refuse "the operator's console has ended" pgrep -u "$operator" -x KestrinGUI
refuse "an operator creates no other file in Log" as_operator touch /var/lib/Kestrin/Log/other.log
refuse "an operator cannot write the data folder" as_operator touch /var/lib/Kestrin/other
refuse "an operator cannot read the database" as_operator cat /var/lib/Kestrin/Kestrin.sqlite
refuse "an operator cannot read an event log" as_operator cat "/var/lib/Kestrin/Log/$imei.log"
refuse "an operator cannot read the initial password" as_operator cat /etc/kestrin/initial-admin-password

stop_service
kept() { md5sum /var/lib/Kestrin/Kestrin.sqlite "/var/lib/Kestrin/Log/$imei.log" /etc/kestrin/Service.conf \
  /etc/kestrin/initial-admin-password; }
before=$(kept)
expect "the package is upgraded over itself" quiet dpkg -i "$deb"
expect "the upgrade keeps the database, the event log, Service.conf and the password" test "$(kept)" = "$before"
start_service
has_device() { ctl devices list | grep -q "$imei"; }
wait_for "the upgraded service serves the kept fleet" has_device
stop_service

expect "dpkg -r removes the package" quiet dpkg -r kestrin
expect "removing keeps the data and the configuration" \
  test -f /var/lib/Kestrin/Kestrin.sqlite -a -f /etc/kestrin/Service.conf -a ! -e /usr/lib/kestrin
expect "dpkg --purge purges it" quiet dpkg --purge kestrin
installed_by_us=no
for path in /var/lib/Kestrin /etc/kestrin /usr/lib/kestrin /lib/systemd/system/KestrinService.service \
  /etc/systemd/system/multi-user.target.wants/KestrinService.service /usr/share/applications/kestrin.desktop; do
  [ -e "$path" ] || [ -L "$path" ] && fail "purging leaves $path"
done
refuse "purging removes the user kestrin" getent passwd kestrin
refuse "purging removes the group kestrin" getent group kestrin
refuse "dpkg knows nothing of kestrin" kestrin_known
pass "purging leaves nothing"
