#!/usr/bin/env bash
# A fuzzing run of every file reader (default 60 s each), from the seed
# corpus, one reader after the other. New inputs and findings go to
# build/fuzz/corpus-<reader> and build/fuzz/findings-<reader>, never into
# the repository; the scratch files of the harnesses go to /dev/shm.
#   scripts/fuzz.sh [SECONDS [PROCESSES [READER...]]]
# PROCESSES > 1 runs each reader in libFuzzer's fork mode on that many cores.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
processes="${2:-1}"
shift $(($# > 2 ? 2 : $#))
bash scripts/deps.sh
cmake --preset fuzz >/dev/null
readers=("$@")
if [ ${#readers[@]} -eq 0 ]; then
  readers=(message mailbox connection lock_file broadcast bindery server_ini shell_state profile volume_path pass_record
    sent_log)
fi
cmake --build --preset fuzz -j "$(nproc)" --target "${readers[@]/#/fuzz_}"
scratch_root=/dev/shm
[ -w "$scratch_root" ] || scratch_root="${TMPDIR:-/tmp}"
scratch=$(mktemp -d "$scratch_root/kestrel-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fork=()
[ "$processes" -gt 1 ] && fork=(-fork="$processes" -ignore_crashes=1)
for reader in "${readers[@]}"; do
  work="build/fuzz/corpus-$reader"
  findings="build/fuzz/findings-$reader"
  mkdir -p "$work" "$findings"
  echo "fuzz_$reader: ${seconds}s on $processes core(s)"
  TMPDIR="$scratch" "build/fuzz/fuzz/fuzz_$reader" -max_total_time="$seconds" -print_final_stats=1 "${fork[@]}" \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$reader"
done
