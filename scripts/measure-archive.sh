#!/usr/bin/env bash
# Archive figures on SQLite, side by side in one run:
#   - `velta-cli archive import` of 1,000,000 measurements (20 jobs x 500 locations x 100
#     surveys: a job has 500 gauge slots) into an empty archive, against the sqlite3 shell's
#     `.import` of the same CSV into a plain table (goal: within 2x);
#   - `velta-cli archive rates` of one job (500 locations x 100 surveys) and of all 20 jobs
#     (10,000 locations x 100 surveys; goal: 1 s), with the peak memory of one run;
#   - the archive's size per million measurements.
# Builds a non-sanitized Release tree in build-bench3 (BUILD_DIR chooses another).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench3}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target velta-cli -j2 >/dev/null
cli="$build/bin/velta-cli"
work="$(mktemp -d /tmp/measure-archive.XXXXXX)"
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
  print "job,location,file,row,nominal,tmin,units,date,thickness,operator"
  for (j = 0; j < 20; j++)
    for (s = 0; s < 100; s++) {
      date = sprintf("%04d-06-01", 1900 + s)
      for (i = 0; i < 500; i++)
        printf "J%d,L%05d,%d,%d,12,9,mm,%s,%.3f,op\n", j, i, int(i / 100) + 1, i % 100 + 1, date,
          12 - s * 0.01 - (i % 7) * 0.001
    }
}' >"$work/million.csv"
echo "CSV: $(($(wc -l <"$work/million.csv") - 1)) measurements, $(du -m "$work/million.csv" | cut -f1) MB"

seconds() { # wall seconds of a command, its output discarded
  local start
  start=$(date +%s%N)
  "$@" >/dev/null
  awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }'
}

ours=$(seconds "$cli" archive --archive "$work/archive.sqlite" import "$work/million.csv")
shell=$(seconds sqlite3 "$work/plain.sqlite" -cmd ".mode csv" ".import $work/million.csv m")
echo "import into an empty archive:       ${ours} s"
echo "sqlite3 .import into a plain table: ${shell} s"
echo "ratio: $(awk -v a="$ours" -v b="$shell" 'BEGIN { printf "%.2f", a / b }') (goal: 2.00 or less)"

one=$(seconds "$cli" archive --archive "$work/archive.sqlite" rates J0 --output "$work/r0.csv")
rates_of_all_jobs() {
  for j in $(seq 0 19); do
    "$cli" archive --archive "$work/archive.sqlite" rates "J$j" --output "$work/r$j.csv"
  done
}
all=$(seconds rates_of_all_jobs)
peak=$(/usr/bin/time -f %M "$cli" archive --archive "$work/archive.sqlite" rates J0 \
  --output "$work/r0.csv" 2>&1 >/dev/null | tail -1)
echo "rates of one job (500 locations x 100 surveys): ${one} s, peak memory ${peak} KiB"
echo "rates of all 20 jobs (10,000 locations x 100 surveys): ${all} s (goal: 1 s)"

size=$(stat -c %s "$work/archive.sqlite")
echo "archive size: $((size / 1024 / 1024)) MB per million measurements"
