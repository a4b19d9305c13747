# The download figure shared by the measuring scripts: a full memory (a 1005-byte reply at 9600
# baud) downloaded with velta-cli and timed against the wire time. Source it after
# scripts/lib/gauge-sim.sh (it uses `bin`, `work` and `device`); `runs` sets how many downloads.

wire_ns=$((1005 * 10 * 1000000000 / 9600))

ratio() { awk -v t="$1" -v w="$2" 'BEGIN { printf "%.3f", t / w }'; }

# Five files of 100 readings, laid out as velta-cli writes them in millimetres at HIGH
# resolution, so each download must reproduce the file byte for byte.
write_reference_gauge_file() {
  awk 'BEGIN {
    for (f = 1; f <= 5; f++) {
      printf "FILE              0%d\r\n", f
      for (r = 0; r < 100; r++) printf "  %.2f\r\n", (250 + (f * 977 + r * 131) % 1900) / 100
    }
    printf "HeaderComments\r\n"
    for (i = 0; i < 7; i++) printf "\r\n"
  }' >"$1"
}

# Downloads `runs` times from `device`, checks each download against the gauge file $2 and
# prints every run's ratio, then the median and the worst, labelled $1.
measure_downloads() {
  local name="$1" gauge_file="$2" times=() run start end
  for run in $(seq "$runs"); do
    start=$(date +%s%N)
    "$bin/velta-cli" download --port "$device" --units mm --resolution high \
      --output "$work/download.txt" >/dev/null
    end=$(date +%s%N)
    if ! cmp -s "$gauge_file" "$work/download.txt"; then
      echo "$name, run $run: the downloaded readings differ from the gauge's" >&2
      exit 1
    fi
    rm -f "$work/download.txt"
    times+=($((end - start)))
  done
  echo "   $name, each run: $(for t in "${times[@]}"; do ratio "$t" $wire_ns; echo -n " "; done)"
  mapfile -t times < <(printf '%s\n' "${times[@]}" | sort -n)
  echo "$name: median ratio $(ratio "${times[$((runs / 2))]}" $wire_ns)," \
    "worst $(ratio "${times[$((runs - 1))]}" $wire_ns) ($runs runs, all 500 readings correct)"
}
