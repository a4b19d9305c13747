#!/usr/bin/env bash
# The Archive menu on a real X server (Xvfb), driven with the mouse and the keyboard through
# xdotool: a downloaded sheet is added to the archive, History lists it and opens it back as a
# sheet, the Locations window fills a new job from that sheet, Rates shows the job with the
# trend chart of the location clicked, and its report prints to a PDF whose text is checked.
# velta-cli sees what the desktop program added at once. Usage: XServerArchiveTest.sh BIN_DIR;
# on failure the screenshots stay in $VELTA_X11_KEEP if set.
set -euo pipefail
bin="$1"
export QT_QPA_PLATFORM=xcb
script_name=XServerArchiveTest
work="$(mktemp -d)"
pids=()

# shellcheck source=../../scripts/lib/x11-driving.sh
source "$(dirname "$0")/../../scripts/lib/x11-driving.sh"
trap cleanup EXIT

for tool in Xvfb xdotool xwininfo import compare pdftotext; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/setup.sh"
done
track_pid() { pids+=("$1"); }
# shellcheck source=../../scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

# Both programs find the archive in the private data folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
unset VELTA_ARCHIVE
mkdir -p "$HOME"
cli() { "$bin/velta-cli" archive "$@"; }

# Whether picture $1 differs from picture $2 (of the same window): a check for screenshot_until.
differs_from() {
  local changed
  changed="$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true)"
  [[ "$changed" =~ ^[0-9]+$ ]] && ((changed > 0))
}

# A job in inches (the download dialog's first choice) whose three locations sit on the first
# rows of FILE01, measured once in 2020.
printf 'location,file,row,nominal,tmin\nTML-1,1,1,0.5,0.1\nTML-2,1,2,0.5,0.1\nTML-3,1,3,0.5,0.1\n' \
  >"$work/locations.csv"
cli locations T-1 --import "$work/locations.csv" --units in >/dev/null
{
  echo "job,location,file,row,nominal,tmin,units,date,thickness"
  for row in 1 2 3; do echo "T-1,TML-$row,1,$row,0.5,0.1,in,2020-01-15,0.29$row"; done
} >"$work/older.csv"
cli import "$work/older.csv" >/dev/null

"$bin/gauge-sim" --demo standard --no-pacing >"$work/sim.out" &
pids+=($!)
for ((waited = 0; waited < 100; waited++)); do
  [[ -s "$work/sim.out" ]] && break
  sleep 0.1
