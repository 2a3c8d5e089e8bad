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

constexpr int kWideCopy = 16;
constexpr uint8_t kFramedEndMask = BREV_V2_TOKEN_MODE_MASK | BREV_V2_MATCH_MASK;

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
  // Low half of the pending nibble byte, or -1 when no byte is pending.
  int pending = -1;
  size_t repeat_offset = 0;

  auto in_left = [&]() { return (size_t)(iend - ip); };
  auto read_nibble = [&](int *nibble) {
    if (pending >= 0) {
      *nibble = pending;
      pending = -1;
      return true;
    }
    if (ip == iend) return false;
    *nibble = *ip >> 4;
    pending = *ip & 15;
    ip++;
    return true;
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
      if (!read_nibble(&nibble)) return -1;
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

    const uint8_t mode = token & BREV_V2_TOKEN_MODE_MASK;
    size_t offset;
    int nibble;
    int byte;
    if (mode == BREV_V2_MODE_REPEAT) {
      offset = repeat_offset;  // checked once the marker is ruled out
    } else if (mode == BREV_V2_MODE_16BIT) {
      int low;
      if (!read_byte(&byte) || !read_byte(&low)) return -1;
      offset = (size_t)brev_v2_read_offset_16bit(byte, low);
      if (offset > BREV_V2_MAX_OFFSET) return -1;
    } else if (mode >= BREV_V2_MODE_13BIT) {
      if (!read_nibble(&nibble) || !read_byte(&byte)) return -1;
      offset = (size_t)brev_v2_read_offset_13bit(token, nibble, byte);
    } else if (mode >= BREV_V2_MODE_9BIT) {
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
      if (!read_nibble(&nibble)) return -1;
      if (nibble < 15) {
        len = BREV_V2_MATCH_NIBBLE_MIN + (size_t)nibble;
      } else {
        if (!read_byte(&byte)) return -1;
        if (byte <= BREV_V2_MATCH_BYTE_MAX - BREV_V2_MATCH_BYTE_MIN) {
          len = BREV_V2_MATCH_BYTE_MIN + (size_t)byte;
        } else if (byte == BREV_V2_END_OF_DATA) {
          if (mode != BREV_V2_MODE_REPEAT || ip != iend) return -1;
          return (int)(op - ostart);
        } else if (byte == BREV_V2_MATCH_16BIT) {
          if (!read_16bit(&len) || len < BREV_V2_MIN_MATCH) return -1;
        } else {
          return -1;
        }
      }
    }

    if (offset == 0) return -1;                     // repeat form before the first match
    if (offset > (size_t)(op - window)) return -1;  // reaches before the window
    if (len > (size_t)(oend - op)) return -1;
    copy_match(op, offset, len, (size_t)(oend - op));
    op += len;
    repeat_offset = offset;
  }
}
