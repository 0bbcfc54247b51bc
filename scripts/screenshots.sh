#!/usr/bin/env bash
# Regenerates the console's screenshots in docs/screenshots/: starts the service in a temporary folder on free
# ports with a simulated fleet of 3 devices (users of each type, random events), two operator accounts (one of
# which changes something and is refused something, for the record of actions) and two holidays, walks the
# console's screens
# under Xvfb and saves a PNG of each (the last one after the walker has stopped the service, to show a lost
# connection), then stops everything.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
scripts/install-deps.sh
scripts/build.sh KestrinServer-console kestrin-devsim kestrinctl console-screens kestrin_help
bin="$repo/${KESTRIN_BUILD_DIR:-build}/bin"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
device_port=$(free_port)
admin_port=$(free_port)
export KESTRIN_ADMIN_PORT=$admin_port
export KESTRIN_PASSWORD="screens-$(date +%s%N)"
export ALLUSERSPROFILE="$work/data"

cp "$bin/KestrinServer-console" "$work/"
printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}\n' "$device_port" "$admin_port" > "$work/Service.conf"
mkdir -p "$work/data"
KESTRIN_ADMIN_PASSWORD="$KESTRIN_PASSWORD" "$work/KestrinServer-console" \
  > "$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do "$bin/kestrinctl" devices list > /dev/null 2>&1 && break; sleep 0.2; done

ctl() { "$bin/kestrinctl" "$@" > /dev/null; }
imeis=(350000000000101 350000000000102 350000000000103)
names=("Ворота паркінгу" "Шлагбаум двору" "Ворота складу")
for i in 0 1 2; do ctl devices add "${imeis[$i]}" "${names[$i]}"; done
gate=${imeis[0]}
today=$(date +%F)
tomorrow=$(date -d tomorrow +%F)
ctl users add "$gate" --user-id 1 --phone 0501234567 --note1 "Коваленко І." --note2 "кв. 12"
ctl users add "$gate" --user-id 2 --phone 0672345678 --note1 "Шевченко О." --note2 "кв. 40"
ctl users add "$gate" --user-id 3 --phone 0933456789 --type temporary --from "$today 00:00" --to "$tomorrow 12:00" \
  --note1 "Гість"
ctl users add "$gate" --user-id 4 --phone 0634567890 --type temporary --from "$today 00:00" --to "$tomorrow 23:59" \
  --note1 "Доставка"
ctl users add "$gate" --user-id 5 --phone 0975678901 --type commercial --days "1;2;3;4;5" --hours "09:00;18:00" \
  --note1 "Кав'ярня"
ctl users add "$gate" --user-id 6 --phone 0956789012 --type commercial --days "1;2;3;4;5;6" --hours "08:00;20:00" \
  --note1 "Аптека"
# The first resident also opens the yard gate: the people window finds them on two devices.
ctl users add "${imeis[1]}" --user-id 7 --phone 0501234567 --note1 "Коваленко І." --note2 "двір"

dispatcher_password="dispatcher-$(date +%s%N)"
KESTRIN_NEW_PASSWORD="$dispatcher_password" ctl operators add olena dispatcher
KESTRIN_NEW_PASSWORD="viewer-$(date +%s%N)" ctl operators add taras viewer
as_olena() { KESTRIN_OPERATOR=olena KESTRIN_PASSWORD="$dispatcher_password" "$bin/kestrinctl" "$@" > /dev/null; }
as_olena users add "${imeis[1]}" --user-id 1 --phone 0681112233 --note1 "Бондар Н." --note2 "кв. 7"
as_olena devices delete "${imeis[2]}" || true  # refused: a dispatcher deletes no device
ctl holidays set "$(date -d '+10 days' +%F)" "$(date -d '+24 days' +%F)"

"$bin/kestrin-devsim" --port "$device_port" --imei "$(IFS=,; echo "${imeis[*]}")" --interval 1 \
  --events-per-minute 20 --balance 148.20 --voltage 12.6 -q > "$work/devsim.log" 2>&1 &
pids+=($!)
# A device reports its balance when asked: the commands wait in the service until each device is online.
# A threshold above the simulated balance: each device's balance report raises an alert for the bell.
ctl alerts settings --min-balance 150
for imei in "${imeis[@]}"; do ctl command "$imei" balance; done
# The gate's command history shows a few more kinds of command.
ctl command "$gate" time-sync
ctl command "$gate" firmware-version
ctl command "$gate" at "AT+CSQ"

# The walker's own console settings (the operator name of the last login) stay in the temporary folder.
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" \
  KESTRIN_DISPATCHER_PASSWORD="$dispatcher_password" \
  "$bin/console-screens" --out "$repo/docs/screenshots" --device "$gate" --person 0501234567 --user-row 4 \
  --dispatcher olena --service-pid "${pids[0]}"
