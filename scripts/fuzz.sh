#!/usr/bin/env bash
# A short fuzzing run of each file reader (default 60 s each), from the seed
# corpus. New inputs go to a scratch corpus, not into the repository.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_message fuzz_mailbox
for reader in message mailbox; do
  work="build/fuzz/corpus-$reader"
  mkdir -p "$work"
  echo "fuzz_$reader: ${seconds}s"
  "build/fuzz/fuzz/fuzz_$reader" -max_total_time="$seconds" -print_final_stats=1 \
    "$work" "fuzz/corpus/$reader"
done
