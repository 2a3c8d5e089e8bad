// Internal to the library: how the calls that give a reason encode it in a size_t result, and
// the guard that keeps exceptions inside the C entry points.
#ifndef BREV_RESULTS_INTERNAL_H
#define BREV_RESULTS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <new>

#include "brev.h"

// Codes run up to here; brev_is_error accepts 127 of them, so there is room to add more.
inline constexpr int kBrevLargestErrorCode = 127;

constexpr size_t brev_error_result(int code) {
  return static_cast<size_t>(0) - static_cast<size_t>(code);
}

// Whether the unread part of a stream call's input and the room of its output share bytes: the
// call copies input as it goes, so output written there would change input not yet taken (and
// the checksum would cover the changed bytes). Positions are compared as numbers, since the two
// buffers are usually unrelated objects.
inline bool brev_stream_buffers_overlap(const brev_in_buffer &input,
                                        const brev_out_buffer &output) {
  if (input.pos == input.size || output.pos == output.size) return false;
  const uintptr_t in_start = reinterpret_cast<uintptr_t>(input.src) + input.pos;
  const uintptr_t in_end = reinterpret_cast<uintptr_t>(input.src) + input.size;
  const uintptr_t out_start = reinterpret_cast<uintptr_t>(output.dst) + output.pos;
  const uintptr_t out_end = reinterpret_cast<uintptr_t>(output.dst) + output.size;
  return in_start < out_end && out_start < in_end;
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
