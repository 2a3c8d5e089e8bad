// Whole-buffer compression and its way back: round trips over the corpus and generated data,
// the framing rules, the edge cases of block and buffer sizes, and the threaded entry point's
// promise of identical streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "brev.h"
#include "tests/lib/brev_inmem_test_util.h"

namespace {

using brev_test::bytes;
using brev_test::compress;
using brev_test::decompress;
using brev_test::generate;
using brev_test::kFail;

constexpr uint32_t kBare = BREV_FLAG_BARE_BLOCK;
constexpr uint32_t kReverse = BREV_FLAG_REVERSE;

struct frame_info {
  size_t offset;  // of the block's bytes
  int length;
  bool raw;
};

// The block frames of a framed stream, footer excluded; fails the test on a malformed stream.
std::vector<frame_info> frames_of(const bytes &stream) {
  std::vector<frame_info> frames;
  const auto header = static_cast<size_t>(brev_get_header_size());
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  int version = 0;
  EXPECT_EQ(brev_decode_header(stream.data(), static_cast<int>(header), &version), 0);
  EXPECT_EQ(version, 2);
  size_t position = header;
  while (position + frame <= stream.size()) {
    int length = 0;
    int raw = 0;
    EXPECT_EQ(brev_decode_frame(stream.data() + position, static_cast<int>(frame), &length, &raw),
              0);
    position += frame;
    if (length == 0) {
      EXPECT_EQ(position, stream.size()) << "bytes behind the footer";
      return frames;
    }
    frames.push_back({position, length, raw != 0});
    position += static_cast<size_t>(length);
  }
  ADD_FAILURE() << "no footer";
  return frames;
}

bytes payload(const bytes &stream, const frame_info &frame) {
  return bytes(stream.begin() + static_cast<std::ptrdiff_t>(frame.offset),
               stream.begin() + static_cast<std::ptrdiff_t>(frame.offset + frame.length));
}

bytes reversed(bytes data) {
  std::reverse(data.begin(), data.end());
  return data;
}

// Compresses, checks the way back, and returns the stream.
bytes round_trip(const bytes &input, uint32_t flags, int threads = 0, int min_match = 3) {
  const auto stream = compress(input, flags, threads, std::nullopt, min_match);
  if (!stream) {
    ADD_FAILURE() << "compression failed, " << input.size() << " bytes, flags " << flags;
    return {};
  }
  size_t capacity = BREV_BLOCK_SIZE;
  if ((flags & kBare) == 0) {
    capacity = brev_get_max_decompressed_size_inmem(stream->data(), stream->size());
    EXPECT_NE(capacity, kFail);
    EXPECT_GE(capacity, input.size());
  }
  const auto back = decompress(*stream, flags, capacity);
  EXPECT_TRUE(back && *back == input) << input.size() << " bytes, flags " << flags;
  return *stream;
}

// ---------------------------------------------------------------------------------------------
// The corpus, in one test because CTest runs each test in a process of its own and compressing
// the corpus is the expensive part. Sanitizer and unoptimised builds take the small files and
// one of two blocks.

// Every file: framed forward on one and two threads (identical streams, no larger than the
// committed table says), framed reverse, and bare blocks of its first bytes; each decodes back.
// BREV_UPDATE_SIZES=1 rewrites the table instead (from an optimised build, which has every file).
TEST(Corpus, EveryFileRoundTripsInEveryModeAndNoneGrows) {
  BREV_SKIP_WITHOUT_CORPUS();
  const std::string table_path = brev_test::corpus_output_path().string();
  const bool update = std::getenv("BREV_UPDATE_SIZES") != nullptr;
  ASSERT_FALSE(update && brev_test::kSlowBuild) << "update the table from an optimised build";
  brev_test::corpus_output_table table = brev_test::read_corpus_output();
  ASSERT_TRUE(update || !table.empty()) << table_path;
  std::map<std::string, size_t> measured;

  const std::vector<std::string> names = brev_test::corpus_files();
  ASSERT_FALSE(names.empty()) << "no corpus at " << BREV_CORPUS_DIR;
  for (const std::string &name : names) {
    const bytes input = brev_test::corpus_file(name);
    if (brev_test::kSlowBuild && input.size() > 40000 && name != "artificial/alphabet.txt") {
      continue;
    }
    SCOPED_TRACE(name);
    const bytes stream = round_trip(input, 0);
    measured[name] = stream.size();
    if (!update) {
      ASSERT_TRUE(table.count(name)) << name << " is missing from " << table_path;
      EXPECT_LE(stream.size(), table[name].framed_size) << name << " compresses worse than before";
    }
    table[name].input_size = input.size();
    EXPECT_EQ(compress(input, 0, 2), stream);

    const bytes backward = round_trip(input, kReverse, 3);
    // A multi-block file shows whether one thread's reversal disturbs another's history.
    if (input.size() > BREV_BLOCK_SIZE && input.size() < 270000) {
      EXPECT_EQ(compress(input, kReverse), backward);
    }

    const size_t prefix = std::min(input.size(), size_t{brev_test::kSlowBuild ? 4096u : 16384u});
    const bytes head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(prefix));
    round_trip(head, kBare);
    round_trip(head, kBare | kReverse);
  }

