// Block driver and writer of the format-2 block compressor.
//
// The driver parses a block up to three times and writes the smallest parse:
//   1. an initial pass that also enriches the match lists (forward insertion);
//   2. a refinement pass into the second chosen-command array, which can use those entries;
//   3. when the second parse is no larger than the first, another refinement pass after the
//      pair chains have added candidates at the offsets of earlier occurrences of each
//      position's first two bytes.
// Each parse is tightened by the reduction pass and measured by the size estimate (both in
// bits). A full 65,536-byte block is parsed once with 9 arrivals per position: the extra parses
// buy little on such blocks and cost three times the time.
//
// The writer turns a chosen-command array into the block stream. Nibble extensions share bytes
// two by two, across commands: the first nibble opens a byte at the current end of the stream
// and the next one, wherever it comes from, fills the low half of that byte. Room is checked
// once per command, by its size in bits rounded up to whole bytes, which is never less than
// what the command appends.
#include <assert.h>
#include <string.h>

#include "common/brev_layout_v2.h"
#include "compress/brev_block_internal.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_stats_internal.h"
#include "compress/brev_tuning.h"

namespace {

constexpr int kMaxReductionPasses = 20;
// Pair-chain candidates go into the first entries of a match list only, and each is measured
// over at most this many bytes: enough to seed the parser with an offset, not to replace the
// match finder.
constexpr int kPairListEntries = 15;
constexpr int kPairMaxLength = 18;
constexpr int kPairMaxMeasured = 16;

void count_literals(brev_stats &stats, int literals) {
  brev_stat_min(stats.literal_min, literals);
  brev_stat_max(stats.literal_max, literals);
  brev_stat_add(stats.literal_total, literals);
  brev_stat_add(stats.literal_command_count, 1);
}

void count_match(brev_stats &stats, int offset, int length) {
  brev_stat_min(stats.offset_min, offset);
  brev_stat_max(stats.offset_max, offset);
  brev_stat_add(stats.offset_total, offset);
  brev_stat_min(stats.match_len_min, length);
  brev_stat_max(stats.match_len_max, length);
  brev_stat_add(stats.match_len_total, length);
  brev_stat_add(stats.match_command_count, 1);
  if (offset == 1) {
    brev_stat_min(stats.offset1_len_min, length);
    brev_stat_max(stats.offset1_len_max, length);
    brev_stat_add(stats.offset1_len_total, length);
    brev_stat_add(stats.offset1_match_count, 1);
  } else if (offset == 2) {
    brev_stat_min(stats.offset2_len_min, length);
    brev_stat_max(stats.offset2_len_max, length);
    brev_stat_add(stats.offset2_len_total, length);
    brev_stat_add(stats.offset2_match_count, 1);
  }
}

int whole_bytes(int bits) {
  return (bits + 7) / 8;
}

// The output of one block: whole bytes appended in order, and the 4-bit extensions packed two
// to a byte (the first in the high half) into a byte opened where the first of them came, even
// when a later command brings the second.
class nibble_writer {
 public:
  nibble_writer(unsigned char *out, int capacity) : out_(out), capacity_(capacity) {}

  int position() const { return pos_; }
  bool nibble_pending() const { return nibble_pos_ >= 0; }
  bool has_room(int bytes) const { return pos_ + bytes <= capacity_; }

  bool put_nibble(int value) {
    assert(value >= 0 && value <= 15);
    if (nibble_pos_ >= 0) {
      out_[nibble_pos_] |= (unsigned char)value;
      nibble_pos_ = -1;
      return true;
    }
    if (pos_ >= capacity_) return false;
    nibble_pos_ = pos_;
    out_[pos_++] = (unsigned char)(value << 4);
    return true;
  }

  void put_byte(int value) {
    assert(pos_ < capacity_);
    out_[pos_++] = (unsigned char)value;
  }

  void put_bytes(const unsigned char *src, int count) {
    assert(pos_ + count <= capacity_);
    if (count == 0) return;  // src may be null for an empty block
    memcpy(out_ + pos_, src, (size_t)count);
    pos_ += count;
  }

  bool put_literal_run_ext(int literals) {
    if (literals < BREV_V2_LITERALS_NIBBLE_MIN) return true;
    if (literals < BREV_V2_LITERALS_BYTE_MIN)
      return put_nibble(literals - BREV_V2_LITERALS_NIBBLE_MIN);
    if (!put_nibble(15)) return false;
    if (literals <= BREV_V2_LITERALS_BYTE_MAX) {
      put_byte(literals - BREV_V2_LITERALS_BYTE_MIN);
    } else {
      put_byte(BREV_V2_LITERALS_16BIT);
      put_byte(literals & 0xff);
      put_byte(literals >> 8);
    }
    return true;
  }

