// The format-2 block decoder.
//
// The block is untrusted. Every read is checked against the end of the block and every write
// against the output limit, to the byte; a value that the writer never produces, a repeat match
// before the first match, an offset reaching before the window, or a block that stops inside a
// command is refused with -1. Speed comes from the common case having room to spare: when 16
// bytes remain both in the block and in the output, a literal run of up to 16 bytes is one
// unaligned 16-byte move, and a match whose offset is at least 16 (8) is copied in 16-byte
// (8-byte) strides. The strides may write a few bytes past the command's end, always short of
// the output limit; the next command overwrites them.
//
// The output limit is the window's capacity, and never more than BREV_BLOCK_SIZE bytes past the
// history: no writer produces a longer block, so the bound of a framed stream (65,536 bytes per
// frame) holds for any input.
//
// Framed and bare blocks share one reading loop. A framed block ends when its bytes are used up
// right after a command's literals, and then that command must carry the framed end token
// (offset mode 000, match field 0). A bare block ends at the end-of-data marker, which only the
// repeat mode carries and which must be the block's last byte.
#include <stddef.h>
#include <string.h>

#include "brev.h"
#include "decoder/brev_blockdec.h"
#include "layout/brev_layout_v2.h"

namespace {

constexpr size_t kWideCopy = 16;
constexpr uint8_t kFramedEndMask = BREV_V2_TOKEN_MODE_MASK | BREV_V2_MATCH_MASK;

// With this many bytes left in the block, the offset field and the match-length extension of a
// command (at most 2 + 1 + 1 + 2 bytes) can be loaded without a check per byte.
constexpr size_t kFieldMargin = 8;

// The offset forms by offset mode (token bits 7-5, Z included), read without a branch. The
// stored value is the nibble, the inverted Z bit and up to two bytes, in disjoint bit ranges, and
// the offset is the form's base minus it; the Z bit is folded into the base here. The rows are
// 5-bit (Z = 0, 1), 9-bit (Z = 0, 1), 13-bit (Z = 0, 1), 16-bit and repeat (which takes the
// repeat offset instead).
constexpr uint32_t kOffsetBase[8] = {32 - 1, 32, 512 - 256, 512, 8704 - 256, 8704, 65536, 0};
constexpr uint32_t kNibbleMask[8] = {15, 15, 0, 0, 15, 15, 0, 0};
constexpr uint32_t kNibbleShift[8] = {1, 1, 0, 0, 9, 9, 0, 0};
constexpr uint32_t kByte0Mask[8] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
constexpr uint32_t kByte0Shift[8] = {0, 0, 0, 0, 0, 0, 8, 0};
constexpr uint32_t kByte1Mask[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0};
// Bytes of the offset field besides its nibble, two bits per mode: 0, 0, 1, 1, 1, 1, 2, 0.
constexpr unsigned kOffsetByteCounts = 0x2550;
constexpr unsigned kModesWithNibble = 0x33;  // modes 0, 1 (5-bit) and 4, 5 (13-bit)

// Copies a match of len bytes from offset bytes back. The output has `spare` bytes of room from
// op on (spare >= len).
inline void copy_match(uint8_t *op, size_t offset, size_t len, size_t spare) {
  const uint8_t *ref = op - offset;
  uint8_t *const end = op + len;
  if (offset >= 16 && spare >= len + 15) {
    do {
      memcpy(op, ref, 16);
      op += 16;
      ref += 16;
    } while (op < end);
  } else if (offset >= 8 && spare >= len + 7) {
    do {
      memcpy(op, ref, 8);
      op += 8;
      ref += 8;
    } while (op < end);
  } else if (offset == 1) {
    memset(op, op[-1], len);
  } else {
    // Short offsets repeat the bytes they copy, so the copy goes one byte at a time.
    while (op < end) *op++ = *ref++;
  }
}

}  // namespace

