// The format-2 block decoder.
//
// The block is untrusted. A value that the writer never produces, a repeat match before the
// first match, an offset reaching before the window, or a block that stops inside a command is
// refused with -1, and nothing is read outside the block or written at or past the output limit.
//
// Two loops share that work. The fast loop runs while at least kFastInputMargin bytes remain in
// the block and kFastOutputMargin bytes of room in the output: then every field of a command
// whose runs are short (literal runs up to 17, match lengths up to 23) lies inside the block, and
// every write lands inside the room, so the loop checks only what the data itself may break: the
// offset. It copies in wide strides (16 literal bytes whatever the run; a match of offset 16 or
// more in 16-byte strides) and leaves the bytes written past a command's end for the next
// command to overwrite. The offset field is read without a branch per form, from a table of the
// five forms, because the forms follow one another in no predictable order. A command with a long
// run is rare; the fast loop hands it, from its token, to the careful step, which checks every
// read and write to the byte, and which also decodes the commands near the end of the block and
// of the room. Both leave the decoder in the same state after a command, so the hand-over can
// happen anywhere.
//
// The output limit is the window's capacity, and never more than BREV_BLOCK_SIZE bytes past the
// history: no writer produces a longer block, so the bound of a framed stream (65,536 bytes per
// frame) holds for any input.
//
// A framed block ends when its bytes are used up right after a command's literals, and then that
// command must carry the framed end token (offset mode 000, match field 0). A bare block ends at
// the end-of-data marker, which only the repeat mode carries and which must be the block's last
// byte.
#include <stddef.h>
#include <string.h>

#include "brev.h"
#include "decoder/brev_blockdec.h"
#include "layout/brev_layout_v2.h"

#if defined(__GNUC__)
#define BREV_LIKELY(x) __builtin_expect(!!(x), 1)
#define BREV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define BREV_LIKELY(x) (x)
#define BREV_UNLIKELY(x) (x)
#endif

namespace {

constexpr uint8_t kFramedEndMask = BREV_V2_TOKEN_MODE_MASK | BREV_V2_MATCH_MASK;

// A fast command reads at most: token 1, literal nibble byte 1, then 32 bytes of literals
// (copied whole for a run of 3..17); after a run of up to 17 literals, offset nibble byte 1 and
// two offset bytes, then the match nibble byte 1: 2 + 32 = 34 bytes from its token.
constexpr size_t kFastInputMargin = 40;
// A fast command writes at most 32 bytes of literals, or up to 17 literals and then a match of up
// to 23 bytes copied in strides of 16 (32 bytes) or 8 (24 bytes): 17 + 32 = 49 bytes.
constexpr size_t kFastOutputMargin = 64;
constexpr size_t kFastMaxLiterals = BREV_V2_LITERALS_BYTE_MIN - 1;  // the nibble form
constexpr unsigned kNibbleEscape = 15;

// The offset forms by offset mode (token bits 7-5, the Z bit included). The fast loop reads the
// form's nibble, if it has one, and then two bytes whatever the form, into
//   field = nibble << 17 | first byte << 8 | second byte,
// in which each form's stored value is one run of bits: (field >> shift) & mask. The offset is
// the form's base minus that value, with the inverted Z bit folded into the base. The repeat
// mode reads nothing and gives 0, which stands for "the repeat offset".
struct OffsetForm {
  uint32_t base;
  uint32_t mask;
  uint8_t shift;
  uint8_t bytes;   // bytes of the field besides its nibble
  uint8_t nibble;  // 1 if the field starts with a nibble
};
constexpr OffsetForm kOffsetForms[8] = {
    {32 - 1, 0x1E, 16, 0, 1},      {32, 0x1E, 16, 0, 1},     // 5-bit: nibble << 1
    {512 - 256, 0xFF, 8, 1, 0},    {512, 0xFF, 8, 1, 0},     // 9-bit: byte
    {8704 - 256, 0x1EFF, 8, 1, 1}, {8704, 0x1EFF, 8, 1, 1},  // 13-bit: nibble << 9 | byte
    {65536, 0xFFFF, 0, 2, 0},      {0, 0, 0, 0, 0},          // 16-bit: two bytes; repeat
};

inline uint32_t load_be16(const uint8_t *p) {
  return (uint32_t)p[0] << 8 | p[1];
}

// Copies a match of len bytes from offset bytes back, with `spare` bytes of room from op on
// (spare >= len). Wide strides are taken only where the room allows their overshoot.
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
  // The fast loop runs while ip < ilimit and op < olimit; a block or room shorter than the
  // margin never enters it.
  const uint8_t *const ilimit =
      (size_t)block_size > kFastInputMargin ? iend - kFastInputMargin : block;
  uint8_t *const olimit = (size_t)(oend - op) > kFastOutputMargin ? oend - kFastOutputMargin : op;
  // The nibble rule: `has_pending` is 1 while the low half `pending` of the last nibble byte
  // waits to be read.
  unsigned has_pending = 0;
  unsigned pending = 0;
  size_t repeat_offset = 0;

