#!/usr/bin/env bash
# Figures of brx2com-host, measured in a non-sanitized Release tree (build-bench-host; BUILD_DIR
# chooses another):
# 1. a full download (1005-byte reply at 9600 baud) through the host against the wire time,
#    next to the same download straight from gauge-sim (RUNS runs each, worst and median);
# 2. 1 MiB through the terminal and a loop-back plug at 921600 baud and 6 Mbaud against the
#    line rate (10 bits per byte), byte for byte;
# 3. the host's CPU time while a program holds the port open and nothing moves (IDLE_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench-host}"
runs="${RUNS:-7}"
idle_seconds="${IDLE_SECONDS:-20}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target brx2com-host velta-cli gauge-sim -j2 >/dev/null

script_name=measure-host
bin="$build/bin"
source scripts/lib/gauge-sim.sh
source scripts/lib/download-figure.sh
write_reference_gauge_file "$work/gauge.txt"

echo "1. Full download, wire time of 1005 bytes at 9600 8N1: $((wire_ns / 1000)) us"
start_gauge_sim --file "$work/gauge.txt"
measure_downloads "   straight from gauge-sim" "$work/gauge.txt"
start_brx2com_host --sim --gauge "$work/gauge.txt"
sleep 1  # a port opened within 0.3 s of the host's start opens about 0.2 s later
measure_downloads "   through brx2com-host   " "$work/gauge.txt"

echo "2. 1 MiB through the terminal and a loop-back plug (RTS/CTS), against the line rate:"
start_brx2com_host --sim --loop-back
for rate in 921600 6000000; do
  took=$(python3 scripts/lib/loop-back-throughput.py "$device" "$rate" 1048576)
  awk -v s="$took" -v r="$rate" 'BEGIN {
    printf "   %7d baud: %.2f s, %.0f bytes/s = %.1f %% of the line rate (%.0f bytes/s)\n",
      r, s, 1048576 / s, 100 * 1048576 / s / (r / 10), r / 10 }'
done

echo "3. Idle with a port open (a program holds the terminal, nothing moves):"
start_brx2com_host --sim --gauge standard
host_pid="${tracked_pids[-1]}"
exec 4<>"$device"
sleep 1
ticks() { awk '{ print $14 + $15 }' "/proc/$host_pid/stat"; }
before=$(ticks)
sleep "$idle_seconds"
after=$(ticks)
exec 4>&-
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle_seconds" 'BEGIN {
  printf "   %.2f s of CPU in %d s = %.2f %% of one core\n", t / hz, s, 100 * t / hz / s }'
