#!/bin/sh
# Assembles the installed Z80 side: every depacker with its C entry points by pasmo, the same
# by sdasz80 from sdas/, and a C call of each depacker compiled by SDCC against the installed
# brev_unpack.h.
#   z80_installed.sh INSTALLED_Z80_DIR WORK_DIR
set -eu
z80=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo '#include "brev_unpack.h"' > calls.c
echo 'unsigned char out[16];' >> calls.c
echo 'void main(void) {' >> calls.c
for direction in fwd bwd; do
  for build in small fast turbo; do
    name=unpack_${direction}_$build
    printf '        include "%s"\n        include "%s"\n' "$z80/$name.asm" "$z80/${name}_sdcc.asm" \
      > "$name.asm"
    pasmo --bin "$name.asm" "$name.bin"
    sdasz80 -o "$name.rel" "$z80/sdas/$name.s"
    sdasz80 -o "${name}_sdcc.rel" "$z80/sdas/${name}_sdcc.s"
    echo "  brev_unpack_${direction}_$build(out, out);" >> calls.c
  done
done
echo '}' >> calls.c
sdcc -mz80 -c -I"$z80" calls.c
echo "the installed Z80 side assembles with pasmo and sdasz80, and compiles with SDCC"
