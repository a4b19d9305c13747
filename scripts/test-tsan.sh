#!/usr/bin/env bash
# Builds the driver's test programs under ThreadSanitizer in build-tsan/ and runs them: the
# request-ownership protocol, removal, the worker, the serial-port services and the serial-port
# driver above them are exercised by real threads there.
# Usage: scripts/test-tsan.sh [rounds]  (runs the suites that many times; races differ per run)
set -euo pipefail
rounds="${1:-1}"

cd "$(dirname "$0")/.."

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTA_TSAN=ON -DVELTA_SANITIZE=OFF -DVELTA_WITH_QT=OFF -DVELTA_WITH_BENCHMARKS=OFF
cmake --build build-tsan -j2 --target driver_kernel_tests driver_tests driver_concurrency_tests \
  driver_usb_backend_tests driver_libusb_link_tests serport_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
for ((round = 1; round <= rounds; ++round)); do
  ctest --test-dir build-tsan -R driver --output-on-failure -j2 --timeout 300
done
