// Compression levels through brev.h: every level's stream decodes with the one decoder in every
// mode, the default is the stream of callers that know no levels, levels out of range are
// refused by every entry point, and the fast levels' last resorts for a bare block count once.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "brev.h"
#include "tests/lib/brev_inmem_test_util.h"

namespace {

using brev_test::bytes;
using brev_test::generate;
using brev_test::kFail;

constexpr uint32_t kBare = BREV_FLAG_BARE_BLOCK;
constexpr uint32_t kReverse = BREV_FLAG_REVERSE;

std::optional<bytes> compress_ex(const bytes &input, const brev_options &options,
                                 brev_summary *summary = nullptr) {
  const bool bare = (options.flags & kBare) != 0;
  bytes out(bare ? input.size() + 6 : brev_get_max_compressed_size_inmem(input.size()));
  const size_t written =
      brev_compress_inmem_ex(input.data(), out.data(), input.size(), out.size(), &options, summary);
  if (written == kFail) return std::nullopt;
  out.resize(written);
  return out;
}

bytes stream_compress(const bytes &input, const brev_options &options) {
  int error = -1;
  brev_cstream *stream = brev_cstream_create(&options, 0, &error);
  EXPECT_NE(stream, nullptr) << error;
  if (stream == nullptr) return {};
  bytes out(brev_compress_bound(input.size()));
  brev_in_buffer in{input.data(), input.size(), 0};
  brev_out_buffer to{out.data(), out.size(), 0};
  EXPECT_EQ(brev_cstream_compress(stream, &to, &in), 0u);
  EXPECT_EQ(brev_cstream_end(stream, &to), 0u);
  brev_cstream_free(stream);
  out.resize(to.pos);
  return out;
}

TEST(Levels, EveryLevelRoundTripsInEveryMode) {
  // Repeats near and far across three blocks and a part, with history from block to block;
  // the bare input is one block of the same kind of data.
  const bytes framed_input = generate(brev_test::kSlowBuild ? 140000 : 3 * 65536 + 9000, 70, 41);
  const bytes bare_input(framed_input.begin(), framed_input.begin() + 40000);
  for (int level = BREV_LEVEL_MIN; level <= BREV_LEVEL_MAX; level++) {
    for (uint32_t mode : {0u, kReverse, kBare, kBare | kReverse}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", flags " << mode);
      const bytes &input = (mode & kBare) ? bare_input : framed_input;
      brev_options options{};
      options.flags = mode | BREV_FLAG_LEVEL(level);
      const auto packed = compress_ex(input, options);
      ASSERT_TRUE(packed);
      EXPECT_LT(packed->size(), input.size() / 2);
      EXPECT_EQ(brev_test::decompress(*packed, mode, input.size() + 65536), input);
      if (!(mode & kBare)) {
        // The stream writes what the whole-buffer call writes, behind the same header.
        bytes streamed = stream_compress(input, options);
        EXPECT_EQ(streamed, *packed);
      }
    }
  }
}

// Inputs smaller than the tables of a full block: the whole-buffer calls size their context for
// the input, and every level's tables must fit it.
TEST(Levels, TinyInputsAtEveryLevel) {
  for (size_t size : {0, 1, 2, 17, 300, 1000}) {
    const bytes input = generate(size, 60, static_cast<uint32_t>(size));
    for (int level = BREV_LEVEL_MIN; level <= BREV_LEVEL_MAX; level++) {
      for (uint32_t mode : {0u, kBare}) {
        SCOPED_TRACE(testing::Message() << size << " bytes, level " << level << ", flags " << mode);
        brev_options options{};
        options.flags = mode | BREV_FLAG_LEVEL(level);
        const auto packed = compress_ex(input, options);
        ASSERT_TRUE(packed);
        EXPECT_EQ(brev_test::decompress(*packed, mode, size), input);
      }
    }
  }
}

TEST(Levels, TheDefaultIsWhatCallersWithoutLevelsGet) {
  const bytes input = generate(100000, 60, 42);
  const auto legacy = brev_test::compress(input, 0);
  ASSERT_TRUE(legacy);
  brev_options options{};
  EXPECT_EQ(compress_ex(input, options), legacy);
  options.flags = BREV_FLAG_LEVEL(BREV_LEVEL_DEFAULT);
  EXPECT_EQ(compress_ex(input, options), legacy);
  EXPECT_EQ(brev_test::compress(input, BREV_FLAG_LEVEL(BREV_LEVEL_DEFAULT)), legacy);
  // Level 7 is the default without the command bias, which BREV_FLAG_RATIO_FIRST drops too.
  options.flags = BREV_FLAG_LEVEL(7);
  EXPECT_EQ(compress_ex(input, options), brev_test::compress(input, BREV_FLAG_RATIO_FIRST));
}

