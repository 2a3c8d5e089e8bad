#!/usr/bin/env bash
# The sample game as players get it, in a real Spectrum emulator: Debian's fuse (fuse-sdl) with
# the free OpenSE BASIC ROM, headless under Xvfb, without sound.
#   samples/game/emulator_test.sh BUILD GAME WORK
# BUILD is this project's CMake build folder, GAME the folder where the build wrote the game,
# WORK a scratch folder. Exits 77 (CTest's skip) when fuse, Xvfb, xdotool, the ROM or fuse's
# tape utilities are missing.
#
# 1. The tape read back independently: tape2wav plays game.tap into sound, sample_tape_check
#    reads every block from it as the ROM's loader would (checksums included), and the blocks
#    must be those of game.tap; the packed program and the packed screen in them must be what
#    brev --bare --reverse makes of game.bin and of the title screen.
# 2. The tape in fuse: `load ""` and Enter typed into its window with xdotool (OpenSE BASIC takes
#    typed keywords; `"` is Symbol Shift, fuse's Control, with P; each key held 150 ms, as the ROM
#    scans the keyboard once a frame), the ROM's own loader reading the tape through fuse's tape
#    traps (--traps, which load a block at once). fuse records a movie of every frame; its
#    debugger watches the program counter at the start of each frame and ends the emulator two
#    frames after the game has halted at qpl_end, or fails after a fixed number of emulated
#    frames. fmfconv turns the movie's last frame into a picture, and the screen in it must equal
#    samples/game/screen.png pixel for pixel.
# 3. The same for game.sna, which fuse loads and runs without typing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
game=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
rom=/usr/share/spectrum-roms/opense.rom
check=$build/samples/game/sample_tape_check
brev=$build/tools/brev

for tool in fuse-sdl Xvfb xdotool fmfconv tape2wav; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if [ ! -r "$rom" ]; then
  echo "SKIPPED: $rom is missing (Debian's opense-basic)"
  exit 77
fi

# 1. The tape, read back from its sound.
rm -rf "$work/blocks" && mkdir -p "$work/blocks"
tape2wav -r 88200 "$game/game.tap" "$work/game.wav" > /dev/null
"$check" blocks "$work/game.wav" "$work/blocks"
# game.tap: each block behind its two-byte length.
at=0
n=0
size=$(stat -c %s "$game/game.tap")
while [ "$at" -lt "$size" ]; do
  length=$(od -An -tu2 -j "$at" -N 2 "$game/game.tap" | tr -d ' ')
  tail -c +$((at + 3)) "$game/game.tap" | head -c "$length" > "$work/tap_$n.bin"
  cmp "$work/tap_$n.bin" "$work/blocks/block_$n.bin"
  at=$((at + 2 + length))
  n=$((n + 1))
done
[ -e "$work/blocks/block_$n.bin" ] && { echo "FAILED: more blocks in the sound than in game.tap"; exit 1; }
"$brev" -q -f --bare --reverse -o "$work/game.bin.brev" "$game/game.bin"
"$brev" -q -f --bare --reverse -o "$work/title.scr.brev" "$here/assets/title.scr"
last=$((n - 1))
tail -c +2 "$work/blocks/block_$last.bin" | head -c -1 | cmp - "$work/game.bin.brev"
screen_size=$(stat -c %s "$work/title.scr.brev")
head -c -1 "$work/blocks/block_$((last - 1)).bin" | tail -c "$screen_size" |
  cmp - "$work/title.scr.brev"
echo "game.tap: $n blocks read back from its sound, as written; the last one is game.bin as brev packs it, the one before ends with the title screen as brev packs it"

# 2 and 3 under Xvfb, on a display that it picks itself. -noreset: by default the server resets
# when its last client leaves, and fuse, which connects twice while it starts, then finds its
# second connection closed ("error initialising").
exec 3> "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 640x480x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
fuse_pid=""
cleanup() {
  [ -n "$fuse_pid" ] && kill -9 "$fuse_pid" 2> /dev/null
  kill "$xvfb" 2> /dev/null
  wait 2> /dev/null
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -1 "$work/display")"
export SDL_AUDIODRIVER=dummy

