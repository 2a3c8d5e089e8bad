// The format-2 block decoder.
//
// The block is untrusted. A value that the writer never produces, a repeat match before the
// first match, an offset reaching before the window, or a block that stops inside a command is
// refused with -1, and nothing is read outside the block or written at or past the output limit.
//
// Two loops share that work. The fast loop decodes commands whose runs are short (literal runs
// up to 17, match lengths up to 255) while the block and the room have margins to spare: it counts
// how many commands may run before the margins are looked at again, and within that count every
// field it reads lies inside the block and every write lands inside the room, so it checks only
// what the data itself may break: the offset, and the room for a match of a length byte. It copies
// in wide strides (16 literal bytes whatever the run; a match of offset 16 or more in 16-byte
// strides) and leaves the bytes written past a command's end for the next command to overwrite. The
// careful step checks every read and write to the byte; it decodes the commands with long runs,
// which the fast loop hands over from their token, and those near the end of the block or of the
// room.
//
// The fast loop runs at the pace of a chain of dependent steps: token, then the next token. So
// the next command's start, and the next token itself, come from one table entry per nibble
// state and token, not from the fields as they are read, and the fields themselves (the nibble
// rule, the five offset forms, the length) are read without branches, as shifts that the table
// gives, because their forms follow one another in no predictable order.
//
// The output limit is the window's capacity, and never more than BREV_BLOCK_SIZE bytes past the
// history: no writer produces a longer block, so the bound of a framed stream (65,536 bytes per
// frame) holds for any input.
//
// A framed block ends when its bytes are used up right after a command's literals, and then that
// command must carry the framed end token (offset mode 000, match field 0). A bare block ends at
// the end-of-data marker, which only the repeat mode carries and which must be the block's last
// byte. Told that the block is bare (BREV_FLAG_BARE_BLOCK), the decoder accepts only the marker,
// so that a bare block cut right after some literals is refused rather than half decoded.
#include <assert.h>
#include <stddef.h>
#include <string.h>

#include "brev.h"
#include "common/brev_layout_v2.h"
#include "decompress/brev_blockdec_internal.h"

#if defined(__GNUC__)
#define BREV_LIKELY(x) __builtin_expect(!!(x), 1)
#define BREV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define BREV_UNPREDICTABLE(x) __builtin_expect_with_probability(!!(x), 1, 0.5)
#else
#define BREV_LIKELY(x) (x)
#define BREV_UNLIKELY(x) (x)
#define BREV_UNPREDICTABLE(x) (x)
#endif

