#!/usr/bin/env bash
# The Debian package, as a user gets it: builds it from the Release tree (scripts/package.sh),
# checks its file list, validates the desktop entry and the AppStream metadata, runs lintian,
# then installs it on this machine, uses the installed programs and removes it again.
# Needs root (dpkg) and the tools of `scripts/setup.sh --packaging`; run by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# The installed Velta must show a real window on the X server, whatever the caller's platform.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

deb=$(bash scripts/package.sh | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
package=$(dpkg-deb -f "$deb" Package)

script_name=test-package
bin=/usr/bin
source scripts/lib/gauge-sim.sh
source scripts/lib/xvfb.sh

fail() {
  echo "test-package: $*" >&2
  exit 1
}

echo "== $deb: $(stat -c %s "$deb") bytes," \
  "installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

echo "== file list"
# Files and links only; directories follow from them. Nothing else may be shipped: no test
# programs, no static libraries, nothing of the brx2com driver but brx2com-host.
expected_files=(
  usr/bin/Velta
  usr/bin/brx2com-host
  usr/bin/gauge-sim
  usr/bin/velta-cli
  usr/lib/udev/rules.d/60-brx2com-cable.rules
  usr/lib/velta/Velta
  "usr/lib/velta/Help for LOXAN.chm"
  usr/lib/velta/velta-archive-postgres.so
  usr/lib/velta/velta-cli-report.so
  usr/lib/velta/velta-rates-workbook.so
  usr/share/applications/Velta.desktop
  usr/share/doc/velta/changelog.gz
  usr/share/doc/velta/copyright
  usr/share/icons/hicolor/scalable/apps/velta.svg
  usr/share/man/man1/Velta.1.gz
  usr/share/man/man1/brx2com-host.1.gz
  usr/share/man/man1/gauge-sim.1.gz
  usr/share/man/man1/velta-cli.1.gz
  usr/share/metainfo/org.example.velta.metainfo.xml
  usr/share/mime/packages/velta.xml
)
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sort >"$work/files"
if ! diff <(printf '%s\n' "${expected_files[@]}" | sort) "$work/files"; then
  fail "the package's files differ from the expected list (< expected, > shipped)"
fi
[[ "$(dpkg-deb -c "$deb")" == *" ./usr/bin/Velta -> ../lib/velta/Velta"* ]] ||
  fail "usr/bin/Velta is not the link to usr/lib/velta/Velta"

echo "== desktop-file-validate, appstreamcli validate"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/Velta.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.velta.metainfo.xml"

echo "== lintian (errors fail the test; warnings are listed)"
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian" || true
((lintian_status == 0)) || fail "lintian reports errors"

# The machine is shared: one package test at a time installs and removes the package.
exec 9>/tmp/velta-package-test.lock
flock --timeout 900 9 || fail "another package test has held the lock for 15 minutes"

# dpkg refuses at once while another install runs; wait for it as apt does.
dpkg_waiting() {
  local output
  for _ in $(seq 120); do
    if output=$(dpkg "$@" 2>&1); then return 0; fi
    grep -q "lock" <<<"$output" || { echo "$output" >&2; return 1; }
    sleep 5
  done
  echo "$output" >&2
  return 1
}

installed() { [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" == *" installed" ]]; }
remove_package() { installed && dpkg_waiting -r "$package"; }
trap 'remove_package >/dev/null 2>&1 || true; stop_tracked_programs' EXIT

echo "== install"
# apt rather than dpkg -i: it also proves that the computed dependencies can be met.
if ! DEBIAN_FRONTEND=noninteractive apt-get install --reinstall -y -q \
  -o DPkg::Lock::Timeout=600 "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "the package did not install"
fi
for program in Velta velta-cli gauge-sim brx2com-host; do
  [[ "$(command -v "$program")" == "/usr/bin/$program" ]] ||
    fail "$program is not /usr/bin/$program"
  [[ "$(env -u DISPLAY "$program" --version)" == "$program $version" ]] ||
    fail "$program --version does not print $program $version"
done
# Velta opens its help file from the folder of the program it really is.
[[ -f "$(dirname "$(readlink -f /usr/bin/Velta)")/Help for LOXAN.chm" ]] ||
  fail "the installed Velta has no help file beside it"
[[ "$(man -w velta-cli)" == /usr/share/man/man1/velta-cli.1.gz ]] ||
  fail "man finds no velta-cli page"
[[ "$(MANWIDTH=120 man -P cat velta-cli 2>/dev/null)" == *"velta-cli download --port DEVICE"* ]] ||
  fail "man velta-cli does not show the usage"
[[ "$(MANWIDTH=120 man -P cat gauge-sim 2>/dev/null)" == *"--demo full"* ]] ||
  fail "man gauge-sim does not show the options"
[[ "$(MANWIDTH=120 man -P cat brx2com-host 2>/dev/null)" == *"--serial-device PATH"* ]] ||
  fail "man brx2com-host does not show the options"

echo "== downloads with the installed gauge-sim, brx2com-host and velta-cli; the data file's MIME type"
start_gauge_sim --demo standard
velta-cli download --port "$device" --units mm --output "$work/job" >/dev/null
start_brx2com_host --sim --gauge standard
velta-cli download --port "$device" --units mm --output "$work/through-driver" >/dev/null
cmp -s "$work/job" "$work/through-driver" ||
  fail "a download through the installed brx2com-host differs from one from gauge-sim"
cp "$work/job" "$work/job.txt"
printf 'FIXME: ask the operator\r\n' >"$work/notes"
content_type() {
  gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
# By content where the name says nothing; a .txt stays plain text (see packaging/velta-mime.xml).
[[ "$(content_type "$work/job")" == text/x-velta-readings ]] ||
  fail "a data file is not text/x-velta-readings"
[[ "$(content_type "$work/notes")" == text/plain ]] || fail "a text starting with FI is not plain"
[[ "$(content_type "$work/job.txt")" == text/plain ]] || fail "job.txt is not text/plain"
handlers=$(gio mime text/x-velta-readings 2>&1)
[[ "$handlers" == *Velta.desktop* ]] ||
  fail "Velta.desktop is not offered for a data file: $handlers"

echo "== the installed Velta under Xvfb, given the data file"
start_xvfb
XDG_CONFIG_HOME="$work/config" Velta "$work/job" 2>"$work/velta.log" &
velta_pid=$!
track_pid "$velta_pid"
wait_for_window "TQ - Vornelix" || { cat "$work/velta.log" >&2; fail "no main window within 30 s"; }
wait_for_window "Dialog" 10 || { cat "$work/velta.log" >&2; fail "no reading sheet for the file"; }
import -window root build-release/installed-velta.png  # for a person to look at
kill "$velta_pid"
wait "$velta_pid" || true

echo "== remove"
dpkg_waiting -r "$package" || fail "dpkg -r $package failed"
! installed || fail "$package is still installed"
while IFS= read -r file; do
  [[ ! -e "/$file" && ! -L "/$file" ]] || fail "/$file is left after dpkg -r"
done <"$work/files"
[[ ! -e /usr/lib/velta ]] || fail "/usr/lib/velta is left after dpkg -r"
echo "test-package: $package $version passed"