  if (update) {
    for (const auto &[name, size] : measured) table[name].framed_size = size;
    brev_test::write_corpus_output(table);
    return;
  }
  size_t total = 0;
  size_t committed_total = 0;
  for (const auto &[name, size] : measured) {
    total += size;
    committed_total += table[name].framed_size;
  }
  if (total < committed_total) {
    std::printf("compressed total %zu < committed %zu: consider BREV_UPDATE_SIZES=1\n", total,
                committed_total);
  }
}

// ---------------------------------------------------------------------------------------------
// Generated data: sizes around the block boundary, every compressibility, every mode.

TEST(InmemRoundTrip, GeneratedInputsInEveryMode) {
  struct input_case {
    size_t size;
    int repeat_percent;
  };
  const input_case cases[] = {{1, 50},     {2, 0},      {17, 50},     {300, 90},  {65535, 0},
                              {65536, 80}, {65537, 80}, {140000, 60}, {200000, 0}};
  for (const input_case &c : cases) {
    if (brev_test::kSlowBuild && c.size > 70000) continue;
    const bytes input = generate(c.size, c.repeat_percent, static_cast<uint32_t>(c.size));
    for (uint32_t flags : {0u, kReverse, unsigned{BREV_FLAG_RATIO_FIRST}}) {
      SCOPED_TRACE(testing::Message()
                   << c.size << " bytes, " << c.repeat_percent << "%, flags " << flags);
      round_trip(input, flags);
    }
  }
  round_trip(generate(30000, 70, 7), 0, 0, 2);  // the shortest matches
}

TEST(InmemRoundTrip, BareBlocksUpToTheirLimit) {
  struct bare_case {
    size_t size;
    int repeat_percent;
    bool fits;
  };
  // An incompressible bare block is stored literal-only, 6 bytes over its input, up to 65,535
  // bytes: the literal count of a command holds no more. 65,536 bytes fit only where the
  // compressor takes a match, which splits the run.
  const bare_case cases[] = {{1, 0, true},      {300, 0, true},    {60000, 0, true},
                             {65531, 0, true},  {65535, 0, true},  {65536, 70, true},
                             {65536, 0, false}, {65537, 90, false}};
  for (const bare_case &c : cases) {
    const bytes input = generate(c.size, c.repeat_percent, 3);
    for (uint32_t flags : {kBare, kBare | kReverse}) {
      for (int threads : {0, 2}) {
        SCOPED_TRACE(testing::Message()
                     << c.size << " bytes, flags " << flags << ", threads " << threads);
        if (c.fits) {
          const bytes stream = round_trip(input, flags, threads);
          EXPECT_LE(stream.size(), input.size() + 6);
        } else {
          EXPECT_FALSE(compress(input, flags, threads, input.size() + 100));
        }
      }
    }
  }
}

// 65,536 bytes in which no 3-byte string comes twice, except one copy of `length` bytes planted
// `offset` bytes behind its source and `tail` bytes before the end: the parser sees no match
// worth its command, so only that copy can split the literals.
bytes one_repeat_in_noise(int offset, int tail, int length) {
  bytes out;
  std::vector<bool> seen(1 << 24);
  uint32_t state = 12345;
  while (out.size() < BREV_BLOCK_SIZE) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const unsigned byte = state >> 24;
    const size_t n = out.size();
    if (n >= 2) {
      const unsigned three = (unsigned{out[n - 2]} << 16) | (unsigned{out[n - 1]} << 8) | byte;
      if (seen[three]) continue;
      seen[three] = true;
    }
    out.push_back(static_cast<unsigned char>(byte));
  }
  const size_t at = BREV_BLOCK_SIZE - static_cast<size_t>(tail + length);
  for (size_t k = 0; k < static_cast<size_t>(length); k++) out[at + k] = out[at - offset + k];
  return out;
}

