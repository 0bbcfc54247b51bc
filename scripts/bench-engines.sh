#!/usr/bin/env bash
# The two storage engines side by side on this machine, in one run: for N devices, their registration through the
# admin channel (bulk requests), the service's start-up with them registered, and the LifePulse closed loop, first on
# the SQLite file, then on PostgreSQL (a throwaway cluster in the workspace: Unix socket only, fsync on, as a real
# database keeps it). The service and the database server share one core, the simulator has the other, so that the
# ratio compares what each engine costs the gateway's machine. Prints one row per engine and the PostgreSQL/SQLite
# ratios, each row with the load average (1 min) when it was taken.
# Environment: KESTRIN_BENCH_COUNTS ("1000"), KESTRIN_BENCH_SECONDS (closed loop, 20), KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
bin=$KESTRIN_BUILD_DIR/bin
counts=${KESTRIN_BENCH_COUNTS:-1000}
closed_seconds=${KESTRIN_BENCH_SECONDS:-20}
base=350000000000001

scripts/build.sh KestrinServer-console kestrin-devsim pg-test-cluster
source scripts/bench-lib.sh
open_workspace
cluster=$work/pg
trap '"$bin/pg-test-cluster" stop "$cluster" >/dev/null 2>&1 || true; close_workspace' EXIT

# The cluster on the service's core, with fsync turned back on (the tests' cluster runs without it). Run as root,
# its programs run as an unprivileged user, who must be able to reach its folder.
chmod a+x "$work"
"${on_server_core[@]}" "$bin/pg-test-cluster" start "$cluster"
psql_admin() { psql -X -q -h "$cluster" -U kestrin -d postgres -v ON_ERROR_STOP=1 "$@"; }
psql_admin -c "ALTER SYSTEM SET fsync = on" -c "SELECT pg_reload_conf()" >/dev/null

# Starts the service on the engine with its data folder (kept between starts); sets server_pid, port, admin_port
# and startup_s (from the launch until the device port accepts connections).
start_engine() {
  local engine=$1 folder=$2 started
  port=$(free_port)
  admin_port=$(free_port)
  mkdir -p "$folder/data"
  cp "$bin/KestrinServer-console" "$folder/"
  printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}' "$port" "$(free_port)" >"$folder/Service.conf"
  local database=""
  [ "$engine" = postgresql ] && database="host=$cluster user=kestrin dbname=$(basename "$folder")"
  started=$(now_s)
  ALLUSERSPROFILE=$folder/data KESTRIN_DATABASE=$database KESTRIN_ADMIN_PASSWORD=bench-password \
    KESTRIN_ADMIN_PORT=$admin_port KESTRIN_LOG_LEVEL=warning "${on_server_core[@]}" "$folder/KestrinServer-console" \
    >>"$folder/service.out" 2>&1 &
  server_pid=$!
  wait_port "$port" || return 1
  startup_s=$(since "$started")
}

rows=()
# One engine at N devices: a fresh database, the devices registered, a restart (its start-up timed), the loop.
measure() {
  local engine=$1 n=$2 folder=$work/${1}_$2 out
  echo "$n devices on $engine" >&2
  [ "$engine" = postgresql ] && psql_admin -c "CREATE DATABASE $(basename "$folder")"
  start_engine "$engine" "$folder" || { rows+=("$engine $n failed - - - - - $(load1)"); stop_server; return; }
  out=$(KESTRIN_PASSWORD=bench-password "$bin/kestrin-devsim" -q --admin-port "$admin_port" --port "$port" \
    --count "$n" --base-imei "$base" --register-only 2>&1 | grep '^registered:' || true)
  stop_server
  local registered
  registered=$(field "$out" seconds)
  start_engine "$engine" "$folder" || { rows+=("$engine $n $registered failed - - - - $(load1)"); stop_server; return; }
  local line
  line=$("${on_client_core[@]}" "$bin/kestrin-devsim" -q --port "$port" --count "$n" --base-imei "$base" \
    --interval 0 --duration "$closed_seconds" 2>&1 | grep '^final:' || true)
  stop_server
  rows+=("$engine $n ${registered:-failed} $startup_s $(field "$line" pulse_replies_per_s) $(field "$line" p50_ms) \
$(field "$line" p99_ms) $(load1)")
}

for n in $counts; do
  measure sqlite "$n"
  measure postgresql "$n"
done

printf '\n%-11s %7s %13s %10s %12s %8s %8s %6s\n' engine devices register_s startup_s replies/s p50_ms p99_ms load
for row in "${rows[@]}"; do
  # shellcheck disable=SC2086
  printf '%-11s %7s %13s %10s %12s %8s %8s %6s\n' $row
done
echo
for n in $counts; do
  sqlite=$(printf '%s\n' "${rows[@]}" | awk -v n="$n" '$1 == "sqlite" && $2 == n {print $5}')
  postgresql=$(printf '%s\n' "${rows[@]}" | awk -v n="$n" '$1 == "postgresql" && $2 == n {print $5}')
  awk -v n="$n" -v s="$sqlite" -v p="$postgresql" 'BEGIN {
    if (s + 0 > 0 && p + 0 > 0) printf "%s devices: PostgreSQL/SQLite LifePulse replies %.2f\n", n, p / s
    else printf "%s devices: no ratio (a run failed)\n", n }'
done
