#!/usr/bin/env bash
# Installs what is missing, builds Kestrel, makes sure the demo server exists
# with this workstation logged in, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
bin=build/default
"$bin/tools/nwemu/nwemu" demo
"$bin/tools/nwemu/nwemu" whoami
"$bin/tools/cli/kestrel-cli" list
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the window needs one (try: xvfb-run scripts/run.sh)." >&2
  exit 1
fi
exec "$bin/src/app/kestrel" "$@"
