# Writes z80/README.md as installed: the folder it describes is the installed one, so the paths of
# the source tree (z80/..., z80/sdas/...) become those of the installed files, except on the
# lines that regenerate files with the source tree's scripts; what stays in the source tree only
# (those scripts, the tests, the benchmark) is said to be there.
#   cmake -DSOURCE=z80/README.md -DOUTPUT=.../README.md -DZ80_DIR=PREFIX/share/brev/z80 -P ...
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)
set(out "")
set(first TRUE)
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" at)
  if(at EQUAL -1)
    set(line "${text}")
    set(text "")
  else()
    string(SUBSTRING "${text}" 0 ${at} line)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${text}" ${at} -1 text)
  endif()
  if(NOT line MATCHES "make_(bwd|sdas)\\.sh ")
    string(REPLACE "-Iz80 " "-I${Z80_DIR} " line "${line}")
    # A path at the start of a line has a space put before it for the match, then taken away.
    string(REGEX REPLACE "([ `(])z80/(sdas/|unpack_|zx48_crt0|brev_unpack|check_turbo)"
      "\\1${Z80_DIR}/\\2" line " ${line}")
    string(SUBSTRING "${line}" 1 -1 line)
  endif()
  string(APPEND out "${line}\n")
  if(first)
    string(APPEND out "\nInstalled by brevkit in `${Z80_DIR}`, the folder of the files named\n"
      "below. The scripts `make_bwd.sh` and `make_sdas.sh`, the tests (`tests/`) and the benchmark\n"
      "(`bench/`) that this text also names belong to brevkit's source tree, not to the\n"
      "installation.\n")
    set(first FALSE)
  endif()
endwhile()
file(WRITE "${OUTPUT}" "${out}")
