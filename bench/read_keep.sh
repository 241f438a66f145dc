#!/usr/bin/env bash
# kestrel-cli read --keep of 100 waiting messages into an empty archive, as a
# returning user runs it (process start, mailbox open, lock file, the pass,
# the archive), beside
# read_keep_reference doing the same durable work (the 100 files appended to
# one file, one fsync, 100 unlinks, one directory sync). Both run on the same
# file system, interleaved, RUNS times each; the medians and their ratio are
# printed.
#
#   bench/read_keep.sh [BUILD_DIR]    (default build/release; RUNS=15)
set -euo pipefail
build=$(realpath "${1:-build/release}")
runs=${RUNS:-15}
cli=$build/tools/cli/kestrel-cli
nwemu=$build/tools/nwemu/nwemu
reference=$build/bench/read_keep_reference
for program in "$cli" "$nwemu" "$reference"; do
  [ -x "$program" ] || { echo "missing $program: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/read-keep-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NW_WORKSTATION=$work/workstation
"$nwemu" server create "$work/SRV" --name SRV >/dev/null
"$nwemu" user add "$work/SRV" ALICE >/dev/null
"$nwemu" user add "$work/SRV" BOB >/dev/null
"$nwemu" login "$work/SRV" ALICE >/dev/null
for i in $(seq 1 100); do
  printf 'Message %d\r\nwith a few lines\r\nof text.\r\n' "$i" | "$cli" send --to BOB --comment "Message $i" --yes >/dev/null
done
bob_dir=$(dirname "$(ls "$work"/SRV/SYS/MAIL/*/MAIL99.IN)")
mkdir "$work/messages" "$work/reference"
cp "$bob_dir"/MAIL??.IN "$work/messages/"
"$nwemu" login "$work/SRV" BOB >/dev/null
# A returning user: the mailbox exists (and the pass record beside it, once a
# pass has run); each run starts from the same empty archive.
mv "$bob_dir"/MAIL??.IN "$work/"
cp "$work"/messages/MAIL00.IN "$bob_dir/"
"$cli" read --keep >/dev/null
rm -f "$work"/MAIL??.IN
mailbox=$(ls "$bob_dir"/*.BOX)
cp "$mailbox" "$work/empty.BOX"
"$cli" archive delete 1 >/dev/null
cp "$mailbox" "$work/empty.BOX"

now() { date +%s%N; }
kestrel_run() {
  cp "$work/empty.BOX" "$mailbox"
  cp "$work"/messages/MAIL??.IN "$bob_dir/"
  sync
  local start end
  start=$(now)
  "$cli" read --keep >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(now)
  [ -z "$(ls "$bob_dir"/MAIL??.IN 2>/dev/null)" ] || { echo "messages left waiting" >&2; exit 1; }
  echo $(((end - start) / 1000))
}
reference_run() {
  rm -f "$work"/reference/*
  cp "$work"/messages/MAIL??.IN "$work/reference/"
  sync
  local start end
  start=$(now)
  "$reference" "$work/reference/ARCHIVE.BOX" "$work"/reference/MAIL??.IN
  end=$(now)
  echo $(((end - start) / 1000))
}

kestrel_times=()
reference_times=()
for i in $(seq 1 "$runs"); do
  if ((i % 2)); then
    kestrel_times+=("$(kestrel_run)")
    reference_times+=("$(reference_run)")
  else
    reference_times+=("$(reference_run)")
    kestrel_times+=("$(kestrel_run)")
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
k=$(median "${kestrel_times[@]}")
r=$(median "${reference_times[@]}")
echo "kestrel-cli read --keep, 100 messages: median ${k} us over $runs runs"
echo "reference (append, fsync, unlink, directory sync): median ${r} us"
awk -v k="$k" -v r="$r" 'BEGIN {printf "ratio: %.2f\n", k / r}'