  // The nibble rule without branches, for callers that know the block has a byte left.
  auto nibble_unchecked = [&]() {
    const unsigned next = *ip;
    const unsigned nibble = has_pending ? pending : next >> 4;
    ip += has_pending ^ 1;
    pending = next & 15;  // read only when has_pending becomes 1
    has_pending ^= 1;
    return nibble;
  };

  for (;;) {
    while (ip < ilimit && op < olimit) {
      const uint8_t *const command = ip;
      uint8_t *const command_op = op;
      const unsigned command_has_pending = has_pending;
      const unsigned command_pending = pending;
      {
        const uint8_t token = *ip++;

        size_t literals = (token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT;
        if (BREV_UNLIKELY(literals == 3)) {
          const unsigned nibble = nibble_unchecked();
          if (nibble == kNibbleEscape) goto careful;
          literals = BREV_V2_LITERALS_NIBBLE_MIN + nibble;
          memcpy(op + 16, ip + 16, 16);
        }
        memcpy(op, ip, 16);
        op += literals;
        ip += literals;

        // The offset field, read as the table of forms says.
        const unsigned mode = token >> 5;
        const OffsetForm &form = kOffsetForms[mode];
        const unsigned next = *ip;
        const unsigned opens_byte = form.nibble & (has_pending ^ 1);
        const unsigned nibble = has_pending ? pending : next >> 4;
        pending = opens_byte ? next & 15 : pending;
        has_pending ^= form.nibble;
        ip += opens_byte;
        const uint32_t field = nibble << 17 | load_be16(ip);
        ip += form.bytes;
        size_t offset = form.base - ((field >> form.shift) & form.mask);
        offset = offset != 0 ? offset : repeat_offset;

        size_t len = token & BREV_V2_MATCH_MASK;
        if (BREV_LIKELY(len < 7)) {
          len += BREV_V2_MIN_MATCH;
        } else {
          const unsigned len_nibble = nibble_unchecked();
          if (len_nibble == kNibbleEscape) goto careful;
          len = BREV_V2_MATCH_NIBBLE_MIN + len_nibble;
        }

        // Offset 0 (the repeat form before the first match) and 65,536 (a 16-bit field of 0) are
        // no offsets; neither may a match reach before the window.
        if (BREV_UNLIKELY(offset - 1 >= (size_t)(op - window) || offset > BREV_V2_MAX_OFFSET)) {
          return -1;
        }
        const uint8_t *ref = op - offset;
        if (BREV_LIKELY(offset >= 16)) {
          memcpy(op, ref, 16);
          if (len > 16) memcpy(op + 16, ref + 16, 16);
        } else if (offset >= 8) {
          memcpy(op, ref, 8);
          memcpy(op + 8, ref + 8, 8);
          memcpy(op + 16, ref + 16, 8);
        } else {
          for (size_t i = 0; i < len; i++) op[i] = ref[i];
        }
        op += len;
        repeat_offset = offset;
        continue;
      }

    careful:
      // A long run: the careful step takes the command again from its token.
      ip = command;
      op = command_op;
      has_pending = command_has_pending;
      pending = command_pending;
      break;
    }

    // The careful step: one command, every read and write checked to the byte.
    if (ip == iend) return -1;  // the block stops where a command should start
    const size_t out_left = (size_t)(oend - op);
    const uint8_t token = *ip++;

    auto read_nibble = [&](unsigned *nibble) {
      if (has_pending) {
        *nibble = pending;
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
    auto read_byte = [&](unsigned *byte) {
      if (ip == iend) return false;
      *byte = *ip++;
      return true;
    };
    auto read_16bit = [&](size_t *value) {
      if (iend - ip < 2) return false;
      *value = (size_t)ip[0] | ((size_t)ip[1] << 8);
      ip += 2;
      return true;
    };

    size_t literals = (token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT;
    unsigned nibble;
    unsigned byte;
    if (literals == 3) {
      if (!read_nibble(&nibble)) return -1;
      if (nibble < kNibbleEscape) {
        literals = BREV_V2_LITERALS_NIBBLE_MIN + nibble;
      } else {
        if (!read_byte(&byte)) return -1;
        if (byte <= BREV_V2_LITERALS_BYTE_MAX - BREV_V2_LITERALS_BYTE_MIN) {
          literals = BREV_V2_LITERALS_BYTE_MIN + byte;
        } else if (byte == BREV_V2_LITERALS_16BIT) {
          if (!read_16bit(&literals)) return -1;
        } else {
          return -1;
        }
      }
    }
    if (literals > (size_t)(iend - ip) || literals > out_left) return -1;
    memcpy(op, ip, literals);
    op += literals;
    ip += literals;

    if (ip == iend) {
      if ((token & kFramedEndMask) != 0)
        return -1;  // stops inside a match, or a bare block cut short
      return (int)(op - ostart);
    }

    const unsigned mode = token >> 5;
    size_t offset;
    if (mode == 7) {
      offset = repeat_offset;  // checked once the marker is ruled out
    } else if (mode == 6) {
      unsigned low;
      if (!read_byte(&byte) || !read_byte(&low)) return -1;
      offset = (size_t)brev_v2_read_offset_16bit((int)byte, (int)low);
    } else if (mode >= 4) {
      if (!read_nibble(&nibble) || !read_byte(&byte)) return -1;
      offset = (size_t)brev_v2_read_offset_13bit(token, (int)nibble, (int)byte);
    } else if (mode >= 2) {
      if (!read_byte(&byte)) return -1;
      offset = (size_t)brev_v2_read_offset_9bit(token, (int)byte);
    } else {
      if (!read_nibble(&nibble)) return -1;
      offset = (size_t)brev_v2_read_offset_5bit(token, (int)nibble);
    }

    size_t len = token & BREV_V2_MATCH_MASK;
    if (len < 7) {
      len += BREV_V2_MIN_MATCH;
    } else {
      if (!read_nibble(&nibble)) return -1;
      if (nibble < kNibbleEscape) {
        len = BREV_V2_MATCH_NIBBLE_MIN + nibble;
      } else {
        if (!read_byte(&byte)) return -1;
        if (byte <= BREV_V2_MATCH_BYTE_MAX - BREV_V2_MATCH_BYTE_MIN) {
          len = BREV_V2_MATCH_BYTE_MIN + byte;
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

    // offset 0: the repeat form before the first match; 65,536: a 16-bit field of 0.
    if (offset - 1 >= (size_t)(op - window) || offset > BREV_V2_MAX_OFFSET) return -1;
    const size_t spare = (size_t)(oend - op);
    if (len > spare) return -1;
    copy_match(op, offset, len, spare);
    op += len;
    repeat_offset = offset;
  }
}
