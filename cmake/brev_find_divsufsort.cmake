# Defines the imported target divsufsort::divsufsort (libdivsufsort, which ships no CMake package
# of its own) unless it exists already. Used by the build and by the installed package
# configuration, whose static library links it. Sets brev_divsufsort_FOUND.
if(TARGET divsufsort::divsufsort)
  set(brev_divsufsort_FOUND TRUE)
  return()
endif()
find_library(DIVSUFSORT_LIBRARY divsufsort)
find_path(DIVSUFSORT_INCLUDE_DIR divsufsort.h)
if(DIVSUFSORT_LIBRARY AND DIVSUFSORT_INCLUDE_DIR)
  add_library(divsufsort::divsufsort UNKNOWN IMPORTED)
  set_target_properties(divsufsort::divsufsort PROPERTIES
    IMPORTED_LOCATION "${DIVSUFSORT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${DIVSUFSORT_INCLUDE_DIR}")
  set(brev_divsufsort_FOUND TRUE)
else()
  set(brev_divsufsort_FOUND FALSE)
endif()
