#!/usr/bin/env bash
# Start-up of the service to listening with N registered devices (each with KESTRIN_BENCH_USERS users, default 5),
# three starts each, with the load average (1 min) when each was taken: the time from the launch of
# KestrinServer-console until its device port accepts a connection. The databases are made with LoadBenchPrepare.
# The launch and the probe are one Python process that tries to connect every millisecond, so that no shell forks
# between the tries add their own time to the figure.
# Usage: scripts/bench-startup.sh [N...] (default: 10000 100000). KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${KESTRIN_BUILD_DIR:-build}/bin
counts=${*:-10000 100000}
users=${KESTRIN_BENCH_USERS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
load1() { cut -d' ' -f1 /proc/loadavg; }

# Launches the program given after the port and prints the seconds until the port accepts a connection.
seconds_to_listening() {
  python3 - "$@" <<'PY'
import socket, subprocess, sys, time
port, command = int(sys.argv[1]), sys.argv[2:]
started = time.monotonic()
service = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while True:
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", port)) == 0:
            break
    if service.poll() is not None:
        sys.exit(f"the service ended with status {service.returncode} before listening")
    time.sleep(0.001)
print(f"{time.monotonic() - started:.3f}")
service.terminate()
service.wait()
PY
}

cp "$bin/KestrinServer-console" "$work/"
for n in $counts; do
  mkdir -p "$work/$n"
  ALLUSERSPROFILE=$work/$n KESTRIN_ADMIN_PASSWORD=bench "$bin/LoadBenchPrepare" 350000000000001 "$n" "$users" \
    >/dev/null
  for run in 1 2 3; do
    port=$(free_port)
    printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}' "$port" "$(free_port)" >"$work/Service.conf"
    seconds=$(ALLUSERSPROFILE=$work/$n KESTRIN_ADMIN_PORT=$(free_port) KESTRIN_LOG_LEVEL=warning \
      seconds_to_listening "$port" "$work/KestrinServer-console")
    printf '%7s devices, %s users each, start %s: %s s to listening (load %s)\n' "$n" "$users" "$run" "$seconds" \
      "$(load1)"
  done
done
