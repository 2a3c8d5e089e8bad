find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/brev_find_divsufsort.cmake)
if(NOT brev_divsufsort_FOUND)
  message(FATAL_ERROR "libdivsufsort not found (Debian: libdivsufsort-dev)")
endif()

function(brev_add_optional_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# One library part: an object library with the public header and the library's folders in reach
# (its sources include one another as "common/...", "compress/..." and "decompress/...").
# Its objects go into the static and the shared library alike, so they are position-independent;
# without semantic interposition the compiler still inlines and calls the library's own
# functions directly, as in position-dependent code.
function(brev_add_part name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/lib ${DIVSUFSORT_INCLUDE_DIR})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(BREV_NO_SEMANTIC_INTERPOSITION)
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  endif()
endfunction()
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-semantic-interposition BREV_NO_SEMANTIC_INTERPOSITION)

# The C++ runtime: what the C++ compiler links beyond what the C compiler links (libstdc++ and
# libm with GCC). A C program that links the static library needs it too.
set(BREV_CXX_RUNTIME_LIBRARIES ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM BREV_CXX_RUNTIME_LIBRARIES ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES BREV_CXX_RUNTIME_LIBRARIES)

# The interface of the static and the shared library: the public header, in the source tree or
# installed, and the libraries they link. The static library passes divsufsort, threads and the
# C++ runtime on to whoever links it, C programs included; the shared one links them itself and
# exports only the functions that the public header declares (the version script is read from
# the header, so it follows it).
function(brev_set_library_interface static_target shared_target)
  foreach(target ${static_target} ${shared_target})
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${target} PRIVATE divsufsort::divsufsort Threads::Threads)
  endforeach()
  target_link_libraries(${static_target} PRIVATE ${BREV_CXX_RUNTIME_LIBRARIES})

  set(header "${PROJECT_SOURCE_DIR}/include/brev.h")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
  file(READ "${header}" text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX MATCHALL "[ *]brev_[a-z0-9_]+\\(" declared "${text}")
  list(TRANSFORM declared REPLACE "^[ *](.*)\\($" "\\1")
  list(REMOVE_DUPLICATES declared)
  list(JOIN declared ";\n    " declared)
  set(script "${PROJECT_BINARY_DIR}/brev.map")
  file(CONFIGURE OUTPUT "${script}" CONTENT
    "BREV_${PROJECT_VERSION_MAJOR} {\n  global:\n    ${declared};\n  local:\n    *;\n};\n")
  set_target_properties(${shared_target} PROPERTIES
    OUTPUT_NAME brev
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS "${script}")
  target_link_options(${shared_target} PRIVATE "LINKER:--version-script=${script}")

  add_library(brev::brev ALIAS ${static_target})
  add_library(brev::brev_static ALIAS ${static_target})
  add_library(brev::brev_shared ALIAS ${shared_target})
endfunction()

# A GoogleTest executable registered with CTest. BREV_CORPUS_DIR and BREV_SOURCE_DIR reach the
# code as macros so that tests find their data wherever the build runs.
#   brev_add_gtest(name SOURCES a.cc b.cc LIBS brev ...)
function(brev_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/lib
    ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    BREV_CORPUS_DIR="${BREV_CORPUS_DIR}" BREV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BREV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# A fuzz target (a source file defining LLVMFuzzerTestOneInput). With BREV_FUZZ it is built as a
# libFuzzer program; otherwise as a replay driver that CTest runs over the committed seed corpus.
#   brev_add_fuzzer(name SOURCES f.cc LIBS brev CORPUS dir)
function(brev_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(BREV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cc)
    set(name ${name}_replay)
    if(BREV_TESTS)
      add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/lib
    ${PROJECT_SOURCE_DIR})
endfunction()

if(BREV_TESTS AND NOT BREV_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
