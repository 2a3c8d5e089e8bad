#!/bin/sh
# Writes the backward turbo depacker from the forward one, to standard output:
#   z80/make_bwd_turbo.sh z80/unpack_fwd_turbo.asm > z80/unpack_bwd_turbo.asm
# A test checks that the committed backward file is what this script writes.
#   ";bwd X"          a line of the backward build only: becomes the instruction X
#   "X ; bwd: Y"      the backward build has Y in place of X
#   otherwise         pointers move down: INC HL, LDI and LDIR become DEC HL, LDD and LDDR
set -eu
sed -e '
1c\
; brev format-2 bare block written in reverse mode (brev --bare --reverse), backward depacker:\
; turbo build. Written by make_bwd_turbo.sh from unpack_fwd_turbo.asm: change that file.
s/^; In:   HL = first byte of the packed block, DE = first byte of the destination\.$/; In:   HL = last byte of the packed block, DE = last byte of the destination./
s/^; Out:  DE = one past the last byte written, HL = one past the end-of-data marker\.$/; Out:  DE = one below the lowest byte written, HL = one below the end-of-data marker./
s/btf_/btb_/g
s/brev_unpack_fwd_turbo/brev_unpack_bwd_turbo/g
s/^;bwd    /        /
t
s/^\(        [a-z][^;]*[^ ;]\) *; bwd: \(.*\)$/        \2/
t
s/^\(        \)inc     hl/\1dec     hl/
s/^\(        \)ldir$/\1lddr/
s/^\(        \)ldi$/\1ldd/
s/^\(        \)inc     bc/\1dec     bc/
' "$1"
