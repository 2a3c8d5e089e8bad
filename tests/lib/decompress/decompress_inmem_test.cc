// Whole-buffer decompression and its size bound, over streams framed by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "brev.h"
#include "tests/lib/decompress/v2_command_encoder.h"
#include "tests/support/brev_test_support.h"

namespace {

using brev_test::bytes;
using brev_test::encode_v2_block;
using brev_test::expand_v2_commands;
using brev_test::frame_stream;
using brev_test::kFail;
using brev_test::reversed;
using brev_test::stream_block;
using brev_test::text_bytes;
using brev_test::v2_command;

struct call_result {
  size_t size;
  bytes out;
  int version;
};

// Decompresses into an output of exactly `capacity` bytes and checks that the input is unchanged.
call_result decompress(const bytes &stream, size_t capacity, uint32_t flags = 0, int version = 0) {
  bytes in(stream);
  bytes out(capacity);
  const size_t r =
      brev_decompress_inmem(in.data(), out.data(), in.size(), out.size(), flags, &version);
  EXPECT_EQ(in, stream);
  if (r != kFail) out.resize(r);
  return {r, r == kFail ? bytes{} : out, version};
}

const std::vector<v2_command> kExample = {
    {text_bytes("ABC"), 3, 9}, {text_bytes("Q"), 3, 3}, {text_bytes("Z")}};
const bytes kExamplePlain = text_bytes("ABCABCABCABCQBCQZ");

size_t bound(const bytes &stream) {
  return brev_get_max_decompressed_size_inmem(stream.data(), stream.size());
}

TEST(DecompressInmem, StreamShapes) {
  const bytes block = encode_v2_block(kExample, false);
  const bytes two_blocks = frame_stream({{block}, {text_bytes("raw!"), true}});
  const bytes plain2 = text_bytes("ABCABCABCABCQBCQZraw!");
  bytes trailing = frame_stream({{block}});
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  struct test_case {
    const char *what;
    bytes stream;
    size_t bound;
    bytes plain;
  };
  const std::vector<test_case> cases = {
      {"header only", frame_stream({}, false), 0, {}},
      {"header and footer", frame_stream({}), 0, {}},
      {"one block", frame_stream({{block}}), 65536, kExamplePlain},
      {"no footer", frame_stream({{block}}, false), 65536, kExamplePlain},
      {"compressed then raw", two_blocks, 131072, plain2},
      {"bytes after the footer", trailing, 65536, kExamplePlain},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bound(c.stream), c.bound);
    const call_result r = decompress(c.stream, 100);
    EXPECT_EQ(r.size, c.plain.size());
    EXPECT_EQ(r.out, c.plain);
    EXPECT_EQ(r.version, 2);
    // One byte short of the decoded size fails.
    if (!c.plain.empty()) {
      EXPECT_EQ(decompress(c.stream, c.plain.size() - 1).size, kFail);
    }
  }
}

TEST(DecompressInmem, DamagedStreams) {
  const bytes block = encode_v2_block(kExample, false);
  const bytes good = frame_stream({{block}});
  const size_t header = (size_t)brev_get_header_size();
  const size_t frame = (size_t)brev_get_frame_size();
  bytes past_end = frame_stream({{block}}, false);
  past_end.pop_back();  // the frame's length runs one byte past the input
  bytes foreign = good;
  foreign[0] ^= 1;
  bytes version3 = good;
  version3[3] = 3;
  bytes damaged_block = good;
  damaged_block[header + frame] = 0xE0;  // a repeat match before the first match
  bytes bad_frame = good;
  bad_frame[header + 2] = 0x40;
  struct test_case {
    const char *what;
    bytes stream;
    bool bound_fails;
  };
  const std::vector<test_case> cases = {
      {"empty", {}, true},
      {"short header", bytes(good.begin(), good.begin() + (std::ptrdiff_t)header - 1), true},
      {"foreign magic", foreign, true},
      {"format version 3", version3, true},
      {"short frame", bytes(good.begin(), good.begin() + (std::ptrdiff_t)header + 1), true},
      {"block running past the input", past_end, true},
      {"damaged frame", bad_frame, true},
      {"damaged block", damaged_block, false},
  };
  for (const test_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decompress(c.stream, 1000).size, kFail);
    EXPECT_EQ(bound(c.stream) == kFail, c.bound_fails);
  }
}

