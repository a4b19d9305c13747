#!/usr/bin/env bash
# Starts the desktop program wired to a simulated gauge: gauge-sim serves a pseudo-terminal
# and VELTA_COM1 points COM1 at it, so "Download from Gauge" works at once.
# With a real cable, start build-release/bin/Velta (or the installed Velta) directly: COM1 … COM4
# are /dev/ttyUSB0 … 3, or choose the device under Setting > Port Devices...
# Expects the Release tree in build-release/ (scripts/build-release.sh); BUILD_DIR chooses another.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build-release}/bin"
script_name=run-desktop
source scripts/lib/gauge-sim.sh
require_programs gauge-sim Velta
start_gauge_sim --demo "${GAUGE_DEMO:-standard}"
echo "Simulated gauge on $device (COM1). Choose File > Download from Gauge, then Yes."

# The sanitized build's leak check ignores the D-Bus library's own allocation at exit only.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-desktop: no display; starting under xvfb-run (nothing will be visible)" >&2
  VELTA_COM1="$device" xvfb-run -a "$bin/Velta" "$@"
else
  VELTA_COM1="$device" "$bin/Velta" "$@"
fi
