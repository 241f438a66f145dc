#!/usr/bin/env bash
# The code's format and static analysis, both failing on any finding:
#   scripts/lint.sh format        clang-format over every C and C++ source
#   scripts/lint.sh tidy [BUILD]  clang-tidy over src/ and tools/, with the
#                                 compile commands of BUILD (default
#                                 build/test, which must be built: the Qt
#                                 sources include generated files)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 25 clang-format --dry-run --Werror
    echo "format: clean"
    ;;
  tidy)
    build="${2:-build/test}"
    [ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure and build it first" >&2; exit 1; }
    # run-clang-tidy exits non-zero when any file has a finding (all are errors).
    run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$PWD/(src|tools)/.*\.cpp$" > "$build/clang-tidy.log" 2>&1 || {
      grep -E '(warning|error):' -A3 "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
      echo "clang-tidy: findings above (whole log: $build/clang-tidy.log)" >&2
      exit 1
    }
    echo "clang-tidy: clean"
    ;;
  *)
    echo "usage: scripts/lint.sh format | tidy [BUILD]" >&2
    exit 2
    ;;
esac
