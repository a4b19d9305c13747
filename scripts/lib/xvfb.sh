# Shared by the scripts that run the desktop program on a private X server. Source it after
# scripts/lib/gauge-sim.sh, whose scratch folder `$work` and track_pid it uses.

# Starts Xvfb on a display number it picks itself (so several can run side by side) and exports
# DISPLAY for it.
start_xvfb() {
  local number_file="$work/xvfb-display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" 2>"$work/xvfb.log" &
  track_pid $!
  local deadline=$((SECONDS + 20))
  until [[ -s "$number_file" ]]; do
    if ((SECONDS >= deadline)); then
      echo "$script_name: Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$number_file")"
}

# Waits until a window titled exactly $1 is shown; false if none is within $2 seconds (30).
wait_for_window() {
  local deadline=$((SECONDS + ${2:-30}))
  until xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.005
  done
}
