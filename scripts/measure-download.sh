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

# Five files of 100 readings in millimetres, laid out as velta-cli writes a download in
# millimetres at HIGH resolution, so the download must reproduce the file byte for byte.
awk 'BEGIN {
  for (f = 1; f <= 5; f++) {
    printf "FILE              0%d\r\n", f
    for (r = 0; r < 100; r++) printf "  %.2f\r\n", (250 + (f * 977 + r * 131) % 1900) / 100
  }
  printf "HeaderComments\r\n"
  for (i = 0; i < 7; i++) printf "\r\n"
}' >"$work/gauge.txt"

start_gauge_sim --file "$work/gauge.txt"

wire_ns=$((1005 * 10 * 1000000000 / 9600))
worst_ns=0
echo "wire time of 1005 bytes at 9600 8N1: $((wire_ns / 1000)) us"
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$build/bin/velta-cli" download --port "$device" --units mm --resolution high \
    --output "$work/download.txt" >/dev/null
  end=$(date +%s%N)
  if ! cmp -s "$work/gauge.txt" "$work/download.txt"; then
    echo "run $run: the downloaded readings differ from the gauge's" >&2
    exit 1
  fi
  rm -f "$work/download.txt"
  ((end - start > worst_ns)) && worst_ns=$((end - start))
  echo "run $run: $(((end - start) / 1000)) us, ratio $(awk -v t=$((end - start)) -v w=$wire_ns \
    'BEGIN { printf "%.3f", t / w }'), all 500 readings correct"
done
echo "worst ratio of $runs runs: $(awk -v t=$worst_ns -v w=$wire_ns 'BEGIN { printf "%.3f", t / w }')" \
  "(goal: 1.10 or less)"
