#!/usr/bin/env bash
# Figures of the desktop program: start-up, File Open, "Color" on a full sheet, and a full
# 1005-byte download from gauge-sim at 9600 baud (ratio to the wire time, longest block of the
# event loop and the CPU time the program used in it: on a busy machine the block also holds
# time given to other processes). Runs window_bench on the offscreen platform; BUILD_DIR
# chooses the build tree (a Release tree without sanitizers gives the honest figures).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
for program in gauge-sim window_bench; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "measure-desktop: $bin/$program is missing; build it first" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/sim-out"
"$bin/gauge-sim" --demo full >"$work/sim-out" &
sim_pid=$!
exec 3<"$work/sim-out"
read -r -t 10 device <&3 || { echo "measure-desktop: gauge-sim did not start" >&2; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
VELTA_COM1="$device" QT_QPA_PLATFORM=offscreen "$bin/window_bench" "$@" 2>&1 |
  grep -v "does not support"
