#!/usr/bin/env bash
# Builds the sample game from its C sources and assets into OUT, runs it on the emulated Z80 and
# prints what happened; fails if any unpacked asset differs from its original or the game does
# not reach its end.
#   samples/game/build.sh BUILD OUT    (BUILD: a CMake build folder of this project)
# Steps: brev --bare [--reverse] --figures packs every asset and writes its figures; sdcc
# compiles each module; quillport translates it; pasmo assembles game.asm into game.bin; the
# runner (sample_game_run) executes it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
z80=$(cd "$here/../../z80" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
brev=$build/tools/brev
quillport=$build/translator/quillport
runner=$build/samples/game/sample_game_run

# Asset, then the direction it is packed for (the depacker that main.c or level.c calls).
assets=(title.scr:forward tiles.bin:backward story.txt:backward
        level1.map:forward level2.map:forward level3.map:forward)
for entry in "${assets[@]}"; do
  asset=${entry%%:*}
  reverse=()
  [ "${entry#*:}" = backward ] && reverse=(--reverse)
  "$brev" -q -f --bare "${reverse[@]}" --figures -o "$out/$asset.brev" "$here/assets/$asset"
done
echo "packed ${#assets[@]} assets with brev --bare --figures (title.scr, tiles.bin, story.txt, 3 maps)"

for module in main level draw vars; do
  sdcc -mz80 -S -I "$out" -I "$z80" "$here/$module.c" -o "$out/$module.asm"
  "$quillport" quillport "$out/$module.asm" "$out/$module.rasm.asm"
done
echo "compiled main.c level.c draw.c vars.c with sdcc -mz80 -S, translated them with quillport"

(cd "$out" && pasmo -I "$here" -I "$z80" --bin "$here/game.asm" game.bin game.sym)
echo "assembled game.asm with pasmo: start-up, modules, 4 depackers and their C entries, assets"

# The gems that the game must count: every '*' of the maps.
gems=$(cat "$here"/assets/level?.map | tr -cd '*' | wc -c)
cd "$out"
"$runner" game.bin game.sym --expect-word "game_result=$gems" --expect-byte _lives=3 \
  _title_packed="$here/assets/title.scr:title.scr.brev" \
  _tiles_packed="$here/assets/tiles.bin:tiles.bin.brev" \
  _story_packed="$here/assets/story.txt:story.txt.brev" \
  _level1_packed="$here/assets/level1.map:level1.map.brev" \
  _level2_packed="$here/assets/level2.map:level2.map.brev" \
  _level3_packed="$here/assets/level3.map:level3.map.brev"