extern "C" int brev_decompressor_expand_block_v2(const unsigned char *block, int block_size,
                                                 unsigned char *window, int history_size,
                                                 int window_capacity) {
  if (block == nullptr || window == nullptr || block_size <= 0 || history_size < 0 ||
      window_capacity < history_size) {
    return -1;
  }
  const uint8_t *ip = block;
  const uint8_t *const iend = block + block_size;
  uint8_t *const ostart = window + history_size;
  const int room = window_capacity - history_size;
  uint8_t *const oend = ostart + (room < BREV_BLOCK_SIZE ? room : BREV_BLOCK_SIZE);
  uint8_t *op = ostart;
  // The nibble rule: `has_pending` is 1 while the low half `pending` of the last nibble byte
  // waits to be read.
  unsigned has_pending = 0;
  unsigned pending = 0;
  size_t repeat_offset = 0;

  auto in_left = [&]() { return (size_t)(iend - ip); };
  auto read_nibble = [&](int *nibble) {
    if (has_pending) {
      *nibble = (int)pending;
      has_pending = 0;
      return true;
    }
    if (ip == iend) return false;
    *nibble = *ip >> 4;
    pending = *ip & 15;
    has_pending = 1;
    ip++;
    return true;
  };
  // The nibble rule without branches, for callers that know the block has a byte left.
  auto nibble_unchecked = [&]() {
    const unsigned next = *ip;
    const unsigned nibble = has_pending ? pending : next >> 4;
    ip += has_pending ^ 1;
    pending = next & 15;  // read only when has_pending becomes 1
    has_pending ^= 1;
    return nibble;
  };
  auto read_byte = [&](int *byte) {
    if (ip == iend) return false;
    *byte = *ip++;
    return true;
  };
  auto read_16bit = [&](size_t *value) {
    if (in_left() < 2) return false;
    *value = (size_t)ip[0] | ((size_t)ip[1] << 8);
    ip += 2;
    return true;
  };

  for (;;) {
    if (ip == iend) return -1;  // the block stops where a command should start
    const uint8_t token = *ip++;

    size_t literals = (token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT;
    if (literals == 3) {
      int nibble;
      if (in_left() >= kFieldMargin) {
        nibble = (int)nibble_unchecked();
      } else if (!read_nibble(&nibble)) {
        return -1;
      }
      if (nibble < 15) {
        literals = BREV_V2_LITERALS_NIBBLE_MIN + (size_t)nibble;
      } else {
        int byte;
        if (!read_byte(&byte)) return -1;
        if (byte <= BREV_V2_LITERALS_BYTE_MAX - BREV_V2_LITERALS_BYTE_MIN) {
          literals = BREV_V2_LITERALS_BYTE_MIN + (size_t)byte;
        } else if (byte == BREV_V2_LITERALS_16BIT) {
          if (!read_16bit(&literals)) return -1;
        } else {
          return -1;
        }
      }
    }

    const size_t out_left = (size_t)(oend - op);
    if (literals <= kWideCopy && in_left() >= kWideCopy && out_left >= kWideCopy) {
      memcpy(op, ip, kWideCopy);
    } else {
      if (literals > in_left() || literals > out_left) return -1;
      if (literals != 0) memcpy(op, ip, literals);
    }
    op += literals;
    ip += literals;

    if (ip == iend) {
      if ((token & kFramedEndMask) != 0) return -1;  // stops inside a match, or a bare block cut short
      return (int)(op - ostart);
    }

    const unsigned mode = token >> 5;
    size_t offset;
    int nibble;
    int byte;
    if (in_left() >= kFieldMargin) {
      // Far from the end of the block: read the offset field without a branch per form.
      const unsigned wants_nibble = (kModesWithNibble >> mode) & 1;
      const unsigned next = *ip;
      const unsigned opens_byte = wants_nibble & (has_pending ^ 1);
      const unsigned nib = has_pending ? pending : next >> 4;
      pending = opens_byte ? next & 15 : pending;
      has_pending ^= wants_nibble;
      ip += opens_byte;
      const unsigned b0 = ip[0];
      const unsigned b1 = ip[1];
      ip += (kOffsetByteCounts >> (2 * mode)) & 3;
      offset = kOffsetBase[mode] - ((nib & kNibbleMask[mode]) << kNibbleShift[mode]) -
               ((b0 & kByte0Mask[mode]) << kByte0Shift[mode]) - (b1 & kByte1Mask[mode]);
      offset = mode == 7 ? repeat_offset : offset;
      if (offset > BREV_V2_MAX_OFFSET) return -1;  // a 16-bit field of 0
    } else if (mode == 7) {
      offset = repeat_offset;  // checked once the marker is ruled out
    } else if (mode == 6) {
      int low;
      if (!read_byte(&byte) || !read_byte(&low)) return -1;
      offset = (size_t)brev_v2_read_offset_16bit(byte, low);
      if (offset > BREV_V2_MAX_OFFSET) return -1;
    } else if (mode >= 4) {
      if (!read_nibble(&nibble) || !read_byte(&byte)) return -1;
      offset = (size_t)brev_v2_read_offset_13bit(token, nibble, byte);
    } else if (mode >= 2) {
      if (!read_byte(&byte)) return -1;
      offset = (size_t)brev_v2_read_offset_9bit(token, byte);
    } else {
      if (!read_nibble(&nibble)) return -1;
      offset = (size_t)brev_v2_read_offset_5bit(token, nibble);
    }

    size_t len = token & BREV_V2_MATCH_MASK;
    if (len < 7) {
      len += BREV_V2_MIN_MATCH;
    } else {
      if (in_left() >= kFieldMargin) {
        nibble = (int)nibble_unchecked();
      } else if (!read_nibble(&nibble)) {
        return -1;
      }
      if (nibble < 15) {
        len = BREV_V2_MATCH_NIBBLE_MIN + (size_t)nibble;
      } else {
        if (!read_byte(&byte)) return -1;
        if (byte <= BREV_V2_MATCH_BYTE_MAX - BREV_V2_MATCH_BYTE_MIN) {
          len = BREV_V2_MATCH_BYTE_MIN + (size_t)byte;
        } else if (byte == BREV_V2_END_OF_DATA) {
          if (mode != 7 || ip != iend) return -1;
          return (int)(op - ostart);
        } else if (byte == BREV_V2_MATCH_16BIT) {
          if (!read_16bit(&len) || len < BREV_V2_MIN_MATCH) return -1;
        } else {
          return -1;
        }
      }
    }

    // offset 0: the repeat form before the first match (or a 16-bit field of 0).
    if (offset - 1 >= (size_t)(op - window)) return -1;  // also reaches before the window
    const size_t spare = (size_t)(oend - op);
    if (len > spare) return -1;
    if (offset >= 16 && len <= 16 && spare >= 16) {
      memcpy(op, op - offset, 16);
    } else {
      copy_match(op, offset, len, spare);
    }
    op += len;
    repeat_offset = offset;
  }
}
