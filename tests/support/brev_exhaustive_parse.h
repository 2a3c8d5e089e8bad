// The smallest format-2 block that a small input can be written as, found by trying every parse:
// the oracle that the smallest compression level is measured against
// (tests/lib/compress/smallest_level_test, which prints the figures per input).
//
// It prices commands from the size table of the format alone (token 8 bits, literal-run and
// match-length extensions of 0, 4, 12 or 28 bits, offset fields of 0, 4, 8, 12 or 16 bits, the
// end-of-data marker 12), independently of the compressor's own prices, and finds the least
// total by dynamic programming over (position, repeat offset): every match of every offset and
// every length from 2 on, at every position, after every literal run.
#ifndef BREV_EXHAUSTIVE_PARSE_H
#define BREV_EXHAUSTIVE_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brev_test {

// One command of a parse: a literal run, then a match (length 0 for the last command).
struct parse_command {
  int literals = 0;
  int offset = 0;
  int length = 0;
};

struct exhaustive_parse {
  int64_t bits = 0;  // of the whole block, with the end-of-data marker when bare
  std::vector<parse_command> commands;
  size_t bytes() const { return static_cast<size_t>((bits + 7) / 8); }
};

// The least-bits parse of data[history, size) with data[0, history) as history. The work grows
// with the square of the size and with the matches of each position: meant for a few KB.
exhaustive_parse find_smallest_parse(const std::vector<unsigned char> &data, size_t history,
                                     bool bare);

}  // namespace brev_test

#endif  // BREV_EXHAUSTIVE_PARSE_H
