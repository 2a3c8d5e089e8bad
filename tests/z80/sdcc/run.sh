#!/bin/sh
# Builds tests/z80/sdcc/unpack_all.c with SDCC alone (sdcc, sdasz80, sdldz80, SDCC's start-up
# and library, makebin) and runs it on the emulated Z80 with sdcc_program_run:
#   run.sh BREV RUNNER SOURCE_DIR WORK_DIR MODE ASSET...
# MODE: plain (the plain entries), keep_iy (the ROM's interrupt discipline through the _keep_iy
# entries), plain_im1 (the same discipline through the plain entries, which must fail),
# off_page (the forward turbo build linked off a 256-byte page, which z80/check_turbo_pages.sh
# must catch).
set -eu
brev=$1 runner=$2 src=$3 work=$4 mode=$5
shift 5
case $mode in
  plain) flags="" run="" ;;
  keep_iy) flags="--reserve-regs-iy -DROM_IM1 -DKEEP_IY" run="--interrupts 3000 --iy 0x5C3A" ;;
  plain_im1) flags="--reserve-regs-iy -DROM_IM1" run="--interrupts 3000 --iy 0x5C3A" ;;
  off_page) flags="" run="" ;;
  *) echo "run.sh: unknown mode $mode" >&2; exit 2 ;;
esac
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The assets as C arrays with their figures, each compiled on its own.
largest=0 calls="" objects="" assets="" i=0
for asset in "$@"; do
  for direction in fwd bwd; do
    reverse=""
    [ $direction = bwd ] && reverse=--reverse
    name=A${i}_$(echo $direction | tr a-z A-Z)
    "$brev" -q --bare $reverse --figures --emit c --figures-name "$name" -o "a$i.$direction.brev" \
      "$asset"
    sdcc -mz80 -c -o "a$i.$direction.rel" "a$i.$direction.brev.c"
    objects="$objects a$i.$direction.rel"
    echo "#include \"a$i.$direction.brev.h\"" >> assets.h
  done
  size=$(wc -c < "$asset")
  [ "$size" -gt "$largest" ] && largest=$size
  calls="$calls unpack(A${i}_FWD, A${i}_BWD, A${i}_BWD_PACKED_SIZE, A${i}_FWD_SIZE);"
  [ $i = 0 ] && echo "#define FIRST_ASSET_CALL$calls" >> assets.h
  assets="$assets A$i=$asset:a$i.fwd.brev:a$i.bwd.brev"
  i=$((i + 1))
done
echo "#define LARGEST $largest" >> assets.h
echo "#define ASSET_CALLS$calls" >> assets.h

for direction in fwd bwd; do
  for build in small fast turbo; do
    for part in "" _sdcc; do
      sdasz80 -o "unpack_${direction}_$build$part.rel" "$src/z80/sdas/unpack_${direction}_$build$part.s"
      objects="$objects unpack_${direction}_$build$part.rel"
    done
  done
done
# The Spectrum start-up of z80/ in place of SDCC's: code and constants from 0x8000, variables
# from 0xC000, the turbo builds on pages of their own below the code.
sdasz80 -o zx48_crt0.rel "$src/z80/zx48_crt0.s"
sdcc -mz80 $flags -I"$src/z80" -I. -c "$src/tests/z80/sdcc/unpack_all.c"
fwd_turbo=0x6000
[ $mode = off_page ] && fwd_turbo=0x6080
sdcc -mz80 $flags --no-std-crt0 --code-loc 0x8000 --data-loc 0xC000 \
  -Wl-b_BREV_FWD_TURBO=$fwd_turbo -Wl-b_BREV_BWD_TURBO=0x6800 -o unpack_all.ihx \
  zx48_crt0.rel unpack_all.rel $objects
"$src/z80/check_turbo_pages.sh" unpack_all.noi
makebin -s 65536 unpack_all.ihx unpack_all.bin
"$runner" unpack_all.bin unpack_all.noi $run --expect-bc 0x5A17 $assets
