# The Z80 tools that the depackers, the tests, the samples and the benchmarks build and run with,
# looked up once for the whole tree. Each is optional: what needs a missing one is not built.
#   PASMO_EXECUTABLE    pasmo, which assembles the depackers and what quillport-link writes
#   SDCC_EXECUTABLE, SDASZ80_EXECUTABLE, SDLDZ80_EXECUTABLE, MAKEBIN_EXECUTABLE
#                       SDCC's compiler, assembler, linker and its Intel-hex to binary converter
#   z80ex::z80ex        the imported target of libz80ex, the emulated Z80 (BREV_Z80EX_FOUND)
include_guard(GLOBAL)

find_program(PASMO_EXECUTABLE pasmo)
find_program(SDCC_EXECUTABLE sdcc)
find_program(SDASZ80_EXECUTABLE sdasz80)
find_program(SDLDZ80_EXECUTABLE sdldz80)
find_program(MAKEBIN_EXECUTABLE makebin)

find_path(Z80EX_INCLUDE_DIR z80ex/z80ex.h)
find_library(Z80EX_LIBRARY z80ex)
if(Z80EX_INCLUDE_DIR AND Z80EX_LIBRARY)
  set(BREV_Z80EX_FOUND TRUE)
  if(NOT TARGET z80ex::z80ex)
    add_library(z80ex::z80ex UNKNOWN IMPORTED GLOBAL)
    set_target_properties(z80ex::z80ex PROPERTIES
      IMPORTED_LOCATION "${Z80EX_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${Z80EX_INCLUDE_DIR}")
  endif()
else()
  set(BREV_Z80EX_FOUND FALSE)
endif()
