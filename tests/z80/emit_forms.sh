#!/bin/sh
# brev --emit: the assembler form of a packed block assembles with pasmo to the very bytes of
# the block, forward and reversed; the C form compiles with SDCC, its array as long as the block
# (one zero byte for the empty block of an empty input: C has no empty array), and the
# SDCC-only program of sdcc/run.sh unpacks what it holds. A wrong form, a framed stream and
# standard output are refused.
#   emit_forms.sh BREV WORK_DIR FILE...
set -eu
brev=$1 work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf 'x' > one.bin
: > empty.bin
for input in "$@" one.bin empty.bin; do
  for reverse in "" --reverse; do
    base=$(basename "$input")$reverse
    "$brev" -q --bare $reverse --figures --emit asm --emit c --figures-name BLOCK -o "$base.brev" \
      "$input"
    printf '        include "%s"\n        include "%s"\n' "$base.brev.inc" "$base.brev.asm" \
      > "$base.check.asm"
    pasmo --bin "$base.check.asm" "$base.check.bin"
    cmp "$base.check.bin" "$base.brev"
    grep -q "^BLOCK:$" "$base.brev.asm"
    printf '#include "%s"\n#include "%s"\nunsigned check[BLOCK_PACKED_SIZE == sizeof BLOCK || BLOCK_PACKED_SIZE == 0 ? 1 : -1];\n' \
      "$base.brev.h" "$base.brev.c" > "$base.check.c"
    sdcc -mz80 -c -o "$base.check.rel" "$base.check.c"
  done
done
# Names derived from files named like registers, directives and C's reserved words assemble and
# compile as they are.
for input in hl end org __line__ _Bool int; do
  printf 'abcabcabc' > "$input"
  "$brev" -q -f --bare --figures --emit asm --emit c "$input"
  printf '        include "%s.brev.inc"\n        include "%s.brev.asm"\n' "$input" "$input" \
    > "$input.check.asm"
  pasmo --bin "$input.check.asm" "$input.check.bin"
  cmp "$input.check.bin" "$input.brev"
  printf '#include "%s.brev.h"\n#include "%s.brev.c"\n' "$input" "$input" > "$input.check.c"
  sdcc -mz80 -c -o "$input.check.rel" "$input.check.c"
done
refused() {
  if "$brev" "$@" > /dev/null 2>&1; then
    echo "brev $* succeeded" >&2
    exit 1
  fi
}
refused --bare --emit bin -f one.bin
refused --emit c -f one.bin
refused --bare --emit c -c one.bin
echo "emit forms: pasmo assembles the asm form to the block's bytes, SDCC compiles the C form"
