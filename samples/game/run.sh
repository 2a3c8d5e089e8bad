#!/usr/bin/env bash
# Runs the sample game that the build made (quillport_add_game in CMakeLists.txt) on the emulated
# Z80 and prints what happened; fails if any unpacked asset differs from its original, if the game
# does not reach its end with the gems of the maps counted, if the screen it leaves is not
# screen.png, or if the packed tape takes more than half the plain tape's loading time.
#   samples/game/run.sh BUILD GAME    (BUILD: this project's CMake build folder; GAME: the folder
#                                      of game.bin, by default BUILD/samples/game/game)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
game=$(cd "${2:-$build/samples/game/game}" && pwd)
runner=$build/samples/game/sample_game_run

echo "linked with quillport-link into game.asm (4 depackers, SDCC's runtime): $(grep '^code' "$game/game.map")"
echo "assembled game.asm with pasmo: game.bin at $(grep ' qpl_start$' "$game/game.map" | cut -c1-6)"

# The tape (when quillport-tape was built), beside the figures of the plain one (BASIC loader,
# screen, game.bin). The goal: the packed tape loads in at most half the time of the plain one.
if [ -e "$game/game.tape.txt" ]; then
  cat "$game/game.tape.txt"
  share=$(sed -n 's/.*(\([0-9]*\)% of the plain tape.s).*/\1/p' "$game/game.tape.txt")
  if [ -z "$share" ] || [ "$share" -gt 50 ]; then
    echo "FAILED: the packed tape takes ${share:-?}% of the plain tape's time, the goal is 50%" >&2
    exit 1
  fi
fi

# The gems that the game must count: every '*' of the maps.
gems=$(cat "$here"/assets/level?.map | tr -cd '*' | wc -c)
cd "$game"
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
