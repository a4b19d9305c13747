#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer in build/ and runs
# every test; the driver's concurrency tests also run under ThreadSanitizer in build-tsan/, and
# the Debian package is built from the Release tree, checked, installed and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --packaging
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTA_SANITIZE=ON
cmake --build build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2 --timeout 300

if [[ -f scripts/test-tsan.sh ]]; then
  bash scripts/test-tsan.sh
fi
bash scripts/test-package.sh
