#!/bin/sh
# Runs a command under the openbox window manager on the current X display:
# starts openbox, waits until it manages the screen (ten seconds at most),
# runs the command and ends openbox. Exits with the command's status.
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
deadline=$(($(date +%s) + 10))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$wm" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
    echo "with_openbox: openbox does not manage the display" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$status"
