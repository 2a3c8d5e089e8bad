# The build of a Z80 game in C with this toolkit, as build rules: what every such game's build
# does, each step a rule of its own, so that a change rebuilds only what it reaches.
#
#   quillport_add_game(NAME
#     SOURCES main.c level.c ...           the C modules (sdcc -mz80 -S)
#     [ASSETS file...]                     the data to pack, in the order of the link
#     [REVERSED file...]                   those of them unpacked backwards (brev --reverse)
#     [DEPACKERS unpack_fwd_small ...]     brev depackers with their C entry points, from Z80_DIR
#     [Z80_DIR dir]                        the depackers and brev_unpack.h (default: this tree's z80/)
#     [INCLUDE_DIRECTORIES dir...]         more folders for sdcc's #include
#     [DEPENDS file...]                    what the modules include (their headers)
#     [LINK_OPTIONS option...]             more options of quillport-link (--org, --data, ...)
#     [TAPE] [TAPE_SCREEN file] [TAPE_OPTIONS option...]
#     [OUTPUT_DIRECTORY dir])              default: CMAKE_CURRENT_BINARY_DIR/NAME
#
# Each asset is packed as one bare block by brev with --figures and --emit c: ASSET.brev, its
# figures ASSET.brev.h and ASSET.brev.inc (which the modules include, from the output folder),
# and the block as a C array that sdcc compiles like the modules. quillport-link links them all
# with the depackers and SDCC's runtime into NAME.asm and NAME.map, and pasmo assembles NAME.bin
# (and NAME.sym). With TAPE, quillport-tape also writes the tape that players load, NAME.tap
# (packed; TAPE_SCREEN is its loading screen), a snapshot NAME.sna, and its figures NAME.tape.txt.
# The target NAME builds them all, with the default target.
#
# The programs are this project's targets when it is part of the build, found on the PATH
# otherwise (sdcc and pasmo always are).
function(quillport_add_game name)
  cmake_parse_arguments(G "TAPE" "Z80_DIR;OUTPUT_DIRECTORY;TAPE_SCREEN"
    "SOURCES;ASSETS;REVERSED;DEPACKERS;INCLUDE_DIRECTORIES;DEPENDS;LINK_OPTIONS;TAPE_OPTIONS"
    ${ARGN})
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillport_add_game(${name}): unknown arguments ${G_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT G_SOURCES)
    message(FATAL_ERROR "quillport_add_game(${name}): no SOURCES")
  endif()
  if(NOT G_Z80_DIR)
    get_filename_component(G_Z80_DIR "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../z80" ABSOLUTE)
  endif()
  if(NOT G_OUTPUT_DIRECTORY)
    set(G_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  endif()
  set(out "${G_OUTPUT_DIRECTORY}")
  file(MAKE_DIRECTORY "${out}")

  find_program(SDCC_EXECUTABLE sdcc REQUIRED)
  find_program(PASMO_EXECUTABLE pasmo REQUIRED)
  _quillport_game_program(brev brev_tool brev)
  _quillport_game_program(link quillport-link quillport-link)
  if(G_TAPE)
    _quillport_game_program(tape quillport-tape quillport-tape)
  endif()

  # The assets: a packed block, its figures, and the block as C, compiled.
  set(modules "")
  set(figures "")
  set(reversed "")
  foreach(asset IN LISTS G_REVERSED)
    get_filename_component(asset "${asset}" ABSOLUTE)
    list(APPEND reversed "${asset}")
  endforeach()
  foreach(asset IN LISTS G_ASSETS)
    get_filename_component(asset "${asset}" ABSOLUTE)
    get_filename_component(asset_name "${asset}" NAME)
    set(reverse "")
    if(asset IN_LIST reversed)
      set(reverse --reverse)
    endif()
    set(packed "${out}/${asset_name}.brev")
    add_custom_command(
      OUTPUT "${packed}" "${packed}.c" "${packed}.h" "${packed}.inc"
      COMMAND ${brev} -q -f --bare ${reverse} --figures --emit c -o "${packed}" "${asset}"
      DEPENDS "${asset}" ${brev_target}
      COMMENT "Packing ${asset_name} with brev"
      VERBATIM)
    add_custom_command(
      OUTPUT "${packed}.asm"
      COMMAND "${SDCC_EXECUTABLE}" -mz80 -S "${packed}.c" -o "${packed}.asm"
      DEPENDS "${packed}.c"
      COMMENT "Compiling ${asset_name}'s packed block with sdcc"
      VERBATIM)
    list(APPEND modules "${packed}.asm")
    list(APPEND figures "${packed}.h" "${packed}.inc")
  endforeach()

  # The modules, which may include every asset's figures.
  set(includes -I "${out}" -I "${G_Z80_DIR}")
  foreach(dir IN LISTS G_INCLUDE_DIRECTORIES)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND includes -I "${dir}")
  endforeach()
  set(headers "")
  foreach(header IN LISTS G_DEPENDS)
    get_filename_component(header "${header}" ABSOLUTE)
    list(APPEND headers "${header}")
  endforeach()
  foreach(source IN LISTS G_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(module "${source}" NAME_WE)
    add_custom_command(
      OUTPUT "${out}/${module}.asm"
      COMMAND "${SDCC_EXECUTABLE}" -mz80 -S ${includes} "${source}" -o "${out}/${module}.asm"
      DEPENDS "${source}" ${headers} ${figures} "${G_Z80_DIR}/brev_unpack.h"
      COMMENT "Compiling ${module}.c with sdcc"
      VERBATIM)
    list(APPEND modules "${out}/${module}.asm")
  endforeach()

  # The link and the assembly.
  set(depackers "")
  set(depacker_files "")
  foreach(depacker IN LISTS G_DEPACKERS)
    list(APPEND depackers --asm "${G_Z80_DIR}/${depacker}_sdcc.asm" --asm
         "${G_Z80_DIR}/${depacker}.asm")
    list(APPEND depacker_files "${G_Z80_DIR}/${depacker}_sdcc.asm" "${G_Z80_DIR}/${depacker}.asm")
  endforeach()
  add_custom_command(
    OUTPUT "${out}/${name}.asm" "${out}/${name}.map"
    COMMAND ${link} ${G_LINK_OPTIONS} ${depackers} -o "${out}/${name}.asm" ${modules}
    DEPENDS ${modules} ${depacker_files} ${link_target}
    COMMENT "Linking ${name} with quillport-link"
    VERBATIM)
  add_custom_command(
    OUTPUT "${out}/${name}.bin" "${out}/${name}.sym"
    COMMAND "${PASMO_EXECUTABLE}" --bin "${name}.asm" "${name}.bin" "${name}.sym"
    WORKING_DIRECTORY "${out}"
    DEPENDS "${out}/${name}.asm"
    COMMENT "Assembling ${name}.asm with pasmo"
    VERBATIM)
  set(outputs "${out}/${name}.bin")

  if(G_TAPE)
    set(screen "")
    if(G_TAPE_SCREEN)
      get_filename_component(G_TAPE_SCREEN "${G_TAPE_SCREEN}" ABSOLUTE)
      set(screen --screen "${G_TAPE_SCREEN}")
    endif()
    add_custom_command(
      OUTPUT "${out}/${name}.tap" "${out}/${name}.sna" "${out}/${name}.tape.txt"
      COMMAND ${tape} --packed ${screen} --name ${name} ${G_TAPE_OPTIONS} -o "${out}/${name}.tap"
              --sna "${out}/${name}.sna" "${out}/${name}.bin" > "${out}/${name}.tape.txt"
      DEPENDS "${out}/${name}.bin" ${G_TAPE_SCREEN} ${tape_target}
      COMMENT "Writing ${name}.tap and ${name}.sna with quillport-tape"
      VERBATIM)
    list(APPEND outputs "${out}/${name}.tap")
  endif()
  add_custom_target(${name} ALL DEPENDS ${outputs})
endfunction()

# The command that runs a program (`var`), and the target to depend on when it is built here
# (`var_target`).
function(_quillport_game_program var target program)
  if(TARGET ${target})
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    set(${var}_target ${target} PARENT_SCOPE)
  else()
    string(MAKE_C_IDENTIFIER "${program}" cache_name)
    string(TOUPPER "${cache_name}_EXECUTABLE" cache_name)
    find_program(${cache_name} ${program} REQUIRED)
    set(${var} "${${cache_name}}" PARENT_SCOPE)
    set(${var}_target "" PARENT_SCOPE)
  endif()
endfunction()
