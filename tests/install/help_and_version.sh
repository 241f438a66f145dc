#!/usr/bin/env bash
# --help and --version of the three programs: on standard output, exit 0,
# with no display; a version line "PROGRAM VERSION"; a failed write is exit 1.
#   help_and_version.sh VERSION KESTREL NWEMU KESTREL_CLI
set -uo pipefail
version=$1
shift
status=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
fail() { echo "FAIL: $*" >&2; status=1; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
for path in "$@"; do
  name=$(basename "$path")
  out=$("$path" --version 2>"$err")
  code=$?
  [ $code -eq 0 ] || fail "$name --version: exit $code: $(cat "$err")"
  [ "$out" = "$name $version" ] || fail "$name --version: '$out'"
  [ ! -s "$err" ] || fail "$name --version wrote to stderr: $(cat "$err")"
  out=$("$path" --help 2>"$err")
  code=$?
  [ $code -eq 0 ] || fail "$name --help: exit $code: $(cat "$err")"
  grep -q "^Usage: $name " <<<"$out" || fail "$name --help: no usage line: $out"
  grep -q -- "--version" <<<"$out" || fail "$name --help: no --version"
  [ ! -s "$err" ] || fail "$name --help wrote to stderr: $(cat "$err")"
done
kestrel=$1
"$kestrel" -h | cmp -s - <("$kestrel" --help) || fail "kestrel -h differs from --help"
"$kestrel" --help | grep -q '^  /CLEAR ' || fail "kestrel --help: no /CLEAR"
"$kestrel" --help | grep -q "^  /Shellv$version " || fail "kestrel --help: no shell start"
for option in --help --version; do
  "$kestrel" $option >/dev/full 2>/dev/null
  code=$?
  [ $code -eq 1 ] || fail "kestrel $option onto a full disk: exit $code"
done
[ $status -eq 0 ] && echo "help and version of $# programs as expected"
exit $status
