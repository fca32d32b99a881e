#!/usr/bin/env bash
# The preferences kill test at full strength: 1,000 SIGKILLs of a writing child (CI runs 200).
# Usage: tools/prefs-kill.sh [kills]   (PRESET=debug|asan|release, default release)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${PRESET:-release}"
kills="${1:-1000}"
bash scripts/install-deps.sh
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j "$(nproc)" --target engine_tests
ROADSIDE_PREFS_KILLS="$kills" "build/$preset/tests/engine_tests" --gtest_filter='PreferencesKillTest.*'
