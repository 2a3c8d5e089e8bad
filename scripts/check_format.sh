#!/usr/bin/env bash
# Checks that the C and C++ sources follow .clang-format; with --fix, rewrites those that do not.
# The C written for SDCC (the sample game, the Z80 test programs, the translator's fixtures,
# whose lines SDCC copies into its output as comments) is laid out as Z80 code is and is left
# alone.
#   scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c' |
  grep -v -E '^(samples|tests/link/(program|causes|broad)|tests/z80/sdcc|tests/translator/fixtures|z80)/.*\.[ch]$|^tests/link/row\.h$')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" > /dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted as .clang-format says (scripts/check_format.sh --fix rewrites them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "formatting: ${#files[@]} files follow .clang-format"