// A bare block of 65,536 bytes without a single match would need one run of 65,536 literals,
// one more than the count holds; one match, even one that saves nothing, splits it in two. Where
// that split fits the bound (the literal-only size that the run would have had, 6 bytes over the
// input), the block is written, with the same bytes at any larger capacity; where it does not,
// the call fails as a bare limit, whatever the room (the block step too).
TEST(InmemRoundTrip, FullBareBlockSplitByOneMatch) {
  struct split_case {
    int offset;
    int tail;
    bool fits;
  };
  // Token, 16-bit run and end marker take 56 bits beyond the literals; the 3 bytes of the match
  // save 24: its offset field and the other run's extension may take 16 bits between them.
  const split_case cases[] = {
      {10000, 0, true},   // 16-bit offset, 0 literals after it
      {10000, 2, true},   // 16-bit offset, 2 literals
      {1000, 5, true},    // 13-bit offset, a nibble for 5 literals
      {10, 20, true},     // 5-bit offset, a nibble and a byte for 20 literals
      {1000, 20, false},  // 13-bit offset and 20 literals: 4 bits over
      {10000, 3, false},  // 16-bit offset and a nibble for 3 literals: 4 bits over
  };
  for (const split_case &c : cases) {
    const bytes forward = one_repeat_in_noise(c.offset, c.tail, 3);
    for (uint32_t flags : {kBare, kBare | kReverse, kBare | BREV_FLAG_RATIO_FIRST}) {
      // Reverse mode compresses the bytes back to front: the same block, given reversed.
      const bytes input = (flags & kReverse) != 0 ? reversed(forward) : forward;
      SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.tail
                                      << " literals after, flags " << flags);
      brev_options options{};
      options.flags = flags;
      bytes out(70000);
      brev_summary summary{};
      const size_t at_bound = brev_compress_inmem_ex(input.data(), out.data(), input.size(),
                                                     input.size() + 6, &options, &summary);
      if (!c.fits) {
        EXPECT_EQ(at_bound, kFail);
        EXPECT_EQ(summary.error, BREV_ERROR_BARE_LIMIT);
        EXPECT_FALSE(compress(input, flags, 0, out.size()));
        // The block step refuses it too, with room to spare.
        brev_compressor context;
        ASSERT_EQ(brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, flags), 0);
        bytes window = input;
        EXPECT_EQ(brev_compressor_shrink_block(&context, window.data(), 0, BREV_BLOCK_SIZE,
                                               out.data(), static_cast<int>(out.size())),
                  -1);
        brev_compressor_destroy(&context);
        continue;
      }
      ASSERT_EQ(at_bound, input.size() + 6) << "error " << summary.error;
      EXPECT_EQ(summary.command_count, 2);
      const bytes stream(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at_bound));
      EXPECT_EQ(decompress(stream, flags, BREV_BLOCK_SIZE), input);
      EXPECT_EQ(compress(input, flags, 0, out.size()), stream);
      EXPECT_EQ(compress(input, flags, 2, out.size()), stream);
    }
  }
}
// What a failed call reports in its summary: a bare block beyond the format's literal count, told
// apart from a lack of room, a bad argument and (brev_failure_test) a lack of memory.
TEST(InmemRoundTrip, FailuresNameTheirCause) {
  bytes noise = generate(65536, 0, 3);
  bytes out(70000);
  struct cause_case {
    const char *what;
    size_t size;
    size_t capacity;
    uint32_t flags;
    int error;
  };
  const cause_case cases[] = {
      {"bare, 65,536 bytes that do not compress", 65536, 65536 + 6, kBare, BREV_ERROR_BARE_LIMIT},
      {"the same with more room", 65536, 70000, kBare, BREV_ERROR_BARE_LIMIT},
      {"bare, 65,535 bytes with too little room", 65535, 65535 + 5, kBare, BREV_ERROR_ROOM},
      {"framed, too little room", 1000, 1000, 0, BREV_ERROR_ROOM},
      {"bare, too long", 65537, 70000, kBare, BREV_ERROR_ARGUMENT},
      {"fits", 65535, 65535 + 6, kBare, 0},
  };
  noise.resize(65537);
  for (const cause_case &c : cases) {
    SCOPED_TRACE(c.what);
    brev_options options{};
    options.flags = c.flags;
    for (int threads : {1, 2}) {
      options.threads = threads;
      brev_summary summary{};
      summary.error = -5;
      const size_t written =
          brev_compress_inmem_ex(noise.data(), out.data(), c.size, c.capacity, &options, &summary);
      EXPECT_EQ(written == kFail, c.error != 0);
      EXPECT_EQ(summary.error, c.error);
      brev_job job{noise.data(), c.size, out.data(), c.capacity, 0, {}};
      EXPECT_EQ(brev_compress_inmem_jobs(&job, 1, &options), c.error != 0 ? 1u : 0u);
      EXPECT_EQ(job.summary.error, c.error);
    }
  }
  // Two buffers on two threads: blocks compressed ahead in slots of a block's room, then placed.
  bytes second = generate(65536, 0, 4);
  bytes out2(70000);
  brev_job jobs[2] = {{noise.data(), 65535, out.data(), 65535 + 6, 0, {}},
                      {second.data(), 65536, out2.data(), 70000, 0, {}}};
  brev_options two{};
  two.flags = kBare;
  two.threads = 2;
  EXPECT_EQ(brev_compress_inmem_jobs(jobs, 2, &two), 1u);
  EXPECT_EQ(jobs[0].result, 65535u + 6);
  EXPECT_EQ(jobs[0].summary.error, 0);
  EXPECT_EQ(jobs[1].summary.error, BREV_ERROR_BARE_LIMIT);

  brev_options bad{};
  bad.max_offset = -1;
  brev_summary summary{};
  EXPECT_EQ(brev_compress_inmem_ex(noise.data(), out.data(), 10, out.size(), &bad, &summary),
            kFail);
  EXPECT_EQ(summary.error, BREV_ERROR_ARGUMENT);
}

