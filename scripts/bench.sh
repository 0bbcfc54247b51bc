#!/usr/bin/env bash
# Load benchmark of the device link and the admin channel. N simulated devices (kestrin-devsim) against the real
# service and against a minimal Asio server that only answers 0x00, in a closed loop and at a fixed interval, the
# server under test and the simulator pinned to different cores; a reconnect storm (N registered devices connecting
# at once, then pulsing at the interval); the service's start-up time with N registered devices; the admin request
# round trip with the channel key already derived and the time to register devices through the admin channel (bulk
# registration requests); admission under a flood of silent connections (a registered device's first reply while
# they are held and more keep coming); the SQLite commit ceiling. Prints LifePulse replies/s, latency p50/p99, online devices, the server's peak RSS and RSS
# per connection, the ratios, and at the end the headline figures, each with the load average (1 min) when it was
# taken. A run that fails is shown as failed and the others go on.
# Environment: KESTRIN_BENCH_COUNTS ("1000 10000"), KESTRIN_BENCH_SECONDS (closed loop, 20),
# KESTRIN_BENCH_INTERVAL (fixed interval and storm, 10; fixed runs last three intervals),
# KESTRIN_BENCH_STORM_SECONDS (60), KESTRIN_BENCH_REGISTER (devices registered through the admin channel; the
# largest count), KESTRIN_BENCH_ADMIN_REQUESTS (200), KESTRIN_BENCH_FLOOD ("3000 100 30": silent connections held,
# new ones a second, seconds), KESTRIN_BUILD_DIR (build).
set -euo pipefail
cd "$(dirname "$0")/.."
export KESTRIN_BUILD_DIR=${KESTRIN_BUILD_DIR:-build}
bin=$KESTRIN_BUILD_DIR/bin
counts=${KESTRIN_BENCH_COUNTS:-"1000 10000"}
closed_seconds=${KESTRIN_BENCH_SECONDS:-20}
interval=${KESTRIN_BENCH_INTERVAL:-10}
fixed_seconds=$(awk -v i="$interval" -v s="$closed_seconds" 'BEGIN {d = 3 * i; print (d > s ? int(d + 0.999) : s)}')
storm_seconds=${KESTRIN_BENCH_STORM_SECONDS:-60}
largest=$(tr ' ' '\n' <<<"$counts" | sort -n | tail -n 1)
register_count=${KESTRIN_BENCH_REGISTER:-$largest}
admin_requests=${KESTRIN_BENCH_ADMIN_REQUESTS:-200}
read -r flood_held flood_rate flood_seconds <<<"${KESTRIN_BENCH_FLOOD:-3000 100 30}"
base=350000000000001
register_base=360000000000001

scripts/build.sh KestrinServer-console kestrin-devsim LoadBenchPrepare LoadBenchMinServer LoadBenchSqlite AdminRoundTrip \
  AdmissionFlood
source scripts/bench-lib.sh
open_workspace

# Reconnect storm: N registered devices connect at once and then pulse at the interval. Its row goes to `storms`
# (device count, seconds until all online, LifePulse p99 until then, p99 afterwards, online at the end, load).
storms=()
storm() {
  local n=$1 out=$work/devsim-storm-$n.out line all
  echo "$n devices, reconnect storm, kestrin server (${storm_seconds}s)" >&2
  if ! start_server kestrin "$n"; then
    storms+=("$n failed - - - $(load1)")
    stop_server
    return
  fi
  "${on_client_core[@]}" "$bin/kestrin-devsim" -q --port "$port" --count "$n" --base-imei "$base" --together \
    --interval "$interval" --duration "$storm_seconds" >"$out" 2>&1 || true
  stop_server
  all=$(grep '^all online:' "$out" || true)
  line=$(grep '^final:' "$out" || true)
  if [ -z "$all" ]; then
    storms+=("$n not_within_${storm_seconds}s - - $(field "$line" online) $(load1)")
    return
  fi
  storms+=("$n $(field "$all" after_s) $(field "$all" p99_ms) $(field "$line" p99_ms) $(field "$line" online) $(load1)")
}

# The admin channel against a service with no devices: the round trip of a request with the key already derived,
# then the registration of `register_count` devices with kestrin-devsim --register-only. Sets admin_line,
# admin_load, register_line and register_load.
admin_channel() {
  admin_line="" register_line=""
  echo "admin channel: $admin_requests requests, then $register_count registrations" >&2
  if start_server kestrin 0 && wait_port "$admin_port"; then
    admin_line=$(KESTRIN_ADMIN_PASSWORD=bench "${on_client_core[@]}" "$bin/AdminRoundTrip" "$admin_port" "$admin_requests" 2>&1 |
      grep '^admin:' || true)
    admin_load=$(load1)
    register_line=$(KESTRIN_PASSWORD=bench "${on_client_core[@]}" "$bin/kestrin-devsim" -q --register-only \
      --admin-port "$admin_port" --count "$register_count" --base-imei "$register_base" 2>&1 | grep '^registered:' || true)
    register_load=$(load1)
  fi
  stop_server
}

