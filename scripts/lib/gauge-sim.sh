# Shared by the scripts that run programs against the simulated gauge (directly or through
# brx2com-host). Source it after setting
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

# Starts a program that prints the device it serves on its first line (gauge-sim,
# brx2com-host) with the given arguments and sets `device` to that path.
start_serving_program() {
  local program="$1" output="$work/output-${#tracked_pids[@]}"
  shift
  mkfifo "$output"
  "$bin/$program" "$@" >"$output" &
  track_pid $!
  exec 3<"$output"
  if ! read -r -t 10 device <&3; then
    echo "$script_name: $program did not start" >&2
    exit 1
  fi
}

# Starts gauge-sim with the given arguments and sets `device` to the pseudo-terminal it serves.
start_gauge_sim() { start_serving_program gauge-sim "$@"; }

# Starts brx2com-host with the given arguments and sets `device` to its terminal.
start_brx2com_host() { start_serving_program brx2com-host "$@"; }