// ---------------------------------------------------------------------------------------------
// Framing rules

TEST(InmemFraming, EmptyInput) {
  const auto framed = compress({}, 0);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->size(), static_cast<size_t>(brev_get_header_size() + brev_get_frame_size()));
  EXPECT_EQ(framed->size(), brev_get_max_compressed_size_inmem(0));
  EXPECT_TRUE(frames_of(*framed).empty());
  EXPECT_EQ(decompress(*framed, 0, 0), bytes{});

  const auto bare = compress({}, kBare);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->empty());
}

TEST(InmemFraming, SecondBlockUsesTheFirstAsHistory) {
  // 65,537 bytes: a full block and a 1-byte block.
  bytes input = generate(65537, 80, 11);
  std::vector<frame_info> frames = frames_of(round_trip(input, 0));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[0].raw);

  // A second block that repeats most of the first (offsets stop at 65,535) is a few references.
  input.resize(65536);
  const bytes again(input.begin() + 1, input.begin() + 20001);
  input.insert(input.end(), again.begin(), again.end());
  const bytes stream = round_trip(input, 0);
  frames = frames_of(stream);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_LT(frames[1].length, 200);
}

TEST(InmemFraming, RawBlockServesAsHistory) {
  const bytes noise = generate(65536, 0, 5);
  const bytes again(noise.begin() + 1000, noise.begin() + 21000);
  for (uint32_t flags : {0u, kReverse}) {
    SCOPED_TRACE(flags);
    // In reverse mode a block is matched back to front against a history in its own order, so
    // the copy that it finds there is the reversed one.
    bytes input = noise;
    const bytes tail = flags == kReverse ? reversed(again) : again;
    input.insert(input.end(), tail.begin(), tail.end());
    const bytes stream = round_trip(input, flags);
    const std::vector<frame_info> frames = frames_of(stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].raw);
    EXPECT_EQ(frames[0].length, 65536);
    // Raw blocks keep the input's order, also in reverse mode.
    EXPECT_TRUE(payload(stream, frames[0]) == noise);
    EXPECT_FALSE(frames[1].raw);
    EXPECT_LT(frames[1].length, 200);
  }
}

