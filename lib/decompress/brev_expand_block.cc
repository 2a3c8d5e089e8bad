// The block decoder dispatch: hands the block to the decoder of the one format built and carries
// out reverse mode around it. A reversed block is turned into forward order in place, decoded, and
// turned back, so the caller's bytes are restored on every path without a scratch buffer; the
// decoded bytes (never the history in front of them) are reversed last.
#include <utility>

#include "brev.h"
#include "decompress/brev_blockdec_internal.h"

namespace {

void reverse_bytes(unsigned char *bytes, int count) {
  for (int i = 0; i < count / 2; i++) std::swap(bytes[i], bytes[count - 1 - i]);
}

}  // namespace

extern "C" int brev_decompressor_expand_block(unsigned char *block, int block_size,
                                              unsigned char *window, int history_size,
                                              int window_capacity, int format_version,
                                              uint32_t flags) {
  if (!brev_format_is_built(format_version)) return -1;
  if (block == nullptr || block_size < 0) return -1;
  if (window == nullptr || history_size < 0 || window_capacity < history_size) return -1;

  const bool reverse = (flags & BREV_FLAG_REVERSE) != 0;
  if (reverse) reverse_bytes(block, block_size);
  int result = brev_decompressor_expand_block_v2(block, block_size, window, history_size,
                                                 window_capacity, flags);
  if (result < 0) result = -1;
  if (reverse) {
    if (result > 0) reverse_bytes(window + history_size, result);
    reverse_bytes(block, block_size);
  }
  return result;
}
