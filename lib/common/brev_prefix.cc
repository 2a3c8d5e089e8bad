// The history that a prefix gives the first block: the one rule of its reach, which the
// whole-buffer writer, the compression stream, the decompression stream and the brev tool all
// follow.
#include <string.h>

#include <algorithm>

#include "brev.h"

extern "C" {

size_t brev_get_prefix_history(const unsigned char *prefix, size_t prefix_size, uint32_t flags,
                               unsigned char *history, size_t history_capacity) {
  if (prefix == nullptr && prefix_size != 0) return (size_t)-1;
  // The first block reaches at most a block back into the prefix.
  const size_t reach = prefix_size < BREV_BLOCK_SIZE ? prefix_size : BREV_BLOCK_SIZE;
  if (history == nullptr && history_capacity == 0) return reach;
  if (history == nullptr || history_capacity < reach) return (size_t)-1;
  if ((flags & BREV_FLAG_REVERSE) != 0) {
    // Compressed back to front, the data's history is what follows it, nearest byte first.
    std::reverse_copy(prefix, prefix + reach, history);
  } else if (reach != 0) {
    memcpy(history, prefix + prefix_size - reach, reach);
  }
  return reach;
}

}  // extern "C"
