find_package(Threads REQUIRED)
find_library(DIVSUFSORT_LIBRARY divsufsort REQUIRED)
find_path(DIVSUFSORT_INCLUDE_DIR divsufsort.h REQUIRED)

function(brev_add_optional_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# One library part: an object library with the public header and the library's folders in reach.
function(brev_add_part name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR} ${DIVSUFSORT_INCLUDE_DIR})
endfunction()

# A GoogleTest executable registered with CTest. BREV_CORPUS_DIR and BREV_SOURCE_DIR reach the
# code as macros so that tests find their data wherever the build runs.
#   brev_add_gtest(name SOURCES a.cc b.cc LIBS brev ...)
function(brev_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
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
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)