  bool put_match_len_ext(int length) {
    if (length < BREV_V2_MATCH_NIBBLE_MIN) return true;
    if (length < BREV_V2_MATCH_BYTE_MIN) return put_nibble(length - BREV_V2_MATCH_NIBBLE_MIN);
    if (!put_nibble(15)) return false;
    if (length <= BREV_V2_MATCH_BYTE_MAX) {
      put_byte(length - BREV_V2_MATCH_BYTE_MIN);
    } else {
      put_byte(BREV_V2_MATCH_16BIT);
      put_byte(length & 0xff);
      put_byte(length >> 8);
    }
    return true;
  }

  bool put_end_of_data() {
    if (!put_nibble(15)) return false;
    put_byte(BREV_V2_END_OF_DATA);
    return true;
  }

 private:
  unsigned char *out_;
  int capacity_;
  int pos_ = 0;
  int nibble_pos_ = -1;
};

// The token's offset mode with its Z bit, and the offset field that goes with it.
struct offset_form {
  int mode;
  int nibble;  // -1 when the form has no nibble
  int bytes[2];
  int byte_count;
};

offset_form offset_form_of(int offset, int repeat_offset) {
  offset_form form = {BREV_V2_MODE_REPEAT, -1, {0, 0}, 0};
  if (offset == repeat_offset) return form;
  const unsigned negated = (65536u - (unsigned)offset) & 0xffff;
  form.mode = brev_v2_offset_mode(offset);
  switch (form.mode) {
    case BREV_V2_MODE_5BIT:
      form.nibble = (int)((negated >> 1) & 15);
      if (!(negated & 1)) form.mode |= BREV_V2_TOKEN_Z;
      break;
    case BREV_V2_MODE_9BIT:
      form.bytes[0] = (int)(negated & 0xff);
      form.byte_count = 1;
      if (!(negated & 0x100)) form.mode |= BREV_V2_TOKEN_Z;
      break;
    case BREV_V2_MODE_13BIT: {
      const unsigned p = (512u - (unsigned)offset) & 0xffff;
      form.nibble = (int)((p >> 9) & 15);
      form.bytes[0] = (int)(p & 0xff);
      form.byte_count = 1;
      if (!(p & 0x100)) form.mode |= BREV_V2_TOKEN_Z;
      break;
    }
    default:
      form.bytes[0] = (int)(negated >> 8);
      form.bytes[1] = (int)(negated & 0xff);
      form.byte_count = 2;
      break;
  }
  return form;
}

void raise_safe_distance(brev_compressor *compressor, int decoded, int written) {
  const int d = decoded - written;
  if (d >= 0 && d > compressor->safe_distance) compressor->safe_distance = d;
}

// A bare block of 65,536 bytes whose parse takes no match would be one run of 65,536 literals,
// one more than the 16-bit count holds. The format still holds it as two runs around one match,
// however little that match saves, so the match of the block's lists that gives the smallest
// block is put into `chosen` (the earliest of equals: the pick depends on the bytes alone, and
// every room that holds the block gets the same one). Returns the block's size in bits, or -1
// when the lists hold no match.
int choose_split(const brev_compressor *compressor, int start, int end, brev_match *chosen) {
  const int reach = brev_reach_of(compressor);
  int best_bits = -1;
  int best_at = 0;
  brev_match best = {0, 0};
  for (int p = start; p < end; p++) {
    const brev_match *list =
        compressor->match_table + (size_t)(p - start) * BREV_MATCHES_PER_POS_V2;
    for (int k = 0; k < BREV_MATCHES_PER_POS_V2 && list[k].length != 0; k++) {
      const int offset = list[k].offset;
      int length = list[k].length & BREV_MATCH_LENGTH_MASK;
      if (length > end - p) length = end - p;
      if (length > BREV_V2_MAX_COUNT) length = BREV_V2_MAX_COUNT;
      if (length < BREV_V2_MIN_MATCH || length < compressor->min_match_size || offset == 0 ||
          offset > p || offset > reach) {
        continue;
      }
      const int after = end - p - length;
      const int bits = brev_v2_command_bits(p - start, offset, 0, length) + BREV_V2_TOKEN_BITS +
                       brev_v2_literals_ext_bits(after) + BREV_V2_LITERAL_BITS * after +
                       BREV_V2_END_OF_DATA_BITS;
      if (best_bits < 0 || bits < best_bits) {
        best_bits = bits;
        best_at = p;
        best = {(uint16_t)length, (uint16_t)offset};
      }
    }
  }
  if (best_bits >= 0) chosen[best_at - start] = best;
  return best_bits;
}

// Only the block's entries are ever read (by the reduction, the estimate and the writer), so
// only they are cleared: a small block does not pay for 65,536.
void clear_chosen(brev_match *chosen, int block_size) {
  memset(chosen, 0, sizeof(brev_match) * (size_t)block_size);
}

// How a block is parsed at a level. The default parses a block shorter than 64 KiB with 32
// arrivals and three passes (the first with forward insertion) and a full one with 9 arrivals
// once; the smallest level gives every block the first treatment, the levels below the default
// give every block one pass with fewer arrivals.
struct parse_plan {
  int arrivals_per_pos;
  bool all_passes;
};

parse_plan plan_of(int level, int block_size) {
  if (level <= 5) return {BREV_V2_ARRIVALS_LEVEL_5, false};
  if (block_size == BREV_BLOCK_SIZE && level < BREV_LEVEL_MAX)
    return {BREV_V2_ARRIVALS_FULL_BLOCK, false};
  return {BREV_V2_ARRIVALS_SMALL_BLOCK, true};
}

int parse_and_estimate(brev_compressor *compressor, const unsigned char *window, brev_match *chosen,
                       int start, int end, int arrivals_per_pos, int initial_pass,
                       int forward_insertion) {
  brev_optimize_forward_v2(compressor, window, chosen, start, end, arrivals_per_pos, initial_pass,
                           forward_insertion);
  for (int pass = 0; pass < kMaxReductionPasses; pass++) {
    if (!brev_optimize_command_count_v2(window, chosen, start, end)) break;
  }
  return brev_get_compressed_size_v2(compressor, chosen, start, end);
}

// Length of the match at offset p - q, whose first two bytes are equal: 4-byte groups first,
// then byte by byte from the first group that differed or was not compared.
int pair_match_length(const unsigned char *window, int p, int q, int end) {
  int known = 2;
  for (int group = 2; group < kPairMaxLength; group += 4) {
    if (end <= p + group + 4) break;
    if (memcmp(window + p + group, window + q + group, 4) != 0) break;
    known = group + 4;
  }
  if (known == kPairMaxLength) return kPairMaxLength;
  while (known < kPairMaxMeasured && p + known < end && window[p + known] == window[q + known])
    known++;
  return known;
}

int write_chosen(brev_compressor *compressor, const unsigned char *window, const brev_match *chosen,
                 int start, int end, unsigned char *out, int out_capacity);

}  // namespace

