// Internal to the library: how the calls that give a reason encode it in a size_t result.
#ifndef BREV_RESULTS_INTERNAL_H
#define BREV_RESULTS_INTERNAL_H

#include <stddef.h>

#include "brev.h"

// Codes run up to here; brev_is_error accepts 127 of them, so there is room to add more.
inline constexpr int kBrevLargestErrorCode = 127;

constexpr size_t brev_error_result(int code) { return static_cast<size_t>(0) - static_cast<size_t>(code); }

#endif  // BREV_RESULTS_INTERNAL_H
