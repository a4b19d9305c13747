# Shared by the scripts that drive the desktop program on a private X server as a user does:
# finding windows by title, their place on the screen, screenshots, clicks and keys typed until
# what they should do is seen. Expects $work (scratch folder), $script_name and the array pids
# (processes to stop at the end, newest last).

# Stops the processes started, keeps the screenshots in $VELTA_X11_KEEP when it is set and
# removes the scratch folder: the scripts' EXIT trap.
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n "${VELTA_X11_KEEP:-}" ]]; then
    mkdir -p "$VELTA_X11_KEEP"
    cp "$work"/*.png "$VELTA_X11_KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}

fail() {
  echo "$script_name: $*" >&2
  [[ -n "${DISPLAY:-}" ]] && import -window root "$work/failure.png" 2>/dev/null
  tail -n 40 "$work"/velta-*.log >&2 2>/dev/null || true
  exit 1
}

# The id of a visible window whose title matches the pattern $1 whole and that is none of the
# windows listed in $2, waiting up to 20 s for it.
window_of() {
  local waited id
  for ((waited = 0; waited < 200; waited++)); do
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      [[ " ${2:-} " != *" $id "* ]] && { echo "$id"; return; }
    done
    sleep 0.1
  done
  fail "no window \"$1\" appeared"
}

# Waits up to 20 s for no visible window titled $1 (a loaded machine with sanitizers is slow to
# print and close).
window_gone() {
  local waited
  for ((waited = 0; waited < 200; waited++)); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# Sets x, y, width and height to the window's place on the screen (xwininfo: xdotool counts a
# window manager's frame twice).
geometry_of() {
  read -r x y width height < <(xwininfo -id "$1" | awk '
    /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
}

# Saves the window's picture as $work/$2.png.
screenshot() {
  geometry_of "$1"
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$work/$2.png"
}

click_at() {
  xdotool mousemove "$1" "$2" sleep 0.2 click 1
}

# Points at $2,$3 of window $1, gives it the keyboard and types the xdotool commands that follow
# $4 and $5 until the check $4 (a command) holds, waiting up to 10 s each time. Keys that came
# before a menu was open or a dialog was ready are lost on a loaded machine: they are typed
# again, up to three times, after the key $5 ("none": no key) has closed what they left open.
type_until() {
  local window="$1" px="$2" py="$3" check="$4" undo="$5" try waited
  shift 5
  for ((try = 0; try < 3; try++)); do
    xdotool mousemove --window "$window" "$px" "$py" windowfocus --sync "$window" sleep 0.3 \
      "$@" 2>/dev/null || true
    for ((waited = 0; waited < 100; waited++)); do
      "$check" && return 0
      sleep 0.1
    done
    [[ "$undo" == none ]] || xdotool key "$undo" 2>/dev/null || true
  done
  return 1
}

# Takes screenshot $2 of window $1 until the check $3 (a command, given the picture's name and
# its further arguments) holds, for up to 20 s: a window is shown before it is painted.
screenshot_until() {
  local window="$1" picture="$2" check="$3" waited
  shift 3
  for ((waited = 0; waited < 100; waited++)); do
    screenshot "$window" "$picture"
    "$check" "$picture" "$@" && return 0
    sleep 0.2
  done
  return 1
}
