#!/usr/bin/env bash
# The History window's figures on SQLite: an archive of 100,000 surveys (one measurement each,
# imported through the core), the time from the window's creation to its first rows drawn, and
# one page of the listing sorted by each column (bench/history_bench.cpp).
# Builds a non-sanitized Release tree in build-bench3 (BUILD_DIR chooses another).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-bench3}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target history_bench -j2 >/dev/null
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bin/history_bench"
