#!/usr/bin/env bash
# The desktop program on a real X server (Xvfb), driven as a user drives it: xdotool moves the
# pointer, clicks and types through the server, and screenshots show what is on the screen.
# Runs once without a window manager and once under twm. Checks that a band colour can be
# picked with the mouse in the colour dialog opened by a click on a swatch and by the space
# bar, that the print preview covers the screen and prints through the print dialog, that Exit
# asks before unsaved readings are lost (Cancel, by mouse and by key, keeps them), that Save
# As from the keyboard writes the sheet with the keyboard focus rather than the one under the
# mouse, and that the program then ends cleanly (no leak report) when closed from its menu.
# Usage: XServerTest.sh BIN_DIR; on failure the screenshots stay in $VELTA_X11_KEEP if set.
set -euo pipefail
bin="$1"
export QT_QPA_PLATFORM=xcb
script_name=XServerTest
work="$(mktemp -d)"
pids=()

# shellcheck source=../../scripts/lib/x11-driving.sh
source "$(dirname "$0")/../../scripts/lib/x11-driving.sh"
trap cleanup EXIT

for tool in Xvfb xdotool xwininfo import convert twm pdfinfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/setup.sh"
done

# A private Xvfb on a free, locked display number that does not reset between clients.
track_pid() { pids+=("$1"); }
# shellcheck source=../../scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

# twm places windows where the program asks, decorates dialogs too and gives the keyboard to
# the window under the pointer. The server's built-in font serves its titles.
start_window_manager() {
  printf '%s\n' 'RandomPlacement' 'UsePPosition "on"' 'DecorateTransients' 'NoGrabServer' \
    'TitleFont "fixed"' 'MenuFont "fixed"' 'IconFont "fixed"' 'ResizeFont "fixed"' \
    'IconManagerFont "fixed"' >"$work/twmrc"
  LC_ALL=C twm -f "$work/twmrc" 2>"$work/twm.log" &
  pids+=($!)
  sleep 1
  kill -0 "${pids[-1]}" 2>/dev/null || fail "twm did not start: $(cat "$work/twm.log")"
}

# Whether window $1 sits at 0,0 with width $2 and height $3 (sets x, y, width, height).
covers_screen() {
  geometry_of "$1"
  ((x == 0 && y == 0 && width == $2 && height == $3))
}

# Prints "x y" of the centre of the first block of pixels of colour $2 (#RRGGBB) in picture $1,
# counted from the top: the pixels of that colour within 12 rows of the topmost one.
centre_of_colour() {
  convert "$work/$1.png" txt:- | awk -v colour="$2" '
    $3 == colour { split($1, p, /[,:]/); px = p[1] + 0; py = p[2] + 0
      if (top == "" || py < top) top = py
      xs[n] = px; ys[n] = py; n++ }
    END {
      if (n == 0) exit 1
      for (i = 0; i < n; i++) if (ys[i] <= top + 12) {
        if (minx == "" || xs[i] < minx) minx = xs[i]; if (xs[i] > maxx) maxx = xs[i]
        if (ys[i] > maxy) maxy = ys[i] }
      printf "%d %d\n", (minx + maxx) / 2, (top + maxy) / 2 }'
}

colour_at() {
  convert "$work/$1.png" -crop "1x1+$2+$3" txt:- | awk 'NR == 2 { print $3 }'
}

shows_colour() { centre_of_colour "$1" "$2" >/dev/null; }
colour_at_is() { [[ "$(colour_at "$1" "$2" "$3")" == "$4" ]]; }

# The colour dialog's buttons sit at the right of its bottom edge: OK, then Cancel.
click_dialog_button() {
  local dialog="$1" button="$2" from_right
  geometry_of "$dialog"
  case "$button" in
    OK) from_right=138 ;;
    Cancel) from_right=52 ;;
  esac
  click_at $((x + width - from_right)) $((y + height - 24))
}

# Picks colour $2 with the mouse in the open colour dialog and ends it with button $3.
pick_with_mouse() {
  local picture="$1" colour="$2" button="$3" dialog cx cy
  dialog="$(window_of "Select Color")"
  screenshot_until "$dialog" "$picture" shows_colour "$colour" ||
    fail "$picture: the colour dialog shows no $colour"
  read -r cx cy < <(centre_of_colour "$picture" "$colour")
  geometry_of "$dialog"
  click_at $((x + cx)) $((y + cy))
  sleep 0.3
  click_dialog_button "$dialog" "$button"
  window_gone "Select Color" || fail "the colour dialog did not answer the mouse ($button)"
}