end=$(sed -n 's/^0x\([0-9A-F]*\)  qpl_end$/\1/p' "$game/game.map")
[ -n "$end" ] || { echo "FAILED: no qpl_end in game.map"; exit 1; }
# Breakpoint 1 prints a mark once the ROM has had 150 frames to start; 2 counts the frames that
# begin with the game halted at qpl_end; 3 ends fuse with 7 two frames after that, when every
# write of the game is in a recorded frame; 4 ends it with 3 after 60 emulated seconds.
debugger="break time 0 if spectrum:frames == 150
commands 1
print 4242
continue
end
set \$halted 0
break time 0 if z80:pc == 0x$end
commands 2
set \$halted (\$halted + 1)
continue
end
break time 0 if \$halted > 2
commands 3
exit 7
end
break time 0 if spectrum:frames > 3000
commands 4
exit 3
end"

# Runs fuse with the given media until the debugger ends it (or a minute of wall time passes, a
# guard only), typing `load ""` first when asked; compares the last frame with the picture.
run_fuse() {
  local name=$1 type=$2
  shift 2
  local status=1
  for attempt in 1 2 3; do
    rm -f "$work/$name.fmf" "$work/$name.out"
    stdbuf -o0 fuse-sdl --machine 48 --rom-48 "$rom" --no-sound --traps "$@" \
      --movie-start "$work/$name.fmf" --movie-compr None \
      --debugger-command "$debugger" > "$work/$name.out" 2>&1 &
    fuse_pid=$!
    # Should fuse still give up while it starts ("error initialising"), it is started again.
    for _ in $(seq 1 300); do
      grep -q '0x1092' "$work/$name.out" && break
      kill -0 "$fuse_pid" 2> /dev/null || break
      sleep 0.1
    done
    if ! kill -0 "$fuse_pid" 2> /dev/null && grep -q 'error initialising' "$work/$name.out"; then
      wait "$fuse_pid" || true
      fuse_pid=""
      continue
    fi
    if [ "$type" = type ]; then
      grep -q '0x1092' "$work/$name.out" || { echo "FAILED: fuse ended before the ROM started"; return 1; }
      # One xdotool for all the keys, so that no process start lies between a key's press and
      # its release.
      local keys=() key
      for key in l o a d space "Control_L p" "Control_L p" Return; do
        local k
        for k in $key; do keys+=(keydown "$k"); done
        keys+=(sleep 0.15)
        for k in $key; do keys+=(keyup "$k"); done
        keys+=(sleep 0.25)
      done
      xdotool search --name Fuse windowfocus --sync "${keys[@]}"
    fi
    for _ in $(seq 1 600); do
      kill -0 "$fuse_pid" 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 "$fuse_pid" 2> /dev/null; then
      kill -9 "$fuse_pid"
      wait "$fuse_pid" 2> /dev/null || true
      fuse_pid=""
      echo "FAILED: fuse still ran after a minute"
      return 1
    fi
    status=0
    wait "$fuse_pid" || status=$?
    fuse_pid=""
    # A key lost to a loaded machine leaves BASIC waiting: the frame limit ends fuse with 3.
    if [ "$status" -eq 3 ] && [ "$type" = type ] && [ "$attempt" -lt 3 ]; then
      echo "$name: the game did not start in 3000 frames (a key lost?): typing again"
      continue
    fi
    break
  done
  if [ "$status" -ne 7 ]; then
    echo "FAILED: fuse ended with $status, not 7 (3: the game did not reach qpl_end in 3000 frames)"
    return 1
  fi
  rm -rf "$work/$name.frames" && mkdir -p "$work/$name.frames"
  (cd "$work/$name.frames" && fmfconv -q "$work/$name.fmf" frame.png)
  local frame
  frame=$(ls "$work/$name.frames" | sort | tail -1)
  echo "$name: fuse recorded $(ls "$work/$name.frames" | wc -l) frames up to the game's end"
  "$check" frame "$work/$name.frames/$frame" "$here/screen.png"
}

run_fuse tape type --tape "$game/game.tap"
run_fuse snapshot none --snapshot "$game/game.sna"
