#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, sanitizers) and runs each for a short time, starting from
# a scratch copy of its committed seed corpus fuzz/<area>/corpus/<target>/.
#   scripts/fuzz.sh [seconds per target] [target name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find build/fuzz/fuzz -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
for name in "${targets[@]}"; do
  exe=$(find build/fuzz/fuzz -type f -executable -name "$name" | head -n 1)
  seeds=$(find fuzz -type d -path "*/corpus/$name" | head -n 1)
  mkdir -p "$work/$name"
  [ -n "$seeds" ] && cp -r "$seeds/." "$work/$name/"
  echo "== fuzzing $name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -print_final_stats=0 "$work/$name" 2>&1 | tail -n 3
done
