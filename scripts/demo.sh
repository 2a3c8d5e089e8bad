#!/usr/bin/env bash
# Sets up the machine, builds the tools and runs them on the bundled samples: quillport
# translates SDCC's output of the translator's fixtures (tests/translator/fixtures/NAME.asm, the
# default option set), and brev packs and unpacks them; then the sample game (samples/game) is
# built from C with both tools and run on an emulated Z80.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release > /dev/null
cmake --build --preset release

out=build/samples
mkdir -p "$out"
fixtures=tests/translator/fixtures
echo "== quillport: translating $fixtures/*.asm (SDCC's default options) into $out/"
for f in "$fixtures"/*.asm; do
  case "$f" in *.speed.asm | *.nofp.asm) continue ;; esac
  build/release/translator/quillport quillport "$f" "$out/$(basename "$f" .asm).rasm.asm"
  echo "  $f -> $out/$(basename "$f" .asm).rasm.asm ($(wc -l < "$out/$(basename "$f" .asm).rasm.asm") lines)"
done

if [ -x build/release/tools/brev ]; then
  brev=build/release/tools/brev
  echo "== brev: packing and unpacking the samples (sizes, ratio and speed from -v)"
  for f in "$out"/*.rasm.asm; do
    "$brev" -v -f "$f" -o "$f.brev" 2>&1
    "$brev" -d -v -f "$f.brev" -o "$f.unpacked" 2>&1
    cmp "$f" "$f.unpacked" && echo "  round trip identical"
  done
  packed=("$out"/*.rasm.asm)
  first=${packed[0]}
  if [ -e "$first" ]; then
    echo "== brev: one bare block, back to front, as a depacker on the target reads it"
    "$brev" -v --bare --reverse --stats -f "$first" -o "$first.bare" 2>&1
    "$brev" -d --bare --reverse -c "$first.bare" | cmp - "$first" && echo "  round trip identical"
  fi
fi

echo "== sample game: C by sdcc, translated by quillport, assets packed by brev, assembled by pasmo,"
echo "   run on an emulated Z80 (built by quillport_add_game in build/release/samples/game/game;"
echo "   run by samples/game/run.sh)"
samples/game/run.sh build/release
