#!/usr/bin/env bash
# Screenshots of the desktop program for the README: under Xvfb, with gauge-sim on COM1, the
# program downloads the full demo memory and paints the bands; the main window, the download
# dialog, the reading sheet, the main window with the sheet in two looks, the print preview with
# one and with two pages, and the About box are saved in docs/ (the names are listed below).
# Expects the sanitized test tree in build/ (scripts/test.sh builds it), for velta-tour;
# BUILD_DIR chooses another.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"
script_name=screenshots
if [[ -z "${VELTA_IN_XVFB:-}" ]]; then
  export VELTA_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

source scripts/lib/gauge-sim.sh
require_programs gauge-sim velta-tour
start_gauge_sim --demo full
mkfifo "$work/tour-in" "$work/tour-out"

# A private settings folder, so the user's window layout and ports play no part.
export XDG_CONFIG_HOME="$work/config"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
VELTA_COM1="$device" "$bin/velta-tour" <"$work/tour-in" >"$work/tour-out" &
tour_pid=$!
track_pid "$tour_pid"
exec 4>"$work/tour-in" 5<"$work/tour-out"

# Waits for the tour's phase line "name x y width height" and sets the window's geometry.
wait_for() {
  local phase x y width height
  read -r -t 30 phase x y width height <&5 ||
    { echo "screenshots: velta-tour stopped before '$1'" >&2; exit 1; }
  [[ "$phase" == "$1" ]] || { echo "screenshots: expected '$1', got '$phase'" >&2; exit 1; }
  geometry="${width}x${height}+${x}+${y}"
}

mkdir -p docs
shots=(
  main:velta-main dialog:velta-download sheet:velta-sheet
  look-2003:velta-look-office2003 look-black:velta-look-black
  preview-one:velta-preview-one-page preview-two:velta-preview-two-pages about:velta-about
)
for shot in "${shots[@]}"; do
  wait_for "${shot%%:*}"
  import -window root -crop "$geometry" +repage "docs/${shot#*:}.png"
  echo next >&4
done
exec 4>&- # the end of its input tells the tour to quit
wait "$tour_pid" || true
echo "Saved ${#shots[@]} pictures in docs/"
