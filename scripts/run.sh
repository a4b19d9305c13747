#!/usr/bin/env bash
# Sets up and builds the Release tree (build-release/), then runs the main job: the desktop
# program wired to a simulated gauge on COM1. Without a display it runs the command-line demo
# instead (a download from the simulated gauge and the statistics of the result).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build-release.sh
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec bash scripts/run-desktop.sh "$@"
fi
echo "run: no display, so here is the command-line demo; on a desktop this starts Velta." >&2
exec bash scripts/demo.sh
