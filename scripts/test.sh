#!/usr/bin/env bash
# Installs what is missing, checks the code's format, builds everything and
# runs every test: the sanitizer build (unit, tool and GUI tests), clang-tidy
# over src/ and tools/, and the fuzz harnesses replaying their seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs=$(nproc)
bash scripts/lint.sh format

# The fuzz harnesses first, so that the suite's own summary closes the run.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
bash scripts/lint.sh tidy build/test
# A glusterd of the tests' own for the GlusterFS tests (they skip without one).
bash scripts/gluster.sh start build/glusterd || true
trap 'bash scripts/gluster.sh stop build/glusterd || true' EXIT
# Qt's offscreen platform: GUI tests need no display.
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  ctest --preset test -j "$jobs"
