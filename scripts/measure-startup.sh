#!/usr/bin/env bash
# Start-up figures against their floors, side by side in one run (runs alternate, so a busy
# moment costs both sides alike):
#   1. `velta-cli --version`, the whole process, against a plain C++ program;
#   2. a full download with `velta-cli download` (1005 bytes at 9600 baud) against a raw termios
#      reader, each as wall time divided by the wire time;
#   3. `Velta` until its main window is shown on Xvfb (fresh settings), against a bare Qt main
#      window with a menu bar, a toolbar and a status bar.
# Builds the non-sanitized Release tree build-bench3 (BUILD_DIR chooses another). RUNS sets the
# runs of the window figure (15); the command-line figure takes 5 × as many.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench3}"
runs="${RUNS:-15}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" -j2 --target velta-cli gauge-sim Velta startup-floor-plain \
  startup-floor-window download-floor-termios >/dev/null

script_name=measure-startup
bin="$build/bin"
source scripts/lib/gauge-sim.sh
source scripts/lib/download-figure.sh
source scripts/lib/xvfb.sh
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# Bash's own clock: reading it starts no process, so it adds nothing to what is measured.
now_ns() { echo $((${EPOCHREALTIME/./} * 1000)); }

# Microseconds of one run of the command in "$@".
process_us() {
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null
  echo $((${EPOCHREALTIME/./} - start))
}

echo "== 1. velta-cli --version, whole process"
plain=() cli=()
for _ in $(seq $((runs * 5))); do
  plain+=("$(process_us "$bin/startup-floor-plain")")
  cli+=("$(process_us "$bin/velta-cli" --version)")
done
plain_us=$(printf '%s\n' "${plain[@]}" | median)
cli_us=$(printf '%s\n' "${cli[@]}" | median)
libraries=$(LD_DEBUG=libs "$bin/velta-cli" --version 2>&1 >/dev/null | grep -c "calling init:" || true)
echo "velta-cli --version: median $((cli_us / 1000)).$(printf '%03d' $((cli_us % 1000))) ms" \
  "($libraries libraries); plain C++ floor: $((plain_us / 1000)).$(printf '%03d' $((plain_us % 1000))) ms;" \
  "ratio $(ratio3 "$cli_us" "$plain_us") (goal: 10 ms or less)"

echo "== 2. full download, wall time / wire time"
write_reference_gauge_file "$work/gauge.txt"
start_gauge_sim --file "$work/gauge.txt"
cli=() floor=()
for run in $(seq "$runs"); do
  start=$(now_ns)
  "$bin/velta-cli" download --port "$device" --units mm --output "$work/download.txt" >/dev/null
  cli+=($(($(now_ns) - start)))
  cmp -s "$work/gauge.txt" "$work/download.txt" ||
    { echo "$script_name: run $run: the downloaded readings differ from the gauge's" >&2; exit 1; }
  start=$(now_ns)
  "$bin/download-floor-termios" "$device" "$work/reply.bin"
  floor+=($(($(now_ns) - start)))
  [[ "$(stat -c %s "$work/reply.bin")" == 1005 ]] ||
    { echo "$script_name: run $run: the floor's reply is not 1005 bytes" >&2; exit 1; }
done
cli_ratio=$(ratio3 "$(printf '%s\n' "${cli[@]}" | median)" "$wire_ns")
floor_ratio=$(ratio3 "$(printf '%s\n' "${floor[@]}" | median)" "$wire_ns")
echo "velta-cli download: median ratio $cli_ratio; raw termios floor: $floor_ratio" \
  "(goal: 1.02 or less; $runs runs each, every download checked)"

echo "== 3. desktop program to its main window"
start_xvfb
# Milliseconds from the start of a program until a window titled $1 is shown; the program and
# its arguments follow.
window_ms() {
  local title="$1" start pid shown
  shift
  start=$(now_ns)
  XDG_CONFIG_HOME="$work/config-$RANDOM$RANDOM" "$@" 2>>"$work/window.log" &
  pid=$!
  if ! wait_for_window "$title" 60; then
    cat "$work/window.log" >&2
    echo "$script_name: $1 showed no window" >&2
    exit 1
  fi
  shown=$(now_ns)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo $(((shown - start) / 1000000))
}
bare=() velta=()
for _ in $(seq "$runs"); do
  bare+=("$(window_ms "Bare window" "$bin/startup-floor-window" "Bare window")")
  velta+=("$(window_ms "TQ - Vornelix" "$bin/Velta")")
done
bare_ms=$(printf '%s\n' "${bare[@]}" | median)
velta_ms=$(printf '%s\n' "${velta[@]}" | median)
echo "   bare window, each run: ${bare[*]}"
echo "   Velta, each run: ${velta[*]}"
echo "Velta to its main window: median $velta_ms ms; bare Qt main window floor: $bare_ms ms;" \
  "ratio $(ratio3 "$velta_ms" "$bare_ms") (goal: 1.10 or less)"
