#!/usr/bin/env bash
# Checks outside CI that LibreOffice reads the workbooks of "Save As Excel" as intended: exports a
# data file with velta-cli, converts the workbook to CSV with LibreOffice Calc and compares every
# value. Installs LibreOffice Calc (without its window) when it is missing.
# Usage: scripts/verify-xls-libreoffice.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

if ! command -v soffice >/dev/null; then
  echo "Installing libreoffice-calc-nogui (a few minutes)"
  sudo_prefix=()
  [[ $(id -u) -eq 0 ]] || sudo_prefix=(sudo)
  "${sudo_prefix[@]}" apt-get update
  "${sudo_prefix[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends libreoffice-calc-nogui
fi
cmake --build "$build_dir" --target velta-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A data file with plain readings and the texts whose values need care, and the CSV LibreOffice
# should make of its workbook.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
special = {(0, 0): ("(CLR)", ""), (1, 1): ("-1.00", "-1"), (2, 2): ("5abc", "5"),
           (3, 3): ("1.23456789", "1.234568"), (4, 4): ("", ""), (0, 99): ("inf", "#NUM!"),
           (4, 99): ("12.34", "12.34"), (2, 50): ("-0.0000001", "0")}
texts = [[None] * 100 for _ in range(5)]
expected = [["FILE01", "FILE02", "FILE03", "FILE04", "FILE05"]] + [[None] * 5 for _ in range(100)]
for f in range(5):
    for r in range(100):
        text = f"{100 * (f + 1) + r}.{(r * 7 + f) % 100:02d}"
        text, value = special.get((f, r), (text, text))
        texts[f][r] = text
        expected[r + 1][f] = value
with open(f"{work}/readings.txt", "wb") as data:
    for f in range(5):
        data.write(f"FILE              0{f + 1}\r\n".encode())
        for r in range(100):
            data.write(f"  {texts[f][r]}\r\n".encode())
    data.write(b"HeaderComments\r\n" + b"\r\n" * 7)
with open(f"{work}/expected.csv", "w") as out:
    out.write("\n".join(",".join(row) for row in expected) + "\n")
PY

"$build_dir/bin/velta-cli" export "$work/readings.txt" --output "$work/readings.xls"
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to csv \
  --outdir "$work" "$work/readings.xls" >/dev/null

python3 - "$work/readings.csv" "$work/expected.csv" <<'PY'
import csv, sys
found = list(csv.reader(open(sys.argv[1], encoding="utf-8")))
wanted = list(csv.reader(open(sys.argv[2], encoding="utf-8")))

def same(a, b):
    try:
        return float(a) == float(b)
    except ValueError:
        return a == b

problems = []
if len(found) != len(wanted):
    problems.append(f"{len(found)} rows instead of {len(wanted)}")
for r, (row, expected_row) in enumerate(zip(found, wanted)):
    if len(row) != len(expected_row) or not all(map(same, row, expected_row)):
        problems.append(f"row {r}: {row} instead of {expected_row}")
for problem in problems[:20]:
    print(problem)
if problems:
    sys.exit("LibreOffice read different values")
print(f"LibreOffice read all {len(found)} rows as expected")
PY
