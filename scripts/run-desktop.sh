#!/usr/bin/env bash
# Starts the desktop program wired to a simulated gauge: gauge-sim serves a pseudo-terminal
# and VELTA_COM1 points COM1 at it, so "Download from Gauge" works at once.
# With a real cable, start build/bin/Velta directly: COM1 … COM4 are /dev/ttyUSB0 … 3, or
# choose the device under Setting > Port Devices...
# Expects a built tree in build/ (scripts/setup.sh); BUILD_DIR chooses another.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
for program in gauge-sim Velta; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "run-desktop: $bin/$program is missing; run scripts/setup.sh first" >&2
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
"$bin/gauge-sim" --demo "${GAUGE_DEMO:-standard}" >"$work/sim-out" &
sim_pid=$!
exec 3<"$work/sim-out"
if ! read -r -t 10 device <&3; then
  echo "run-desktop: gauge-sim did not start" >&2
  exit 1
fi
echo "Simulated gauge on $device (COM1). Choose File > Download from Gauge, then Yes."

# The sanitized build reports the libraries' one-off allocations at exit; that is not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-desktop: no display; starting under xvfb-run (nothing will be visible)" >&2
  VELTA_COM1="$device" xvfb-run -a "$bin/Velta" "$@"
else
  VELTA_COM1="$device" "$bin/Velta" "$@"
fi
