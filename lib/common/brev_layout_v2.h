// The format-2 block layout, shared by the block decoder and the block compressor: token
// fields, the values that follow a nibble 15, the five offset forms, and the size of every
// element in bits. The parser's cost model, the size estimate and the writer's room checks all
// count with these sizes, so a change here changes every one of them together.
//
// A command is: token, literal-run extension, literals, offset field, match-length extension.
// Token: bits 7-5 offset mode, bits 4-3 min(literals, 3), bits 2-0 min(match length - 2, 7).
// Extensions of 4 bits share bytes two by two (high half first) across commands.
#ifndef BREV_LAYOUT_V2_H
#define BREV_LAYOUT_V2_H

#include <stdint.h>

#include "brev.h"

// Offset modes, already in token position (bits 7-5). The three short forms carry one bit of
// the stored offset, inverted, in bit 5 (BREV_V2_TOKEN_Z).
#define BREV_V2_MODE_5BIT 0x00    // 1..32: one nibble
#define BREV_V2_MODE_9BIT 0x40    // 33..512: one byte
#define BREV_V2_MODE_13BIT 0x80   // 513..8704: nibble, then byte
#define BREV_V2_MODE_16BIT 0xC0   // 8705..65535: high byte, then low byte
#define BREV_V2_MODE_REPEAT 0xE0  // the repeat offset: no offset field
#define BREV_V2_TOKEN_Z 0x20
#define BREV_V2_TOKEN_MODE_MASK 0xE0

// The largest offset of each short form: the bounds of the format's offset classes.
#define BREV_V2_OFFSET_5BIT_MAX 32
#define BREV_V2_OFFSET_9BIT_MAX 512
#define BREV_V2_OFFSET_13BIT_MAX 8704

#define BREV_V2_LITERALS_SHIFT 3
#define BREV_V2_LITERALS_MASK 0x18
#define BREV_V2_MATCH_MASK 0x07

// Literal-run extension: nibble L-3 for 3..17; nibble 15 then byte L-18 for 18..255; nibble 15,
// byte 239, then L in 16 bits (low byte first) for 256 and more.
#define BREV_V2_LITERALS_NIBBLE_MIN 3
#define BREV_V2_LITERALS_BYTE_MIN 18
#define BREV_V2_LITERALS_BYTE_MAX 255
#define BREV_V2_LITERALS_16BIT 239

// Match-length extension: nibble M-9 for 9..23; nibble 15 then byte M-24 for 24..255; nibble
// 15, byte 233, then M in 16 bits for 256 and more. Nibble 15 then byte 232 ends a bare block.
#define BREV_V2_MIN_MATCH 2
#define BREV_V2_MATCH_NIBBLE_MIN 9
#define BREV_V2_MATCH_BYTE_MIN 24
#define BREV_V2_MATCH_BYTE_MAX 255
#define BREV_V2_END_OF_DATA 232
#define BREV_V2_MATCH_16BIT 233

// The farthest a match reaches back is BREV_MAX_OFFSET (brev.h, where callers read it as the
// limit of their options): the largest value of the 16-bit offset field.
#if BREV_MAX_OFFSET != 0xFFFF
#error "the offset field holds 16 bits"
#endif
#define BREV_V2_MAX_COUNT 65535  // longest literal run or match that a 16-bit field holds

// Bare blocks end with a last command whose token has mode 111 and match field 7.
#define BREV_V2_BARE_LAST_TOKEN 0xE7

// Sizes in bits.
#define BREV_V2_TOKEN_BITS 8
#define BREV_V2_LITERAL_BITS 8
#define BREV_V2_END_OF_DATA_BITS 12
#define BREV_V2_NIBBLE_BITS 4
#define BREV_V2_BYTE_BITS 8
#define BREV_V2_WORD_BITS 16
// BREV_BARE_BOUND (brev.h) is the literal-only block of a run that takes the longest extension:
// token, nibble, byte and 16 bits of run, then the end-of-data marker (checked below).
#define BREV_V2_BARE_OVERHEAD_BITS                                                    \
  (BREV_V2_TOKEN_BITS + BREV_V2_NIBBLE_BITS + BREV_V2_BYTE_BITS + BREV_V2_WORD_BITS + \
   BREV_V2_END_OF_DATA_BITS)
#if BREV_BARE_BOUND(0) * 8 != BREV_V2_BARE_OVERHEAD_BITS
#error "BREV_BARE_BOUND is the literal-only block's overhead"
#endif

// The size functions are compile-time constants in C++: the parser builds its price table from
// them, and checks it against the bands above, when it is compiled.
#ifdef __cplusplus
#define BREV_V2_SIZE_FUNCTION static inline constexpr
#else
#define BREV_V2_SIZE_FUNCTION static inline
#endif

