#!/usr/bin/env bash
# Load benchmark of the device link: N simulated devices (kestrin-devsim) against the real service and against a
# minimal Asio server that only answers 0x00, in a closed loop and at a fixed interval; plus the SQLite commit
# ceiling. Prints LifePulse replies/s, latency p50/p99, the server's peak RSS and RSS per connection, and ratios.
# A run that fails is shown as failed and the others go on.
# Environment: KESTRIN_BENCH_COUNTS ("1000 10000"), KESTRIN_BENCH_SECONDS (closed loop, 20),
# KESTRIN_BENCH_INTERVAL (fixed interval, 10; its runs last three intervals), KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
bin=$KESTRIN_BUILD_DIR/bin
counts=${KESTRIN_BENCH_COUNTS:-"1000 10000"}
closed_seconds=${KESTRIN_BENCH_SECONDS:-20}
interval=${KESTRIN_BENCH_INTERVAL:-10}
fixed_seconds=$(awk -v i="$interval" -v s="$closed_seconds" 'BEGIN {d = 3 * i; print (d > s ? int(d + 0.999) : s)}')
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

# A port below the ephemeral range that nothing answers on at the moment. (A port in that range may still be
# held by one of the last run's thousands of closing connections, and a server could not listen on it.)
ephemeral_low=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
free_port() {
  local p
  while :; do
    p=$((ephemeral_low - 12000 + RANDOM % 10000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$2/status" 2>/dev/null || echo 0; }
field() { tr ' ' '\n' <<<"$1" | awk -v k="$2" 'prev == k {print; exit} {prev = $0}'; }
wait_port() { for _ in $(seq 600); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# The service's data folder with N registered devices, made once per N (registering 10,000 takes minutes).
fleet_data() {
  local n=$1 folder=$work/fleet-$n
  if [ ! -d "$folder" ]; then
    echo "registering $n devices..." >&2
    mkdir -p "$folder"
    ALLUSERSPROFILE=$folder KESTRIN_ADMIN_PASSWORD=bench "$bin/LoadBenchPrepare" "$base" "$n" 2>/dev/null
  fi
  echo "$folder"
}

# Starts the chosen server for N devices; sets server_pid, port and idle_kb.
start_server() {
  local kind=$1 n=$2
  port=$(free_port)
  if [ "$kind" = kestrin ]; then
    local folder=$work/service-$n data
    data=$(fleet_data "$n")
    rm -rf "$folder"; mkdir -p "$folder"
    cp -r "$data" "$folder/data"
    cp "$bin/KestrinServer-console" "$folder/"
    printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}' "$port" "$(free_port)" >"$folder/Service.conf"
    ALLUSERSPROFILE=$folder/data KESTRIN_ADMIN_PASSWORD=bench KESTRIN_ADMIN_PORT=$(free_port) \
      KESTRIN_LOG_LEVEL=warning "$folder/KestrinServer-console" >"$folder/service.out" 2>&1 &
  else
    "$bin/LoadBenchMinServer" "$port" >"$work/minimal.out" 2>&1 &
  fi
  server_pid=$!
  wait_port "$port" || return 1
  idle_kb=$(kb VmRSS "$server_pid")
}

stop_server() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" || true; server_pid=""; }

# One run; its row goes to `results` (device count, mode, server, replies/s, p50, p99, online, peak MB, B/conn).
results=()
run() {
  local kind=$1 n=$2 mode=$3 every=0 seconds=$closed_seconds
  [ "$mode" = fixed ] && every=$interval && seconds=$fixed_seconds
  echo "$n devices, $mode, $kind server (${seconds}s)" >&2
  if ! start_server "$kind" "$n"; then
    results+=("$n $mode $kind failed - - - - -")
    stop_server
    return
  fi
  local out=$work/devsim-$kind-$n-$mode.out server_out=$work/minimal.out
  [ "$kind" = kestrin ] && server_out=$work/service-$n/service.out
  "$bin/kestrin-devsim" -q --port "$port" --count "$n" --base-imei "$base" --interval "$every" \
    --duration "$seconds" >"$out" 2>&1 &
  local devsim_pid=$!
  sleep $((seconds - 2))
  local rss_kb peak_kb line
  rss_kb=$(kb VmRSS "$server_pid")
  wait "$devsim_pid" || true
  peak_kb=$(kb VmHWM "$server_pid")
  line=$(grep '^final:' "$out" || true)
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the $kind server ended during the run; the end of its output:" >&2
    tail -n 20 "$server_out" >&2
    line=""
  fi
  stop_server
  if [ -z "$line" ]; then
    results+=("$n $mode $kind failed - - - - -")
    return
  fi
  results+=("$n $mode $kind $(field "$line" pulse_replies_per_s) $(field "$line" p50_ms) $(field "$line" p99_ms) \
$(field "$line" online) $((peak_kb / 1024)) $(((rss_kb - idle_kb) * 1024 / n))")
}

for n in $counts; do
  for mode in closed fixed; do
    for kind in kestrin minimal; do run "$kind" "$n" "$mode"; done
  done
done

sqlite=$(KESTRIN_BENCH_DIR=$work "$bin/LoadBenchSqlite" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_LifePulseUpdate/ {split($1, a, "/"); printf "%s %.0f\n", a[2], $7}' || true)

echo
echo "Closed loop: each device sends its next LifePulse when the reply comes; fixed: every ${interval}s."
printf '%-7s %-7s %-8s %12s %9s %9s %7s %9s %13s\n' devices mode server replies/s p50_ms p99_ms online peak_MB rss_B/conn
for r in "${results[@]}"; do
  read -r n mode kind rate p50 p99 online peak per <<<"$r"
  printf '%-7s %-7s %-8s %12s %9s %9s %7s %9s %13s\n' "$n" "$mode" "$kind" "$rate" "$p50" "$p99" "$online" "$peak" "$per"
done
echo
echo "SQLite ceiling (LifePulse UPDATE commits/s, service pragmas, same disk):"
echo "$sqlite" | awk 'NF == 2 {printf "  %s devices: %s commits/s\n", $1, $2}'
echo
echo "Ratios (closed loop): service / minimal server, service / SQLite ceiling"
for n in $counts; do
  service=$(printf '%s\n' "${results[@]}" | awk -v n="$n" '$1 == n && $2 == "closed" && $3 == "kestrin" {print $4}')
  minimal=$(printf '%s\n' "${results[@]}" | awk -v n="$n" '$1 == n && $2 == "closed" && $3 == "minimal" {print $4}')
  ceiling=$(echo "$sqlite" | awk -v n="$n" '$1 == n {print $2}')
  awk -v n="$n" -v s="$service" -v m="$minimal" -v c="$ceiling" 'BEGIN {
    printf "  %s devices: %s of the minimal server, %s of the SQLite ceiling\n", n,
      (s + 0 > 0 && m + 0 > 0 ? sprintf("%.3f", s / m) : "n/a"), (s + 0 > 0 && c + 0 > 0 ? sprintf("%.3f", s / c) : "n/a")}'
done