TEST(Levels, OutOfRangeIsRefusedEverywhere) {
  const bytes input = generate(5000, 60, 43);
  bytes out(brev_compress_bound(input.size()));
  for (int level : {10, 15}) {
    SCOPED_TRACE(level);
    brev_options options{};
    options.flags = BREV_FLAG_LEVEL(level);
    brev_summary summary{};
    EXPECT_FALSE(compress_ex(input, options, &summary));
    EXPECT_EQ(summary.error, BREV_ERROR_ARGUMENT);
    EXPECT_EQ(brev_compress_inmem(input.data(), out.data(), input.size(), out.size(), options.flags,
                                  3, 2),
              kFail);
    brev_job job{input.data(), input.size(), out.data(), out.size(), 0, {}};
    EXPECT_EQ(brev_compress_inmem_jobs(&job, 1, &options), 1u);
    EXPECT_EQ(job.summary.error, BREV_ERROR_ARGUMENT);
    int error = 0;
    EXPECT_EQ(brev_cstream_create(&options, 1, &error), nullptr);
    EXPECT_EQ(error, BREV_ERROR_ARGUMENT);
    brev_compressor context;
    EXPECT_EQ(brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, options.flags), -1);
  }
}

// Levels 8 and 9 take 2-byte matches where the options leave the shortest match open, and only
// there.
TEST(Levels, ShortestMatchFollowsTheLevelUnlessGiven) {
  bytes input;
  for (int k = 0; k < 3000; k++) {
    // Pairs that recur close by, between bytes that do not.
    input.push_back(static_cast<unsigned char>('a' + k % 7));
    input.push_back(static_cast<unsigned char>('a' + (k * 5) % 7));
    input.push_back(static_cast<unsigned char>(k * 131 >> 3));
  }
  const struct {
    int level, min_match;
    bool two_byte_matches;
  } cases[] = {{6, 0, false}, {7, 0, false}, {8, 0, true}, {9, 0, true},
               {9, 3, false}, {6, 2, true},  {2, 0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", min_match " << c.min_match);
    brev_options options{};
    options.flags = BREV_FLAG_LEVEL(c.level);
    options.min_match_size = c.min_match;
    brev_summary summary{};
    ASSERT_TRUE(compress_ex(input, options, &summary));
    EXPECT_EQ(summary.stats.match_len_min == 2, c.two_byte_matches) << summary.stats.match_len_min;
  }
}

// A bare block that the fast parse cannot fit is compressed as the careful levels compress it:
// the literal-only block, or the split of a full block by one match, counted once.
TEST(Levels, FastBareBlocksFallBackToTheCarefulLastResorts) {
  const bytes noise = brev_test::random_bytes(3000, 44);
  bytes full = brev_test::random_bytes(BREV_BLOCK_SIZE, 45);
  full[40000] = full[0];  // one 2-byte match somewhere
  full[40001] = full[1];
  full[40002] = full[2];
  for (int level = BREV_LEVEL_MIN; level <= 4; level++) {
    SCOPED_TRACE(level);
    brev_options options{};
    options.flags = kBare | BREV_FLAG_LEVEL(level);
    brev_summary summary{};
    const auto literal_only = compress_ex(noise, options, &summary);
    ASSERT_TRUE(literal_only);
    EXPECT_EQ(literal_only->size(), noise.size() + 6);
    EXPECT_EQ(summary.command_count, 1);
    EXPECT_EQ(summary.stats.literal_command_count, 1);
    EXPECT_EQ(brev_test::decompress(*literal_only, kBare, noise.size()), noise);

    const auto split = compress_ex(full, options, &summary);
    ASSERT_TRUE(split);
    EXPECT_LE(split->size(), full.size() + 6);
    EXPECT_EQ(summary.command_count, 2);
    EXPECT_EQ(summary.stats.match_command_count, 1);
    EXPECT_EQ(brev_test::decompress(*split, kBare, full.size()), full);
  }
}

}  // namespace