namespace {

constexpr uint8_t kFramedEndMask = BREV_V2_TOKEN_MODE_MASK | BREV_V2_MATCH_MASK;

// The fast loop decodes commands whose runs are short: up to 17 literals (the nibble form) and
// matches up to 23 bytes. Such a command reads at most 34 bytes from its token on (token,
// literal nibble byte, then 32 bytes of literals copied whole; the eight bytes read at the token
// and the four read as its fields, at most 19 bytes after the token, lie inside those), and moves
// on by at most 22 (token, two nibble bytes, 17 literals, two offset bytes). It writes at most 49
// bytes from where it starts (17 literals, then a match copied in 16-byte strides, 32 bytes) and
// moves on by at most 40. A match of a length byte (up to 255 bytes) also starts in the fast
// loop, which reads that byte, the 23rd at most, and checks the room for it; as it moves on
// farther, it ends the run of fast commands.
constexpr size_t kFastMaxLiterals = BREV_V2_LITERALS_BYTE_MIN - 1;
constexpr size_t kFastInputReach = 34;
constexpr size_t kFastInputStep = 1 + 2 + kFastMaxLiterals + 2;
constexpr size_t kFastOutputReach = 49;
constexpr size_t kFastOutputStep = kFastMaxLiterals + BREV_V2_MATCH_BYTE_MIN - 1;
constexpr unsigned kNibbleEscape = 15;

// The offset forms by offset mode (token bits 7-5, the Z bit included): the offset is the
// form's base minus its stored value, with the inverted Z bit folded into the base. The repeat
// mode stores nothing and gives 0, which stands for "the repeat offset".
constexpr uint32_t kOffsetBases[8] = {32 - 1, 32, 512 - 256, 512, 8704 - 256, 8704, 65536, 0};

// The fast loop reads a command's offset and length fields from one view of the bytes after its
// literals, with the nibble left pending by the commands before it on top:
//   fields = pending << 32 | byte 0 << 24 | byte 1 << 16 | byte 2 << 8 | byte 3.
// The fields of a command are at most three bytes and two nibbles, and where each of them lies in
// that view depends only on the token and on whether a nibble is pending when the offset field
// starts (the nibble state). So a table row per state and token gives every field as a shift
// (and a mask), and the state after the command as the half of the table to read next: the
// nibble selects are settled when the table is built, not while the block is read. A shift of
// kNoField reads the zeros above the view, which is how a row says that a field is absent.
constexpr unsigned kPendingAt = 32;
constexpr unsigned kNoField = 40;
constexpr uint64_t kPendingMask = (uint64_t)15 << kPendingAt;

// Everything the fast loop needs from a token in a nibble state, in one 16-byte row, so that a
// command costs one table row and no branch on its forms.
struct token_row {
  uint32_t offset_base;
  uint16_t offset_mask;
  uint8_t offset_shift;       // the stored value, or the 13-bit form's nibble (<< 9)
  uint8_t offset_byte_shift;  // the 13-bit form's byte; kNoField for the other forms
  uint8_t length_shift;       // the match length's nibble; kNoField when the token has none
  uint8_t length_base;        // match field + 2, or 9 when a nibble follows
  uint8_t pending_shift;      // brings the nibble left pending after the command to kPendingAt
  uint8_t literals;           // the literal field; 3: a nibble-form run (or longer) follows
  uint8_t tail;               // bytes from the offset field to the end of the command
  uint8_t bytes;              // the command's size; 0 for a nibble-form run
  uint16_t step;              // how the next token is found
};
static_assert(sizeof(token_row) == 16);

// The fast loop runs at the pace of the chain from one token to the next, so the next token is
// found from the row's step (when the command's literal run is written in the token): in the low
// six bits the command's size times 8, less 4, which brings the next token down from the eight
// bytes read at the token (a command of a short run takes at most six) already scaled to the
// size of a row, as the rows are indexed; and the state after the command as the distance
// between the two states' rows, kStateStride, which flips the state's address since the table
// is aligned on twice that. The chain is then a load of the step, a shift and a mask: the token
// is never loaded on its own. A nibble-form run moves the state before the offset field, so that
// command takes its row from the other state and ends `tail` bytes after its literals; its step
// only says so.
constexpr size_t kStateStride = 256 * sizeof(token_row);
constexpr unsigned kStepShift = 63;
constexpr unsigned kStepNibbleRun = 64;
constexpr size_t kTokenRows = 0xFF0;  // a token times the size of a row
static_assert(kStateStride == 1u << 12, "a step keeps the flip of the state in bit 12");

struct alignas(2 * kStateStride) token_table {
  token_row rows[2][256];  // by the nibble state at the offset field
};
constexpr token_table make_token_table() {
  token_table t{};
  for (unsigned has = 0; has < 2; has++) {
    for (unsigned token = 0; token < 256; token++) {
      token_row &r = t.rows[has][token];
      // Walk the fields as the stream lays them out: `used` bytes of the view taken, the state,
      // and where the pending nibble lies.
      unsigned used = 0;
      unsigned pending = has;
      unsigned pending_at = kPendingAt;
      auto nibble_at = [&]() {
        if (pending) {
          pending = 0;
          return pending_at;
        }
        const unsigned high = 28 - 8 * used;
        pending_at = high - 4;
        pending = 1;
        used++;
        return high;
      };
      auto byte_at = [&]() { return 24 - 8 * used++; };
      const unsigned mode = token >> 5;
      r.offset_base = kOffsetBases[mode];
      r.offset_byte_shift = kNoField;
      if (mode < 2) {  // 5-bit: nibble << 1
        r.offset_shift = (uint8_t)(nibble_at() - 1);
        r.offset_mask = 0x1E;
      } else if (mode < 4) {  // 9-bit: byte
        r.offset_shift = (uint8_t)byte_at();
        r.offset_mask = 0xFF;
      } else if (mode < 6) {  // 13-bit: nibble << 9 | byte
        r.offset_shift = (uint8_t)(nibble_at() - 9);
        r.offset_mask = 0x1E00;
        r.offset_byte_shift = (uint8_t)byte_at();
      } else if (mode == 6) {  // 16-bit: two bytes
        byte_at();
        r.offset_shift = (uint8_t)byte_at();
        r.offset_mask = 0xFFFF;
      } else {  // repeat
        r.offset_shift = kNoField;
        r.offset_mask = 0;
      }
      const unsigned match_field = token & BREV_V2_MATCH_MASK;
      if (match_field == 7) {
        r.length_shift = (uint8_t)nibble_at();
        r.length_base = BREV_V2_MATCH_NIBBLE_MIN;
      } else {
        r.length_shift = kNoField;
        r.length_base = (uint8_t)(BREV_V2_MIN_MATCH + match_field);
      }
      r.pending_shift = (uint8_t)(pending ? kPendingAt - pending_at : 0);
      r.literals = (uint8_t)((token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT);
      r.tail = (uint8_t)used;
      const unsigned flip = pending != has ? kStateStride : 0;
      const unsigned bytes = 1 + r.literals + used;
      r.bytes = (uint8_t)(r.literals == 3 ? 0 : bytes);
      r.step = (uint16_t)(flip | (r.literals == 3 ? kStepNibbleRun : 8 * bytes - 4));
    }
  }
  return t;
}
constexpr token_table kTokenTable = make_token_table();

// A token's row in a state, by `token_at`, the token times the size of a row.
inline const token_row *row_of(const char *state, size_t token_at) {
  return (const token_row *)(state + token_at);
}
// The state after a command of this step.
inline const char *flip_state(const char *state, unsigned step) {
  return (const char *)((uintptr_t)state ^ (step & kStateStride));
}

// cond ? if_set : if_clear, said to be unpredictable so that the compiler picks a conditional move
// rather than a branch: the nibble state flips from command to command with the data, and a
// branch on it would be mispredicted half of the time.
inline unsigned pick(unsigned cond, unsigned if_set, unsigned if_clear) {
  return BREV_UNPREDICTABLE(cond != 0) ? if_set : if_clear;
}

inline uint64_t load_le64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#elif !defined(__GNUC__)
  v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
#endif
  return v;
}

inline uint32_t load_be32(const uint8_t *p) {
#if defined(__GNUC__)
  uint32_t v;
  memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
#else
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
#endif
}

inline void store_le64(uint8_t *p, uint64_t v) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#elif !defined(__GNUC__)
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> 8 * i);
  return;
