#!/usr/bin/env bash
# Builds the Debian package from the Release tree: build-release/velta_<version>_amd64.deb.
# Prints the package's path as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh
if ! (cd build-release && cpack -G DEB >cpack.log 2>&1); then
  cat build-release/cpack.log >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
deb="build-release/velta_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || { echo "package: CPack made no $deb" >&2; exit 1; }
echo "$PWD/$deb"
