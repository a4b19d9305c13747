#!/usr/bin/env bash
# The command-line demo: a simulated gauge on a pseudo-terminal with the built-in readings, a
# download from it with velta-cli, and the statistics of what was downloaded.
# Expects a built tree in build/ (scripts/setup.sh); BUILD_DIR chooses another.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
[[ "$bin" == /* ]] || bin="$PWD/$bin"
for program in gauge-sim velta-cli; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "demo: $bin/$program is missing; run scripts/setup.sh first" >&2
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
"$bin/gauge-sim" --demo standard >"$work/sim-out" &
sim_pid=$!
# The simulator's first line is its device path; give up if it does not come.
exec 3<"$work/sim-out"
if ! read -r -t 10 device <&3; then
  echo "demo: gauge-sim did not start" >&2
  exit 1
fi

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