#endif
  memcpy(p, &v, 8);
}

// Writes 24 bytes of a match of an offset of 8 to 15 (the fast loop's longest match is 23). Past
// its first `offset` bytes it repeats bytes that it writes itself, and a load of those would wait
// for the stores still on their way to memory; so only the 16 bytes before the match are loaded,
// and each further 8 bytes are put together in registers from the 16 before them: with
// shift = 8 * (offset - 8), those 16 bytes shifted down by 64 - shift bits.
inline void copy_period_8_to_15(uint8_t *dst, size_t offset) {
  const unsigned shift = (unsigned)(8 * offset - 64);
  const uint64_t before = load_le64(dst - 8);
  const uint64_t w0 = load_le64(dst - offset);
  const uint64_t w1 = w0 << shift | (before >> 1) >> (63 - shift);
  const uint64_t w2 = w1 << shift | (w0 >> 1) >> (63 - shift);
  store_le64(dst, w0);
  store_le64(dst + 8, w1);
  store_le64(dst + 16, w2);
}

// Copies a match of len bytes from an offset of 2 to 15, with room for 15 bytes past its end. The
// match repeats a pattern of `offset` bytes: its first 16 bytes are built one at a time and then
// stored again a whole number of periods further on each time. The strides read nothing back,
// which keeps them clear of the bytes still on their way to memory. Kept out of line, as the fast
// loop keeps its state in registers.
[[gnu::noinline]] void copy_pattern(uint8_t *op, size_t offset, size_t len) {
  const uint8_t *const ref = op - offset;
  uint8_t *const end = op + len;
  for (size_t i = 0; i < 16; i++) op[i] = ref[i];
  uint8_t pattern[16];
  memcpy(pattern, op, 16);
  const size_t stride = 16 - 16 % offset;
  for (op += stride; op < end; op += stride) memcpy(op, pattern, 16);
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
  } else if (offset >= 2 && spare >= len + 15) {
    copy_pattern(op, offset, len);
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

// The offsets that reach no further back than the window's start from `op`, and no further than
// the format allows: 1 to this.
inline size_t reach_at(const uint8_t *op, const uint8_t *window) {
  const size_t behind = (size_t)(op - window);
  return behind < BREV_MAX_OFFSET ? behind : BREV_MAX_OFFSET;
}

// Where the decoding stands between two commands. The careful step works on this record; the
// fast loop keeps its own copy in registers and hands it over only around a careful step.
struct decode_state {
  const uint8_t *ip;
  uint8_t *op;
  unsigned has_pending;  // 1 while the low half `pending` of the last nibble byte waits
  unsigned pending;
  size_t repeat_offset;
};

// The bounds of one call: the block, and the window with its output limit.
struct decode_bounds {
  const uint8_t *iend;
  uint8_t *window;
  uint8_t *oend;
  bool bare;  // the block must end at its end-of-data marker
};

enum careful_result { kNextCommand, kEndOfBlock, kDamaged };

// The careful step: one command, every read and write checked to the byte. Kept out of line so
// that the fast loop keeps its state in registers.
[[gnu::noinline]] careful_result careful_command(decode_state &s, const decode_bounds &b) {
  const uint8_t *ip = s.ip;
  uint8_t *op = s.op;
  const uint8_t *const iend = b.iend;
  auto read_nibble = [&](unsigned *nibble) {
    if (s.has_pending) {
      *nibble = s.pending;
      s.has_pending = 0;
      return true;
    }
    if (ip == iend) return false;
    *nibble = *ip >> 4;
    s.pending = *ip & 15;
    s.has_pending = 1;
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

  if (ip == iend) return kDamaged;  // the block stops where a command should start
  const uint8_t token = *ip++;
  size_t literals = (token & BREV_V2_LITERALS_MASK) >> BREV_V2_LITERALS_SHIFT;
  unsigned nibble;
  unsigned byte;
  if (literals == 3) {
    if (!read_nibble(&nibble)) return kDamaged;
    if (nibble < kNibbleEscape) {
      literals = BREV_V2_LITERALS_NIBBLE_MIN + nibble;
    } else {
      if (!read_byte(&byte)) return kDamaged;
      if (byte <= BREV_V2_LITERALS_BYTE_MAX - BREV_V2_LITERALS_BYTE_MIN) {
        literals = BREV_V2_LITERALS_BYTE_MIN + byte;
      } else if (byte == BREV_V2_LITERALS_16BIT) {
        if (!read_16bit(&literals)) return kDamaged;
      } else {
        return kDamaged;
      }
    }
  }
  if (literals > (size_t)(iend - ip) || literals > (size_t)(b.oend - op)) return kDamaged;
  memcpy(op, ip, literals);
  op += literals;
  ip += literals;

  if (ip == iend) {
    // A framed block ends here; anything else stops inside a match, or is a bare block cut short.
    if (b.bare || (token & kFramedEndMask) != 0) return kDamaged;
    s.ip = ip;
    s.op = op;
    return kEndOfBlock;
  }

  const unsigned mode = token >> 5;
  size_t offset;
  if (mode == 7) {
    offset = s.repeat_offset;  // checked once the marker is ruled out
  } else if (mode == 6) {
    unsigned low;
    if (!read_byte(&byte) || !read_byte(&low)) return kDamaged;
    offset = (size_t)brev_v2_read_offset_16bit((int)byte, (int)low);
  } else if (mode >= 4) {
    if (!read_nibble(&nibble) || !read_byte(&byte)) return kDamaged;
    offset = (size_t)brev_v2_read_offset_13bit(token, (int)nibble, (int)byte);
  } else if (mode >= 2) {
    if (!read_byte(&byte)) return kDamaged;
    offset = (size_t)brev_v2_read_offset_9bit(token, (int)byte);
  } else {
    if (!read_nibble(&nibble)) return kDamaged;
    offset = (size_t)brev_v2_read_offset_5bit(token, (int)nibble);
  }

  size_t len = token & BREV_V2_MATCH_MASK;
  if (len < 7) {
    len += BREV_V2_MIN_MATCH;
  } else {
    if (!read_nibble(&nibble)) return kDamaged;
    if (nibble < kNibbleEscape) {
      len = BREV_V2_MATCH_NIBBLE_MIN + nibble;
    } else {
      if (!read_byte(&byte)) return kDamaged;
      if (byte <= BREV_V2_MATCH_BYTE_MAX - BREV_V2_MATCH_BYTE_MIN) {
        len = BREV_V2_MATCH_BYTE_MIN + byte;
      } else if (byte == BREV_V2_END_OF_DATA) {
        if (mode != 7 || ip != iend) return kDamaged;
        s.ip = ip;
        s.op = op;
        return kEndOfBlock;
      } else if (byte == BREV_V2_MATCH_16BIT) {
        if (!read_16bit(&len) || len < BREV_V2_MIN_MATCH) return kDamaged;
      } else {
        return kDamaged;
      }
    }
  }

  // offset 0: the repeat form before the first match; 65,536: a 16-bit field of 0.
  if (offset - 1 >= (size_t)(op - b.window) || offset > BREV_MAX_OFFSET) return kDamaged;
  const size_t spare = (size_t)(b.oend - op);
  if (len > spare) return kDamaged;
  copy_match(op, offset, len, spare);
  s.ip = ip;
  s.op = op + len;
  s.repeat_offset = offset;
  return kNextCommand;
}

}  // namespace

extern "C" int brev_decompressor_expand_block_v2(const unsigned char *block, int block_size,
                                                 unsigned char *window, int history_size,
                                                 int window_capacity, uint32_t flags) {
  if (block == nullptr || window == nullptr || block_size <= 0 || history_size < 0 ||
      window_capacity < history_size) {
    return -1;
  }
  const uint8_t *const iend = block + block_size;
  uint8_t *const ostart = window + history_size;
  const int room = window_capacity - history_size;
  uint8_t *const oend = ostart + (room < BREV_BLOCK_SIZE ? room : BREV_BLOCK_SIZE);
  const decode_bounds bounds = {iend, window, oend, (flags & BREV_FLAG_BARE_BLOCK) != 0};
  const uint8_t *ip = block;
  uint8_t *op = ostart;
  // The nibble state as the fast loop keeps it: the address of its rows in the table (the steps
  // follow them at a fixed distance), and the pending nibble at kPendingAt (of no account while
  // nothing is pending).
  const char *const table = (const char *)&kTokenTable;
  assert((uintptr_t)table % (2 * kStateStride) == 0);
  const char *state = table;
  uint64_t pending = 0;
  size_t repeat_offset = 0;

  for (;;) {
    // The number of commands that may run in the fast loop before the margins are looked at
    // again: each of them starts at least kFastInputReach bytes before the end of the block and
    // kFastOutputReach bytes before the output limit, whatever the commands before it did.
    const size_t in_left = (size_t)(iend - ip);
    const size_t out_left = (size_t)(oend - op);
    size_t fast_commands = 0;
    if (in_left >= kFastInputReach && out_left >= kFastOutputReach) {
      const size_t by_input = (in_left - kFastInputReach) / kFastInputStep;
      const size_t by_output = (out_left - kFastOutputReach) / kFastOutputStep;
      fast_commands = 1 + (by_input < by_output ? by_input : by_output);
    }
    // A fast command works on copies of the state and writes them back only once it is done, so
    // that a command with a long run goes to the careful step untouched.
    size_t token_at = fast_commands != 0 ? sizeof(token_row) * *ip : 0;
    size_t long_match = 0;  // a match of a length byte that the fast loop leaves to be copied
    // Offsets up to `reach` are known good: the largest offset, or all the output behind the
    // point where it was last looked at, whichever is less. The output only grows, so the one
    // compare holds both bounds of an offset, and the window itself is looked at only when an
    // offset goes past that point.
    size_t reach = reach_at(op, window);
    enum fast_result { kFastNext, kFastLongMatch, kFastCareful, kFastDamaged };
    // A fast command once its row and its literals are known. It is written once and placed
    // twice: for the common command, whose run is in its token and whose row, literals and next
    // token come straight from the token's own row, and for a nibble-form run, which finds them
    // all anew; so the common command keeps no choice between the two in its registers.
    const auto finish = [&](const token_row *row, const uint8_t *from, size_t literals,
                            uint64_t pend, const uint8_t *next_ip, size_t next_token_at,
                            const char *next_state) {
      const uint64_t fields = (uint64_t)load_be32(from + literals) | pend;
      size_t offset = row->offset_base -
                      (uint32_t)((fields >> row->offset_shift) & row->offset_mask) -
                      (uint32_t)((fields >> row->offset_byte_shift) & 0xFF);
      offset = offset != 0 ? offset : repeat_offset;
      size_t len = row->length_base + (size_t)((fields >> row->length_shift) & 15);

      // Offset 0 (the repeat form before the first match) and 65,536 (a 16-bit field of 0) are
      // no offsets; neither may a match reach before the window.
      uint8_t *const dst = op + literals;
      if (BREV_UNLIKELY(offset - 1 >= reach)) {
        if (offset - 1 >= (size_t)(dst - window) || offset > BREV_MAX_OFFSET) return kFastDamaged;
        reach = reach_at(dst, window);
      }
      const auto start_long_match = [&]() {
        // Nibble 15: the length goes on in the byte at the command's end, which the margins
        // cover. A length of that byte (up to 255) is copied after the loop where the room allows;
        // it moves the output past what the count of fast commands allows, so the margins are
        // looked at again. The 16-bit length and the end-of-data marker go to the careful step.
        const unsigned extra = *next_ip;
        if (extra > BREV_V2_MATCH_BYTE_MAX - BREV_V2_MATCH_BYTE_MIN) return kFastCareful;
        if (len + extra > (size_t)(oend - dst)) return kFastCareful;
        ip = next_ip + 1;
        op = dst;
        state = next_state;
        pending = (fields << row->pending_shift) & kPendingMask;
        repeat_offset = offset;
        long_match = len + extra;
        return kFastLongMatch;
      };
      // A length of nibble 15 is looked for only among the lengths above 16, after the first 16
      // bytes are copied (within the margins, and copied again with the rest of the match).
      const uint8_t *ref = dst - offset;
      if (BREV_LIKELY(offset >= 16)) {
        memcpy(dst, ref, 16);
        if (BREV_UNLIKELY(len > 16)) {
          if (len == BREV_V2_MATCH_BYTE_MIN) return start_long_match();
          memcpy(dst + 16, ref + 16, 16);
        }
      } else if (BREV_UNLIKELY(len == BREV_V2_MATCH_BYTE_MIN)) {
        return start_long_match();
      } else if (offset >= 8) {
        copy_period_8_to_15(dst, offset);
      } else {
        for (size_t i = 0; i < len; i++) dst[i] = ref[i];
      }
      ip = next_ip;
      token_at = next_token_at;
      op = dst + len;
      state = next_state;
      pending = (fields << row->pending_shift) & kPendingMask;
      repeat_offset = offset;
      return kFastNext;
    };
    for (; fast_commands != 0; fast_commands--) {
      const uint64_t at_token = load_le64(ip);
      const token_row *row = row_of(state, token_at);
      const unsigned step = row->step;
      fast_result r;
      if (BREV_LIKELY(!(step & kStepNibbleRun))) {
        memcpy(op, ip + 1, 16);
        r = finish(row, ip + 1, row->literals, pending, ip + row->bytes,
                   (at_token >> (step & kStepShift)) & kTokenRows, flip_state(state, step));
      } else {
        // The run's nibble moves the state, so the fields after the literals are read with the
        // other state's row.
        const uint8_t *from = ip + 1;
        const unsigned next = *from;
        const unsigned has = ((uintptr_t)state & kStateStride) != 0;
        const unsigned nibble = pick(has, (unsigned)(pending >> kPendingAt), next >> 4);
        if (nibble == kNibbleEscape) goto careful;
        // The byte's low nibble is kept only if the run's nibble opened it.
        const uint64_t pend = (uint64_t)(next & 15) << kPendingAt;
        from += has ^ 1;
        const char *const other = flip_state(state, kStateStride);
        const token_row *const other_row = row_of(other, token_at);
        const size_t literals = BREV_V2_LITERALS_NIBBLE_MIN + nibble;
        const uint8_t *const next_ip = from + literals + other_row->tail;
        memcpy(op, from, 16);
        memcpy(op + 16, from + 16, 16);
        r = finish(other_row, from, literals, pend, next_ip, sizeof(token_row) * *next_ip,
                   flip_state(other, other_row->step));
      }
      if (BREV_LIKELY(r == kFastNext)) continue;
      if (r == kFastLongMatch) break;
      if (r == kFastCareful) goto careful;
      return -1;
    }
    if (long_match != 0) {
      copy_match(op, repeat_offset, long_match, (size_t)(oend - op));
      op += long_match;
      continue;
    }
    if (in_left >= kFastInputReach && out_left >= kFastOutputReach) continue;

  careful:
    decode_state s = {ip, op, ((uintptr_t)state & kStateStride) != 0,
                      (unsigned)(pending >> kPendingAt), repeat_offset};
    const careful_result result = careful_command(s, bounds);
    if (result == kDamaged) return -1;
    if (result == kEndOfBlock) return (int)(s.op - ostart);
    ip = s.ip;
    op = s.op;
    state = table + s.has_pending * kStateStride;
    pending = (uint64_t)s.pending << kPendingAt;
    repeat_offset = s.repeat_offset;
  }
}