done
device="$(head -n 1 "$work/sim.out")"
[[ "$device" == /dev/* ]] || fail "gauge-sim did not start"

start_xvfb
CUPS_SERVER="$work/no-print-server" VELTA_COM1="$device" "$bin/Velta" >"$work/velta.log" 2>&1 &
velta_pid=$!
pids+=("$velta_pid")
main="$(window_of "TQ - Vornelix")"

# File > Download from Gauge, "Yes": a sheet with the gauge's readings.
dialog_shown() { xdotool search --onlyvisible --name '^Dialog$' >/dev/null 2>&1; }
type_until "$main" 400 300 dialog_shown Escape key alt+f sleep 0.3 key Down Down Down Return ||
  fail "File > Download from Gauge opened no dialog"
dialog="$(window_of "Dialog")"
sheet_shown() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Dialog$' 2>/dev/null); do
    [[ "$id" != "$dialog" ]] && return 0
  done
  return 1
}
type_until "$dialog" 10 10 sheet_shown none key Return || fail "\"Yes\" showed no sheet"
sheet="$(window_of "Dialog" "$dialog")"
sleep 1

# The pointer over the sheet makes it the current one; the Archive menu is opened with a click
# on its title and "Add Sheet to Archive..." taken with the keyboard.
xdotool mousemove --window "$sheet" 200 200 sleep 0.3 mousemove --window "$sheet" 210 210
sleep 0.3
add_shown() { xdotool search --onlyvisible --name '^Add Sheet to Archive$' >/dev/null 2>&1; }
geometry_of "$main"
menu_x=$((x + 153)) menu_y=$((y + 12))
for ((try = 0; try < 3; try++)); do
  click_at "$menu_x" "$menu_y"
  sleep 0.5
  xdotool key Down Return
  for ((waited = 0; waited < 100; waited++)); do
    add_shown && break 2
    sleep 0.1
  done
  xdotool key Escape
done
add_shown || fail "Archive > Add Sheet to Archive... opened no dialog (menu at $menu_x,$menu_y)"
add="$(window_of "Add Sheet to Archive")"
sleep 0.5
screenshot "$add" add-dialog
xdotool mousemove --window "$add" 10 10 windowfocus --sync "$add" sleep 0.3 \
  key ctrl+a type --delay 60 "T-1"
xdotool key Return
window_gone "Add Sheet to Archive" || fail "the add dialog stayed open (a message?)"
listed="$(cli list --job T-1)"
[[ "$(grep -c '^ *[0-9]' <<<"$listed" || true)" == 2 ]] ||
  fail "velta-cli does not list the added survey beside the 2020 one: $listed"

# History (Ctrl+H): the filter, then Enter on the first row opens the survey as a sheet.
history_shown() { xdotool search --onlyvisible --name '^History$' >/dev/null 2>&1; }
type_until "$main" 400 300 history_shown none key ctrl+h || fail "Ctrl+H opened no History"
history="$(window_of "History")"
sleep 1
sheets_before="$(xdotool search --onlyvisible --name '^Dialog$' | wc -l)"
xdotool mousemove --window "$history" 200 20 windowfocus --sync "$history" sleep 0.3 \
  type --delay 60 "T-1"
xdotool key Return sleep 0.5 key Home Return
opened_sheet() { (($(xdotool search --onlyvisible --name '^Dialog$' | wc -l) > sheets_before)); }
for ((waited = 0; waited < 200; waited++)); do
  opened_sheet && break
  sleep 0.1
done
opened_sheet || fail "Enter in History opened no sheet"
screenshot "$history" history

# Locations (Archive > Locations...): a new job filled from the sheet in front.
locations_shown() { xdotool search --onlyvisible --name '^Locations' >/dev/null 2>&1; }
type_until "$main" 400 300 locations_shown Escape key alt+a sleep 0.3 key l ||
  fail "Archive > Locations... opened no window"
locations="$(xdotool search --onlyvisible --name '^Locations' | head -n 1)"
sleep 1
screenshot "$locations" locations-empty
xdotool mousemove --window "$locations" 150 20 windowfocus --sync "$locations" sleep 0.3 \
  key alt+j ctrl+a type --delay 60 "T-2"
xdotool key Return sleep 0.5 key alt+h
screenshot_until "$locations" locations-filled differs_from locations-empty ||
  fail "Fill from Sheet left the Locations window as it was"

# Rates (Ctrl+R) of T-1; a click on the table's first row draws that location's trend.
rates_shown() { xdotool search --onlyvisible --name '^Rates$' >/dev/null 2>&1; }
type_until "$main" 400 300 rates_shown none key ctrl+r || fail "Ctrl+R opened no Rates window"
rates="$(window_of "Rates")"
sleep 2
screenshot "$rates" rates-before
click_at_window() { geometry_of "$1"; click_at $((x + $2)) $((y + $3)); }
click_at_window "$rates" 120 92
screenshot_until "$rates" rates-trend differs_from rates-before ||
  fail "a click on a location drew no trend chart"

# Print... (Ctrl+P): without a print server the print dialog writes a PDF in the home folder.
print_shown() { xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1; }
type_until "$rates" 300 20 print_shown none key ctrl+p || fail "Ctrl+P showed no print dialog"
print_dialog="$(window_of "Print")"
print_gone() { ! print_shown; }
type_until "$print_dialog" 10 10 print_gone none key Return || fail "the print dialog did not print"
for ((waited = 0; waited < 200; waited++)); do
  pdf="$(find "$HOME" -maxdepth 1 -name '*.pdf' -size +0 | head -n 1)"
  [[ -n "$pdf" ]] && pdftotext "$pdf" - 2>/dev/null | grep -q "Page 1 of 1" && break
  sleep 0.1
done
[[ -n "${pdf:-}" ]] || fail "printing the rates report wrote no PDF file in $HOME"
text="$(pdftotext -layout "$pdf" -)"
for expected in "Corrosion Rates" "T-1" "TML-1" "TML-3" "Page 1 of 1"; do
  grep -qF "$expected" <<<"$text" || fail "the printed rates report lacks \"$expected\": $text"
done

grep -q "Sanitizer" "$work/velta.log" && { cat "$work/velta.log" >&2; fail "Velta reported a fault"; }
echo "archive: sheet added from the menu (velta-cli lists it), History opened it back," \
  "Locations filled a job from the sheet, Rates drew a trend, the report printed to PDF"
