#!/usr/bin/env bash
# Start-up of the service to listening with N registered devices (each with KESTRIN_BENCH_USERS users, default 5),
# three starts each, with the load average (1 min) when each was taken: the time from the launch of
# KestrinServer-console until its device port accepts a connection. The databases are made with LoadBenchPrepare.
# Usage: scripts/bench-startup.sh [N...] (default: 10000 100000). KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${KESTRIN_BUILD_DIR:-build}/bin
counts=${*:-10000 100000}
users=${KESTRIN_BENCH_USERS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now_s() { date +%s.%N; }
wait_port() { for _ in $(seq 60000); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.001; done; return 1; }
load1() { cut -d' ' -f1 /proc/loadavg; }

for n in $counts; do
  mkdir -p "$work/$n"
  ALLUSERSPROFILE=$work/$n KESTRIN_ADMIN_PASSWORD=bench "$bin/LoadBenchPrepare" 350000000000001 "$n" "$users"
  for run in 1 2 3; do
    port=$(free_port)
    printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}' "$port" "$(free_port)" >"$work/Service.conf"
    cp "$bin/KestrinServer-console" "$work/"
    started=$(now_s)
    ALLUSERSPROFILE=$work/$n KESTRIN_ADMIN_PORT=$(free_port) KESTRIN_LOG_LEVEL=warning \
      "$work/KestrinServer-console" >"$work/service.out" 2>&1 &
    pid=$!
    wait_port "$port"
    printf '%7s devices, %s users each, start %s: %.3f s to listening (load %s)\n' "$n" "$users" "$run" \
      "$(awk -v a="$started" -v b="$(now_s)" 'BEGIN {print b - a}')" "$(load1)"
    kill "$pid"; wait "$pid" || true
  done
done
