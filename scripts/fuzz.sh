#!/usr/bin/env bash
# Builds the libFuzzer drivers (clang 14) and runs each for N seconds (default 5) on a scratch corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzzers
shopt -s nullglob
found=0
for driver in build/fuzz/tools/*_fuzz; do
  found=1
  name=$(basename "$driver")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tools/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "fuzzing $name for ${seconds}s"
  "$driver" -max_total_time="$seconds" -print_final_stats=0 "$corpus" $seeds >"build/fuzz/$name.log" 2>&1 ||
    { tail -50 "build/fuzz/$name.log"; echo "$name found a problem"; exit 1; }
done
[ "$found" = 1 ] || echo "no fuzz drivers yet"
