// The history that a prefix gives the first block: which bytes of the prefix are in reach, in
// which order, and that data compressed with a prefix decodes behind exactly that history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "brev.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t kFailure = static_cast<size_t>(-1);

// Bytes that tell their positions apart (the position modulo a prime, over a few bytes).
bytes numbered(size_t size) {
  bytes out(size);
  for (size_t i = 0; i < size; i++) out[i] = static_cast<unsigned char>((i * 7 + i / 251) % 256);
  return out;
}

bytes history_of(const bytes &prefix, uint32_t flags) {
  const size_t count = brev_get_prefix_history(prefix.data(), prefix.size(), flags, nullptr, 0);
  if (count > BREV_BLOCK_SIZE) {
    ADD_FAILURE() << "the count of a prefix's history is " << count;
    return {};
  }
  bytes history(count);
  EXPECT_EQ(
      brev_get_prefix_history(prefix.data(), prefix.size(), flags, history.data(), history.size()),
      count);
  return history;
}

TEST(PrefixHistory, LastBytesForwardFirstBytesReversedBackward) {
  struct row {
    size_t prefix_size;
    uint32_t flags;
  };
  const row rows[] = {
      {0, 0},
      {0, BREV_FLAG_REVERSE},
      {1, 0},
      {1, BREV_FLAG_REVERSE},
      {1000, 0},
      {1000, BREV_FLAG_REVERSE},
      {BREV_BLOCK_SIZE, 0},
      {BREV_BLOCK_SIZE, BREV_FLAG_REVERSE},
      {BREV_BLOCK_SIZE + 1, 0},
      {BREV_BLOCK_SIZE + 1, BREV_FLAG_REVERSE},
      {3 * BREV_BLOCK_SIZE + 17, 0},
      {3 * BREV_BLOCK_SIZE + 17, BREV_FLAG_REVERSE},
      // The flags that do not change the order of the bytes change nothing.
      {BREV_BLOCK_SIZE + 5, BREV_FLAG_BARE_BLOCK | BREV_FLAG_RATIO_FIRST},
      {BREV_BLOCK_SIZE + 5, BREV_FLAG_REVERSE | BREV_FLAG_BARE_BLOCK | BREV_FLAG_RATIO_FIRST},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "prefix of " << r.prefix_size << ", flags " << r.flags);
    const bytes prefix = numbered(r.prefix_size);
    const size_t reach = std::min<size_t>(r.prefix_size, BREV_BLOCK_SIZE);
    bytes expected;
    if ((r.flags & BREV_FLAG_REVERSE) != 0) {
      expected.assign(prefix.rend() - static_cast<std::ptrdiff_t>(reach), prefix.rend());
    } else {
      expected.assign(prefix.end() - static_cast<std::ptrdiff_t>(reach), prefix.end());
    }
    EXPECT_EQ(history_of(prefix, r.flags), expected);
  }
}

TEST(PrefixHistory, RefusesTooLittleRoomAndAMissingPrefix) {
  const bytes prefix = numbered(100);
  bytes history(100, 0xEE);
  EXPECT_EQ(brev_get_prefix_history(prefix.data(), 100, 0, history.data(), 99), kFailure);
  EXPECT_EQ(brev_get_prefix_history(prefix.data(), 100, 0, nullptr, 100), kFailure);
  EXPECT_EQ(brev_get_prefix_history(nullptr, 1, 0, history.data(), 100), kFailure);
  EXPECT_EQ(history, bytes(100, 0xEE)) << "a refused call wrote";
  // No prefix at all is no history, whatever the buffer.
  EXPECT_EQ(brev_get_prefix_history(nullptr, 0, 0, nullptr, 0), 0u);
  EXPECT_EQ(brev_get_prefix_history(nullptr, 0, BREV_FLAG_REVERSE, history.data(), 0), 0u);
}

// Data that repeats both ends of a prefix longer than a block: only the end in reach helps,
// and the stream decodes behind the history laid out by the library, in both directions.
TEST(PrefixHistory, IsWhatTheDecoderWantsInFrontOfItsOutput) {
  const bytes prefix = numbered(2 * BREV_BLOCK_SIZE + 300);
  bytes input;
  for (int round = 0; round < 8; round++) {
    input.insert(input.end(), prefix.begin(), prefix.begin() + 2000);
    input.insert(input.end(), prefix.end() - 2000, prefix.end());
  }
  for (const uint32_t flags : {0u, static_cast<uint32_t>(BREV_FLAG_REVERSE)}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    brev_options options{};
    options.flags = flags;
    options.prefix = prefix.data();
    options.prefix_size = prefix.size();
    bytes packed(brev_get_max_compressed_size_inmem(input.size()));
    const size_t packed_size = brev_compress_inmem_ex(input.data(), packed.data(), input.size(),
                                                      packed.size(), &options, nullptr);
    ASSERT_NE(packed_size, kFailure);
    packed.resize(packed_size);

    const bytes history = history_of(prefix, flags);
    // The history, then room for the output.
    bytes window(input.size() + history.size());
    std::copy(history.begin(), history.end(), window.begin());
    int version = 0;
    const size_t written =
        brev_decompress_inmem_prefix(packed.data(), window.data() + history.size(), packed.size(),
                                     input.size(), flags, &version, history.size());
    ASSERT_EQ(written, input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), window.begin() + history.size()));
  }
}

}  // namespace
