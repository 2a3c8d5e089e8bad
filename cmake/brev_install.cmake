# Install rules: the public header, the static and the shared library, the tools with their
# manual pages (and brev's aliases, unbrev and brevcat), the stream format's description, a
# pkg-config file and a CMake package (find_package(brev) gives brev::brev).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BREV_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/brev")

set_target_properties(brev PROPERTIES EXPORT_NAME brev_static)
set_target_properties(brev_shared PROPERTIES EXPORT_NAME brev_shared)
install(TARGETS brev brev_shared EXPORT brevTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES include/brev.h DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT brevTargets NAMESPACE brev:: DESTINATION "${BREV_CMAKE_DIR}")

configure_package_config_file(cmake/brevConfig.cmake.in
  "${PROJECT_BINARY_DIR}/package/brevConfig.cmake" INSTALL_DESTINATION "${BREV_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/brevConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/package/brevConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/brevConfigVersion.cmake"
  cmake/brev_find_divsufsort.cmake
  DESTINATION "${BREV_CMAKE_DIR}")

# pkg-config: the paths are relative to the .pc file, so the installed tree can move. A static
# link needs what the library's own code needs: libdivsufsort (through its own pkg-config file
# where it has one, otherwise by name), the C++ runtime and threads.
set(pc_libs_private ${BREV_CXX_RUNTIME_LIBRARIES})
list(TRANSFORM pc_libs_private PREPEND "-l")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(BREV_PC_DIVSUFSORT QUIET libdivsufsort)
endif()
if(BREV_PC_DIVSUFSORT_FOUND)
  set(BREV_PC_REQUIRES_PRIVATE "Requires.private: libdivsufsort")
else()
  set(BREV_PC_REQUIRES_PRIVATE "")
  list(PREPEND pc_libs_private "-ldivsufsort")
endif()
string(JOIN " " BREV_PC_LIBS_PRIVATE ${pc_libs_private} ${CMAKE_THREAD_LIBS_INIT})
set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH BREV_PC_PREFIX "/root/${pc_dir}" "/root")
string(REGEX REPLACE "/$" "" BREV_PC_PREFIX "${BREV_PC_PREFIX}")
configure_file(cmake/brev.pc.in "${PROJECT_BINARY_DIR}/package/brev.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/brev.pc" DESTINATION "${pc_dir}")

foreach(tool brev_tool quillport quillport-link quillport-tape)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()
if(TARGET brev_tool)
  # The links made beside the tool (tools/CMakeLists.txt), installed as links.
  install(FILES $<TARGET_FILE_DIR:brev_tool>/unbrev $<TARGET_FILE_DIR:brev_tool>/brevcat
    DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
if(BREV_WITH_PROGRAMS)
  # The aliases' manual page is brev's, under their names.
  set(brev_man_links "")
  foreach(alias unbrev brevcat)
    file(CREATE_LINK brev.1 "${PROJECT_BINARY_DIR}/package/${alias}.1" SYMBOLIC)
    list(APPEND brev_man_links "${PROJECT_BINARY_DIR}/package/${alias}.1")
  endforeach()
  install(FILES docs/man/brev.1 docs/man/quillport.1 docs/man/quillport-link.1 ${brev_man_links}
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  if(TARGET quillport-tape)
    install(FILES docs/man/quillport-tape.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
endif()
# The stream format, enough to write a decoder from; brev.1 points to it.
install(FILES docs/format.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The Z80 side, under share/brev/z80: every depacker and its C entry points in Zilog syntax
# (pasmo, Rasm) and in sdasz80's (sdas/), the C header that declares them, and their notes.
set(BREV_Z80_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/brev/z80")
set(brev_z80_files "")
set(brev_z80_sdas_files "")
foreach(direction fwd bwd)
  foreach(build small fast turbo)
    foreach(part "" _sdcc)
      list(APPEND brev_z80_files z80/unpack_${direction}_${build}${part}.asm)
      list(APPEND brev_z80_sdas_files z80/sdas/unpack_${direction}_${build}${part}.s)
    endforeach()
  endforeach()
endforeach()
install(FILES ${brev_z80_files} z80/brev_unpack.h z80/zx48_crt0.s
  DESTINATION "${BREV_Z80_INSTALL_DIR}")
install(PROGRAMS z80/check_turbo_pages.sh DESTINATION "${BREV_Z80_INSTALL_DIR}")
# Its notes name the installed files where the source tree's folder names them (z80/...).
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
  -DSOURCE=${PROJECT_SOURCE_DIR}/z80/README.md
  \"-DOUTPUT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BREV_Z80_INSTALL_DIR}/README.md\"
  \"-DZ80_DIR=\${CMAKE_INSTALL_PREFIX}/${BREV_Z80_INSTALL_DIR}\"
  -P ${PROJECT_SOURCE_DIR}/cmake/brev_z80_readme.cmake RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"the Z80 notes could not be written\")
  endif()")
install(FILES ${brev_z80_sdas_files} DESTINATION "${BREV_Z80_INSTALL_DIR}/sdas")
install(FILES linker/quillport_startup.asm DESTINATION "${BREV_Z80_INSTALL_DIR}")
