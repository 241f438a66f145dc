#!/usr/bin/env bash
# Installs what running needs (scripts/deps.sh run: no test tools), builds
# the programs (not the tests), makes sure the demo server exists with the
# help file in its PUBLIC directory and this workstation logged in, and
# starts Kestrel on it. Arguments are passed on to
# kestrel (for example /CLEAR).
#
# It prints the kill command that ends Kestrel the orderly way.
# KESTREL_SCREENSHOT=FILE: once the window shows, a picture of the whole
# screen is written to FILE (for a virtual display nobody can look at).
set -euo pipefail
# The picture goes where the caller meant, before we change directory.
if [ -n "${KESTREL_SCREENSHOT:-}" ]; then
  KESTREL_SCREENSHOT=$(realpath -m -- "$KESTREL_SCREENSHOT")
fi
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset programs >/dev/null
cmake --build --preset programs -j "$(nproc)"
bin=build/programs
nwemu="$bin/tools/nwemu/nwemu"

demo_dir="${XDG_DATA_HOME:-$HOME/.local/share}/nwemu/servers/DEMO"
"$nwemu" demo "$demo_dir"
# The program looks for its help file in the server's PUBLIC directory first.
help_file="$demo_dir/SYS/PUBLIC/KESTREL.HLP"
cmp -s data/help/Kestrel.HLP "$help_file" || cp data/help/Kestrel.HLP "$help_file"
"$bin/tools/cli/kestrel-cli" list

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the window needs one. Try: xvfb-run -a scripts/run.sh (see README)." >&2
  exit 1
fi

"$bin/src/app/kestrel" "$@" &
kestrel=$!
echo "Kestrel runs as process $kestrel; end it with: kill $kestrel" >&2
trap 'kill "$kestrel" 2>/dev/null || true' INT TERM
if [ -n "${KESTREL_SCREENSHOT:-}" ]; then
  # Wait for the compact window to be mapped (at most 30 s), then let it
  # paint. It is the "Kestrel" window with a class: Qt keeps an unmapped
  # helper window of the same name, which xwininfo -name may pick.
  shown() {
    local id
    for id in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Kestrel": ("kestrel".*/\1/p'); do
      xwininfo -id "$id" | grep -q IsViewable && return 0
    done
    return 1
  }
  for _ in $(seq 300); do
    if shown; then
      break
    fi
    kill -0 "$kestrel" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  if import -window root "$KESTREL_SCREENSHOT"; then
    echo "Screenshot: $KESTREL_SCREENSHOT" >&2
  fi
fi
# Kestrel's own exit status (a refused start-up ends with 1); a signal
# interrupts the wait while the program is still ending.
status=0
while kill -0 "$kestrel" 2>/dev/null; do
  if wait "$kestrel"; then status=0; else status=$?; fi
done
exit "$status"