// Literal-run extension: nothing, a nibble, a nibble and a byte, or those and 16 bits.
BREV_V2_SIZE_FUNCTION int brev_v2_literals_ext_bits(int literals) {
  if (literals < BREV_V2_LITERALS_NIBBLE_MIN) return 0;
  if (literals < BREV_V2_LITERALS_BYTE_MIN) return BREV_V2_NIBBLE_BITS;
  if (literals <= BREV_V2_LITERALS_BYTE_MAX) return BREV_V2_NIBBLE_BITS + BREV_V2_BYTE_BITS;
  return BREV_V2_NIBBLE_BITS + BREV_V2_BYTE_BITS + BREV_V2_WORD_BITS;
}

// Match-length extension, in the same four forms.
BREV_V2_SIZE_FUNCTION int brev_v2_match_ext_bits(int match_len) {
  if (match_len < BREV_V2_MATCH_NIBBLE_MIN) return 0;
  if (match_len < BREV_V2_MATCH_BYTE_MIN) return BREV_V2_NIBBLE_BITS;
  if (match_len <= BREV_V2_MATCH_BYTE_MAX) return BREV_V2_NIBBLE_BITS + BREV_V2_BYTE_BITS;
  return BREV_V2_NIBBLE_BITS + BREV_V2_BYTE_BITS + BREV_V2_WORD_BITS;
}

#ifdef __cplusplus
static_assert(BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(BREV_V2_MAX_COUNT) +
                      BREV_V2_END_OF_DATA_BITS ==
                  BREV_V2_BARE_OVERHEAD_BITS,
              "the longest run extension sets the bare bound");
#endif

// Offset field of a match that is not written in the repeat form.
BREV_V2_SIZE_FUNCTION int brev_v2_offset_bits(int offset) {
  if (offset <= BREV_V2_OFFSET_5BIT_MAX) return BREV_V2_NIBBLE_BITS;
  if (offset <= BREV_V2_OFFSET_9BIT_MAX) return BREV_V2_BYTE_BITS;
  if (offset <= BREV_V2_OFFSET_13BIT_MAX) return BREV_V2_NIBBLE_BITS + BREV_V2_BYTE_BITS;
  return BREV_V2_WORD_BITS;
}

static inline int brev_v2_offset_mode(int offset) {
  if (offset <= BREV_V2_OFFSET_5BIT_MAX) return BREV_V2_MODE_5BIT;
  if (offset <= BREV_V2_OFFSET_9BIT_MAX) return BREV_V2_MODE_9BIT;
  if (offset <= BREV_V2_OFFSET_13BIT_MAX) return BREV_V2_MODE_13BIT;
  return BREV_V2_MODE_16BIT;
}

// The offset class, 0 to 3 from the 5-bit form to the 16-bit one: every offset of a class costs
// the same bits.
static inline int brev_v2_offset_class(int offset) {
  return brev_v2_offset_mode(offset) >> 6;
}

// Bits of one match command with its literal run; the repeat form stores no offset.
static inline int brev_v2_command_bits(int literals, int offset, int repeat_offset, int match_len) {
  return BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(literals) +
         BREV_V2_LITERAL_BITS * literals +
         (offset == repeat_offset ? 0 : brev_v2_offset_bits(offset)) +
         brev_v2_match_ext_bits(match_len);
}

// The offset forms read back. Each takes the token (for its Z bit) and the field values that
// follow it in the stream, and gives the offset O = 65,536 - N. The short forms always give an
// offset inside their range (1..32, 1..512, 513..8,704); the 16-bit form gives 65,536 for N = 0,
// which is no offset at all and must be refused by the reader.
static inline int brev_v2_z_bit(uint8_t token) {
  return (token & BREV_V2_TOKEN_Z) ? 1 : 0;
}

static inline int brev_v2_read_offset_5bit(uint8_t token, int nibble) {
  return BREV_V2_OFFSET_5BIT_MAX - ((nibble << 1) | (1 - brev_v2_z_bit(token)));
}

static inline int brev_v2_read_offset_9bit(uint8_t token, int byte) {
  return BREV_V2_OFFSET_9BIT_MAX - (((1 - brev_v2_z_bit(token)) << 8) | byte);
}

static inline int brev_v2_read_offset_13bit(uint8_t token, int nibble, int byte) {
  return BREV_V2_OFFSET_13BIT_MAX - ((nibble << 9) | ((1 - brev_v2_z_bit(token)) << 8) | byte);
}

static inline int brev_v2_read_offset_16bit(int high, int low) {
  return 65536 - ((high << 8) | low);
}

static inline uint8_t brev_v2_token(int mode, int literals, int match_len) {
  const int lit_field = literals < 3 ? literals : 3;
  const int match_field = match_len - BREV_V2_MIN_MATCH < 7 ? match_len - BREV_V2_MIN_MATCH : 7;
  return (uint8_t)(mode | (lit_field << BREV_V2_LITERALS_SHIFT) | match_field);
}

#endif  // BREV_LAYOUT_V2_H