extern "C" int brev_pick_parse_v2(int s1, int s2, int s3) {
  if (s1 > 0 && s2 > 0 && s2 <= s1) {
    return s3 > 0 && s3 < s2 ? BREV_V2_WRITE_THIRD_PARSE : BREV_V2_WRITE_SECOND_PARSE;
  }
  return BREV_V2_WRITE_FIRST_PARSE;
}

extern "C" void brev_fill_run_ends_v2(const unsigned char *window, int end, int32_t *run_end) {
  if (end <= 0) return;
  run_end[end - 1] = end;
  for (int p = end - 2; p >= 0; p--)
    run_end[p] = window[p] == window[p + 1] ? run_end[p + 1] : p + 1;
}

extern "C" void brev_add_pair_candidates_v2(brev_compressor *compressor,
                                            const unsigned char *window, int start, int end) {
  int32_t *first = compressor->pair_first;
  int32_t *next = compressor->pair_next;
  const int reach = brev_reach_of(compressor);
  // Only the heads of the pairs that occur in the block are ever read, so only they are reset:
  // a small block does not pay for all 65,536 (nor fault in their pages on a new context).
  for (int p = start; p <= end - 2; p++) first[window[p] + 256 * window[p + 1]] = -1;
  for (int k = 0; k < end - start; k++) next[k] = -1;

  for (int p = start; p <= end - 2; p++) {
    const int key = window[p] + 256 * window[p + 1];
    next[p - start] = first[key];
    first[key] = p;
  }

  for (int p = start + 1; p <= end - 2; p++) {
    brev_match *list = compressor->match_table + (size_t)(p - start) * BREV_MATCHES_PER_POS_V2;
    int n = 0;
    while (n < kPairListEntries && list[n].length != 0) n++;
    if (n == kPairListEntries) continue;
    const int listed = n;
    for (int q = next[p - start]; q >= 0; q = next[q - start]) {
      const int offset = p - q;
      if (offset > reach) break;  // the chain runs nearest first: the rest are farther still
      bool known = false;
      for (int k = 0; k < n && !known; k++) known = list[k].offset == offset;
      if (known) continue;
      list[n].length = (uint16_t)pair_match_length(window, p, q, end);
      list[n].offset = (uint16_t)offset;
      n++;
      if (n == kPairListEntries || n - listed == kPairListEntries) break;
    }
  }
}

