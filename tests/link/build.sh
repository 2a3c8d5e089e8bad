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
#   sdcc-crt0       SDCC's own toolchain with the program's own start-up in sdasz80's syntax
#                   (own_startup/crt0.s: vectors at 0 and 0x38, the set-up at 0x100) and a
#                   hand-written routine (own_startup/clear_ram.s) in place of SDCC's crt0.
#   quillport-link-crt0   the same sources through quillport-link (the .s files as they are)
#                   and pasmo; run, and its map checked against sdcc-crt0's (which must come
#                   first): every symbol of the program's modules and every area's start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
modules=(main arith text shapes)
own_sources=(crt0 clear_ram)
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
    sdcc | sdcc-crt0)
      for module in "${modules[@]}"; do
        sdcc -mz80 -c "$here/program/$module.c" -o "$module.rel"
      done
      if [ "$way" = sdcc ]; then
        sdcc -mz80 --code-loc 0x0200 --data-loc 0xC000 -o program.ihx "${modules[@]/%/.rel}"
      else
        for source in "${own_sources[@]}"; do
          sdasz80 -plosgff "$source.rel" "$here/own_startup/$source.s"
        done
        sdcc -mz80 --no-std-crt0 --code-loc 0x0200 --data-loc 0xC000 -o program.ihx crt0.rel \
          "${modules[@]/%/.rel}" clear_ram.rel
      fi
      makebin -p program.ihx program.bin
      runs+=("$way=$out/$way/program.bin@0x0000")
      ;;
    quillport-link-crt0)
      for module in "${modules[@]}"; do
        sdcc -mz80 -S "$here/program/$module.c" -o "$module.asm"
      done
      "$build/linker/quillport-link" -v --org 0x0200 --data 0xC000 -o program.asm \
        "$here/own_startup/crt0.s" "${modules[@]/%/.asm}" "$here/own_startup/clear_ram.s"
      pasmo --bin program.asm program.bin
      runs+=("$way=$out/$way/program.bin@0x0000")
      # "ADDRESS NAME" of each: sdld's globals of the program's own modules and its relocatable
      # areas' starts (s__NAME; it gives the absolute ones 0), against quillport-link's symbols
      # and its list of areas.
      awk -v own=" crt0 clear_ram ${modules[*]} " '
        $1 ~ /^[0-9A-F]+$/ && length($1) == 8 &&
          (index(own, " " $3 " ") || ($2 ~ /^s__/ && $1 != "00000000")) {
          print substr($1, 5), $2
        }' "$out/sdcc-crt0/program.map" | sort -k2 > sdld_symbols.txt
      awk '
        /^areas in the order/ { areas = 1; next }
        /^symbols$/ { symbols = 1; next }
        areas && NF == 3 { print toupper(substr($2, 3)), "s_" $1 }
        areas && NF == 0 { areas = 0 }
        symbols && NF == 2 { print toupper(substr($1, 3)), $2 }' program.map |
        sort -u -k2 > our_symbols.txt
      join -1 2 -2 2 sdld_symbols.txt our_symbols.txt | awk '$2 != $3' > map_differences.txt
      compared=$(join -1 2 -2 2 sdld_symbols.txt our_symbols.txt | wc -l)
      if [ -s map_differences.txt ] || [ "$compared" -lt "$(wc -l < sdld_symbols.txt)" ]; then
        echo "FAILED: quillport-link's map differs from sdld's (name, sdld, ours):" >&2
        join -1 2 -2 2 -a 1 sdld_symbols.txt our_symbols.txt | awk '$2 != $3' >&2
        exit 1
      fi
      echo "$way: $compared symbols and area starts at sdld's addresses"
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