TEST(InmemFraming, ReverseModeStoresEachBlockBackToFront) {
  // Reverse mode compresses the reversed block and stores its bytes reversed: the first block,
  // which has no history, is thus the forward block of the reversed input, read backwards.
  const bytes input = generate(20000, 70, 9);
  const bytes forward = round_trip(reversed(input), 0);
  const bytes backward = round_trip(input, kReverse);
  const auto forward_frames = frames_of(forward);
  const auto backward_frames = frames_of(backward);
  ASSERT_EQ(forward_frames.size(), 1u);
  ASSERT_EQ(backward_frames.size(), 1u);
  EXPECT_EQ(payload(backward, backward_frames[0]), reversed(payload(forward, forward_frames[0])));
}

// ---------------------------------------------------------------------------------------------
// Output room

TEST(InmemRoom, BoundExactSizeAndTooSmall) {
  const int header = brev_get_header_size();
  const int cases_repeat[] = {0, 75};  // every block raw; every block compressed
  for (int repeat : cases_repeat) {
    SCOPED_TRACE(repeat);
    const bytes input = generate(2 * 65536 + 700, repeat, 21);
    const size_t bound = brev_get_max_compressed_size_inmem(input.size());
    const auto full = compress(input, 0, 0, bound);
    ASSERT_TRUE(full);
    if (repeat == 0) {
      EXPECT_EQ(full->size(), bound);  // the bound is reached, not exceeded
    }
    EXPECT_EQ(compress(input, 0, 0, full->size()), full);
    EXPECT_FALSE(compress(input, 0, 0, full->size() - 1));
    EXPECT_FALSE(compress(input, 0, 0, static_cast<size_t>(header - 1)));
    EXPECT_FALSE(compress(input, 0, 0, 0));
  }
}

// A block is stored compressed only where that is not larger than storing it raw, so the stream
// does not depend on the room beyond what it takes: the same bytes at the bound, 5 bytes above
// it (where an incompressible last block would fit compressed, 5 bytes larger) and far above.
TEST(InmemRoom, SameBytesAtEveryCapacityThatFits) {
  for (int repeat : {0, 10, 60}) {
    SCOPED_TRACE(repeat);
    const bytes input = generate(150000, repeat, 22);
    const size_t bound = brev_get_max_compressed_size_inmem(input.size());
    const auto at_bound = compress(input, 0, 0, bound);
    ASSERT_TRUE(at_bound);
    for (size_t capacity : {at_bound->size(), bound + 5, bound + 6, bound + 100000}) {
      SCOPED_TRACE(capacity);
      EXPECT_EQ(compress(input, 0, 0, capacity), at_bound);
      EXPECT_EQ(compress(input, 0, 2, capacity), at_bound);
    }
  }
}

TEST(InmemRoom, SizesOf2GiBAndMoreAreRefused) {
  const size_t too_big = size_t{1} << 31;
  EXPECT_EQ(brev_get_max_compressed_size_inmem(too_big), kFail);
  EXPECT_NE(brev_get_max_compressed_size_inmem(too_big - 1), kFail);
  // Refused before a byte is read: the buffers are far too small for the sizes claimed.
  unsigned char in[16] = {};
  unsigned char out[64] = {};
  for (uint32_t flags : {0u, kBare}) {
    EXPECT_EQ(brev_compress_inmem(in, out, too_big, sizeof out, flags, 3, 2), kFail);
    EXPECT_EQ(
        brev_compress_inmem_mt(in, out, too_big, sizeof out, flags, 3, 2, 2, nullptr, nullptr),
        kFail);
  }
}

TEST(InmemRoom, OnlyFormat2IsWritten) {
  unsigned char in[100] = {1, 2, 3};
  unsigned char out[200];
  for (int version : {0, 1, 3}) {
    EXPECT_EQ(brev_compress_inmem(in, out, sizeof in, sizeof out, 0, 3, version), kFail);
    EXPECT_EQ(
        brev_compress_inmem_mt(in, out, sizeof in, sizeof out, 0, 3, version, 2, nullptr, nullptr),
        kFail);
  }
}

