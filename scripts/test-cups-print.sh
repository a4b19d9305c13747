#!/usr/bin/env bash
# The report printed through a real printer queue: starts a private CUPS scheduler (its own
# socket, spool and configuration, so a CUPS of the machine plays no part), adds a PDF printer
# (cups-pdf) to it, lets the given program print pages 2 and 3 from the print preview on it, and
# checks the PDF that the queue wrote: exactly those two pages, each with its texts.
# Needs root (cupsd runs its filters as the lp user) and the packages of scripts/setup.sh. When
# cupsd cannot run here, it says so and fails: it never passes without printing.
# Usage: test-cups-print.sh PRINT_PROGRAM
set -euo pipefail
program="${1:?usage: test-cups-print.sh PRINT_PROGRAM}"
printer=VeltaTestPDF
fail() { echo "test-cups-print: $*" >&2; exit 1; }

command -v cupsd >/dev/null || fail "cupsd is not installed (package cups); cannot print."
command -v lpadmin >/dev/null || fail "lpadmin is not installed (package cups-client)."
[[ -x /usr/lib/cups/backend/cups-pdf ]] || fail "the cups-pdf backend is missing (package printer-driver-cups-pdf)."
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -f "$ppd" ]] || fail "the cups-pdf printer description $ppd is missing."
((EUID == 0)) || fail "cupsd needs to be started as root; run the tests as root."

# cups-pdf writes into the folder of its configuration ("Out", ${HOME}/PDF by default) of the
# user who printed.
home="$(getent passwd "$(id -un)" | cut -d: -f6)"
out="$(sed -n 's/^Out[[:space:]]\+//p' /etc/cups/cups-pdf.conf 2>/dev/null | tail -1)"
[[ -n "$out" ]] || out='${HOME}/PDF'
out="$(sed "s|\${HOME}|$home|g" <<<"$out")"

work="$(mktemp -d /tmp/velta-cups.XXXXXX)"
cupsd_pid=""
cleanup() {
  if [[ -n "$cupsd_pid" ]]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{conf,spool,cache,state,tmp,log}
chmod 755 "$work" "$work/conf"
chgrp lp "$work"/{spool,cache,state,tmp,log}
chmod 2775 "$work"/{spool,cache,state,tmp,log}
socket="$work/cups.sock"
cat >"$work/conf/cupsd.conf" <<EOF
Listen $socket
LogLevel warn
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$work/conf/cups-files.conf" <<EOF
ServerRoot $work/conf
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/tmp
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root
EOF

cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$socket"
for _ in $(seq 100); do
  lpstat -r >/dev/null 2>&1 && break
  kill -0 "$cupsd_pid" 2>/dev/null ||
    fail "cupsd could not run on this machine: $(cat "$work/log/cupsd.out" "$work/log/error_log" 2>/dev/null | tail -5)"
  sleep 0.2
done
lpstat -r >/dev/null 2>&1 || fail "cupsd did not start answering within 20 s."
# cups-pdf takes PostScript; made with pdftocairo, its fonts keep their text, so pdftotext can
# read the pages back (the other renderers turn the letters into unnamed glyphs).
lpadmin -p "$printer" -E -v cups-pdf:/ -P "$ppd" -o pdftops-renderer-default=pdftocairo 2>/dev/null || fail "could not add the PDF printer."

mkdir -p "$out"
before="$(ls -1 "$out")"
QT_QPA_PLATFORM=offscreen VELTA_TEST_PRINTER="$printer" "$program" ||
  fail "the print from the preview failed."

# The job runs through the filters and the backend after the program has handed it over.
pdf=""
for _ in $(seq 300); do
  if [[ -z "$(lpstat -o "$printer" 2>/dev/null)" ]]; then
    pdf="$(comm -13 <(echo "$before") <(ls -1 "$out") | grep '\.pdf$' | head -1 || true)"
    [[ -n "$pdf" ]] && break
  fi
  sleep 0.2
done
[[ -n "$pdf" ]] || fail "the queue wrote no PDF into $out within 60 s: $(tail -5 "$work/log/error_log" 2>/dev/null)"
pdf="$out/$pdf"
trap 'rm -f "$pdf"; cleanup' EXIT

pages="$(pdfinfo "$pdf" | sed -n 's/^Pages:[[:space:]]*//p')"
[[ "$pages" == 2 ]] || fail "the printed PDF has $pages pages, not 2."
check_page() {  # page-of-pdf text...
  local text
  text="$(pdftotext -f "$1" -l "$1" "$pdf" -)"
  shift
  for want in "$@"; do
    if [[ "$want" == !* ]]; then
      ! grep -qF -- "${want#!}" <<<"$text" || fail "page holds '${want#!}'."
    else
      grep -qF -- "$want" <<<"$text" || fail "page lacks '$want'."
    fi
  done
}
check_page 1 "Page 2 of 3" r36f1 r70f5 '!Bridge7' '!r35f1' '!r71f1'
check_page 2 "Page 3 of 3" r71f1 r100f5 '!r70f5'
echo "test-cups-print: pages 2 and 3 reached $printer's PDF through CUPS"
