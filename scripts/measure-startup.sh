#!/usr/bin/env bash
# Start-up figure of the desktop program: wall time from starting it until its main window is
# shown on an X server (Xvfb), with fresh settings each run. Compares any number of builds, e.g.
#   bash scripts/measure-startup.sh /usr/bin/Velta build/bin/Velta
# (the installed Release program and the sanitized test build). RUNS sets the runs (7).
set -euo pipefail
cd "$(dirname "$0")/.."
(($#)) || { echo "usage: scripts/measure-startup.sh VELTA_PROGRAM..." >&2; exit 2; }
runs="${RUNS:-7}"

script_name=measure-startup
source scripts/lib/gauge-sim.sh
source scripts/lib/xvfb.sh
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
start_xvfb

# Milliseconds from the start of $1 to its main window, which the window search polls for.
startup_ms() {
  local start pid shown
  start=$(date +%s%N)
  XDG_CONFIG_HOME="$work/config-$RANDOM" "$1" 2>>"$work/velta.log" &
  pid=$!
  if ! wait_for_window "TQ - Vornelix" 60; then
    cat "$work/velta.log" >&2
    echo "$script_name: $1 showed no window" >&2
    exit 1
  fi
  shown=$(date +%s%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo $(((shown - start) / 1000000))
}

for program in "$@"; do
  times=()
  for _ in $(seq "$runs"); do times+=("$(startup_ms "$program")"); done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "$program: median $(sed -n "$(((runs + 1) / 2))p" <<<"$sorted") ms," \
    "fastest $(head -n 1 <<<"$sorted") ms, slowest $(tail -n 1 <<<"$sorted") ms" \
    "($runs runs: ${times[*]})"
done
