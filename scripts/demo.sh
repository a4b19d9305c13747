#!/usr/bin/env bash
# The command-line demo: a simulated gauge on a pseudo-terminal with the built-in readings, a
# download from it with velta-cli, and the statistics of what was downloaded.
# Expects the Release tree in build-release/ (scripts/build-release.sh); BUILD_DIR chooses another.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build-release}/bin"
[[ "$bin" == /* ]] || bin="$PWD/$bin"
script_name=demo
source scripts/lib/gauge-sim.sh
require_programs gauge-sim velta-cli
start_gauge_sim --demo standard

# The commands run in the scratch folder, so what is shown is exactly what runs.
cd "$work"
echo "Simulated gauge on $device"
echo "\$ velta-cli download --port $device --units mm --resolution high --output readings.txt"
"$bin/velta-cli" download --port "$device" --units mm --resolution high --output readings.txt
echo
echo "\$ velta-cli show readings.txt --file ALL"
"$bin/velta-cli" show readings.txt --file ALL
echo
echo "\$ velta-cli show readings.txt --file FILE02"
"$bin/velta-cli" show readings.txt --file FILE02
