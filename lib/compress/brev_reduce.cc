// Command-count reduction and size estimate of the format-2 block compressor.
//
// The forward parser prices every command it considers, but it cannot see two things: that a
// literal just in front of a match could ride along in that match, and that a cheaper offset
// (the repeat offset, or the offset of the match that follows) would do for a match that it
// already chose. The reduction pass looks at the chosen-command array as a whole, command by
// command, and rewrites it in place where the format's field sizes show an arrangement that
// costs no more and has fewer commands or cheaper offsets. Every rewrite keeps the decoded
// bytes: an offset is only moved or extended where the window holds the same bytes at both
// places. The driver repeats the pass until nothing changes (at most 20 times) and then asks
// the size estimate how many bits the writer would spend on the array.
//
// Chosen-command array: one brev_match per block position (index position - start). Length 0 or
// 1 is a literal; 2 or more a match covering that many positions, whose inner entries are never
// read. All costs below are in bits, with the element sizes of the block layout.
#include <assert.h>
#include <string.h>

#include "common/brev_layout_v2.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_tuning.h"

namespace {

// Longest match that the pass ever builds: the 16-bit length field of the format.
constexpr int kMaxJoinedLength = BREV_V2_MAX_COUNT;

bool window_bytes_equal(const unsigned char *window, int a, int b, int count) {
  return memcmp(window + a, window + b, (size_t)count) == 0;
}

int common_prefix(const unsigned char *window, int a, int b, int limit) {
  int k = 0;
  while (k < limit && window[a + k] == window[b + k]) k++;
  return k;
}

// The match that follows the one under consideration, with the literals between them.
struct next_match {
  int pos;
  int length, offset;
  int literals_before;
};

// One reduction pass over a chosen-command array. Each rule is a method that reports whether it
// rewrote the array; the walk (run) applies them in a fixed order at each command.
class reduction_pass {
 public:
  reduction_pass(const unsigned char *window, brev_match *chosen, int start, int end)
      : window_(window), chosen_(chosen), start_(start), end_(end) {}

  int run() {
    int i = start_;
    while (i < end_) {
      const int length = at(i).length;
      if (length == 0) {
        if (absorb_literal(i)) continue;  // look at i again: it now holds a match
        lits_++;
        i++;
      } else if (length == 1) {
        lits_++;  // a literal that is never absorbed
        i++;
      } else if (!reduce_match(i)) {
        i = advance(i);
      }
    }
    return changed_;
  }

 private:
  brev_match &at(int pos) { return chosen_[pos - start_]; }

  void make_literals(int from, int count) {
    for (int k = 0; k < count; k++) at(from + k).length = 0;
  }

  // A literal right in front of a match joins it when the match's offset also covers the
  // literal. Not in front of a 255-byte match: 256 needs the 16-bit length field.
  bool absorb_literal(int i) {
    if (i + 1 >= end_) return false;
    const int next_len = at(i + 1).length;
    const int next_offset = at(i + 1).offset;
    if (next_len < BREV_V2_MIN_MATCH || next_len > kMaxJoinedLength - 1 || next_offset == 0 ||
        next_offset > i || i + next_len >= end_ ||
        !window_bytes_equal(window_, i - next_offset, i, next_len + 1) ||
        next_len == BREV_V2_MATCH_BYTE_MAX)
      return false;
    at(i).length = (uint16_t)(next_len + 1);
    at(i).offset = (uint16_t)next_offset;
    at(i + 1).length = 0;
    at(i + 1).offset = 0;
    changed_ = 1;
    return true;
  }

  // The rules for the match at i, in order. Returns true when the pass must look at i again.
  bool reduce_match(int i) {
    const int match_end = i + at(i).length;
    next_match next;
    if (match_end < end_ && find_next_match(match_end, &next)) {
      // A match that already shares the next match's offset makes the next one a repeat match:
      // leave its offset.
      if (next.offset != at(i).offset) {
        move_onto_repeat_offset(i);
        take_next_offset(i, next);
      }
      if (at(i).length <= 8 && short_match_into_literals(i, next)) return true;
    }
    return join_long_matches(i);
  }

  bool find_next_match(int from, next_match *next) {
    int n = from;
    while (n < end_ && at(n).length < BREV_V2_MIN_MATCH) n++;
    if (n >= end_) return false;
    *next = {n, at(n).length, at(n).offset, n - from};
    return true;
  }

  // The match takes the repeat offset when that offset covers it.
  void move_onto_repeat_offset(int i) {
    brev_match &cur = at(i);
    const int len = cur.length;
    if (rep_ != 0 && cur.offset != rep_ && rep_ < i && i - rep_ + len <= end_ &&
        window_bytes_equal(window_, i - rep_, i - cur.offset, len)) {
      cur.offset = (uint16_t)rep_;
      changed_ = 1;
    }
  }

  // The match takes the next match's offset when that offset covers all of it, so that the next
  // match becomes a repeat match; when it covers only a first part, the match may be cut there,
  // the bytes behind the cut becoming literals of the next command.
  void take_next_offset(int i, const next_match &next) {
    brev_match &cur = at(i);
    const int length = cur.length;
    const int offset = cur.offset;
    const int next_offset = next.offset;
    if (next_offset == 0 || next_offset == offset || next_offset >= i || next_offset == rep_ ||
        i - next_offset + length > end_)
      return;
    const int shared = common_prefix(window_, i - offset, i - next_offset, length);
    if (shared == length) {
      cur.offset = (uint16_t)next_offset;
      changed_ = 1;
    } else if (shared >= BREV_V2_MIN_MATCH && offset != rep_) {
      const int literals_between = next.literals_before;
      const int keep = brev_v2_literals_ext_bits(literals_between) + brev_v2_offset_bits(offset) +
                       brev_v2_match_ext_bits(length);
      const int cut = brev_v2_literals_ext_bits(length - shared + literals_between) +
                      BREV_V2_LITERAL_BITS * (length - shared) + brev_v2_match_ext_bits(shared);
      if (keep > cut) {
        cur.length = (uint16_t)shared;
        cur.offset = (uint16_t)next_offset;
        make_literals(i + shared, length - shared);
        changed_ = 1;
      }
    }
  }

