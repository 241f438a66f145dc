#!/usr/bin/env bash
# Saves PNG screenshots of every window under a virtual X display: the
# compact view, the mail view for each kind of message, the menus, every
# dialog and the splash window.
#   scripts/screenshots.sh [OUTPUT_DIR]    (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
build=build/screenshots-build
bash scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target kestrel_screenshots kestrel >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x960x24 -dpi 96" \
  "$build/tests/ui/kestrel_screenshots" "$out"
# The program itself, as a user starts it, seen on the whole screen.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x960x24 -dpi 96" bash -c '
  "$1/src/app/kestrel" & pid=$!
  sleep 3
  import -window root "$2/kestrel-screen.png"
  kill "$pid"' _ "$build" "$out"
echo "$out/kestrel-screen.png"