// Outputs cut to fractions of the room they may need, in every mode and with a second block: the
// call may fail, but never overruns (exact-size buffers), the threaded call gives the very same
// result, and whatever is written decodes.
TEST(InmemRoom, CutRoomsInEveryModeFailOrDecode) {
  bytes stretched = generate(700, 70, 52);
  for (size_t i = 0; stretched.size() < 65536 + 700; i++) stretched.push_back(stretched[i]);
  const bytes inputs[] = {generate(391, 70, 51), generate(1000, 0, 53), stretched};
  for (const bytes &input : inputs) {
    for (uint32_t flags = 0; flags < 8; flags++) {
      const bool bare = (flags & kBare) != 0;
      if (bare && input.size() > 65536) continue;
      const size_t full =
          bare ? input.size() + 6 : brev_get_max_compressed_size_inmem(input.size());
      for (size_t thirty_seconds : {1, 8, 16, 31, 32}) {
        SCOPED_TRACE(testing::Message() << input.size() << " bytes, flags " << flags << ", room "
                                        << thirty_seconds << "/32");
        const auto single = compress(input, flags, 0, full * thirty_seconds / 32);
        EXPECT_EQ(compress(input, flags, 2, full * thirty_seconds / 32), single);
        if (thirty_seconds == 32) {
          EXPECT_TRUE(single);
        }
        if (single) {
          EXPECT_EQ(decompress(*single, flags, input.size()), input);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The threaded entry point

TEST(InmemThreads, AnyThreadCountGivesTheSameStream) {
  const bytes input = generate(3 * 65536 + 3000, 65, 31);
  for (uint32_t flags : {0u, kReverse}) {
    const auto single = compress(input, flags);
    ASSERT_TRUE(single);
    for (int threads : {1, 2, 8}) {  // 8: more threads than blocks
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", threads " << threads);
      EXPECT_EQ(compress(input, flags, threads), single);
    }
  }
  for (uint32_t flags : {kBare, kBare | kReverse}) {
    const bytes small = generate(30000, 65, 32);
    EXPECT_EQ(compress(small, flags, 2), compress(small, flags));
  }
}

// Whatever the room, the threaded call fails where the single-threaded one fails and writes the
// same bytes where it succeeds: the capacities cut blocks, frames and the footer short.
TEST(InmemThreads, SameResultAtEveryCapacity) {
  bytes input = generate(65536, 80, 41);       // compresses
  const bytes noise = generate(65536, 0, 42);  // stored raw
  input.insert(input.end(), noise.begin(), noise.end());
  const bytes tail = generate(5000, 80, 43);
  input.insert(input.end(), tail.begin(), tail.end());

  const auto full = compress(input, 0);
  ASSERT_TRUE(full);
  const auto frames = frames_of(*full);
  ASSERT_EQ(frames.size(), 3u);
  const size_t header = static_cast<size_t>(brev_get_header_size());
  const size_t frame = static_cast<size_t>(brev_get_frame_size());
  const size_t first_end = frames[0].offset + frames[0].length;
  std::vector<size_t> capacities = {0, header, header + 2 * frame + 65535, first_end + frame,
                                    first_end + 2 * frame + 65535};
  // Around the first block's own size: one byte more than it fills the room, exactly, less.
  for (size_t delta = 0; delta <= 2; delta++) {
    capacities.push_back(full->size() - delta);
    capacities.push_back(frames[0].offset + frames[0].length + frame - delta);
  }
  capacities.push_back(frames[0].offset + frames[0].length + frame + 1);
  capacities.push_back(brev_get_max_compressed_size_inmem(input.size()));
  for (size_t capacity : capacities) {
    SCOPED_TRACE(capacity);
    const auto single = compress(input, 0, 0, capacity);
    EXPECT_EQ(compress(input, 0, 2, capacity), single);
  }
}

TEST(InmemThreads, ProgressReachesTheWholeInputOnTheCallersThread) {
  const bytes input = generate(3 * 65536 + 10, 70, 51);
  bytes out(brev_get_max_compressed_size_inmem(input.size()));
  struct record {
    std::thread::id caller;
    std::vector<size_t> done;
    bool other_thread = false;
  } seen{std::this_thread::get_id(), {}, false};
  auto report = [](void *opaque, size_t done, size_t total) {
    auto *r = static_cast<record *>(opaque);
    if (std::this_thread::get_id() != r->caller) r->other_thread = true;
    EXPECT_EQ(total, size_t{3 * 65536 + 10});
    r->done.push_back(done);
  };
  ASSERT_NE(brev_compress_inmem_mt(input.data(), out.data(), input.size(), out.size(), 0, 3, 2, 2,
                                   report, &seen),
            kFail);
  EXPECT_FALSE(seen.other_thread);
  EXPECT_EQ(seen.done, (std::vector<size_t>{65536, 131072, 196608, 196618}));
}

}  // namespace
