#!/usr/bin/env bash
# An installation runs with nothing of the build: BUILD is installed into a
# DESTDIR below WORK, moved out of the way, and from / the installed programs
# make the demo server, log a second user in, send and read mail, and start
# the window under Xvfb (a start from the shell and the companion program's
# shell start):  installed_tree.sh BUILD SOURCE WORK VERSION
set -euo pipefail
build=$1 src=$2 work=$3 version=$4
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" >/dev/null
bin=$root/usr/bin

# Nothing installed names the build or the source tree, and no program or
# module searches libraries anywhere but the system's places.
while IFS= read -r -d '' file; do
  if grep -qF -e "$build" -e "$src" "$file"; then fail "${file#"$root"} names $(grep -oF -e "$build" -e "$src" "$file" | head -1)"; fi
  if file -b "$file" | grep -q '^ELF'; then
    ! readelf -d "$file" | grep -E 'RPATH|RUNPATH' || fail "${file#"$root"} has a library search path"
  fi
done < <(find "$root" -type f -print0)
# The print module where the program looks: relative to its own directory.
# (Whole outputs read into variables: under pipefail a grep -q that stops
# early would fail its pipe.)
relative=$(strings "$bin/kestrel")
relative=$(grep -x '/\.\./.*/kestrel' <<<"$relative" || true)
module="$bin$relative/libkestrel_print_qt.so"
[ -n "$relative" ] && [ -f "$module" ] || fail "no print module at the program's ${relative:-(no relative path)}"
symbols=$(readelf --dyn-syms -W "$module" 2>&1 || true)
grep -q ' kestrel_create_print_service_2$' <<<"$symbols" || fail "the print module exports no factory"

away=$build.away
rm -rf "$away"
mv "$build" "$away"
trap 'mv "$away" "$build"' EXIT
cd /

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state
export XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
export PATH=$bin:/usr/bin:/bin
unset NW_WORKSTATION
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
run() { echo "\$ $*"; "$@"; }

# Answers without a display.
for program in kestrel nwemu kestrel-cli; do
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)" = "$program $version" ] || fail "$program --version"
done
env -u DISPLAY -u WAYLAND_DISPLAY kestrel --help | grep -q '^Usage: kestrel' || fail "kestrel --help"

# The two commands of a new user, and a second user joining.
demo=$XDG_DATA_HOME/nwemu/servers/DEMO
run nwemu demo || fail "nwemu demo"
[ -d "$demo/SYS/MAIL" ] || fail "no demo server in $demo"
run nwemu login "$demo" ALICE --workstation "$work/alice" || fail "nwemu login"
echo "Lunch at noon?" | run kestrel-cli send --to ALICE --comment "Lunch" || fail "kestrel-cli send"
read=$(NW_WORKSTATION=$work/alice kestrel-cli read --keep) || fail "kestrel-cli read"
echo "$read"
grep -q '^Comment: Lunch$' <<<"$read" && grep -q '^Lunch at noon?$' <<<"$read" || fail "the message was not read"
[ "$(NW_WORKSTATION=$work/alice kestrel-cli archive list | wc -l)" -ge 1 ] || fail "nothing archived"

# The window, from the shell and as the companion program starts it; each
# ends orderly on SIGTERM. Its help file and sound come from the
# installation (no box about a missing help file).
if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "xvfb-run or xwininfo is not installed: the window was not started"
  [ $status -eq 0 ] && exit 77
  exit $status
fi
for arguments in "" "/Shellv$version"; do
  # shellcheck disable=SC2016
  if ! QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      kestrel $1 >"$2/kestrel.out" 2>&1 & pid=$!
      # The window named "Kestrel" that has a class (Qt keeps an unmapped
      # helper window of that name too), once mapped.
      shown() {
        local id
        for id in $(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Kestrel\": (\"kestrel\".*/\1/p"); do
          xwininfo -id "$id" | grep -q IsViewable && return 0
        done
        return 1
      }
      for _ in $(seq 300); do
        shown && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
      done
      sleep 0.5
      shown && echo shown >"$2/shown"
      xwininfo -root -tree >"$2/windows"
      kill -TERM $pid
      for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
      if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "no end 10 s after SIGTERM" >>"$2/kestrel.out"; fi
      wait $pid' _ "$arguments" "$work"; then
    fail "kestrel $arguments did not end orderly: $(cat "$work/kestrel.out")"
  fi
  [ -f "$work/shown" ] || fail "kestrel $arguments showed no window: $(cat "$work/kestrel.out")"
  rm -f "$work/shown"
  grep -qi 'help not available' "$work/windows" && fail "kestrel $arguments found no help file"
  echo "kestrel $arguments: window shown, ended on SIGTERM"
done
[ -f "$XDG_STATE_HOME/nwemu/workstation/Netware.Ini" ] || fail "the window's options were not saved"
[ $status -eq 0 ] && echo "the installed programs ran with the build tree moved away"
exit $status
