// The decoded size of a format-2 block without decoding it: its commands are read for their
// literal counts and match lengths and nothing is written. The fields are read as the decoder
// reads them (docs/format.md) and every value that the decoder refuses without looking at the
// window is refused here too; what needs the window, an offset reaching before it, is left to
// the decoder.
#include <stddef.h>

#include "brev.h"
#include "common/brev_layout_v2.h"
#include "decompress/brev_block_reader_internal.h"
#include "decompress/brev_blockdec_internal.h"

extern "C" int brev_measure_block_v2(const unsigned char *block, int block_size, uint32_t flags) {
  if (block == nullptr || block_size <= 0) return -1;
  const bool bare = (flags & BREV_FLAG_BARE_BLOCK) != 0;
  brev_block_reader in(block, static_cast<size_t>(block_size), (flags & BREV_FLAG_REVERSE) != 0);
  long total = 0;
  bool matched = false;
  for (;;) {
    unsigned token = 0;
    if (!in.byte(token)) return -1;
    unsigned literals = (token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT;
    if (literals == 3) {
      unsigned nibble = 0, value = 0;
      if (!in.nibble(nibble)) return -1;
      if (nibble < 15) {
        literals = BREV_V2_LITERALS_NIBBLE_MIN + nibble;
      } else if (!in.byte(value)) {
        return -1;
      } else if (value <= BREV_V2_LITERALS_BYTE_MAX - BREV_V2_LITERALS_BYTE_MIN) {
        literals = BREV_V2_LITERALS_BYTE_MIN + value;
      } else if (value != BREV_V2_LITERALS_16BIT || !in.word(literals)) {
        return -1;
      }
    }
    if (literals > in.left()) return -1;
    in.skip(literals);
    total += literals;

    const unsigned mode = token & BREV_V2_TOKEN_MODE_MASK;
    if (in.at_end()) {  // a framed block ends right after its last command's literals
      if (bare || (token & (BREV_V2_TOKEN_MODE_MASK | BREV_V2_MATCH_MASK)) != 0) return -1;
      return total <= BREV_BLOCK_SIZE ? static_cast<int>(total) : -1;
    }
    unsigned nibble = 0, value = 0;
    switch (mode & 0xC0) {
      case BREV_V2_MODE_5BIT:
        if (!in.nibble(nibble)) return -1;
        break;
      case BREV_V2_MODE_9BIT:
        if (!in.byte(value)) return -1;
        break;
      case BREV_V2_MODE_13BIT:
        if (!in.nibble(nibble) || !in.byte(value)) return -1;
        break;
      default:
        if (mode == BREV_V2_MODE_16BIT && (!in.word(value) || value == 0)) return -1;
        break;
    }
    unsigned length = (token & BREV_V2_MATCH_MASK) + BREV_V2_MIN_MATCH;
    if ((token & BREV_V2_MATCH_MASK) == BREV_V2_MATCH_MASK) {
      if (!in.nibble(nibble)) return -1;
      if (nibble < 15) {
        length = BREV_V2_MATCH_NIBBLE_MIN + nibble;
      } else if (!in.byte(value)) {
        return -1;
      } else if (value <= BREV_V2_MATCH_BYTE_MAX - BREV_V2_MATCH_BYTE_MIN) {
        length = BREV_V2_MATCH_BYTE_MIN + value;
      } else if (value == BREV_V2_END_OF_DATA) {
        // The end-of-data marker: only the repeat mode carries it, and it ends the block.
        if (mode != BREV_V2_MODE_REPEAT || !in.at_end()) return -1;
        return total <= BREV_BLOCK_SIZE ? static_cast<int>(total) : -1;
      } else if (value != BREV_V2_MATCH_16BIT || !in.word(length) || length < BREV_V2_MIN_MATCH) {
        return -1;
      }
    }
    if (mode == BREV_V2_MODE_REPEAT && !matched) return -1;
    matched = true;
    total += length;
    if (total > BREV_BLOCK_SIZE) return -1;
  }
}
