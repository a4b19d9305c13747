# Shared by the scripts that run the desktop program on a private X server. Source it after
# scripts/lib/gauge-sim.sh, whose scratch folder `$work` and track_pid it uses.

# Starts Xvfb and exports DISPLAY for it. The number is free by its lock file, like xvfb-run's,
# and high, away from the numbers people type; -displayfd is not used, as it takes no lock file.
start_xvfb() {
  local number pid deadline
  for number in $(seq $((600 + $$ % 300)) 999); do
    [[ -e "/tmp/.X$number-lock" ]] && continue
    # -noreset: a client that connects while the last one leaves is not turned away.
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
    pid=$!
    deadline=$((SECONDS + 20))
    # Ours once it answers and its lock names it; another server may have taken the number.
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
      if [[ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$number-lock")" == "$pid" ]] &&
        DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; then
        track_pid "$pid"
        export DISPLAY=":$number"
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "$script_name: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
}

# Waits until a window titled exactly $1 is shown; false if none is within $2 seconds (30).
wait_for_window() {
  local deadline=$((SECONDS + ${2:-30}))
  until xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.005
  done
}
