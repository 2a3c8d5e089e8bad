#!/usr/bin/env bash
# Sets up the machine, checks the sources' formatting (scripts/check_format.sh), then builds and
# runs every test: the optimised build, the address and undefined-behaviour sanitizer build, and
# a short libFuzzer run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check_format.sh

for preset in release sanitize; do
  echo "== $preset build and tests"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
echo "All tests passed."
