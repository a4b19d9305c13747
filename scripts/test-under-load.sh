#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) several times in a row while two other
# processes keep two cores busy, and prints each run's duration and verdict: no test's verdict
# may depend on how busy the machine is.
# Usage: scripts/test-under-load.sh [runs]   (3 by default; each run's output goes to
# build/test-under-load-N.log)
set -euo pipefail
runs="${1:-3}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || {
  echo "test-under-load.sh: runs must be a positive number, not \"$runs\"" >&2
  exit 2
}
cd "$(dirname "$0")/.."

burners=()
stop_burners() {
  local pid
  for pid in "${burners[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  burners=()
}
trap stop_burners EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# stress-ng (scripts/setup.sh installs it) ends its workers with itself; a busy loop otherwise.
start_burner() {
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu 1 --quiet &
  else
    bash -c 'while :; do :; done' &
  fi
  burners+=($!)
}

bash scripts/setup.sh --packaging
mkdir -p build
start_burner
start_burner
echo "test-under-load: two CPU burners running (pids ${burners[*]})"

failed=0
summary=()
for ((run = 1; run <= runs; ++run)); do
  log="build/test-under-load-$run.log"
  start=$SECONDS
  if bash scripts/test.sh >"$log" 2>&1; then verdict=passed; else
    verdict="FAILED (see $log)"
    failed=1
  fi
  summary+=("run $run: $((SECONDS - start)) s, $verdict")
  echo "test-under-load: ${summary[-1]}"
done

stop_burners
printf 'test-under-load: %s\n' "${summary[@]}"
exit "$failed"
