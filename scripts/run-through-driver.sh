#!/usr/bin/env bash
# Starts the desktop program with COM1 on brx2com-host's terminal: the bridge driver runs in
# that process on a simulated cable with a gauge at its far end, so "Download from Gauge" goes
# through the driver (request out through the chip, the reply back at the line rate the
# program set). GAUGE_DEMO=full gives the gauge a full memory; HOST_OPTIONS adds options of
# brx2com-host (for example --verbose).
# Expects a built tree in build/ (scripts/setup.sh); BUILD_DIR chooses another.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
script_name=run-through-driver
source scripts/lib/gauge-sim.sh
require_programs brx2com-host Velta
# shellcheck disable=SC2086  # HOST_OPTIONS is a list of options
start_brx2com_host --gauge "${GAUGE_DEMO:-standard}" ${HOST_OPTIONS:-}
echo "brx2com-host serves the cable's port on $device (COM1). Choose File > Download from" \
  "Gauge, then Yes."

export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-through-driver: no display; starting under xvfb-run (nothing will be visible)" >&2
  VELTA_COM1="$device" xvfb-run -a "$bin/Velta" "$@"
else
  VELTA_COM1="$device" "$bin/Velta" "$@"
fi
