#!/usr/bin/env bash
# Release build of SOURCE in BUILD with the package preset, and its Debian
# package copied to OUT:  package.sh SOURCE BUILD OUT
set -euo pipefail
src=$1 build=$2 out=$3
# A build tree left moved away by an interrupted installed-tree test.
if [ -d "$build.away" ] && [ ! -d "$build" ]; then mv "$build.away" "$build"; fi
cmake -S "$src" --preset package -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/kestrel_*.deb
(cd "$build" && cpack -G DEB)
rm -rf "$out"
mkdir -p "$out"
cp "$build"/kestrel_*.deb "$out/"
ls -l "$out"
