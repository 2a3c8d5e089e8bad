// A small format-2 block writer for tests and benchmarks: it turns a list of commands into the
// exact bytes of a block, framed or bare, and frames whole streams. It is written straight from
// the block layout (docs/format.md) and shares no code with the library's writer or reader, so a
// test that pits one against the other checks both.
//
// Usage:
//   using namespace brev_test;
//   std::vector<v2_command> commands = {
//       {text_bytes("ABC"), 3, 9},  // three literals, then a match of 9 bytes at offset 3
//       {text_bytes("Q"), 3, 3},    // offset equal to the previous one: written in the repeat form
//       {text_bytes("Z")},          // the last command: literals only
//   };
//   std::vector<uint8_t> framed = encode_v2_block(commands, false);  // 1F 0E 41 42 43 00 E9 51 08
//   5A std::vector<uint8_t> bare = encode_v2_block(commands, true);     // ... EF 5A E8
//   std::vector<uint8_t> plain = expand_v2_commands(commands);       // ABCABCABCABCQBCQZ
//
// The writer's choices are the library's: the repeat form whenever the offset equals the
// previous match's offset, otherwise the shortest offset form. Nothing is validated beyond
// assertions; feed it commands that a compressor could produce (offsets 1..65,535 that stay in
// the window, lengths 2..65,535, runs up to 65,535).
#ifndef BREV_TESTS_DECODER_V2_COMMAND_ENCODER_H
#define BREV_TESTS_DECODER_V2_COMMAND_ENCODER_H

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <vector>

#include "brev.h"

namespace brev_test {

// One command: a literal run, then a match of `length` bytes from `offset` bytes back. A length
// of 0 marks the last command, which carries literals only; it must come last, and a list that
// does not end with one gets an empty last command.
struct v2_command {
  std::vector<uint8_t> literals;
  int offset = 0;
  int length = 0;
};

inline std::vector<uint8_t> text_bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

namespace detail {

// Appends nibbles two to a byte, high half first, across commands.
class nibble_stream {
 public:
  explicit nibble_stream(std::vector<uint8_t> &out) : out_(out) {}
  void nibble(int value) {
    assert(value >= 0 && value <= 15);
    if (pending_ == kNone) {
      pending_ = out_.size();
      out_.push_back((uint8_t)(value << 4));
    } else {
      out_[pending_] |= (uint8_t)value;
      pending_ = kNone;
    }
  }
  void byte(int value) {
    assert(value >= 0 && value <= 255);
    out_.push_back((uint8_t)value);
  }
  void word16(int value) {
    byte(value & 0xFF);
    byte(value >> 8);
  }

