#!/usr/bin/env bash
# Builds the sample game from its C sources and assets into OUT, runs it on the emulated Z80 and
# prints what happened; fails if any unpacked asset differs from its original or the game does
# not reach its end.
#   samples/game/build.sh BUILD OUT    (BUILD: a CMake build folder of this project)
# Steps: brev --bare [--reverse] --figures --emit c packs every asset and writes its figures and
# its packed bytes as a C array; sdcc -S compiles each module; quillport-link links them, with
# the depackers and SDCC's runtime, into game.asm; pasmo assembles it into game.bin;
# quillport-tape writes the tape that players load, game.tap (packed, the title screen as its
# loading screen), and a snapshot, game.sna; the runner (sample_game_run) executes the game on
# the emulated Z80 from a snapshot of its own and draws its screen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
z80=$(cd "$here/../../z80" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
brev=$build/tools/brev
link=$build/linker/quillport-link
tape=$build/tape/quillport-tape
runner=$build/samples/game/sample_game_run

# Asset, then the direction it is packed for (the depacker that main.c or level.c calls).
assets=(title.scr:forward tiles.bin:backward story.txt:backward
        level1.map:forward level2.map:forward level3.map:forward)
modules=()
for entry in "${assets[@]}"; do
  asset=${entry%%:*}
  reverse=()
  [ "${entry#*:}" = backward ] && reverse=(--reverse)
  "$brev" -q -f --bare "${reverse[@]}" --figures --emit c -o "$out/$asset.brev" "$here/assets/$asset"
  sdcc -mz80 -S "$out/$asset.brev.c" -o "$out/$asset.brev.asm"
  modules+=("$out/$asset.brev.asm")
done
echo "packed ${#assets[@]} assets with brev --bare --figures --emit c (title.scr, tiles.bin, story.txt, 3 maps)"

for module in main level draw; do
  sdcc -mz80 -S -I "$out" -I "$z80" "$here/$module.c" -o "$out/$module.asm"
  modules+=("$out/$module.asm")
done
echo "compiled main.c level.c draw.c and the assets' arrays with sdcc -mz80 -S"

depackers=()
for name in unpack_fwd_small unpack_fwd_fast unpack_bwd_small unpack_bwd_fast; do
  depackers+=(--asm "$z80/${name}_sdcc.asm" --asm "$z80/$name.asm")
done
start=$(date +%s%N)
"$link" "${depackers[@]}" -o "$out/game.asm" "${modules[@]}"
end=$(date +%s%N)
echo "linked them with quillport-link into game.asm (4 depackers, SDCC's runtime; $(( (end - start) / 1000000 )) ms): $(grep '^code' "$out/game.map")"

(cd "$out" && pasmo --bin game.asm game.bin game.sym)
echo "assembled game.asm with pasmo: game.bin at $(grep ' qpl_start$' "$out/game.map" | cut -c1-6)"

# The tape, with the figures of the plain one (BASIC loader, screen, game.bin) beside it.
if [ -x "$tape" ]; then
  "$tape" --packed --screen "$here/assets/title.scr" --name game -o "$out/game.tap" \
    --sna "$out/game.sna" "$out/game.bin" | tee "$out/tape.txt"
  # The goal: the packed tape loads in at most half the time of the plain one.
  share=$(sed -n 's/.*(\([0-9]*\)% of the plain tape.s).*/\1/p' "$out/tape.txt")
  if [ -z "$share" ] || [ "$share" -gt 50 ]; then
    echo "FAILED: the packed tape takes ${share:-?}% of the plain tape's time, the goal is 50%" >&2
    exit 1
  fi
fi

# The gems that the game must count: every '*' of the maps.
gems=$(cat "$here"/assets/level?.map | tr -cd '*' | wc -c)
cd "$out"
# The runner starts the game from a ZX Spectrum snapshot, and the screen it leaves must be the
# picture in samples/game/screen.png (screen.png here).
"$runner" game.bin game.sym --expect-word "qpl_main_result=$gems" --expect-byte _lives=3 \
  --png screen.png --expect-png "$here/screen.png" \
  _TITLE_SCR="$here/assets/title.scr:title.scr.brev" \
  _TILES_BIN="$here/assets/tiles.bin:tiles.bin.brev" \
  _STORY_TXT="$here/assets/story.txt:story.txt.brev" \
  _LEVEL1_MAP="$here/assets/level1.map:level1.map.brev" \
  _LEVEL2_MAP="$here/assets/level2.map:level2.map.brev" \
  _LEVEL3_MAP="$here/assets/level3.map:level3.map.brev"