extern "C" int brev_write_block_v2(brev_compressor *compressor, const unsigned char *window,
                                   const brev_match *chosen, int start, int end, unsigned char *out,
                                   int out_capacity) {
  const bool bare = (compressor->flags & BREV_FLAG_BARE_BLOCK) != 0;
  const int reach = brev_reach_of(compressor);
  brev_stats &stats = compressor->stats;
  nibble_writer w(out, out_capacity);
  int literals = 0;
  int first_literal = start;
  int repeat_offset = 0;
  int i = start;

  while (i < end) {
    const brev_match &m = chosen[i - start];
    if (m.length < BREV_V2_MIN_MATCH) {
      if (literals == 0) first_literal = i;
      literals++;
      i++;
      continue;
    }
    const int length = m.length;
    const int offset = m.offset;
    // The parser never produces these; writing them would give a stream that decodes wrong, or
    // one that reaches farther back than the host asked.
    if (offset == 0 || offset > i || offset > reach || length > end - i) return -1;

    const int bits = brev_v2_command_bits(literals, offset, repeat_offset, length);
    if (!w.has_room(whole_bytes(bits))) return -1;

    const offset_form form = offset_form_of(offset, repeat_offset);
    w.put_byte(brev_v2_token(form.mode, literals, length));
    if (!w.put_literal_run_ext(literals)) return -1;
    count_literals(stats, literals);
    w.put_bytes(window + first_literal, literals);
    if (form.nibble >= 0 && !w.put_nibble(form.nibble)) return -1;
    for (int k = 0; k < form.byte_count; k++) w.put_byte(form.bytes[k]);
    if (offset == repeat_offset) brev_stat_add(stats.repeat_offset_count, 1);
    if (!w.put_match_len_ext(length)) return -1;
    count_match(stats, offset, length);

    i += length;
    if (bare) raise_safe_distance(compressor, i - start, w.position());
    compressor->command_count++;
    literals = 0;
    repeat_offset = offset;
  }

  // The last command: literals only. A run longer than the 16-bit count (a full block without
  // a single match) cannot be written, whatever the room.
  if (literals > BREV_V2_MAX_COUNT) return -1;
  const int bits =
      BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(literals) + BREV_V2_LITERAL_BITS * literals;
  if (!w.has_room(whole_bytes(bits))) return -1;
  const int lit_field = literals < 3 ? literals : 3;
  w.put_byte((lit_field << BREV_V2_LITERALS_SHIFT) + (bare ? BREV_V2_BARE_LAST_TOKEN : 0));
  if (!w.put_literal_run_ext(literals)) return -1;
  w.put_bytes(window + first_literal, literals);
  count_literals(stats, literals);
  compressor->command_count++;
  if (!bare) return w.position();

  raise_safe_distance(compressor, end - start, w.position());
  if (!w.has_room(1) || (!w.nibble_pending() && !w.has_room(2))) return -1;
  if (!w.put_end_of_data()) return -1;
  return w.position();
}

extern "C" int brev_write_literal_block_v2(brev_compressor *compressor, const unsigned char *window,
                                           int start, int block_size, unsigned char *out,
                                           int out_capacity) {
  if (block_size < 0 || block_size > BREV_V2_MAX_COUNT) return -1;
  const int overhead = block_size < BREV_V2_LITERALS_BYTE_MIN    ? 3
                       : block_size <= BREV_V2_LITERALS_BYTE_MAX ? 4
                                                                 : 6;
  if (out_capacity < block_size + overhead) return -1;

  compressor->command_count = 0;
  nibble_writer w(out, out_capacity);
  const int lit_field = block_size < 3 ? block_size : 3;
  w.put_byte((lit_field << BREV_V2_LITERALS_SHIFT) + BREV_V2_BARE_LAST_TOKEN);
  w.put_literal_run_ext(block_size);
  w.put_bytes(window + start, block_size);
  w.put_end_of_data();
  compressor->command_count++;
  assert(w.position() == block_size + overhead);
  return w.position();
}