# The toolbar's Print Preview button, clicked: the preview covers the screen whether or not a
# window manager maximises it; its Print button prints the report through the print dialog into
# a PDF file and closes the preview. Without a print server the dialog offers a PDF file in the
# home folder, which Return accepts: one key press, where a typed path could lose keys to a
# dialog that a loaded machine has not finished setting up.
print_from_preview() {
  local main="$1" label="$2" preview dialog screen_width screen_height pdf
  geometry_of "$main"
  click_at $((x + 128)) $((y + 38))
  preview="$(window_of ' \(Print\)')"
  read -r screen_width screen_height < <(xdotool getdisplaygeometry)
  local waited
  for ((waited = 0; waited < 100; waited++)); do
    covers_screen "$preview" "$screen_width" "$screen_height" && break
    sleep 0.1
  done
  covers_screen "$preview" "$screen_width" "$screen_height" ||
    fail "the preview covers ${width}x$height+$x+$y of the ${screen_width}x$screen_height screen"
  sleep 0.5
  screenshot "$preview" "preview-$label"
  click_at $((x + 20)) $((y + 12))
  dialog="$(window_of "Print")"
  print_dialog_gone() { ! xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1; }
  type_until "$dialog" 10 10 print_dialog_gone none key Return ||
    fail "the print dialog did not take Return"
  window_gone ' \(Print\)' || fail "the preview stayed open after printing"
  pdf="$(find "$work/home-$label" -maxdepth 1 -name '*.pdf')"
  [[ -n "$pdf" && "$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')" == 3 ]] ||
    fail "printing from the preview did not write the report's 3 pages to a PDF file in" \
      "$work/home-$label (found: ${pdf:-none})"
  window_of "TQ - Vornelix" >/dev/null
}

# A data file whose 500 readings are all 77.77, told apart from any download at a glance.
write_opened_file() {
  local file row
  {
    for file in 1 2 3 4 5; do
      printf 'FILE              0%d\r\n' "$file"
      for ((row = 0; row < 100; row++)); do printf '  77.77\r\n'; done
    done
    printf 'HeaderComments\r\nOpened\r\n\r\n\r\n\r\n\r\n\r\n\r\n'
  } >"$1"
}

# Exit while the downloaded sheet's readings are unsaved: the question names that sheet only (the
# opened file is unchanged); Cancel, clicked with the mouse and then pressed as Escape, keeps
# the program and the sheet.
cancel_exit_question() {
  local main="$1" sheet="$2" label="$3" velta_pid="$4" question way
  question_shown() { xdotool search --onlyvisible --name '^Velta$' >/dev/null 2>&1; }
  for way in mouse key; do
    type_until "$main" 400 300 question_shown Escape key alt+f sleep 0.3 key Up Return ||
      fail "File > Exit did not ask about the unsaved sheet"
    question="$(window_of "Velta")"
    sleep 0.5
    screenshot "$question" "question-$way-$label"
    if [[ "$way" == mouse ]]; then
      click_question_cancel "$question"
    else
      xdotool mousemove --window "$question" 10 10 windowfocus --sync "$question" sleep 0.3
      xdotool key Escape
    fi
    window_gone "Velta" || fail "the Exit question did not answer Cancel by $way"
    kill -0 "$velta_pid" 2>/dev/null || fail "Cancel ($way) in the Exit question ended Velta"
    window_of "TQ - Vornelix" >/dev/null
    xdotool search --onlyvisible --name '^Dialog$' | grep -qx "$sheet" ||
      fail "Cancel ($way) in the Exit question closed the downloaded sheet"
  done
}

# Cancel is the last of the question's buttons (Save, Discard, Cancel) at the right of its
# bottom edge.
click_question_cancel() {
  geometry_of "$1"
  click_at $((x + width - 52)) $((y + height - 24))
}

# The mouse rests on the opened sheet; the keyboard focus goes to the downloaded sheet and
# Ctrl+S (Save, which asks for a name the first time) saves from there. The file must hold the
# download (141 readings in the standard set), not the opened 77.77s.
save_focused_sheet() {
  local opened="$1" sheet="$2" label="$3" dialog saved="$work/saved-$label.txt" waited
  xdotool mousemove --window "$opened" 100 100 sleep 0.3 mousemove --window "$opened" 110 110
  sleep 0.3
  xdotool windowfocus --sync "$sheet" sleep 0.3 key ctrl+s
  dialog="$(window_of "Save As")"
  sleep 1
  xdotool mousemove --window "$dialog" 10 10 windowfocus --sync "$dialog" sleep 0.3
  xdotool type --delay 60 "$saved"
  xdotool key Return
  for ((waited = 0; waited < 200; waited++)); do
    [[ -s "$saved" ]] && break
    sleep 0.1
  done
  [[ -s "$saved" ]] || fail "Save As from the keyboard wrote no $saved"
  local readings opened_readings
  readings="$(sed -n '/^  /p' "$saved" | grep -vc '^  (CLR)' || true)"
  opened_readings="$(grep -c '^  77.77' "$saved" || true)"
  ((readings == 141 && opened_readings == 0)) ||
    fail "Save As wrote $readings readings, $opened_readings of the opened file: not the" \
      "sheet with the keyboard focus"
}

