#!/usr/bin/env bash
# Configures and builds the optimised tree without sanitizers in build-release/: what the main
# job runs and what the package is made of. Only what `cmake --install` installs is built (the
# `installables` target), so no tests or benchmarks; installing and CPack build nothing more.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -f build-release/build.ninja ]]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTA_SANITIZE=OFF \
    -DVELTA_WITH_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
fi
cmake --build build-release --target installables