extern "C" int brev_optimize_and_write_block_v2(brev_compressor *compressor,
                                                const unsigned char *window, int history_size,
                                                int block_size, unsigned char *out,
                                                int out_capacity) {
  // Outside the contract: the chosen-command arrays hold 65,536 positions, and no such block
  // could be written anyway.
  if (history_size < 0 || block_size < 0 || block_size > BREV_BLOCK_SIZE) return -1;
  const int start = history_size;
  const int end = history_size + block_size;

  brev_fill_run_ends_v2(window, end, brev_run_end_table(compressor));

  clear_chosen(compressor->best_match, block_size);
  const int level = brev_level_of(compressor->flags);
  const bool z80_speed = (compressor->flags & BREV_Z80_SPEED_MASK) != 0 &&
                         (compressor->flags & BREV_Z80_WEIGHT_MASK) != 0;
  if (level == BREV_LEVEL_MAX && end <= BREV_V2_EXACT_WINDOW && block_size > 0) {
    const int64_t found =
        z80_speed ? brev_optimize_exact_z80_v2(compressor, window, compressor->best_match, start,
                                               end, BREV_V2_EXACT_Z80_BUDGET)
                  : brev_optimize_exact_v2(compressor, window, compressor->best_match, start, end,
                                           BREV_V2_EXACT_BUDGET);
    if (found == -BREV_ERROR_MEMORY) return -BREV_ERROR_MEMORY;
    if (found >= 0)
      return write_chosen(compressor, window, compressor->best_match, start, end, out,
                          out_capacity);
    clear_chosen(compressor->best_match, block_size);
  }
  const parse_plan plan = plan_of(level, block_size);
  const int arrivals_per_pos = plan.arrivals_per_pos;
  const int s1 = parse_and_estimate(compressor, window, compressor->best_match, start, end,
                                    arrivals_per_pos, 1, plan.all_passes ? 1 : 0);
  int s2 = 0, s3 = 0;
  if (s1 > 0 && plan.all_passes) {
    clear_chosen(compressor->alt_best_match, block_size);
    s2 = parse_and_estimate(compressor, window, compressor->alt_best_match, start, end,
                            arrivals_per_pos, 0, 0);
    if (brev_pick_parse_v2(s1, s2, 0) == BREV_V2_WRITE_SECOND_PARSE) {
      brev_add_pair_candidates_v2(compressor, window, start, end);
      clear_chosen(compressor->best_match, block_size);
      s3 = parse_and_estimate(compressor, window, compressor->best_match, start, end,
                              arrivals_per_pos, 0, 0);
    }
  }
  const brev_match *chosen = brev_pick_parse_v2(s1, s2, s3) == BREV_V2_WRITE_SECOND_PARSE
                                 ? compressor->alt_best_match
                                 : compressor->best_match;
  return write_chosen(compressor, window, chosen, start, end, out, out_capacity);
}

namespace {

// Writes the chosen parse, or the block's last resorts in bare-block mode when it does not fit.
int write_chosen(brev_compressor *compressor, const unsigned char *window, const brev_match *chosen,
                 int start, int end, unsigned char *out, int out_capacity) {
  const int block_size = end - start;
  const int written =
      brev_write_block_v2(compressor, window, chosen, start, end, out, out_capacity);
  if (written >= 0 || !(compressor->flags & BREV_FLAG_BARE_BLOCK)) return written;
  if (block_size <= BREV_V2_MAX_COUNT) {
    return brev_write_literal_block_v2(compressor, window, start, block_size, out, out_capacity);
  }
  // Too long for the literal-only block: split by one match, counted like that block (only the
  // commands of the block returned). No larger than the literal-only block would have been, so
  // that a room beyond that bound never changes the result.
  clear_chosen(compressor->alt_best_match, block_size);
  const int split_bits = choose_split(compressor, start, end, compressor->alt_best_match);
  if (split_bits < 0 || whole_bytes(split_bits) > BREV_BARE_BOUND(block_size)) return -1;
  compressor->command_count = 0;
  return brev_write_block_v2(compressor, window, compressor->alt_best_match, start, end, out,
                             out_capacity);
}

}  // namespace
