# A parent project that takes brev's library alone (BREV_BUILD_PROGRAMS=OFF) on a machine without
# xxHash: its header is hidden from find_path and, for the compiler, replaced by one that stops
# the build. The parent is configured afresh, built, and its tests run (the round trip through
# the checksum trailer, the library compiled optimised).
#   cmake -DSOURCE_DIR=parent -DBINARY_DIR=dir -DBREV_SOURCE_DIR=brev -DGENERATOR=Ninja
#         -DMAKE_PROGRAM=ninja -DC_COMPILER=cc -DCXX_COMPILER=c++ -DHIDDEN_DIR=/usr/include
#         -P library_only.cmake
set(poison "${BINARY_DIR}-poison")
file(REMOVE_RECURSE "${BINARY_DIR}" "${poison}")
file(WRITE "${poison}/xxhash.h" "#error \"the brev library must build without xxHash\"\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DBREV_SOURCE_DIR=${BREV_SOURCE_DIR}"
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DBREV_BUILD_PROGRAMS=OFF -DBREV_PARENT_EXPECT_TOOLS=OFF "-DCMAKE_IGNORE_PATH=${HIDDEN_DIR}"
    "-DCMAKE_C_FLAGS=-I${poison}" "-DCMAKE_CXX_FLAGS=-I${poison}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the library alone does not configure without xxHash")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY_DIR}" -j 3 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the library alone does not build without xxHash")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BINARY_DIR}" --output-on-failure
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the parent's tests failed")
endif()

# The option's former name still leaves the programs out, as existing builds give it.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}-former-name" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DBREV_SOURCE_DIR=${BREV_SOURCE_DIR}"
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DBREV_BUILD_TOOLS=OFF -DBREV_PARENT_EXPECT_TOOLS=OFF
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "BREV_BUILD_TOOLS=OFF does not leave the programs out")
endif()
