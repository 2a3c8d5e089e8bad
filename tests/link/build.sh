#!/usr/bin/env bash
# Builds the link test program (program/*.c) in each of the ways named, runs every build on the
# emulated Z80 and requires that all of them write the expected bytes (program_output.hex).
#   tests/link/build.sh BUILD OUT WAY...     (BUILD: a CMake build folder of this project)
# Ways:
#   host            clang, for the host, with int and long at their Z80 widths (host/): its
#                   output must be the expected file, which so comes from a compiler other than
#                   SDCC. Needs clang 14 or later (_BitInt).
#   sdcc            SDCC's own toolchain: sdcc -c per module, then sdcc's link with its start-up
#                   (crt0, from address 0) and library, then makebin. Loaded and started at 0.
#   quillport-link  sdcc -S per module, quillport-link into one source (start-up at 0x8000),
#                   then pasmo. Loaded and started at 0x8000.
#   quillport-link-placed   the same with --org 0x1000 --data 0xD000 --stack 0xF000: the data
#                   away from the code, in memory that holds no zeros before the start-up runs.
#   quillport-link-own-startup   --no-startup, with program/boot.c as the start-up: started at
#                   its _boot, with the stack pointer at 0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
modules=(main arith text shapes)
runs=()
for way in "$@"; do
  mkdir -p "$out/$way"
  cd "$out/$way"
  case $way in
    host)
      for module in "${modules[@]}"; do
        clang -std=c2x -fwrapv -O1 -Wall -Werror -Wno-incompatible-function-pointer-types \
          -include "$here/host/program_host.h" -c "$here/program/$module.c" -o "$module.o"
      done
      clang -O1 -Wall -Werror -c "$here/host/program_host_main.c" -o program_host_main.o
      clang "${modules[@]/%/.o}" program_host_main.o -o program_host
      ./program_host > program_output.hex
      if ! cmp program_output.hex "$here/program_output.hex"; then
        echo "FAILED: the host build's output differs from program_output.hex" >&2
        exit 1
      fi
      echo "host: the same output as program_output.hex"
      ;;
    sdcc)
      for module in "${modules[@]}"; do
        sdcc -mz80 -c "$here/program/$module.c" -o "$module.rel"
      done
      sdcc -mz80 --code-loc 0x0200 --data-loc 0xC000 -o program.ihx "${modules[@]/%/.rel}"
      makebin -p program.ihx program.bin
      runs+=("sdcc=$out/$way/program.bin@0x0000")
      ;;
    quillport-link | quillport-link-placed | quillport-link-own-startup)
      options=()
      org=0x8000
      linked=("${modules[@]}")
      case $way in
        quillport-link-placed)
          org=0x1000
          options=(--org "$org" --data 0xD000 --stack 0xF000)
          ;;
        quillport-link-own-startup)
          options=(--no-startup)
          linked=(boot "${modules[@]}")
          ;;
      esac
      for module in "${linked[@]}"; do
        sdcc -mz80 -S "$here/program/$module.c" -o "$module.asm"
      done
      "$build/linker/quillport-link" -v "${options[@]}" -o program.asm "${linked[@]/%/.asm}"
      pasmo --bin program.asm program.bin program.sym
      start=$org
      if [ "$way" = quillport-link-own-startup ]; then
        boot=$(awk '$1 == "_boot" { sub(/[Hh]$/, "", $3); print $3 }' program.sym)
        start=$((16#$boot))
      fi
      runs+=("$way=$out/$way/program.bin@$org@$start")
      ;;
    *)
      echo "build.sh: unknown way $way" >&2
      exit 2
      ;;
  esac
done
[ ${#runs[@]} -eq 0 ] && exit 0
"$build/tests/link/link_program_run" --expect "$here/program_output.hex" "${runs[@]}"
