#!/usr/bin/env bash
# Saves PNG screenshots of every window under a virtual X display with the
# openbox window manager, frames and captions included: the compact view,
# the mail view for each kind of message, the menus, every dialog and the
# splash window; then the program itself on the whole screen.
#   scripts/screenshots.sh [OUTPUT_DIR]    (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
build=build/screenshots-build
bash scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target kestrel_screenshots kestrel >/dev/null
mkdir -p "$out"
screen=(-s "-screen 0 1280x960x24 -dpi 96")
QT_QPA_PLATFORM=xcb xvfb-run -a "${screen[@]}" sh tests/ui/with_openbox.sh \
  "$build/tests/ui/kestrel_screenshots" "$out"
# The program as a user starts it, seen on the whole screen once its window
# is there (ten seconds at most).
QT_QPA_PLATFORM=xcb xvfb-run -a "${screen[@]}" sh tests/ui/with_openbox.sh bash -c '
  "$1/src/app/kestrel" & pid=$!
  for _ in $(seq 200); do
    xwininfo -root -tree | grep -q "\"Kestrel\"" && break
    sleep 0.05
  done
  sleep 0.5  # drawn
  import -window root "$2/kestrel-screen.png"
  kill "$pid"' _ "$build" "$out"
echo "$out/kestrel-screen.png"
