#!/bin/sh
# Assembles the installed Z80 side: every depacker with its C entry points by pasmo, the same
# by sdasz80 from sdas/, and a C call of each depacker compiled by SDCC against the installed
# brev_unpack.h and linked with the installed Spectrum start-up; the installed notes name the
# installed files.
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
# Linked by SDCC alone with the installed Spectrum start-up, which must come out at 0x8000.
sdasz80 -o zx48_crt0.rel "$z80/zx48_crt0.s"
sdcc -mz80 --no-std-crt0 --code-loc 0x8000 --data-loc 0xC000 -Wl-b_BREV_FWD_TURBO=0x6000 \
  -Wl-b_BREV_BWD_TURBO=0x6800 -o calls.ihx zx48_crt0.rel calls.rel unpack_*.rel
grep -q '^DEF spectrum_start 0x8000$' calls.noi
"$z80/check_turbo_pages.sh" calls.noi
# The installed notes name the installed folder, and the source tree's paths only where they
# regenerate files there.
grep -q "Installed by brevkit in \`$z80\`" "$z80/README.md"
if grep -nE '(^|[ `(])z80/(sdas|unpack|spectrum|check_turbo)|-Iz80' "$z80/README.md" |
  grep -vE 'make_(bwd|sdas)\.sh '; then
  echo "the installed README.md names the source tree's files" >&2
  exit 1
fi
echo "the installed Z80 side assembles with pasmo and sdasz80, compiles with SDCC and links with the Spectrum start-up"
