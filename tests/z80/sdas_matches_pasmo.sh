#!/bin/sh
# Checks that the sdasz80 version of a depacker (z80/sdas/NAME.s), linked by sdldz80 at two
# addresses, is the code that pasmo assembles from its Zilog source at the same addresses. The
# only bytes allowed to differ are the padding up to a page boundary in the turbo builds, which
# .ds leaves to makebin's fill (0xFF) and pasmo writes as zeros; the code never runs there.
#   sdas_matches_pasmo.sh SOURCE_DIR NAME WORK_DIR
set -eu
src=$1 name=$2 work=$3
mkdir -p "$work"
cd "$work"
case $name in
  *turbo) area=$(echo "_brev_${name#unpack_}" | tr a-z A-Z) ;;
  *) area=_CODE ;;
esac
sdasz80 -o "$name.rel" "$src/z80/sdas/$name.s"
for org in 0x0000 0x4300; do
  sdldz80 -n -i "$name.ihx" -b "$area=$org" "$name.rel" > /dev/null
  makebin -s 65536 "$name.ihx" "$name.sdas.bin"
  printf '        org     %s\n        include "%s"\n' "$org" "$src/z80/$name.asm" > "$name.org.asm"
  pasmo --bin "$name.org.asm" "$name.pasmo.bin"
  size=$(wc -c < "$name.pasmo.bin")
  tail -c +$((org + 1)) "$name.sdas.bin" | head -c "$size" > "$name.sdas.code"
  if ! cmp -l "$name.sdas.code" "$name.pasmo.bin" | awk '$2 != 377 || $3 != 0 { bad = 1 } END { exit bad }'; then
    echo "$name at $org: sdasz80's code differs from pasmo's" >&2
    cmp -l "$name.sdas.code" "$name.pasmo.bin" | head >&2
    exit 1
  fi
done
echo "$name: same code at 0x0000 and 0x4300 ($size bytes)"
