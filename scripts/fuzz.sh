#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60) in build-fuzz/.
# Not part of CI. Findings land in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTA_FUZZ=ON -DVELTA_WITH_QT=OFF -DVELTA_WITH_BENCHMARKS=OFF >/dev/null
targets=(reply_decoder_fuzz data_file_reader_fuzz ext_baud_rate_text_fuzz usb_selection_fuzz
  ioctl_fuzz archive_csv_fuzz)
cmake --build build-fuzz --target "${targets[@]}" -j2

# Seeds: a whole data file with a header, a short reply and a table text, so the fuzzers start deep.
seed_data_file() {
  for file in 1 2 3 4 5; do
    printf 'FILE              0%d\r\n' "$file"
    for row in $(seq 0 99); do printf '  %d.%02d\r\n' "$file" "$row"; done
  done
  printf 'HeaderComments\r\nJob\r\nOperator\r\nDate\r\n\xc3\xa9\r\n\r\n\r\nend\r\n'
}
mkdir -p build-fuzz/corpus/data_file_reader_fuzz build-fuzz/corpus/reply_decoder_fuzz \
  build-fuzz/corpus/ext_baud_rate_text_fuzz build-fuzz/corpus/usb_selection_fuzz \
  build-fuzz/corpus/ioctl_fuzz build-fuzz/corpus/archive_csv_fuzz
seed_data_file >build-fuzz/corpus/data_file_reader_fuzz/seed-full-file
printf '\x1f\x03\x00\x00\x00\x01\x00\x64\xff\x9c\x80\x00\x04\xd2' \
  >build-fuzz/corpus/reply_decoder_fuzz/seed-short-reply
printf '250000,-2147483000 500000,-2147482999 9600,1' \
  >build-fuzz/corpus/ext_baud_rate_text_fuzz/seed-three-entries
# Three pipe slots for interface 0: a single-interface configuration with three endpoints.
{
  printf '\x03\x00\x00\x09\x02\x27\x00\x01\x01\x00\x80\x32'
  printf '\x09\x04\x00\x00\x03\xff\x00\x00\x00'
  printf '\x07\x05\x81\x03\x0a\x00\x01\x07\x05\x02\x02\x40\x00\x00\x07\x05\x83\x02\x40\x00\x00'
} >build-fuzz/corpus/usb_selection_fuzz/seed-single-interface
# A capture: purge, start, five bytes from the line, fetch into 496 bytes, stop; then an EEPROM
# read of 4 bytes from address 0 and a register bit set.
printf '\x01\x06\x00\x00\x08\x00\x00\xf0\x05hello\x0b\x00\xff\x09\x00\x00\x19\x02\x04\x00\x00\x1d\x01\x00\x01' \
  >build-fuzz/corpus/ioctl_fuzz/seed-capture

# A locations file and a measurements file with quotes, a byte order mark and CR LF.
printf 'location,file,row,nominal,tmin,description\r\nTML-1,1,1,12.5,9,"a, ""b"""\r\nTML-2,5,100,1,0.5,\r\n' \
  >build-fuzz/corpus/archive_csv_fuzz/seed-locations
printf '\xef\xbb\xbfjob,location,file,row,nominal,tmin,units,date,thickness,operator\nV,T,2,3,12,9,mm,2024-02-29, 11.20,"O, p"\n' \
  >build-fuzz/corpus/archive_csv_fuzz/seed-measurements

status=0
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/${target}"
  findings="build-fuzz/findings/${target}"
  mkdir -p "$corpus" "$findings"
  echo "== ${target}: ${seconds} s"
  if ! "build-fuzz/bin/${target}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="${findings}/" "$corpus" 2>"build-fuzz/${target}.log"; then
    echo "${target}: FINDING, see ${findings}/ and build-fuzz/${target}.log"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "build-fuzz/${target}.log" || true
done
exit "$status"
