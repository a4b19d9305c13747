#!/usr/bin/env bash
# Import figure on PostgreSQL: `velta-cli archive import` of a CSV of 1,000,000 measurements
# (20 jobs x 500 locations = 10,000 locations, x 100 surveys) into an empty archive, against
# psql's \copy of the same file into a plain table (no keys, no indexes), side by side in one
# run on one private server (scripts/pg-test-server.sh). Goal: the import within 2x of \copy.
# Also prints the time of `rates` for one job and the archive's size per million measurements. Builds a non-sanitized Release tree
# in build-bench-pg (BUILD_DIR chooses another); RUNS (3) runs of each, alternating.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench-pg}"
runs="${RUNS:-3}"
pg_bin=${VELTA_PG_BIN:-/usr/lib/postgresql/15/bin}

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF \
    -DVELTA_WITH_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" --target velta-cli -j2 >/dev/null
cli="$build/bin/velta-cli"

work=$(mktemp -d /tmp/velta-measure-pg.XXXXXX)
chmod 755 "$work"  # the server runs as nobody when we are root, in a folder inside this one
server="$work/server"
cleanup() {
  bash scripts/pg-test-server.sh stop "$server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash scripts/pg-test-server.sh start "$server" >/dev/null
export PGPASSFILE="$server/pgpass"
url() { echo "postgresql:///$1?host=$server&user=velta"; }
sql() { "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -At "$(url "$1")" -c "$2"; }

# Every location of every job measured on 100 dates, 90 days apart; the wall thins a little
# per survey, as in a real history.
csv="$work/measurements.csv"
python3 - "$csv" <<'EOF'
import datetime, sys
with open(sys.argv[1], "w") as out:
    out.write("job,location,file,row,nominal,tmin,units,date,thickness,operator\n")
    start = datetime.date(2000, 1, 3)
    dates = [(start + datetime.timedelta(days=90 * s)).isoformat() for s in range(100)]
    for job in range(1, 21):
        for slot in range(500):
            file, row = slot // 100 + 1, slot % 100 + 1
            head = f"J-{job:02d},TML-{slot + 1:03d},{file},{row},12.5,9.5,mm,"
            loss = 0.002 + (slot % 7) * 0.001
            for s, date in enumerate(dates):
                out.write(f"{head}{date},{12.4 - loss * s:.2f},inspector {s % 4 + 1}\n")
EOF
rows=$(($(wc -l <"$csv") - 1))
echo "file: $rows measurements, $(du -m "$csv" | cut -f1) MB"

now_ns() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
plain_table="CREATE TABLE plain (job text, location text, file integer, \"row\" integer,
  nominal double precision, tmin double precision, units text, date date,
  thickness double precision, operator text)"

copy_times=()
import_times=()
for ((run = 1; run <= runs; run++)); do
  sql postgres "DROP DATABASE IF EXISTS plain_copy" && sql postgres "CREATE DATABASE plain_copy"
  sql plain_copy "$plain_table"
  start=$(now_ns)
  "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 "$(url plain_copy)" \
    -c "\\copy plain FROM '$csv' WITH (FORMAT csv, HEADER true)"
  copy_times+=($(($(now_ns) - start)))
  [[ $(sql plain_copy "SELECT count(*) FROM plain") == "$rows" ]] || { echo "copy lost rows" >&2; exit 1; }

  sql postgres "DROP DATABASE IF EXISTS archive_import" && sql postgres "CREATE DATABASE archive_import"
  start=$(now_ns)
  "$cli" archive --archive "$(url archive_import)" import "$csv" >/dev/null
  import_times+=($(($(now_ns) - start)))
  stored=$(sql archive_import "SELECT count(th) FROM surveys, unnest(thicknesses) th")
  [[ "$stored" == "$rows" ]] || { echo "the import stored $stored of $rows measurements" >&2; exit 1; }
  echo "run $run: \\copy $(seconds "${copy_times[-1]}") s, import $(seconds "${import_times[-1]}") s"
done

start=$(now_ns)
"$cli" archive --archive "$(url archive_import)" rates J-01 --output - >"$work/rates.csv"
rates_ns=$(($(now_ns) - start))
[[ $(wc -l <"$work/rates.csv") == 501 ]] || { echo "rates gave no row per location" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
copy_ns=$(median "${copy_times[@]}")
import_ns=$(median "${import_times[@]}")
size=$(sql archive_import "SELECT pg_database_size(current_database()) - pg_database_size('template1')")
ratio=$(awk -v a="$import_ns" -v b="$copy_ns" 'BEGIN { printf "%.2f", a / b }')
echo "median of $runs: psql \\copy $(seconds "$copy_ns") s, velta-cli archive import" \
  "$(seconds "$import_ns") s, ratio $ratio (goal: 2.00 or less)"
echo "rates of one job (500 locations x 100 surveys): $(seconds "$rates_ns") s"
awk -v size="$size" -v rows="$rows" \
  'BEGIN { printf "archive size: %.1f MB per million measurements (tables and indexes)\n", size / 1048576 * 1e6 / rows }'
