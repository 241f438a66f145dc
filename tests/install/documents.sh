#!/usr/bin/env bash
# What the package says about itself: the copyright file (Debian's
# machine-readable format, the licence of LICENSE), the changelog (the
# changes of NEWS), the manual pages (every command, the files, the exit
# codes; no warning from man), the desktop entry and the metadata:
#   documents.sh DEB_DIR SOURCE WORK
set -euo pipefail
deb=$(echo "$1"/kestrel_*.deb)
src=$2 work=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
rm -rf "$work"
mkdir -p "$work"
dpkg-deb -x "$deb" "$work/root"
root=$work/root
doc=$root/usr/share/doc/kestrel

# copyright
copyright=$doc/copyright
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright: not the machine-readable format: $(head -1 "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "copyright: no 'Files: *'"
grep -qx 'Copyright: 2026 The Kestrel developers' "$copyright" || fail "copyright: no copyright line"
grep -qx 'License: Expat' "$copyright" || fail "copyright: no 'License: Expat'"
# The licence text, unfolded, is LICENSE's from its first sentence on.
sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/licence"
sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" >"$work/licence.wanted"
diff "$work/licence.wanted" "$work/licence" >&2 || fail "copyright: the licence text differs from LICENSE"

# changelog: Debian's format, the version and the changes of NEWS
zcat "$doc/changelog.gz" >"$work/changelog"
parsed=$(dpkg-parsechangelog -l "$work/changelog")
grep -qx 'Source: kestrel' <<<"$parsed" || fail "changelog: source: $parsed"
grep -qx 'Version: 0.57' <<<"$parsed" || fail "changelog: version: $parsed"
sed -n '/^  /p' "$src/NEWS" >"$work/news.changes"
sed -n '/^  /p' "$work/changelog" >"$work/changelog.changes"
diff "$work/news.changes" "$work/changelog.changes" >&2 || fail "changelog: the changes differ from NEWS"
[ "$(gzip -l "$doc/changelog.gz" | wc -l)" -gt 1 ] || fail "changelog: not gzip"

# manual pages
export PATH="$root/usr/bin:$PATH"
# Every command path of a CLI11 program, found through its --help.
commands() {
  local help
  help=$("$@" --help)
  sed -n '/^Subcommands:$/,/^$/{s/^  \([^ ]*\).*/\1/p}' <<<"$help" | while read -r sub; do
    echo "${*:2} $sub" | sed 's/^ //'
    commands "$@" "$sub"
  done
}
for program in kestrel nwemu kestrel-cli; do
  page=$root/usr/share/man/man1/$program.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program(1): man warns: $warnings"
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$program(1): no $section section"
  done
  grep -q "^ *--version" <<<"$text" || fail "$program(1): no --version"
  grep -q "$program 0.57" <<<"$text" || fail "$program(1): not of version 0.57"
  if [ "$program" != kestrel ]; then
    count=0
    while read -r command; do
      count=$((count + 1))
      grep -qx "    $command" <<<"$text" || fail "$program(1): no command '$command'"
    done < <(commands "$program")
    [ "$count" -ge 5 ] || fail "$program: only $count commands found"
  fi
done
grep -q '^  */CLEAR' <(man -l "$root/usr/share/man/man1/kestrel.1.gz" 2>/dev/null | col -b) || fail "kestrel(1): no /CLEAR"

# desktop entry, metadata, icons
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/org.kestrelmail.Kestrel.desktop" || fail "desktop entry"
else
  echo "desktop-file-validate is not installed: desktop entry not checked"
fi
metainfo=$root/usr/share/metainfo/org.kestrelmail.Kestrel.metainfo.xml
if command -v appstreamcli >/dev/null; then
  # No network here: the homepage and the screenshot are not fetched.
  appstreamcli validate --strict --no-net --explain "$metainfo" || fail "metainfo"
else
  echo "appstreamcli is not installed: metadata not checked"
fi
grep -q '<url type="homepage">https://' "$metainfo" || fail "metainfo: no homepage"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo: no screenshot"
for png in "$root"/usr/share/icons/hicolor/*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  file "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}," || fail "$png is not $size: $(file "$png")"
done
grep -q '<svg .*viewBox="0 0 64 64"' "$root/usr/share/icons/hicolor/scalable/apps/org.kestrelmail.Kestrel.svg" ||
  fail "no scalable icon"

[ $status -eq 0 ] && echo "copyright, changelog, manual pages and desktop data as expected"
exit $status