  // A short match whose bytes cost no more as literals of the next command goes; ties go to the
  // literals. Its literal count is still the one measured before any cut. When the previous
  // match can take the next match's offset instead, the next match becomes a repeat match and
  // the comparison is made with that saving (the previous match is then moved).
  bool short_match_into_literals(int i, const next_match &next) {
    const int length = at(i).length;
    const int offset = at(i).offset;
    const int next_len = at(next.pos).length;
    const int next_offset = at(next.pos).offset;
    const int literals_between = next.literals_before;
    const int as_match = BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(lits_) +
                         (offset == rep_ ? 0 : brev_v2_offset_bits(offset)) + BREV_V2_TOKEN_BITS +
                         brev_v2_literals_ext_bits(literals_between) +
                         brev_v2_match_ext_bits(next_len) +
                         (next_offset == offset ? 0 : brev_v2_offset_bits(next_offset));
    const int as_literals = BREV_V2_TOKEN_BITS +
                            brev_v2_literals_ext_bits(lits_ + length + literals_between) +
                            BREV_V2_LITERAL_BITS * length + brev_v2_match_ext_bits(next_len) +
                            (next_offset == rep_ ? 0 : brev_v2_offset_bits(next_offset));
    if (previous_match_can_take(next_offset)) {
      if (as_match < as_literals - brev_v2_offset_bits(rep_)) return false;
      make_literals(i, length);
      at(prev_pos_).offset = (uint16_t)next_offset;
      rep_ = next_offset;
      changed_ = 1;
      return true;
    }
    if (as_match < as_literals) return false;
    make_literals(i, length);
    changed_ = 1;
    return true;
  }

  bool previous_match_can_take(int next_offset) {
    return next_offset != rep_ && rep_ != 0 && prev_rep_ != rep_ &&
           prev_len_ >= BREV_V2_MIN_MATCH && prev_pos_ > next_offset &&
           prev_pos_ - next_offset + prev_len_ <= end_ &&
           window_bytes_equal(window_, prev_pos_ - rep_, prev_pos_ - next_offset, prev_len_);
  }

  // The match joins the match right behind it when one offset covers both and the joined length
  // is long enough to pay for its longer length field. The entry behind becomes an inner entry,
  // never read again.
  bool join_long_matches(int i) {
    brev_match &cur = at(i);
    const int length = cur.length;
    const int offset = cur.offset;
    const int match_end = i + length;
    if (match_end >= end_ || offset == 0) return false;
    const int behind_len = at(match_end).length;
    const int behind_offset = at(match_end).offset;
    if (behind_offset == 0 || behind_len < BREV_V2_MIN_MATCH ||
        length + behind_len < BREV_V2_MIN_JOINED_LENGTH || length + behind_len > kMaxJoinedLength ||
        offset >= match_end || behind_offset >= match_end || match_end + behind_len > end_ ||
        !window_bytes_equal(window_, match_end - offset, match_end - behind_offset, behind_len))
      return false;
    cur.length = (uint16_t)(length + behind_len);
    at(match_end).length = (uint16_t)kMaxJoinedLength;
    at(match_end).offset = 0;
    changed_ = 1;
    return true;
  }

  // Moves past the match at i; it becomes the previous match and its offset the repeat offset.
  int advance(int i) {
    const brev_match &cur = at(i);
    assert(cur.offset <= i);
    prev_pos_ = i;
    prev_len_ = cur.length;
    prev_rep_ = rep_;
    lits_ = 0;
    rep_ = cur.offset;
    return i + cur.length;
  }

  const unsigned char *const window_;
  brev_match *const chosen_;
  const int start_, end_;
  int changed_ = 0;
  int lits_ = 0;  // literals since the last match that the pass moved past
  int rep_ = 0;   // offset of that match: the repeat offset the writer will have at i
  int prev_pos_ = 0, prev_len_ = 0, prev_rep_ = 0;
};

}  // namespace

extern "C" int brev_get_compressed_size_v2(const brev_compressor *compressor,
                                           const brev_match *chosen, int start, int end) {
  int bits = 0;
  int literals = 0;
  int repeat_offset = 0;
  int i = start;
  while (i < end) {
    const brev_match &m = chosen[i - start];
    if (m.length < BREV_V2_MIN_MATCH) {
      literals++;
      i++;
      continue;
    }
    bits += brev_v2_command_bits(literals, m.offset, repeat_offset, m.length);
    literals = 0;
    repeat_offset = m.offset;
    i += m.length;
  }
  bits +=
      BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(literals) + BREV_V2_LITERAL_BITS * literals;
  if (compressor->flags & BREV_FLAG_BARE_BLOCK) bits += BREV_V2_END_OF_DATA_BITS;
  return bits;
}

extern "C" int brev_optimize_command_count_v2(const unsigned char *window, brev_match *chosen,
                                              int start, int end) {
  if (end <= start) return 0;
  return reduction_pass(window, chosen, start, end).run();
}
