# Shared by the scripts that run programs against the simulated gauge. Source it after setting
# `script_name` (for messages) and `bin` (the folder of the programs). It makes a scratch folder
# `$work`, and stops every background program it was told about (track_pid) on exit.

work="$(mktemp -d)"
tracked_pids=()

stop_tracked_programs() {
  local pid
  for pid in "${tracked_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_tracked_programs EXIT

track_pid() { tracked_pids+=("$1"); }

# Gives up with a clear message unless every named program is built.
require_programs() {
  local program
  for program in "$@"; do
    if [[ ! -x "$bin/$program" ]]; then
      echo "$script_name: $bin/$program is missing; build it first (scripts/build-release.sh" \
        "builds build-release/, scripts/test.sh builds build/)" >&2
      exit 1
    fi
  done
}

# Starts gauge-sim with the given arguments and sets `device` to the pseudo-terminal it serves.
start_gauge_sim() {
  mkfifo "$work/sim-out"
  "$bin/gauge-sim" "$@" >"$work/sim-out" &
  track_pid $!
  exec 3<"$work/sim-out"
  if ! read -r -t 10 device <&3; then
    echo "$script_name: gauge-sim did not start" >&2
    exit 1
  fi
}