run_session() {
  local label="$1" velta_pid main opened dialog sheet sx sy
  "$bin/gauge-sim" --demo standard --no-pacing >"$work/sim-$label.out" &
  pids+=($!)
  local waited
  for ((waited = 0; waited < 100; waited++)); do
    [[ -s "$work/sim-$label.out" ]] && break
    sleep 0.1
  done
  local device
  device="$(head -n 1 "$work/sim-$label.out")"
  [[ "$device" == /dev/* ]] || fail "gauge-sim did not start"

  # No print server: the print dialog offers the PDF file only, whatever the machine has.
  mkdir "$work/home-$label"
  write_opened_file "$work/opened-$label.txt"
  HOME="$work/home-$label" CUPS_SERVER="$work/no-print-server" \
    XDG_CONFIG_HOME="$work/config-$label" \
    VELTA_COM1="$device" "$bin/Velta" "$work/opened-$label.txt" \
    >"$work/velta-$label.log" 2>&1 &
  velta_pid=$!
  pids+=("$velta_pid")
  main="$(window_of "TQ - Vornelix")"
  opened="$(window_of "Dialog")" # a sheet's title, like the download dialog's
  # Out of the way of the main window's toolbar and the downloaded sheet's swatches, wherever a
  # window manager puts the main window.
  xdotool windowmove --sync "$opened" 600 560

  # File > Download from Gauge from the keyboard, then "Yes" (the default button).
  dialog_shown() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Dialog$' 2>/dev/null); do
      [[ "$id" != "$opened" ]] && return 0
    done
    return 1
  }
  type_until "$main" 400 300 dialog_shown Escape key alt+f sleep 0.3 key Down Down Down Return ||
    fail "File > Download from Gauge opened no dialog"
  dialog="$(window_of "Dialog" "$opened")"
  sheet_shown() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Dialog$' 2>/dev/null); do
      [[ "$id" != "$dialog" && "$id" != "$opened" ]] && return 0
    done
    return 1
  }
  type_until "$dialog" 10 10 sheet_shown none key Return || fail "\"Yes\" showed no sheet"
  sheet="$(window_of "Dialog" "$dialog $opened")" # the sheets' titles are the same
  screenshot_until "$sheet" "sheet-$label" shows_colour "#0079F2" ||
    fail "the sheet shows no over-range swatch"
  read -r sx sy < <(centre_of_colour "sheet-$label" "#0079F2")
  geometry_of "$sheet"
  sx=$((x + sx)) sy=$((y + sy))

  # A click on the over-range swatch; the colour is chosen and confirmed with the mouse.
  xdotool mousemove $((sx - 3)) "$sy" sleep 0.3
  click_at "$sx" "$sy"
  pick_with_mouse "picked-dialog-$label" "#55AAFF" OK
  geometry_of "$sheet"
  screenshot_until "$sheet" "after-ok-$label" colour_at_is $((sx - x)) $((sy - y)) "#55AAFF" ||
    fail "the swatch does not show the colour picked with the mouse"

  # The swatch keeps the focus: the space bar opens the dialog while the pointer rests on it.
  xdotool mousemove $((sx + 2)) "$sy" sleep 0.3 mousemove "$sx" "$sy" sleep 0.3 key space
  pick_with_mouse "cancelled-dialog-$label" "#FFAA00" Cancel
  sleep 0.5 # what must not change: a wrong repaint would come within this
  screenshot "$sheet" "after-cancel-$label"
  [[ "$(colour_at "after-cancel-$label" $((sx - x)) $((sy - y)))" == "#55AAFF" ]] ||
    fail "Cancel changed the swatch"

  print_from_preview "$main" "$label"

  cancel_exit_question "$main" "$sheet" "$label" "$velta_pid"
  save_focused_sheet "$opened" "$sheet" "$label"

  # File > Exit from the keyboard: with everything saved the program ends at once, without a
  # question and without a leak report.
  velta_ended() { # gone, or a zombie until the wait below
    local state
    state="$(ps -o stat= -p "$velta_pid")" || return 0
    [[ "$state" == Z* ]]
  }
  type_until "$main" 400 300 velta_ended Escape key alt+f sleep 0.3 key Up Return ||
    fail "File > Exit did not end Velta (did it ask about readings that were saved?)"
  local status=0
  wait "$velta_pid" || status=$?
  if ((status != 0)) || grep -q "Sanitizer" "$work/velta-$label.log"; then
    cat "$work/velta-$label.log" >&2
    fail "Velta ended with status $status ($label)"
  fi
  echo "$label: colour picked with the mouse, Cancel kept it, report printed from the preview," \
    "Exit asked and Cancel kept the sheet, Save As wrote the focused sheet, clean exit"
}

start_xvfb
run_session bare
start_window_manager
run_session twm
