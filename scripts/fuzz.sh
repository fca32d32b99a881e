#!/usr/bin/env bash
# Builds the libFuzzer drivers (clang 14) and runs each for N seconds (default 5) on a scratch corpus,
# starting from the seeds in tools/fuzz/seeds/<driver>/ and the deep ones made below.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzzers
# Depth-heavy seeds, made here rather than stored (large, and all alike): values nested far deeper
# than any real input, which a parser, and whatever reads what it gives, must refuse rather than
# recurse through. Each stays under libFuzzer's default input cap of 1 MiB, so it runs whole.
generated=build/fuzz/generated-seeds
deep() { awk -v text="$1" -v times="$2" 'BEGIN { for (i = 0; i < times; i++) printf "%s", text }'; }
mkdir -p "$generated/remote_config_fuzz" "$generated/local_configuration_fuzz"
{ printf '{"STORE_VERSION": "1.4.0", "a": '; deep '[' 100000; deep ']' 100000; printf '}'; } \
  >"$generated/remote_config_fuzz/deep_value.json"
{ printf '{"a": '; deep '{"a": ' 2000; printf '1'; deep '}' 2000; printf ', "b": true}'; } \
  >"$generated/remote_config_fuzz/deep_objects.json"
xml='<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>appId</key>'
{ printf '%s' "$xml"; deep '<array>' 140000; } >"$generated/local_configuration_fuzz/unclosed_arrays.plist"
{ printf '%s' "$xml"; deep '<array>' 2000; deep '</array>' 2000; printf '</dict></plist>'; } \
  >"$generated/local_configuration_fuzz/deep_arrays.plist"
{ printf '%s' "$xml"; deep '<dict><key>a</key>' 2000; printf '<true/>'; deep '</dict>' 2000; printf '</dict></plist>'; } \
  >"$generated/local_configuration_fuzz/deep_dicts.plist"
# The world bundle as the asset bundle reader's seed, packed here as the build packs it.
mkdir -p "$generated/asset_bundle_fuzz"
python3 tools/make-bundle content/bundles/world6 "$generated/asset_bundle_fuzz/world6.bundle"

shopt -s nullglob
found=0
for driver in build/fuzz/tools/*_fuzz; do
  found=1
  name=$(basename "$driver")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=""
  for dir in "tools/fuzz/seeds/$name" "$generated/$name"; do
    if [ -d "$dir" ]; then seeds="$seeds $dir"; fi
  done
  echo "fuzzing $name for ${seconds}s"
  "$driver" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="build/fuzz/$name-" "$corpus" $seeds >"build/fuzz/$name.log" 2>&1 ||
    { tail -50 "build/fuzz/$name.log"; echo "$name found a problem"; exit 1; }
done
[ "$found" = 1 ] || echo "no fuzz drivers yet"
