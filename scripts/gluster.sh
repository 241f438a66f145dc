#!/usr/bin/env bash
# A glusterd of the tests' own, for the GlusterFS tests (tests/gluster):
# its state, log and pid file live in DIR, not in /var/lib/glusterd.
#   scripts/gluster.sh start DIR   starts it (nothing to do when one answers already)
#   scripts/gluster.sh stop DIR    stops the volumes left in DIR's state, then glusterd
# Needs root and Debian's glusterfs-server (scripts/deps.sh). start exits 1,
# saying why, when no glusterd can run; the tests then skip.
set -euo pipefail
action="${1:-}"
dir="${2:-}"
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: scripts/gluster.sh start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
answers() { timeout 20 gluster --mode=script pool list >/dev/null 2>&1; }

case "$action" in
  start)
    if [ "$(id -u)" -ne 0 ]; then
      echo "gluster.sh: glusterd needs root; the GlusterFS tests will be skipped" >&2
      exit 1
    fi
    if ! command -v glusterd >/dev/null; then
      echo "gluster.sh: glusterd is not installed (scripts/deps.sh installs it)" >&2
      exit 1
    fi
    if answers; then
      echo "gluster.sh: a glusterd answers already; the tests use it" >&2
      exit 0
    fi
    mkdir -p "$dir/state"
    sed "s#^\( *option working-directory\).*#\1 $dir/state#" /etc/glusterfs/glusterd.vol >"$dir/glusterd.vol"
    glusterd -f "$dir/glusterd.vol" -p "$dir/glusterd.pid" -l "$dir/glusterd.log"
    for _ in $(seq 60); do
      answers && exit 0
      sleep 0.5
    done
    echo "gluster.sh: glusterd did not answer; see $dir/glusterd.log" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/glusterd.pid" ] || exit 0
    pid="$(cat "$dir/glusterd.pid")"
    if kill -0 "$pid" 2>/dev/null; then
      # Volumes a failed test left behind: their bricks and heal daemons go with them.
      for volume in $(timeout 20 gluster --mode=script volume list 2>/dev/null | grep -v '^No volumes' || true); do
        timeout 60 gluster --mode=script volume stop "$volume" force >/dev/null 2>&1 || true
        timeout 60 gluster --mode=script volume delete "$volume" >/dev/null 2>&1 || true
      done
      kill "$pid"
      for _ in $(seq 40); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
      done
    fi
    rm -f "$dir/glusterd.pid"
    ;;
  *)
    echo "usage: scripts/gluster.sh start|stop DIR" >&2
    exit 2
    ;;
esac
