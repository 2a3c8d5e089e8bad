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

#include "brev_compress_internal.h"
#include "brev_layout_v2.h"

namespace {

// Longest match that the pass ever builds: the 16-bit length field of the format.
constexpr int kMaxJoinedLength = BREV_V2_MAX_COUNT;
// Two adjacent matches are joined only when together they reach this length: below it, the
// second match's token and length are cheaper than what the longer length field costs.
constexpr int kMinJoinedLength = 300;

bool window_bytes_equal(const unsigned char *window, int a, int b, int count) {
  return memcmp(window + a, window + b, (size_t)count) == 0;
}

int common_prefix(const unsigned char *window, int a, int b, int limit) {
  int k = 0;
  while (k < limit && window[a + k] == window[b + k]) k++;
  return k;
}

void make_literals(brev_match *chosen, int from, int count) {
  for (int k = 0; k < count; k++) chosen[from + k].length = 0;
}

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
  auto at = [&](int pos) -> brev_match & { return chosen[pos - start]; };

  int changed = 0;
  int lits = 0;  // literals since the last match that the pass moved past
  int rep = 0;   // offset of that match: the repeat offset the writer will have at i
  int prev_pos = 0, prev_len = 0, prev_rep = 0;
  int i = start;

  while (i < end) {
    brev_match &cur = at(i);

    if (cur.length == 0) {
      // A literal right in front of a match joins it when the match's offset also covers the
      // literal. Not in front of a 255-byte match: 256 needs the 16-bit length field.
      if (i + 1 < end) {
        const int nl = at(i + 1).length;
        const int no = at(i + 1).offset;
        if (nl >= BREV_V2_MIN_MATCH && nl <= kMaxJoinedLength - 1 && no != 0 && no <= i &&
            i + nl < end && window_bytes_equal(window, i - no, i, nl + 1) &&
            nl != BREV_V2_MATCH_BYTE_MAX) {
          cur.length = (uint16_t)(nl + 1);
          cur.offset = (uint16_t)no;
          at(i + 1).length = 0;
          at(i + 1).offset = 0;
          changed = 1;
          continue;
        }
      }
      lits++;
      i++;
      continue;
    }
    if (cur.length == 1) {
      lits++;
      i++;
      continue;
    }

    int len = cur.length;
    int off = cur.offset;
    assert(off <= i);
    int e = i + len;

    if (e < end) {
      int n = e;
      while (n < end && at(n).length < BREV_V2_MIN_MATCH) n++;
      if (n < end) {
        const int nlits = n - e;
        int nl = at(n).length;
        int no = at(n).offset;

        // Repeat offset, then the next match's offset. A match that already shares the next
        // match's offset makes the next one a repeat match: leave it.
        if (no != off) {
          if (rep != 0 && off != rep && rep < i && i - rep + len <= end &&
              window_bytes_equal(window, i - rep, i - off, len)) {
            off = rep;
            cur.offset = (uint16_t)off;
            changed = 1;
          }
          if (no != 0 && no != off && no < i && no != rep && i - no + len <= end) {
            const int k = common_prefix(window, i - off, i - no, len);
            if (k == len) {
              off = no;
              cur.offset = (uint16_t)off;
              changed = 1;
            } else if (k >= BREV_V2_MIN_MATCH && off != rep) {
              // Cut the match where the next offset stops covering it: the bytes behind the
              // cut become literals of the next command, which then repeats its offset.
              const int keep = brev_v2_literals_ext_bits(nlits) + brev_v2_offset_bits(off) +
                               brev_v2_match_ext_bits(len);
              const int cut = brev_v2_literals_ext_bits(len - k + nlits) +
                              BREV_V2_LITERAL_BITS * (len - k) + brev_v2_match_ext_bits(k);
              if (keep > cut) {
                cur.length = (uint16_t)k;
                cur.offset = (uint16_t)no;
                make_literals(chosen, i + k - start, len - k);
                len = k;
                off = no;
                changed = 1;
              }
            }
          }
        }

        // A short match whose bytes cost no more as literals of the next command goes. Its
        // literal count is still the one measured before any cut above.
        if (len <= 8) {
          nl = at(n).length;
          no = at(n).offset;
          const int as_match = BREV_V2_TOKEN_BITS + brev_v2_literals_ext_bits(lits) +
                               (off == rep ? 0 : brev_v2_offset_bits(off)) + BREV_V2_TOKEN_BITS +
                               brev_v2_literals_ext_bits(nlits) + brev_v2_match_ext_bits(nl) +
                               (no == off ? 0 : brev_v2_offset_bits(no));
          const int as_literals = BREV_V2_TOKEN_BITS +
                                  brev_v2_literals_ext_bits(lits + len + nlits) +
                                  BREV_V2_LITERAL_BITS * len + brev_v2_match_ext_bits(nl) +
                                  (no == rep ? 0 : brev_v2_offset_bits(no));
          // When the previous match can take the next match's offset instead, the next match
          // becomes a repeat match and the comparison is made with that saving.
          if (no != rep && rep != 0 && prev_rep != rep && prev_len >= BREV_V2_MIN_MATCH &&
              prev_pos > no && prev_pos - no + prev_len <= end &&
              window_bytes_equal(window, prev_pos - rep, prev_pos - no, prev_len)) {
            if (as_match >= as_literals - brev_v2_offset_bits(rep)) {
              make_literals(chosen, i - start, len);
              at(prev_pos).offset = (uint16_t)no;
              rep = no;
              changed = 1;
              continue;
            }
          } else if (as_match >= as_literals) {
            make_literals(chosen, i - start, len);
            changed = 1;
            continue;
          }
        }
      }
    }

    // Join with the match right behind when one offset covers both and the joined length is
    // long enough to pay for its longer length field.
    e = i + len;
    if (e < end && off != 0) {
      const int nl2 = at(e).length;
      const int no2 = at(e).offset;
      if (no2 != 0 && nl2 >= BREV_V2_MIN_MATCH && len + nl2 >= kMinJoinedLength &&
          len + nl2 <= kMaxJoinedLength && off < e && no2 < e && e + nl2 <= end &&
          window_bytes_equal(window, e - off, e - no2, nl2)) {
        cur.length = (uint16_t)(len + nl2);
        at(e).length = (uint16_t)kMaxJoinedLength;
        at(e).offset = 0;
        changed = 1;
        continue;
      }
    }

    prev_pos = i;
    prev_len = len;
    prev_rep = rep;
    lits = 0;
    rep = off;
    i = e;
  }
  return changed;
}