TEST(DecompressInmem, RawBlockIsHistoryOfTheNextCompressedBlock) {
  const bytes first = brev_test::random_bytes(65536, 1);
  // The second block copies from the whole raw block, as far back as the format reaches.
  const std::vector<v2_command> commands = {
      {{}, 65535, 1000}, {text_bytes("x"), 1, 20}, {{}, 40000, 300}, {text_bytes("end")}};
  const bytes second = expand_v2_commands(commands, first);
  bytes plain(first);
  plain.insert(plain.end(), second.begin(), second.end());

  const bytes stream = frame_stream({{first, true}, {encode_v2_block(commands, false)}});
  EXPECT_EQ(bound(stream), 131072u);
  EXPECT_EQ(decompress(stream, plain.size()).out, plain);
  EXPECT_EQ(decompress(stream, plain.size() - 1).size, kFail);

  // Reverse mode: the compressed block is stored reversed and decodes back to front; the raw
  // block is stored as it is. The input is restored on success and on failure (decompress()
  // checks it).
  const std::vector<v2_command> back = {{{}, 30000, 500}, {text_bytes("tail")}};
  bytes rplain(first);
  const bytes second_reversed = expand_v2_commands(back, first);
  const bytes second_forward = reversed(second_reversed);
  rplain.insert(rplain.end(), second_forward.begin(), second_forward.end());
  const bytes rstream = frame_stream({{first, true}, {reversed(encode_v2_block(back, false))}});
  EXPECT_EQ(decompress(rstream, rplain.size(), BREV_FLAG_REVERSE).out, rplain);
  EXPECT_EQ(decompress(rstream, rplain.size() - 1, BREV_FLAG_REVERSE).size, kFail);
}

TEST(DecompressInmem, BareBlocks) {
  const bytes bare = encode_v2_block(kExample, true);
  EXPECT_EQ(decompress(bare, 17, BREV_FLAG_BARE_BLOCK, 2).out, kExamplePlain);
  EXPECT_EQ(decompress(bare, 16, BREV_FLAG_BARE_BLOCK, 2).size, kFail);
  EXPECT_EQ(decompress(bare, 100, BREV_FLAG_BARE_BLOCK, 0).size, kFail);
  EXPECT_EQ(decompress(bare, 100, BREV_FLAG_BARE_BLOCK, 1).size, kFail);
  EXPECT_EQ(decompress(reversed(bare), 17, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE, 2).out,
            reversed(kExamplePlain));
  // A damaged reversed block leaves the input as it was (checked inside decompress()).
  EXPECT_EQ(decompress(bare, 100, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE, 2).size, kFail);

  // Bare compression of nothing writes nothing; it reads back as nothing.
  EXPECT_EQ(decompress({}, 0, BREV_FLAG_BARE_BLOCK, 2).size, 0u);
  EXPECT_EQ(decompress({}, 0, BREV_FLAG_BARE_BLOCK, 0).size, kFail);
  // The empty bare block proper.
  EXPECT_EQ(decompress({0xE7, 0xF0, 0xE8}, 10, BREV_FLAG_BARE_BLOCK, 2).size, 0u);

  // Cut right after the literals of a command whose token looks like a framed block's end: a
  // bare block is complete only at its marker, so this is refused, not read as one byte.
  const bytes cut = {0x08, 0x41};
  EXPECT_EQ(decompress(cut, 100, BREV_FLAG_BARE_BLOCK, 2).size, kFail);
  EXPECT_EQ(decompress(reversed(cut), 100, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE, 2).size,
            kFail);
  const bytes whole = encode_v2_block(kExample, false);
  EXPECT_EQ(decompress(whole, 100, BREV_FLAG_BARE_BLOCK, 2).size, kFail);
}

TEST(DecompressInmem, SizesOf2To31AreRefused) {
  const bytes stream = frame_stream({{encode_v2_block(kExample, false)}});
  bytes in(stream);
  bytes out(100);
  int version = 0;
  const size_t huge = (size_t)1 << 31;
  EXPECT_EQ(brev_decompress_inmem(in.data(), out.data(), huge, out.size(), 0, &version), kFail);
  EXPECT_EQ(brev_decompress_inmem(in.data(), out.data(), in.size(), huge, 0, &version), kFail);
  EXPECT_EQ(brev_decompress_inmem(in.data(), out.data(), huge, out.size(), BREV_FLAG_BARE_BLOCK,
                                  &version),
            kFail);
  EXPECT_EQ(brev_get_max_decompressed_size_inmem(in.data(), huge), kFail);
  EXPECT_EQ(brev_decompress_inmem(in.data(), out.data(), in.size(), huge - 1, 0, &version), 17u);
}

}  // namespace