 private:
  static constexpr size_t kNone = (size_t)-1;
  std::vector<uint8_t> &out_;
  size_t pending_ = kNone;
};

inline void write_literal_run(nibble_stream &s, const std::vector<uint8_t> &literals) {
  const int n = (int)literals.size();
  assert(n <= 65535);
  if (n >= 256) {
    s.nibble(15);
    s.byte(239);
    s.word16(n);
  } else if (n >= 18) {
    s.nibble(15);
    s.byte(n - 18);
  } else if (n >= 3) {
    s.nibble(n - 3);
  }
  for (uint8_t b : literals) s.byte(b);
}

inline void write_match_length(nibble_stream &s, int m) {
  assert(m >= 2 && m <= 65535);
  if (m >= 256) {
    s.nibble(15);
    s.byte(233);
    s.word16(m);
  } else if (m >= 24) {
    s.nibble(15);
    s.byte(m - 24);
  } else if (m >= 9) {
    s.nibble(m - 9);
  }
}

}  // namespace detail

// The bytes of one format-2 block: framed (the block ends after the last literals) or bare (the
// last token has mode 111 and match field 7, and the end-of-data marker follows).
inline std::vector<uint8_t> encode_v2_block(const std::vector<v2_command> &commands, bool bare) {
  std::vector<uint8_t> out;
  detail::nibble_stream s(out);
  int repeat_offset = 0;
  bool last_written = false;
  for (const v2_command &c : commands) {
    assert(!last_written);
    const int lit_field = std::min<int>((int)c.literals.size(), 3);
    if (c.length == 0) {
      out.push_back((uint8_t)(8 * lit_field + (bare ? 0xE7 : 0x00)));
      detail::write_literal_run(s, c.literals);
      last_written = true;
      continue;
    }
    const int o = c.offset;
    assert(o >= 1 && o <= 65535);
    const int n = (65536 - o) & 0xFFFF;
    const int match_field = std::min(c.length - 2, 7);
    int token = lit_field << 3 | match_field;
    if (o == repeat_offset) {
      token |= 0xE0;
    } else if (o <= 32) {
      token |= 0x00 | ((n & 1) ? 0 : 0x20);
    } else if (o <= 512) {
      token |= 0x40 | (((n >> 8) & 1) ? 0 : 0x20);
    } else if (o <= 8704) {
      const int p = (512 - o) & 0xFFFF;
      token |= 0x80 | (((p >> 8) & 1) ? 0 : 0x20);
    } else {
      token |= 0xC0;
    }
    out.push_back((uint8_t)token);
    detail::write_literal_run(s, c.literals);
    if (o != repeat_offset) {
      if (o <= 32) {
        s.nibble((n >> 1) & 15);
      } else if (o <= 512) {
        s.byte(n & 0xFF);
      } else if (o <= 8704) {
        const int p = (512 - o) & 0xFFFF;
        s.nibble((p >> 9) & 15);
        s.byte(p & 0xFF);
      } else {
        s.byte(n >> 8);
        s.byte(n & 0xFF);
      }
    }
    detail::write_match_length(s, c.length);
    repeat_offset = o;
  }
  if (!last_written) out.push_back(bare ? 0xE7 : 0x00);
  if (bare) {
    s.nibble(15);
    s.byte(232);
  }
  return out;
}

// What the commands decode to, behind `history` (which is not part of the result): the
// reference that a decoder's output is compared with.
inline std::vector<uint8_t> expand_v2_commands(const std::vector<v2_command> &commands,
                                               const std::vector<uint8_t> &history = {}) {
  std::vector<uint8_t> window(history);
  for (const v2_command &c : commands) {
    window.insert(window.end(), c.literals.begin(), c.literals.end());
    assert(c.length == 0 || (c.offset >= 1 && (size_t)c.offset <= window.size()));
    for (int i = 0; i < c.length; i++) window.push_back(window[window.size() - c.offset]);
  }
  return std::vector<uint8_t>(window.begin() + (std::ptrdiff_t)history.size(), window.end());
}

// One block of a framed stream: compressed bytes (in the order they are stored, so reversed
// already for a reverse-mode stream) or, with raw set, the block's plain bytes.
struct stream_block {
  std::vector<uint8_t> data;
  bool raw = false;
};

// A framed stream written with the library's frame codec: header, a frame and the bytes of each
// block, then the footer unless with_footer is false.
inline std::vector<uint8_t> frame_stream(const std::vector<stream_block> &blocks,
                                         bool with_footer = true, int format_version = 2) {
  std::vector<uint8_t> out((size_t)brev_get_header_size());
  const int header = brev_encode_header(out.data(), (int)out.size(), format_version);
  assert(header == brev_get_header_size());
  (void)header;
  const size_t frame_size = (size_t)brev_get_frame_size();
  for (const stream_block &b : blocks) {
    const size_t at = out.size();
    out.resize(at + frame_size);
    const int written = b.raw ? brev_encode_uncompressed_block_frame(
                                    out.data() + at, (int)frame_size, (int)b.data.size())
                              : brev_encode_compressed_block_frame(out.data() + at, (int)frame_size,
                                                                   (int)b.data.size());
    assert(written == (int)frame_size);
    (void)written;
    out.insert(out.end(), b.data.begin(), b.data.end());
  }
  if (with_footer) {
    const size_t at = out.size();
    out.resize(at + frame_size);
    const int written = brev_encode_footer_frame(out.data() + at, (int)frame_size);
    assert(written == (int)frame_size);
    (void)written;
  }
  return out;
}

inline std::vector<uint8_t> reversed(std::vector<uint8_t> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

}  // namespace brev_test

#endif  // BREV_TESTS_DECODER_V2_COMMAND_ENCODER_H
