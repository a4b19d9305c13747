#!/usr/bin/env bash
# Installs what the build, the programs and the tests need on Debian 12. Builds nothing: run.sh
# builds the Release tree (scripts/build-release.sh), test.sh the sanitized one.
# Usage: scripts/setup.sh [--packaging]   (--packaging: also the tools the package test uses)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-serialport-dev libgl-dev
  qt6-charts-dev libqt6opengl6-dev  # the archive's trend chart (its CMake package needs OpenGL's)
  python3 python3-xlrd poppler-utils
  xvfb xauth imagemagick fonts-dejavu-core
  fonts-liberation  # metric-compatible stand-in for Arial, the font of the chart and the report
  locales  # localedef sources: tests compile a decimal-comma locale
  fonts-wqy-microhei  # Chinese characters: the save dialog's title, the open filter, workbook names
  xdotool x11-utils  # the X server test clicks and types through the server, finds windows
  twm  # a small window manager: that test runs with one as well as without
  libusb-1.0-0-dev  # the bus backend for a real cable (driver/host)
  libx11-dev  # the keyboard's lock-key lights for the status bar (X keyboard extension)
  fp-utils  # chmcmd: compiles the help file "Help for LOXAN.chm" from its HTML pages
  libchm-bin  # enum_chmLib, extract_chmLib: the help file test reads the compiled file back
  cups cups-client printer-driver-cups-pdf  # a private CUPS with a PDF printer: the print test
  help2man  # makes the manual pages from the programs' --help at build time
  stress-ng  # scripts/test-under-load.sh keeps the cores busy with it while the tests run
  libsqlite3-dev sqlite3  # the archive's SQLite database; the shell is the import's yardstick
  libxlsxwriter-dev  # the archive's rates table as an .xlsx workbook
  libpq-dev  # the PostgreSQL archive's client library
  postgresql  # initdb and pg_ctl: the tests' private PostgreSQL server; psql for the figures
  time  # GNU time: the peak memory of a run in scripts/measure-archive.sh
)
# The package test (scripts/test-package.sh): checks of the .deb and of the installed programs.
packaging_packages=(
  lintian  # Debian's checks of a .deb
  desktop-file-utils  # desktop-file-validate
  appstream  # appstreamcli validate
  man-db  # man, to read an installed manual page
  libglib2.0-bin  # gio: which MIME type the desktop gives a data file
)
[[ "${1:-}" == "--packaging" ]] && packages+=("${packaging_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
