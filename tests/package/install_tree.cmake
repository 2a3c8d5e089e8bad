# Installs the build into a fresh folder for the consumer tests, and checks that every piece of
# the package is there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=... -DMANDIR=...
#         -DDATADIR=... -DDOCDIR=... -P install_tree.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
foreach(file ${INCLUDEDIR}/brev.h ${LIBDIR}/libbrev.a ${LIBDIR}/libbrev.so ${LIBDIR}/libbrev.so.1
    ${LIBDIR}/pkgconfig/brev.pc ${LIBDIR}/cmake/brev/brevConfig.cmake
    ${LIBDIR}/cmake/brev/brevConfigVersion.cmake ${BINDIR}/brev ${BINDIR}/quillport
    ${BINDIR}/quillport-link ${MANDIR}/man1/brev.1 ${MANDIR}/man1/quillport.1
    ${MANDIR}/man1/quillport-link.1 ${DOCDIR}/format.md)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The Z80 side: every depacker and C entry point in both syntaxes, and the C header.
set(z80 "${DATADIR}/brev/z80")
foreach(file ${z80}/brev_unpack.h ${z80}/README.md ${z80}/quillport_startup.asm)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(direction fwd bwd)
  foreach(build small fast turbo)
    foreach(part "" _sdcc)
      foreach(file ${z80}/unpack_${direction}_${build}${part}.asm
          ${z80}/sdas/unpack_${direction}_${build}${part}.s)
        if(NOT EXISTS "${PREFIX}/${file}")
          message(FATAL_ERROR "not installed: ${file}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
# brev's aliases and their manual page: links to brev and to brev.1 (what the links do is
# aliases_installed.sh's test).
foreach(link ${BINDIR}/unbrev ${BINDIR}/brevcat ${MANDIR}/man1/unbrev.1 ${MANDIR}/man1/brevcat.1)
  if(NOT IS_SYMLINK "${PREFIX}/${link}" OR NOT EXISTS "${PREFIX}/${link}")
    message(FATAL_ERROR "not installed as a link that leads somewhere: ${link}")
  endif()
endforeach()
# The manual page tells where the stream format's description is installed.
file(READ "${PREFIX}/${MANDIR}/man1/brev.1" man)
string(FIND "${man}" ".BR format.md ,\ninstalled in\n.B ${DOCDIR}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "brev.1 does not point to ${DOCDIR}/format.md")
endif()
