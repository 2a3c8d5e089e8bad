// Internal to the library: how the calls that give a reason encode it in a size_t result, and
// the guard that keeps exceptions inside the C entry points.
#ifndef BREV_RESULTS_INTERNAL_H
#define BREV_RESULTS_INTERNAL_H

#include <stddef.h>

#include <new>

#include "brev.h"

// Codes run up to here; brev_is_error accepts 127 of them, so there is room to add more.
inline constexpr int kBrevLargestErrorCode = 127;

constexpr size_t brev_error_result(int code) {
  return static_cast<size_t>(0) - static_cast<size_t>(code);
}

// The end of a C entry point whose body can throw, written as a function-try-block:
//
//   size_t brev_something(...) try {
//     ...
//   }
//   BREV_C_ENTRY_GUARD(result_for)
//
// A C caller can neither catch an exception nor let one pass through its frames, so the call
// returns result_for(code) instead: its memory failure for a failed allocation
// (BREV_ERROR_MEMORY), its failure for any other exception (BREV_ERROR_FAILED). result_for is
// anything callable with the code, brev_error_result included, and must not throw itself.
#define BREV_C_ENTRY_GUARD(...)              \
  catch (const std::bad_alloc &) {           \
    return (__VA_ARGS__)(BREV_ERROR_MEMORY); \
  }                                          \
  catch (...) {                              \
    return (__VA_ARGS__)(BREV_ERROR_FAILED); \
  }

#endif  // BREV_RESULTS_INTERNAL_H
