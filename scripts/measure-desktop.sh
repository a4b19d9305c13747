#!/usr/bin/env bash
# Figures of the desktop program: start-up, File Open, "Color" on a full sheet, "PrintPreview"
# to its first page painted, a change of look with a sheet open, the three report pages printed
# to a PDF file, and a full 1005-byte download from gauge-sim at 9600 baud (ratio to the wire
# time, longest block of the event loop and the CPU time the program used in it: on a busy
# machine the block also holds time given to other processes). Runs window_bench on the
# offscreen platform; BUILD_DIR chooses the build tree (a Release tree without sanitizers gives
# the honest figures).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
script_name=measure-desktop
source scripts/lib/gauge-sim.sh
require_programs gauge-sim window_bench
start_gauge_sim --demo full

export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
VELTA_COM1="$device" QT_QPA_PLATFORM=offscreen "$bin/window_bench" "$@" 2>&1 |
  grep -v "does not support"
