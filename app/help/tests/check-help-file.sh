#!/usr/bin/env bash
# The compiled help file holds every page of the help project, each exactly as written: the
# pages are listed with enum_chmLib and extracted with extract_chmLib, both readers of .chm files.
set -euo pipefail
chm="$1"
sources="$(dirname "$0")/.."
fail() { echo "check-help-file: $*" >&2; exit 1; }

[[ -f "$chm" ]] || fail "no help file at $chm"
listing="$(enum_chmLib "$chm")" || fail "enum_chmLib cannot read $chm"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
extract_chmLib "$chm" "$work" >/dev/null || fail "extract_chmLib cannot extract $chm"

# The pages named in the project's [FILES] section.
mapfile -t pages < <(sed -n '/^\[FILES\]/,/^\[/{/^\[/d;/^$/d;p}' "$sources/velta-help.hhp")
((${#pages[@]} >= 9)) || fail "the project lists only ${#pages[@]} files"
for page in "${pages[@]}"; do
  grep -qE "normal file[[:space:]]+/$page\$" <<<"$listing" || fail "$page is not listed in $chm"
  cmp -s "$sources/$page" "$work/$page" || fail "$page in $chm differs from its source"
done
grep -q "Command failed." "$work/troubleshooting.html" || fail "troubleshooting lacks the program's texts"
echo "help file: ${#pages[@]} pages listed and extracted intact"
