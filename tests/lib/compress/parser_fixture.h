// Shared set-up of the parser tests: a compressor record with just the tables that the parser
// and the forward insertion use, a window, hand-made match lists and a run-end table, and
// checks of a parse against the window and the cost model.
#ifndef BREV_PARSER_FIXTURE_H
#define BREV_PARSER_FIXTURE_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "compress/brev_compress_internal.h"
#include "compress/brev_parse_internal.h"
#include "tests/support/brev_test_support.h"

namespace brev_test {

constexpr int kRows = BREV_BLOCK_SIZE + 1;
constexpr int kWindow = 2 * BREV_BLOCK_SIZE + 8;

// Owns the tables; calloc keeps untouched pages free, so a fixture per test is cheap.
struct parser_tables {
  brev_compressor c;
  std::vector<unsigned char> window;
  std::vector<brev_match> chosen;
  int start = 0;
  int end = 0;
  int lanes = 32;  // the row layout of the last parse

  parser_tables() {
    memset(&c, 0, sizeof c);
    c.arrivals = static_cast<brev_arrival *>(
        calloc((size_t)kRows * BREV_ARRIVALS_PER_ROW, sizeof(brev_arrival)));
    c.match_table = static_cast<brev_match *>(
        calloc((size_t)BREV_BLOCK_SIZE * BREV_MATCHES_PER_POS_V2, sizeof(brev_match)));
    c.pos_scratch_a = static_cast<int32_t *>(calloc(kWindow, sizeof(int32_t)));
    c.pos_scratch_b = static_cast<int32_t *>(calloc(kWindow, sizeof(int32_t)));
    c.aux_4k = static_cast<unsigned char *>(calloc(4096, 1));
    c.min_match_size = 2;
    c.format_version = 2;
    chosen.assign(BREV_BLOCK_SIZE, brev_match{0, 0});
  }
  ~parser_tables() {
    free(c.arrivals);
    free(c.match_table);
    free(c.pos_scratch_a);
    free(c.pos_scratch_b);
    free(c.aux_4k);
  }
  parser_tables(const parser_tables &) = delete;
  parser_tables &operator=(const parser_tables &) = delete;

  // Sets the window to history + block, fills the run-end table and empties the block's lists.
  void set_window(const std::string &history, const std::string &block) {
    window.assign(history.begin(), history.end());
    window.insert(window.end(), block.begin(), block.end());
    start = (int)history.size();
    end = (int)window.size();
    fill_run_end();
    const int lists = std::min(end - start, BREV_BLOCK_SIZE);
    memset(c.match_table, 0, (size_t)lists * BREV_MATCHES_PER_POS_V2 * sizeof(brev_match));
  }

  void fill_run_end() {
    for (int p = end - 1; p >= 0; p--) {
      c.pos_scratch_a[p] =
          (p + 1 < end && window[p + 1] == window[p]) ? c.pos_scratch_a[p + 1] : p + 1;
    }
  }

  brev_match *list(int pos) {
    return c.match_table + (size_t)(pos - start) * BREV_MATCHES_PER_POS_V2;
  }

  // Appends an entry at the first free slot of pos's list.
  void add_match(int pos, unsigned length_word, int offset) {
    brev_match *l = list(pos);
    int e = 0;
    while (l[e].length != 0) e++;
    l[e] = brev_match{(uint16_t)length_word, (uint16_t)offset};
  }

  // The arrivals of pos's row as whole records (unused slots read as empty ones), in the row
  // layout of the last parse.
  std::array<brev_arrival, BREV_ARRIVALS_PER_ROW> row(int pos) const {
    std::array<brev_arrival, BREV_ARRIVALS_PER_ROW> out{};
    const size_t index = (size_t)(pos - start);
    for (int k = 0; k < lanes; k++) {
      out[k] = lanes == 10 ? brev_get_arrival_v2(brev_arrival_row_at_v2<10>(c.arrivals, index), k)
                           : brev_get_arrival_v2(brev_arrival_row_at_v2<32>(c.arrivals, index), k);
    }
    return out;
  }

  // Writes slot k of pos's row as the forward insertion reads it.
  void set_arrival(int pos, int k, const brev_arrival &a) {
    brev_set_arrival_v2(brev_arrival_row_at_v2<32>(c.arrivals, (size_t)(pos - start)), k, &a);
  }

  brev_match *visit(int pos) {
    return reinterpret_cast<brev_match *>(c.pos_scratch_b + (pos - start));
  }

  void parse(int arrivals_per_pos, bool initial, bool forward_insertion) {
    lanes = brev_row_lanes_v2(arrivals_per_pos, initial && forward_insertion);
    std::fill(chosen.begin(), chosen.end(), brev_match{0, 0});
    brev_optimize_forward_v2(&c, window.data(), chosen.data(), start, end, arrivals_per_pos,
                             initial, forward_insertion);
  }

  // Lists every earlier position with the same two leading bytes (nearest first, up to
  // max_chain of them) that extends the longest match found so far: a small stand-in for the
  // match finder, good enough to give the parser realistic lists.
  void find_matches(int max_chain = 64) {
    std::vector<int> head(65536, -1), prev(window.size(), -1);
    for (int p = 0; p + 1 < end; p++) {
      const int key = window[p] | window[p + 1] << 8;
      if (p >= start) {
        int best = 1, count = 0;
        const int limit = std::min(end - p, 65535);
        for (int q = head[key]; q >= 0 && count < max_chain && p - q <= 65535 && best < limit;
             q = prev[q], count++) {
          int len = 0;
          while (len < limit && window[q + len] == window[p + len]) len++;
          if (len > best) {
            best = len;
            add_match(p, (unsigned)len, p - q);
            if (list(p)[BREV_MATCHES_PER_POS_V2 - 1].length != 0) break;
          }
        }
      }
      prev[p] = head[key];
      head[key] = p;
    }
  }
};

// Bits of the path that `chosen` describes, by the parser's cost model.
inline int path_cost(const parser_tables &t, int bias) {
  int cost = 0, literals = 0, rep = 0;
  for (int p = t.start; p < t.end;) {
    const brev_match m = t.chosen[p - t.start];
    if (m.length <= 1) {
      literals++;
      cost += brev_literal_step_bits_v2(literals, bias);
      p++;
      continue;
    }
    cost += brev_match_length_bits_v2(m.length);
    if (m.offset != rep) cost += brev_v2_offset_bits(m.offset) + (literals == 0 ? bias : 0);
    rep = m.offset;
    literals = 0;
    p += m.length;
  }
  return cost;
}

// Empty when `chosen` covers the block exactly with matches that copy the right bytes.
inline std::string cover_error(const parser_tables &t) {
  for (int p = t.start; p < t.end;) {
    const brev_match m = t.chosen[p - t.start];
    if (m.length <= 1) {
      if (m.offset != 0) return "literal with an offset at " + std::to_string(p);
      p++;
      continue;
    }
    if (m.offset == 0 || m.offset > p || p + m.length > t.end)
      return "bad match at " + std::to_string(p);
    for (int k = 0; k < m.length; k++) {
      if (t.window[p + k] != t.window[p + k - m.offset])
        return "wrong bytes at " + std::to_string(p);
    }
    p += m.length;
  }
  return "";
}

// The parser's windows are strings: random bytes as such.
inline std::string random_text(size_t size, uint32_t seed) {
  const bytes b = random_bytes(size, seed);
  return std::string(b.begin(), b.end());
}

}  // namespace brev_test

#endif  // BREV_PARSER_FIXTURE_H
