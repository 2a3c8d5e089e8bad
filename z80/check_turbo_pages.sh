#!/bin/sh
# Checks a program linked by sdldz80 (sdcc's link) for turbo depackers placed off a 256-byte
# page, which link silently and then unpack wrongly:
#   check_turbo_pages.sh PROGRAM.noi      (or PROGRAM.map)
# The turbo builds' tables must sit on 256-byte pages. In the Zilog sources (pasmo, Rasm,
# quillport-link) the padding in front of them counts from address 0, so they always do; in the
# sdasz80 files (sdas/) each build has an area of its own, _BREV_FWD_TURBO or _BREV_BWD_TURBO,
# whose padding (.bndry 256) counts from the start of the area, and sdldz80 places an area where
# -b says (sdcc -Wl-b_BREV_FWD_TURBO=0x6000) without aligning it. Neither sdasz80, which does not
# know where the area will go, nor sdldz80, which has no check of alignment, can catch it, so
# this reads where the link put each area (its s__ symbol, in the .noi or .map file that sdldz80
# writes) and fails, naming the area, when one that holds code starts off a page.
set -eu
if [ $# -ne 1 ] || [ ! -r "$1" ]; then
  echo "usage: check_turbo_pages.sh PROGRAM.noi (or PROGRAM.map, as sdldz80 writes them)" >&2
  exit 2
fi
awk -v file="$1" '
# .noi: "DEF s__BREV_FWD_TURBO 0x6000"; .map: "     00006000  s__BREV_FWD_TURBO" (hexadecimal).
{
  for (i = 1; i <= NF; i++) {
    if ($i !~ /^[sl]__BREV_(FWD|BWD)_TURBO$/) continue
    if ($(i + 1) ~ /^0x[0-9A-Fa-f]+$/) value = $(i + 1)
    else if (i > 1 && length($(i - 1)) == 8 && $(i - 1) ~ /^[0-9A-Fa-f]+$/) value = $(i - 1)
    else continue
    sub(/^0x/, "", value)
    n = 0
    for (k = 1; k <= length(value); k++) n = n * 16 + index("0123456789abcdef", tolower(substr(value, k, 1))) - 1
    kind = substr($i, 1, 1); area = substr($i, 3)
    if (kind == "s") start[area] = n; else size[area] = n
  }
}
END {
  bad = 0
  for (area in start) {
    if ((area in size) && size[area] == 0) continue
    if (start[area] % 256 != 0) {
      printf "%s: the area %s starts at 0x%04X, off a 256-byte page: its turbo depacker would unpack wrongly; link it at a multiple of 256 (sdcc -Wl-b%s=0x%04X)\n", file, area, start[area], area, start[area] - start[area] % 256 > "/dev/stderr"
      bad = 1
    }
  }
  exit bad
}' "$1"
