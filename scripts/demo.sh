#!/usr/bin/env bash
# Sets up the machine, builds the tools and runs them on the bundled samples: quillport
# translates every SDCC file of samples/, and brev packs and unpacks them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release > /dev/null
cmake --build --preset release

out=build/samples
mkdir -p "$out"
echo "== quillport: translating samples/*.asm into $out/"
for f in samples/*.asm; do
  [ -e "$f" ] || continue
  build/release/translator/quillport quillport "$f" "$out/$(basename "$f" .asm).rasm.asm"
  echo "  $f -> $out/$(basename "$f" .asm).rasm.asm ($(wc -l < "$out/$(basename "$f" .asm).rasm.asm") lines)"
done

if [ -x build/release/tools/brev ]; then
  echo "== brev: packing and unpacking the samples"
  for f in "$out"/*.rasm.asm; do
    build/release/tools/brev -v -f "$f" -o "$f.brev"
    build/release/tools/brev -d -v -f "$f.brev" -o "$f.unpacked"
    cmp "$f" "$f.unpacked" && echo "  $f: round trip identical"
  done
fi
