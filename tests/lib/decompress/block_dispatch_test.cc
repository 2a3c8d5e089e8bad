// The block decoder dispatch: format versions, reverse mode, history.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "brev.h"
#include "tests/lib/decompress/v2_command_encoder.h"

namespace {

using brev_test::encode_v2_block;
using brev_test::reversed;
using brev_test::text_bytes;
using brev_test::v2_command;
using bytes = std::vector<unsigned char>;

// A block with history: "hello " is in the window already, the block adds "hello hello!".
struct dispatch_fixture {
  bytes history = text_bytes("hello ");
  std::vector<v2_command> commands = {{{}, 6, 11}, {text_bytes("!")}};
  bytes plain = text_bytes("hello hello!");
};

bytes window_with(const bytes &history, size_t room) {
  bytes window(history.size() + room);
  std::copy(history.begin(), history.end(), window.begin());
  return window;
}

TEST(BlockDispatch, FormatVersions) {
  dispatch_fixture f;
  bytes block = encode_v2_block(f.commands, false);
  for (int version : {0, 1, 3, -1}) {
    for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_REVERSE}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " flags " << flags);
      bytes stored = flags ? reversed(block) : block;
      const bytes before = stored;
      bytes window(64);
      EXPECT_EQ(brev_decompressor_expand_block(stored.data(), (int)stored.size(), window.data(), 0,
                                               64, version, flags),
                -1);
      EXPECT_EQ(stored, before);
    }
  }
}

TEST(BlockDispatch, ReverseModeDecodesBackToFrontAndRestoresTheBlock) {
  dispatch_fixture f;
  // In reverse mode the compressor parses the block back to front (the history stays as it
  // is) and stores the compressed bytes reversed.
  const bytes reversed_plain = reversed(f.plain);  // "!olleh olleh"
  const std::vector<v2_command> commands = {{text_bytes("!olleh "), 6, 5}, {}};
  ASSERT_EQ(brev_test::expand_v2_commands(commands, f.history), reversed_plain);

  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare);
    bytes stored = reversed(encode_v2_block(commands, bare));
    const bytes before = stored;
    bytes window = window_with(f.history, f.plain.size());
    const int r = brev_decompressor_expand_block(stored.data(), (int)stored.size(), window.data(),
                                                 (int)f.history.size(), (int)window.size(), 2,
                                                 BREV_FLAG_REVERSE);
    ASSERT_EQ(r, (int)f.plain.size());
    EXPECT_EQ(stored, before);
    EXPECT_EQ(bytes(window.begin(), window.begin() + 6), f.history);  // history not reversed
    EXPECT_EQ(bytes(window.begin() + 6, window.end()), f.plain);

    // A failure (one byte short of room) restores the block too.
    EXPECT_EQ(brev_decompressor_expand_block(stored.data(), (int)stored.size(), window.data(),
                                             (int)f.history.size(), (int)window.size() - 1, 2,
                                             BREV_FLAG_REVERSE),
              -1);
    EXPECT_EQ(stored, before);
  }

  // A one-byte block is the empty framed block either way round.
  bytes one = {0x00};
  bytes window(4);
  EXPECT_EQ(
      brev_decompressor_expand_block(one.data(), 1, window.data(), 0, 4, 2, BREV_FLAG_REVERSE), 0);
  EXPECT_EQ(one, bytes{0x00});
}

TEST(BlockDispatch, ForwardModeWithHistory) {
  dispatch_fixture f;
  bytes block = encode_v2_block(f.commands, false);
  bytes window = window_with(f.history, f.plain.size());
  // Compression-only flags are ignored.
  ASSERT_EQ(brev_decompressor_expand_block(block.data(), (int)block.size(), window.data(),
                                           (int)f.history.size(), (int)window.size(), 2,
                                           BREV_FLAG_RATIO_FIRST),
            (int)f.plain.size());
  EXPECT_EQ(bytes(window.begin() + 6, window.end()), f.plain);
  // A block said to be bare must end at its end-of-data marker; this framed one does not.
  EXPECT_EQ(brev_decompressor_expand_block(block.data(), (int)block.size(), window.data(),
                                           (int)f.history.size(), (int)window.size(), 2,
                                           BREV_FLAG_BARE_BLOCK),
            -1);
}

}  // namespace
