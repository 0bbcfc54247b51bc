#!/usr/bin/env bash
# Load benchmark of the device link: N simulated devices (kestrin-devsim) against the real service and against a
# minimal Asio server that only answers 0x00, closed loop and fixed interval; plus the SQLite commit ceiling.
# Prints LifePulse replies/s, latency p50/p99, the service's peak RSS and RSS per connection, and ratios.
# Environment: KESTRIN_BENCH_COUNTS ("1000 10000"), KESTRIN_BENCH_SECONDS (20), KESTRIN_BENCH_INTERVAL (5),
# KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
bin=$KESTRIN_BUILD_DIR/bin
counts=${KESTRIN_BENCH_COUNTS:-"1000 10000"}
seconds=${KESTRIN_BENCH_SECONDS:-20}
interval=${KESTRIN_BENCH_INTERVAL:-5}
base=350000000000001

scripts/build.sh KestrinServer-console kestrin-devsim LoadBenchPrepare LoadBenchMinServer LoadBenchSqlite
ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d "$PWD/$KESTRIN_BUILD_DIR/bench-XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A port in 30000-49999 that nothing answers on at the moment.
free_port() {
  local p
  while :; do
    p=$((30000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$2/status"; }
field() { tr ' ' '\n' <<<"$1" | awk -v k="$2" 'prev == k {print; exit} {prev = $0}'; }
wait_port() { for _ in $(seq 600); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# Starts the chosen server for N devices; sets server_pid, port and idle_kb.
start_server() {
  local kind=$1 n=$2
  port=$(free_port)
  if [ "$kind" = kestrin ]; then
    local folder=$work/service-$n
    rm -rf "$folder"; mkdir -p "$folder/data"
    cp "$bin/KestrinServer-console" "$folder/"
    printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}' "$port" "$(free_port)" >"$folder/Service.conf"
    ALLUSERSPROFILE=$folder/data KESTRIN_ADMIN_PASSWORD=bench \
      "$bin/LoadBenchPrepare" "$base" "$n"
    ALLUSERSPROFILE=$folder/data KESTRIN_ADMIN_PASSWORD=bench KESTRIN_ADMIN_PORT=$(free_port) \
      KESTRIN_LOG_LEVEL=warning "$folder/KestrinServer-console" >"$folder/service.out" 2>&1 &
  else
    "$bin/LoadBenchMinServer" "$port" >"$work/minimal.out" 2>&1 &
  fi
  server_pid=$!
  wait_port "$port"
  idle_kb=$(kb VmRSS "$server_pid")
}

stop_server() { kill "$server_pid"; wait "$server_pid" || true; server_pid=""; }

results=()
run() {
  local kind=$1 n=$2 mode=$3 every=0
  [ "$mode" = fixed ] && every=$interval
  start_server "$kind" "$n"
  local out=$work/devsim-$kind-$n-$mode.out
  "$bin/kestrin-devsim" -q --port "$port" --count "$n" --base-imei "$base" --interval "$every" \
    --duration "$seconds" >"$out" &
  local devsim_pid=$!
  sleep $((seconds - 2))
  local rss_kb peak_kb line
  rss_kb=$(kb VmRSS "$server_pid")
  wait "$devsim_pid"
  peak_kb=$(kb VmHWM "$server_pid")
  line=$(grep '^final:' "$out")
  stop_server
  results+=("$n $mode $kind $(field "$line" pulse_replies_per_s) $(field "$line" p50_ms) $(field "$line" p99_ms) \
$(field "$line" online) $((peak_kb / 1024)) $(((rss_kb - idle_kb) * 1024 / n))")
}

for n in $counts; do
  for mode in closed fixed; do
    for kind in kestrin minimal; do run "$kind" "$n" "$mode"; done
  done
done

sqlite=$(KESTRIN_BENCH_DIR=$work "$bin/LoadBenchSqlite" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_LifePulseUpdate/ {split($1, a, "/"); printf "%s %.0f\n", a[2], $7}')

echo
printf '%-7s %-7s %-8s %12s %9s %9s %7s %9s %13s\n' devices mode server replies/s p50_ms p99_ms online peak_MB rss_B/conn
for r in "${results[@]}"; do
  read -r n mode kind rate p50 p99 online peak per <<<"$r"
  printf '%-7s %-7s %-8s %12s %9s %9s %7s %9s %13s\n' "$n" "$mode" "$kind" "$rate" "$p50" "$p99" "$online" "$peak" "$per"
done
echo
echo "SQLite ceiling (LifePulse UPDATE commits/s, service pragmas, same disk):"
echo "$sqlite" | awk '{printf "  %s devices: %s commits/s\n", $1, $2}'
echo
echo "Ratios (closed loop): service / minimal server, service / SQLite ceiling"
for n in $counts; do
  service=$(printf '%s\n' "${results[@]}" | awk -v n="$n" '$1 == n && $2 == "closed" && $3 == "kestrin" {print $4}')
  minimal=$(printf '%s\n' "${results[@]}" | awk -v n="$n" '$1 == n && $2 == "closed" && $3 == "minimal" {print $4}')
  ceiling=$(echo "$sqlite" | awk -v n="$n" '$1 == n {print $2}')
  awk -v n="$n" -v s="$service" -v m="$minimal" -v c="$ceiling" \
    'BEGIN {printf "  %s devices: %.3f of the minimal server, %.3f of the SQLite ceiling\n", n, (m ? s/m : 0), (c ? s/c : 0)}'
done
