# Sourced by the load benchmarks (bench.sh, bench-compare.sh): the servers under test pinned to their core, the
# simulator on another, the prepared fleets, one simulator run and its row of figures.
# Expects: KESTRIN_BUILD_DIR, bin (the simulator's and the minimal server's folder), base (the fleet's first IMEI),
# closed_seconds, interval, fixed_seconds (and open_workspace called). A kestrin server is started from
# ${service_bin:-$bin}, with a fleet prepared by that build's LoadBenchPrepare from the sources under
# ${service_root:-.} (so that two revisions each run on their own schema), under the command in `service_wrapper`
# if any (a profiler).

service_wrapper=()

# REV's sources as they were committed, unpacked beside the working tree, and its service and fleet preparation
# built in its own build folder; sets rev_short and rev_root (build/compare/<commit>: src/ and build/).
build_revision() {
  local commit
  commit=$(git rev-parse --verify "$1^{commit}")
  rev_short=${commit:0:7}
  rev_root=$KESTRIN_BUILD_DIR/compare/$rev_short
  if [ ! -f "$rev_root/src/CMakeLists.txt" ]; then
    rm -rf "$rev_root/src"
    mkdir -p "$rev_root/src"
    git archive "$commit" | tar -x -C "$rev_root/src"
  fi
  echo "building $rev_short in $rev_root/build..." >&2
  KESTRIN_BUILD_DIR=$PWD/$rev_root/build "$rev_root/src/scripts/build.sh" KestrinServer-console LoadBenchPrepare
}

# Which service start_server runs: "working" (the working tree's) or the revision built by build_revision.
use_service() {
  if [ "$1" = working ]; then
    service_bin=$bin service_root=.
  else
    service_bin=$rev_root/build/bin service_root=$rev_root/src
  fi
}

# The scratch folder `work` in the build folder, the open-file limit raised for thousands of connections, and a
# server still running stopped and the folder removed when the script exits.
open_workspace() {
  ulimit -n "$(ulimit -Hn)"
  work=$(mktemp -d "$PWD/$KESTRIN_BUILD_DIR/bench-XXXXXX")
  server_pid=""
  trap close_workspace EXIT
}
close_workspace() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}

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
# The server under test on one core, the simulator on another, so that a ratio measures the server's own cost.
if [ "$(nproc)" -ge 2 ]; then
  on_server_core=(taskset -c 0)
  on_client_core=(taskset -c 1)
else
  on_server_core=()
  on_client_core=()
  echo "one core only: the server and the simulator are not pinned" >&2
fi
load1() { cut -d ' ' -f 1 /proc/loadavg; }
now_s() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now_s)" 'BEGIN {printf "%.3f", b - a}'; }
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$2/status" 2>/dev/null || echo 0; }
field() { tr ' ' '\n' <<<"$1" | awk -v k="$2" 'prev == k {print; exit} {prev = $0}'; }
wait_port() { for _ in $(seq 6000); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.01; done; return 1; }

# The service's data folder with N registered devices. Registering 10,000 takes minutes, so a fleet is kept in the
# build folder for later runs, under the digest of the code that makes it (the schema and the preparation).
fleet_data() {
  local n=$1 root=${service_root:-.} digest folder
  digest=$(cat "$(find "$root/src/server" -name Schema.cpp | head -n 1)" "$root/bench/LoadBenchDb.hpp" \
    "$root/bench/LoadBenchPrepare.cpp" | sha1sum | cut -c1-12)
  folder=$KESTRIN_BUILD_DIR/bench-fleets/$digest/fleet-$n
  if [ ! -f "$folder/ready" ]; then
    echo "registering $n devices..." >&2
    rm -rf "$folder"
    mkdir -p "$folder"
    ALLUSERSPROFILE=$folder KESTRIN_ADMIN_PASSWORD=bench "${service_bin:-$bin}/LoadBenchPrepare" "$base" "$n" \
      2>/dev/null && touch "$folder/ready"
  fi
  echo "$folder"
}

# Starts the chosen server for N devices (kestrin with no devices: N = 0), pinned to its core; sets server_pid,
# port, admin_port, idle_kb and startup_s (from the launch until the device port accepts connections).
start_server() {
  local kind=$1 n=$2 started
  port=$(free_port)
  admin_port=$(free_port)
  if [ "$kind" = kestrin ]; then
    local folder=$work/service-$n
    rm -rf "$folder"; mkdir -p "$folder/data"
    if [ "$n" -gt 0 ]; then cp -r "$(fleet_data "$n")/Kestrin" "$folder/data/"; fi
    cp "${service_bin:-$bin}/KestrinServer-console" "$folder/"
    printf '{"host": "127.0.0.1", "port": "%s", "gui_port": "%s"}' "$port" "$(free_port)" >"$folder/Service.conf"
    started=$(now_s)
    ALLUSERSPROFILE=$folder/data KESTRIN_ADMIN_PASSWORD=bench KESTRIN_ADMIN_PORT=$admin_port \
      KESTRIN_LOG_LEVEL=warning "${on_server_core[@]}" "${service_wrapper[@]}" "$folder/KestrinServer-console" \
      >"$folder/service.out" 2>&1 &
  else
    started=$(now_s)
    "${on_server_core[@]}" "$bin/LoadBenchMinServer" "$port" >"$work/minimal.out" 2>&1 &
  fi
  server_pid=$!
  wait_port "$port" || return 1
  startup_s=$(since "$started")
  idle_kb=$(kb VmRSS "$server_pid")
}

stop_server() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" || true; server_pid=""; }

# One run; its row goes to `results` (device count, mode, server, replies/s, p50, p99, online, peak MB, B/conn,
# load at the end). A kestrin run also records its start-up time in `startups`.
results=()
declare -A startups
run() {
  local kind=$1 n=$2 mode=$3 every=0 seconds=$closed_seconds
  [ "$mode" = fixed ] && every=$interval && seconds=$fixed_seconds
  echo "$n devices, $mode, $kind server (${seconds}s)" >&2
  if ! start_server "$kind" "$n"; then
    results+=("$n $mode $kind failed - - - - - $(load1)")
    stop_server
    return
  fi
  [ "$kind" = kestrin ] && startups[$n]="$startup_s $(load1)"
  local out=$work/devsim-$kind-$n-$mode.out server_out=$work/minimal.out
  [ "$kind" = kestrin ] && server_out=$work/service-$n/service.out
  "${on_client_core[@]}" "$bin/kestrin-devsim" -q --port "$port" --count "$n" --base-imei "$base" --interval "$every" \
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
    results+=("$n $mode $kind failed - - - - - $(load1)")
    return
  fi
  results+=("$n $mode $kind $(field "$line" pulse_replies_per_s) $(field "$line" p50_ms) $(field "$line" p99_ms) \
$(field "$line" online) $((peak_kb / 1024)) $(((rss_kb - idle_kb) * 1024 / n)) $(load1)")
}
