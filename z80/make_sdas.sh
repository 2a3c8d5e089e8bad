#!/bin/sh
# Writes the sdasz80 version of one Zilog-syntax source of this folder (a depacker or a C entry
# point), to standard output, for programs that SDCC compiles and links alone:
#   z80/make_sdas.sh z80/unpack_fwd_fast.asm > z80/sdas/unpack_fwd_fast.s
# A test checks that every committed file of z80/sdas is what this script writes, so a fix is
# made to the source and the script run again. What changes:
#   - a module of the file's name in the area _CODE, and in an area of its own for a build whose
#     tables sit on 256-byte pages (the turbo builds: _BREV_FWD_TURBO, _BREV_BWD_TURBO), which
#     the linker must place at a multiple of 256, as sdldz80 aligns no area by itself; the
#     padding to a page boundary becomes .bndry 256, which counts from the start of the area;
#   - every brev_unpack_... name is declared .globl, the other labels stay in the module;
#   - DB, DW, DS and EQU become .db, .dw, .ds and =, $ becomes ., and X % 256 and X / 256 the
#     low-byte and high-byte operators <X and >X, which the linker resolves;
#   - immediate operands take #;
#   - sdasz80 does not know the halves of IX and IY: such an instruction is written as its
#     prefix byte (.db 0xDD or 0xFD) and the same instruction on H or L, which is its encoding.
set -eu
source=$1
name=$(basename "$source" .asm)
awk -v name="$name" -v src="$source" '
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
function is_register(x) {
  return x ~ /^(a|b|c|d|e|h|l|i|r|af|bc|de|hl|sp|ix|iy|ixh|ixl|iyh|iyl|af'"'"')$/
}
# A memory operand is one parenthesised group: (hl), (bc), (sp), (label).
function is_memory(x,    depth, k, ch) {
  if (substr(x, 1, 1) != "(") return 0
  depth = 0
  for (k = 1; k <= length(x); k++) {
    ch = substr(x, k, 1)
    if (ch == "(") depth++
    if (ch == ")") { depth--; if (depth == 0 && k < length(x)) return 0 }
  }
  return 1
}
# $ and the byte selections of an expression.
function expression(x) {
  gsub(/\$/, ".", x)
  x = byte_operator(x, "%", "<")
  x = byte_operator(x, "/", ">")
  return x
}
# Rewrites OPERAND op 256, where OPERAND is a name or a parenthesised group, as sel OPERAND.
function byte_operator(x, op, sel,    re, at, before, operand, depth, k) {
  re = "[ ]*\\" op "[ ]*256"
  while (match(x, re)) {
    at = RSTART
    before = substr(x, 1, at - 1)
    if (substr(before, length(before), 1) == ")") {
      depth = 0
      for (k = length(before); k > 0; k--) {
        if (substr(before, k, 1) == ")") depth++
        if (substr(before, k, 1) == "(") { depth--; if (depth == 0) break }
      }
    } else {
      for (k = length(before); k > 0 && substr(before, k, 1) ~ /[A-Za-z0-9_.]/; k--) {}
      k++
    }
    operand = substr(before, k)
    x = substr(before, 1, k - 1) sel operand substr(x, at + RLENGTH)
  }
  return x
}
function emit(text, comment) {
  if (comment != "") text = sprintf("%-39s %s", text, comment)
  print text
}
BEGIN {
  header = 1
  while ((getline l < src) > 0) {
    sub(/;.*/, "", l)
    while (match(l, /_?brev_unpack_[a-z_]+/)) {
      g = substr(l, RSTART, RLENGTH); l = substr(l, RSTART + RLENGTH)
      if (!(g in seen)) { seen[g] = 1; globals[++nglobals] = g }
    }
  }
}
{
  line = $0
  comment = ""
  if (match(line, /;.*/) && line !~ /af'"'"'/) {
    comment = substr(line, RSTART); line = substr(line, 1, RSTART - 1)
  } else if (match(line, /af'"'"'[ ]*;.*/)) {
    comment = substr(line, RSTART + 3); sub(/^[ ]*/, "", comment)
    line = substr(line, 1, RSTART + 2)
  }
  if (NR == 1) {
    print "; Written by make_sdas.sh from " name ".asm for sdasz80: change that file."
    print ";"
  }
  # The module starts after the opening comment of the file, at its first blank line (or before its
  # first statement).
  if (header && (trim($0) == "" || trim(line) != "")) {
    header = 0
    print ""
    print "        .module " name
    if (turbo) {
      print "; sdldz80 aligns no area: link this one at a multiple of 256 (sdcc -Wl-b" area "=0x6000,"
      print "; sdldz80 -b " area "=0x6000). The .bndry 256 below counts from the start of the area,"
      print "; so placed elsewhere the tables miss their pages and the routine runs wrong:"
      print "; check_turbo_pages.sh PROGRAM.noi, run after the link, catches that."
      print "        .area   " area
    } else {
      print "        .area   _CODE"
    }
    for (k = 1; k <= nglobals; k++) print "        .globl  " globals[k]
    if (trim($0) == "") { print ""; next }
    print ""
  }
  if (trim(line) == "") { print $0; next }
  label = ""
  if (match(line, /^[A-Za-z_][A-Za-z0-9_]*:/)) {
    label = substr(line, 1, RLENGTH); line = substr(line, RLENGTH + 1)
    if (trim(line) == "") { emit(label, comment == "" ? "" : comment); next }
  }
  if (match(line, /^[A-Za-z_][A-Za-z0-9_]*[ ]+equ[ ]+/)) {
    split(line, w, /[ ]+/)
    value = line; sub(/^[A-Za-z_][A-Za-z0-9_]*[ ]+equ[ ]+/, "", value)
    emit(w[1] " = " expression(trim(value)), comment)
    next
  }
  body = trim(line)
  mnemonic = body; sub(/[ ].*/, "", mnemonic)
  operands = substr(body, length(mnemonic) + 1); operands = trim(operands)
  if (mnemonic == "ds" && operands ~ /^\(256 - \(\$ % 256\)\) % 256$/) {
    emit("        .bndry  256", comment)
    next
  }
  if (mnemonic == "db" || mnemonic == "dw" || mnemonic == "ds") {
    emit(sprintf("        %-8s%s", "." mnemonic, expression(operands)), comment)
    next
  }
  n = split(operands, op, /,/)
  prefix = ""
  for (k = 1; k <= n; k++) {
    op[k] = trim(op[k])
    if (op[k] ~ /^i[xy][hl]$/) {
      prefix = substr(op[k], 2, 1) == "x" ? "0xDD" : "0xFD"
      op[k] = substr(op[k], 3, 1)
    }
  }
  if (mnemonic ~ /^(ld|add|adc|sub|sbc|and|or|xor|cp)$/ && n > 0 &&
      !is_register(op[n]) && !is_memory(op[n])) {
    op[n] = "#" expression(op[n])
  }
  operands = ""
  for (k = 1; k <= n; k++) operands = operands (k > 1 ? "," : "") op[k]
  if (prefix != "") emit(sprintf("        %-8s%s", ".db", prefix), "; " mnemonic " " body_of(body))
  if (label != "") print label
  emit(operands == "" ? "        " mnemonic : sprintf("        %-8s%s", mnemonic, operands), comment)
}
function body_of(b,    m) { m = b; sub(/^[a-z]+[ ]+/, "", m); return m }
 ' turbo="$(grep -q '^        ds      (256 - (\$ % 256)) % 256' "$source" && echo 1 || echo 0)" \
  area="$(echo "_brev_${name#unpack_}" | tr a-z A-Z)" "$source"
