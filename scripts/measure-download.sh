#!/usr/bin/env bash
# Download figure: wall time of `velta-cli download` of a full memory (a 1005-byte reply) from
# gauge-sim at 9600 baud, divided by the time the line needs for those bytes (1005 x 10 / 9600 s).
# Builds a non-sanitized Release tree in build-bench3 (BUILD_DIR chooses another) and checks
# that every downloaded reading is the one the gauge holds.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench3}"
runs="${RUNS:-7}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target velta-cli gauge-sim -j2 >/dev/null

script_name=measure-download
bin="$build/bin"
source scripts/lib/gauge-sim.sh
source scripts/lib/download-figure.sh
write_reference_gauge_file "$work/gauge.txt"
start_gauge_sim --file "$work/gauge.txt"

echo "wire time of 1005 bytes at 9600 8N1: $((wire_ns / 1000)) us (goal: a ratio of 1.10 or less)"
measure_downloads "straight from gauge-sim" "$work/gauge.txt"
