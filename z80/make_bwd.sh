#!/bin/sh
# Writes a backward depacker from the forward one of the same build, to standard output:
#   z80/make_bwd.sh z80/unpack_fwd_small.asm > z80/unpack_bwd_small.asm
# and the same for fast and turbo. A test checks that every committed backward file is what
# this script writes, so a fix is made to the forward file and the script run again.
#   ";bwd X"              a line of the backward build only: becomes X (an instruction, or a
#                         comment when X starts with ";")
#   "X ... ; bwd: Y"      the backward build has Y in place of the instruction X ("-": nothing)
#   otherwise             pointers move down: INC HL, INC BC, LDI and LDIR become DEC HL, DEC BC,
#                         LDD and LDDR; labels and the entry point take the backward names
set -eu
source=$1
build=$(basename "$source" .asm)
build=${build#unpack_fwd_}
sed -e '
1c\
; brev format-2 bare block written in reverse mode (brev --bare --reverse), backward depacker:\
; '"$build"' build. Written by make_bwd.sh from unpack_fwd_'"$build"'.asm: change that file.
s/^; In:   HL = first byte of the packed block, DE = first byte of the destination\.$/; In:   HL = last byte of the packed block, DE = last byte of the destination./
s/^; Out:  DE = one past the last byte written, HL = one past the end-of-data marker\.$/; Out:  DE = one below the lowest byte written, HL = one below the end-of-data marker./
s/bfs_/bbs_/g
s/bff_/bbf_/g
s/btf_/btb_/g
s/brev_unpack_fwd_/brev_unpack_bwd_/g
s/^;bwd;/;/
t
s/^;bwd    /        /
t
/^        [a-z].*; bwd: -$/d
s/^        [a-z].*; bwd: \(.*\)$/        \1/
t
s/^\(        \)inc     hl/\1dec     hl/
s/^\(        \)ldir$/\1lddr/
s/^\(        \)ldi$/\1ldd/
s/^\(        \)inc     bc/\1dec     bc/
' "$source"
