// The T-states that a Z80 depacker of z80/ takes on a bare block, without running it: the block's
// commands are read as the depackers read them, with the state of the nibble rule at every
// token, and each is priced by the model of its build's code (z80/unpack_costs.h, which the tests
// hold to the emulator's count). The block is checked as brev_measure_block_v2 checks a bare
// block, so that every command priced is one that the depacker meets.
#include <stddef.h>

#include "brev.h"
#include "common/brev_layout_v2.h"
#include "common/brev_results_internal.h"
#include "decompress/brev_block_reader_internal.h"
#include "unpack_costs.h"

namespace {

using brev_z80_costs::extension;

// A count written as a nibble and what follows a nibble 15: nibble_min + nibble, byte_min + byte,
// or 16 bits after `word_marker`; `end_marker` (when not 0) is the end of data. False for a value
// that the writer never produces.
bool read_count(brev_block_reader &in, unsigned nibble_min, unsigned byte_min, unsigned byte_max,
                unsigned word_marker, unsigned end_marker, unsigned &count, extension &ext) {
  unsigned nibble = 0, value = 0;
  if (!in.nibble(nibble)) return false;
  if (nibble < 15) {
    count = nibble_min + nibble;
    ext = extension::nibble;
    return true;
  }
  if (!in.byte(value)) return false;
  if (value <= byte_max - byte_min) {
    count = byte_min + value;
    ext = extension::byte;
    return true;
  }
  if (end_marker != 0 && value == end_marker) {
    count = 0;
    ext = extension::end;
    return true;
  }
  ext = extension::word;
  return value == word_marker && in.word(count) && count >= byte_max + 1;
}

// The T-states of the whole block, or -1 for a block that is not a valid bare block.
int64_t block_tstates(const unsigned char *block, size_t size, bool backward, int build,
                      size_t &output_size) {
  if (size == 0) return -1;
  brev_block_reader in(block, size, backward);
  int64_t total = 0;
  switch (build) {
    case BREV_Z80_SMALL:
      total = brev_z80_costs::kSmallEntry;
      break;
    case BREV_Z80_FAST:
      total = brev_z80_costs::kFastEntry;
      break;
    default:
      total = brev_z80_costs::kTurboEntry;
      break;
  }
  size_t produced = 0;
  bool matched = false;
  for (;;) {
    brev_z80_costs::command c;
    const bool pending = in.pending();
    if (!in.byte(c.token)) return -1;
    c.literals = (c.token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT;
    if (c.literals == 3 && !read_count(in, BREV_V2_LITERALS_NIBBLE_MIN, BREV_V2_LITERALS_BYTE_MIN,
                                       BREV_V2_LITERALS_BYTE_MAX, BREV_V2_LITERALS_16BIT, 0,
                                       c.literals, c.literal_ext)) {
      return -1;
    }
    if (c.literals > in.left()) return -1;
    in.skip(c.literals);
    produced += c.literals;

    const unsigned mode = c.token & BREV_V2_TOKEN_MODE_MASK;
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
    c.length = (c.token & BREV_V2_MATCH_MASK) + BREV_V2_MIN_MATCH;
    if ((c.token & BREV_V2_MATCH_MASK) == BREV_V2_MATCH_MASK &&
        !read_count(in, BREV_V2_MATCH_NIBBLE_MIN, BREV_V2_MATCH_BYTE_MIN, BREV_V2_MATCH_BYTE_MAX,
                    BREV_V2_MATCH_16BIT, BREV_V2_END_OF_DATA, c.length, c.length_ext)) {
      return -1;
    }
    const bool last = c.length_ext == extension::end;
    if (last && (mode != BREV_V2_MODE_REPEAT || !in.at_end())) return -1;
    if (!last && mode == BREV_V2_MODE_REPEAT && !matched) return -1;
    matched = true;
    produced += c.length;
    if (produced > BREV_BLOCK_SIZE) return -1;
    switch (build) {
      case BREV_Z80_SMALL:
        total += brev_z80_costs::small_command(c, pending, backward);
        break;
      case BREV_Z80_FAST:
        total += brev_z80_costs::fast_command(c, pending, backward);
        break;
      default:
        total += brev_z80_costs::turbo_command(c, pending, backward);
        break;
    }
    if (last) break;
  }
  output_size = produced;
  return total;
}

}  // namespace

extern "C" size_t brev_get_z80_cost(const void *block, size_t block_size, uint32_t flags, int build,
                                    brev_z80_cost *cost) {
  if ((block == nullptr && block_size != 0) || cost == nullptr) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  if (build != BREV_Z80_SMALL && build != BREV_Z80_FAST && build != BREV_Z80_TURBO) {
    return brev_error_result(BREV_ERROR_ARGUMENT);
  }
  const bool backward = (flags & BREV_FLAG_REVERSE) != 0;
  size_t output_size = 0;
  const int64_t tstates = block_tstates(static_cast<const unsigned char *>(block), block_size,
                                        backward, build, output_size);
  if (tstates < 0) return brev_error_result(BREV_ERROR_DAMAGED);
  const brev_z80_costs::sizes sizes = build == BREV_Z80_SMALL  ? brev_z80_costs::kSmallSize
                                      : build == BREV_Z80_FAST ? brev_z80_costs::kFastSize
                                                               : brev_z80_costs::kTurboSize;
  cost->tstates = static_cast<uint64_t>(tstates);
  cost->output_size = output_size;
  cost->depacker_size = backward ? sizes.backward : sizes.forward;
  return output_size;
}
