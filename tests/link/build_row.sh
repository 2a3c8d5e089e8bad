#!/usr/bin/env bash
# Builds one row of the tables in causes/ and broad/ twice, with SDCC's own toolchain and with
# quillport-link then pasmo, runs both on the emulated Z80 and requires the same output from both.
#   tests/link/build_row.sh BUILD OUT ROW
# BUILD is a CMake build folder of this project; ROW is one C file, or a folder of modules (.c,
# and .s in sdasz80's syntax), each named as its file (any name that a file may have).
#
# A row writes its results through row.h's port. Lines of its sources that start with "// row:"
# say more of it:
#   // row: expect: 05 2a ...         the bytes both builds must write (else: any, but the same)
#   // row: refused: TEXT             quillport-link must refuse the program with TEXT in its message
#   // row: options: --org 0x9000 ... more options for quillport-link
#   // row: sdcc-options: ...         more options for SDCC's link
#   // row: expect-fail: CAUSE        not built right yet, for CAUSE: CMake expects the row to fail
#                                     (the test fails once the cause is mended: drop the line then)
# Besides the run, quillport-link's output must give every label a name that no other label
# has in any case (Rasm's labels ignore case), and every address of its map must be pasmo's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
row=$3
name=$(basename "$row" .c)
out=$2/$name
rm -rf "$out"
mkdir -p "$out/sdcc" "$out/quillport-link"

if [ -d "$row" ]; then
  mapfile -t sources < <(find "$row" -maxdepth 1 -type f \( -name '*.c' -o -name '*.s' \) | LC_ALL=C sort)
else
  sources=("$row")
fi
marker() { sed -n "s|^// row: $1: *||p" "${sources[@]}" | head -n 1; }
expect=$(marker expect)
refused=$(marker refused)
read -r -a options <<< "$(marker options)"
read -r -a sdcc_options <<< "$(marker sdcc-options)"

# SDCC's toolchain: its start-up from 0 (code from 0x200), its library, makebin.
rels=()
for source in "${sources[@]}"; do
  module=$(basename "$source")
  module=${module%.*}
  case $source in
    *.c) sdcc -mz80 -I"$here" -c "$source" -o "$out/sdcc/$module.rel" ;;
    *.s) sdasz80 -o "$out/sdcc/$module.rel" "$source" ;;
  esac
  rels+=("$out/sdcc/$module.rel")
done

# quillport-link: SDCC's assembler output of every C module, the .s modules as they are.
modules=()
for source in "${sources[@]}"; do
  module=$(basename "$source")
  case $source in
    *.c)
      sdcc -mz80 -I"$here" -S "$source" -o "$out/quillport-link/${module%.c}.asm"
      modules+=("$out/quillport-link/${module%.c}.asm")
      ;;
    *.s) modules+=("$source") ;;
  esac
done
linked=$out/quillport-link/row.asm
set +e
"$build/linker/quillport-link" "${options[@]}" -o "$linked" "${modules[@]}" 2> "$out/link.err"
status=$?
set -e
cat "$out/link.err" >&2
if [ -n "$refused" ]; then
  if [ $status -eq 0 ] || ! grep -qF -- "$refused" "$out/link.err"; then
    echo "FAILED: quillport-link did not refuse the program with \"$refused\"" >&2
    exit 1
  fi
  echo "refused as expected: $refused"
  exit 0
fi
[ $status -eq 0 ] || exit 1

sdcc -mz80 --code-loc 0x0200 --data-loc 0xC000 "${sdcc_options[@]}" -o "$out/sdcc/row.ihx" "${rels[@]}"
makebin -s 65536 -p "$out/sdcc/row.ihx" "$out/sdcc/row.bin"

pasmo --bin "$linked" "$out/quillport-link/row.bin" "$out/quillport-link/row.sym"

# Labels (NAME: at the start of a line) and EQUs, folded to lower case, each once.
clashes=$(awk '
  { name = "" }
  /^[A-Za-z_.][A-Za-z0-9_.$]*:/ { name = $0; sub(/:.*/, "", name) }
  $2 == "EQU" || $2 == "equ" { name = $1 }
  name != "" { folded = tolower(name); if (folded in seen) print seen[folded] " and " name; seen[folded] = name }
' "$linked")
if [ -n "$clashes" ]; then
  echo "FAILED: labels that differ only in case (Rasm takes them as one): $clashes" >&2
  exit 1
fi

# Every address of the map, against pasmo's symbol file ("NAME<tab>EQU 0ABCDH").
wrong=$(awk '
  function hex(text,   i, value) {
    text = tolower(text); sub(/^0x/, "", text); sub(/h$/, "", text); value = 0
    for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return value % 65536
  }
  FNR == NR { if ($2 == "EQU") sym[$1] = hex($3); next }
  $0 == "symbols" { symbols = 1; next }
  symbols && NF >= 2 {
    if (!($2 in sym)) print $2 " is not in pasmo'"'"'s symbols"
    else if (hex($1) != sym[$2]) printf "%s at %04X in the map, %04X in pasmo\n", $2, hex($1), sym[$2]
  }
' "$out/quillport-link/row.sym" "${linked%.asm}.map")
if [ -n "$wrong" ]; then
  echo "FAILED: the map differs from pasmo's symbols: $wrong" >&2
  exit 1
fi

org=0x8000
for ((i = 0; i < ${#options[@]}; i++)); do
  [ "${options[$i]}" = --org ] && org=${options[$((i + 1))]}
done
check=(--same)
if [ -n "$expect" ]; then
  echo "$expect" > "$out/expected.hex"
  check=(--expect "$out/expected.hex")
fi
"$build/tests/link/link_program_run" "${check[@]}" "sdcc=$out/sdcc/row.bin@0" \
  "quillport-link=$out/quillport-link/row.bin@$org"
