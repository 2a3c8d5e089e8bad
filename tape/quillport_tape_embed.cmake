# Writes a C++ header that holds one Z80 routine as bytes and the places of its absolute
# addresses, so that a program can copy the routine to any address and fix those words up.
# pasmo assembles the source twice, at 0 and at 0x0101 (both bytes of an address move); every
# 16-bit word that differs by exactly 0x0101 is an address, and any other difference stops the
# build, since a routine that takes the low or the high byte of one of its own labels alone
# cannot be moved this way.
#   cmake -DPASMO=... -DSOURCE=unpack_bwd_small.asm -DLABEL=brev_unpack_bwd_small
#         -DNAME=bwd_small -DWORK=dir -DOUTPUT=header.h -P quillport_tape_embed.cmake
cmake_minimum_required(VERSION 3.25)
set(images "")
foreach(org 0 257)
  file(WRITE "${WORK}/${NAME}_${org}.asm" "        org     ${org}\n        include \"${SOURCE}\"\n")
  execute_process(COMMAND "${PASMO}" --bin "${NAME}_${org}.asm" "${NAME}_${org}.bin"
                          "${NAME}_${org}.sym"
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pasmo could not assemble ${SOURCE}")
  endif()
  file(READ "${WORK}/${NAME}_${org}.bin" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  set(hex_${org} "${hex}")
endforeach()
file(STRINGS "${WORK}/${NAME}_0.sym" entry_line REGEX "^${LABEL}[ \t]+EQU")
if(NOT entry_line MATCHES "EQU[ \t]+0*([0-9A-Fa-f]+)H")
  message(FATAL_ERROR "${SOURCE} defines no label ${LABEL}")
endif()
math(EXPR entry "0x${CMAKE_MATCH_1}")

set(bytes "")
set(words "")
math(EXPR last "${size} - 1")
set(i 0)
while(i LESS size)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${hex_0}" ${at} 2 b0)
  string(SUBSTRING "${hex_257}" ${at} 2 b1)
  math(EXPR v0 "0x${b0}")
  string(APPEND bytes "${v0},")
  if(NOT b0 STREQUAL b1)
    math(EXPR next "${i} + 1")
    if(next GREATER last)
      message(FATAL_ERROR "${SOURCE}: byte ${i} moves with the address but is no address")
    endif()
    math(EXPR at2 "${at} + 2")
    string(SUBSTRING "${hex_0}" ${at2} 2 h0)
    string(SUBSTRING "${hex_257}" ${at2} 2 h1)
    math(EXPR w0 "0x${h0}${b0}")
    math(EXPR w1 "0x${h1}${b1}")
    math(EXPR delta "(${w1} - ${w0}) & 0xFFFF")
    if(NOT delta EQUAL 257)
      message(FATAL_ERROR "${SOURCE}: byte ${i} moves with the address but is no address")
    endif()
    math(EXPR vh "0x${h0}")
    string(APPEND bytes "${vh},")
    string(APPEND words "${i},")
    set(i ${next})
  endif()
  math(EXPR i "${i} + 1")
endwhile()

file(WRITE "${OUTPUT}.tmp"
  "// Written by quillport_tape_embed.cmake from ${SOURCE}, assembled at address 0.\n"
  "inline constexpr unsigned char k_${NAME}_code[] = {${bytes}};\n"
  "inline constexpr unsigned short k_${NAME}_addresses[] = {${words}};\n"
  "inline constexpr unsigned k_${NAME}_entry = ${entry};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