# Admission under a flood: silent connections held (each one closed is opened again) and more opened every second,
# while the first registered device of the smallest fleet connects twice a second. Sets flood_line and flood_load.
admission_flood() {
  local n
  n=$(tr ' ' '\n' <<<"$counts" | sort -n | head -n 1)
  flood_line=""
  echo "admission flood: $flood_held silent held, $flood_rate new a second, ${flood_seconds}s" >&2
  if start_server kestrin "$n"; then
    flood_line=$("${on_client_core[@]}" "$bin/AdmissionFlood" "$port" "$base" "$flood_held" "$flood_rate" \
      "$flood_seconds" 2>&1 | grep '^flood:' || true)
    flood_load=$(load1)
  fi
  stop_server
}

admin_channel
admission_flood
for n in $counts; do
  for mode in closed fixed; do
    for kind in kestrin minimal; do run "$kind" "$n" "$mode"; done
  done
  storm "$n"
done

sqlite=$(KESTRIN_BENCH_DIR=$work "$bin/LoadBenchSqlite" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_LifePulseUpdate/ {split($1, a, "/"); printf "%s %.0f\n", a[2], $7}' || true)

echo
echo "Closed loop: each device sends its next LifePulse when the reply comes; fixed: every ${interval}s."
echo "Server on core 0, kestrin-devsim on core 1 (taskset); load: the 1-minute load average at the end of the run."
printf '%-7s %-7s %-8s %12s %9s %9s %7s %9s %13s %6s\n' devices mode server replies/s p50_ms p99_ms online peak_MB \
  rss_B/conn load
for r in "${results[@]}"; do
  read -r n mode kind rate p50 p99 online peak per load <<<"$r"
  printf '%-7s %-7s %-8s %12s %9s %9s %7s %9s %13s %6s\n' "$n" "$mode" "$kind" "$rate" "$p50" "$p99" "$online" \
    "$peak" "$per" "$load"
done
echo
echo "Reconnect storm: all devices connect at once, then pulse every ${interval}s (${storm_seconds}s run)."
printf '%-7s %14s %15s %14s %7s %6s\n' devices all_online_s storm_p99_ms after_p99_ms online load
for r in "${storms[@]}"; do
  read -r n after storm_p99 after_p99 online load <<<"$r"
  printf '%-7s %14s %15s %14s %7s %6s\n' "$n" "$after" "$storm_p99" "$after_p99" "$online" "$load"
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

# The headline figures, each with the load average when it was taken.
result() { printf '%s\n' "${results[@]}" | awk -v n="$1" -v m="$2" -v k="$3" -v c="$4" '$1 == n && $2 == m && $3 == k {print $c}'; }
figure() { printf '  %-66s %10s   (load %s)\n' "$1" "${2:-n/a}" "${3:-?}"; }
echo
echo "Figures:"
for n in $counts; do
  closed_load=$(result "$n" closed kestrin 10)
  minimal=$(result "$n" closed minimal 4)
  service=$(result "$n" closed kestrin 4)
  figure "closed loop, $n devices: service / minimal server" \
    "$(awk -v s="$service" -v m="$minimal" 'BEGIN {print (s + 0 > 0 && m + 0 > 0 ? sprintf("%.3f", s / m) : "n/a")}')" \
    "$closed_load"
  figure "closed loop, $n devices: online at the end" "$(result "$n" closed kestrin 7)" "$closed_load"
  read -r _ storm_after storm_p99 _ _ storm_load <<<"$(printf '%s\n' "${storms[@]}" | awk -v n="$n" '$1 == n')"
  figure "reconnect storm, $n devices: time until all online, s" "$storm_after" "$storm_load"
  figure "reconnect storm, $n devices: p99 reply until all online, ms" "$storm_p99" "$storm_load"
  figure "every ${interval} s, $n devices: p99 reply, ms" "$(result "$n" fixed kestrin 6)" "$(result "$n" fixed kestrin 10)"
  figure "peak RSS at $n devices (closed loop / fixed interval), MB" \
    "$(result "$n" closed kestrin 8)/$(result "$n" fixed kestrin 8)" "$(result "$n" fixed kestrin 10)"
  read -r startup startup_load <<<"${startups[$n]:-}"
  figure "start-up with $n registered devices, to listening, s" "${startup:-}" "${startup_load:-}"
done
figure "admin request round trip (key already derived), p50 ms" "$(field "$admin_line" p50_ms)" "${admin_load:-}"
figure "admin request round trip (key already derived), p99 ms" "$(field "$admin_line" p99_ms)" "${admin_load:-}"
figure "registering $register_count devices through the admin channel, s" "$(field "$register_line" seconds)" \
  "${register_load:-}"
figure "flood of $flood_held silent + $flood_rate/s: device's first reply, p99 ms" "$(field "$flood_line" p99_ms)" \
  "${flood_load:-}"
figure "flood of $flood_held silent + $flood_rate/s: device's first reply, max ms" "$(field "$flood_line" max_ms)" \
  "${flood_load:-}"
figure "flood of $flood_held silent + $flood_rate/s: probes answered/of them 2 s or more" \
  "$(field "$flood_line" answered)/$(field "$flood_line" over_2s)" "${flood_load:-}"
