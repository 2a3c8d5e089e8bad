// The frame codec and the block decoder dispatch (format versions, reverse mode).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "brev.h"
#include "tests/decoder/v2_command_encoder.h"

namespace {

using brev_test::bytes;
using brev_test::encode_v2_block;
using brev_test::reversed;
using brev_test::V2Command;
using Bytes = std::vector<uint8_t>;

TEST(FrameCodec, HeaderRecordsTheFormatVersion) {
  const int size = brev_get_header_size();
  Bytes header(16);
  ASSERT_EQ(brev_encode_header(header.data(), size, 2), size);
  EXPECT_EQ(Bytes(header.begin(), header.begin() + size), (Bytes{0x42, 0x52, 0x56, 0x02}));
  int version = 0;
  EXPECT_EQ(brev_decode_header(header.data(), size, &version), 0);
  EXPECT_EQ(version, 2);

  EXPECT_LT(brev_encode_header(header.data(), size - 1, 2), 0);  // no room
  for (int bad : {0, 3, -1, 256}) EXPECT_LT(brev_encode_header(header.data(), size, bad), 0);

  const std::vector<Bytes> foreign = {
      {0x42, 0x52, 0x56, 0x00}, {0x42, 0x52, 0x56, 0x03}, {0x42, 0x52, 0x57, 0x02},
      {0x00, 0x00, 0x00, 0x00}, {0x42, 0x52, 0x56}};
  for (const Bytes &f : foreign) {
    version = 7;
    EXPECT_NE(brev_decode_header(f.data(), (int)f.size(), &version), 0);
    EXPECT_EQ(version, 7);
  }
}

TEST(FrameCodec, FramesRecordLengthAndRawFlag) {
  const int size = brev_get_frame_size();
  Bytes frame(16);
  struct Case {
    int length;
    bool raw;
  };
  for (Case c : {Case{1, false}, Case{1, true}, Case{300, false}, Case{65535, true},
                 Case{65536, false}, Case{65536, true}}) {
    SCOPED_TRACE(c.length);
    const int written = c.raw ? brev_encode_uncompressed_block_frame(frame.data(), size, c.length)
                              : brev_encode_compressed_block_frame(frame.data(), size, c.length);
    ASSERT_EQ(written, size);
    int length = 0;
    int is_raw = 0;
    ASSERT_EQ(brev_decode_frame(frame.data(), size, &length, &is_raw), 0);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(is_raw != 0, c.raw);
  }

  ASSERT_EQ(brev_encode_footer_frame(frame.data(), size), size);
  int length = 5;
  int is_raw = 5;
  ASSERT_EQ(brev_decode_frame(frame.data(), size, &length, &is_raw), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(is_raw, 0);

  // Values that cannot be recorded, and rooms that are too small.
  for (int bad : {0, -1, 65537}) {
    EXPECT_LT(brev_encode_compressed_block_frame(frame.data(), size, bad), 0);
    EXPECT_LT(brev_encode_uncompressed_block_frame(frame.data(), size, bad), 0);
  }
  EXPECT_LT(brev_encode_compressed_block_frame(frame.data(), size - 1, 10), 0);
  EXPECT_LT(brev_encode_uncompressed_block_frame(frame.data(), size - 1, 10), 0);
  EXPECT_LT(brev_encode_footer_frame(frame.data(), size - 1), 0);

  // Frames that no encoder writes: a length past 65,536, reserved bits, a raw footer, too short.
  for (const Bytes &bad : {Bytes{0x01, 0x00, 0x01}, Bytes{0x00, 0x00, 0x02}, Bytes{0x00, 0x00, 0x80},
                           Bytes{0x05, 0x00, 0x40}}) {
    EXPECT_NE(brev_decode_frame(bad.data(), size, &length, &is_raw), 0);
  }
  EXPECT_NE(brev_decode_frame(frame.data(), size - 1, &length, &is_raw), 0);
}

// A block with history: "hello " is in the window already, the block adds "hello hello!".
struct Fixture {
  Bytes history = bytes("hello ");
  std::vector<V2Command> commands = {{{}, 6, 11}, {bytes("!")}};
  Bytes plain = bytes("hello hello!");
};

Bytes window_with(const Bytes &history, size_t room) {
  Bytes window(history.size() + room);
  std::copy(history.begin(), history.end(), window.begin());
  return window;
}

TEST(BlockDispatch, FormatVersions) {
  Fixture f;
  Bytes block = encode_v2_block(f.commands, false);
  for (int version : {0, 1, 3, -1}) {
    for (uint32_t flags : {0u, (uint32_t)BREV_FLAG_REVERSE}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " flags " << flags);
      Bytes stored = flags ? reversed(block) : block;
      const Bytes before = stored;
      Bytes window(64);
      EXPECT_EQ(brev_decompressor_expand_block(stored.data(), (int)stored.size(), window.data(), 0,
                                               64, version, flags),
                -1);
      EXPECT_EQ(stored, before);
    }
  }
}

TEST(BlockDispatch, ReverseModeDecodesBackToFrontAndRestoresTheBlock) {
  Fixture f;
  // In reverse mode the compressor parses the block back to front (the history stays as it
  // is) and stores the compressed bytes reversed.
  const Bytes reversed_plain = reversed(f.plain);  // "!olleh olleh"
  const std::vector<V2Command> commands = {{bytes("!olleh "), 6, 5}, {}};
  ASSERT_EQ(brev_test::expand_v2_commands(commands, f.history), reversed_plain);

  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare);
    Bytes stored = reversed(encode_v2_block(commands, bare));
    const Bytes before = stored;
    Bytes window = window_with(f.history, f.plain.size());
    const int r = brev_decompressor_expand_block(stored.data(), (int)stored.size(), window.data(),
                                                 (int)f.history.size(), (int)window.size(), 2,
                                                 BREV_FLAG_REVERSE);
    ASSERT_EQ(r, (int)f.plain.size());
    EXPECT_EQ(stored, before);
    EXPECT_EQ(Bytes(window.begin(), window.begin() + 6), f.history);  // history not reversed
    EXPECT_EQ(Bytes(window.begin() + 6, window.end()), f.plain);

    // A failure (one byte short of room) restores the block too.
    EXPECT_EQ(brev_decompressor_expand_block(stored.data(), (int)stored.size(), window.data(),
                                             (int)f.history.size(), (int)window.size() - 1, 2,
                                             BREV_FLAG_REVERSE),
              -1);
    EXPECT_EQ(stored, before);
  }

  // A one-byte block is the empty framed block either way round.
  Bytes one = {0x00};
  Bytes window(4);
  EXPECT_EQ(brev_decompressor_expand_block(one.data(), 1, window.data(), 0, 4, 2, BREV_FLAG_REVERSE),
            0);
  EXPECT_EQ(one, Bytes{0x00});
}

TEST(BlockDispatch, ForwardModeWithHistory) {
  Fixture f;
  Bytes block = encode_v2_block(f.commands, false);
  Bytes window = window_with(f.history, f.plain.size());
  // Compression-only flags are ignored.
  ASSERT_EQ(brev_decompressor_expand_block(block.data(), (int)block.size(), window.data(),
                                           (int)f.history.size(), (int)window.size(), 2,
                                           BREV_FLAG_RATIO_FIRST),
            (int)f.plain.size());
  EXPECT_EQ(Bytes(window.begin() + 6, window.end()), f.plain);
  // A block said to be bare must end at its end-of-data marker; this framed one does not.
  EXPECT_EQ(brev_decompressor_expand_block(block.data(), (int)block.size(), window.data(),
                                           (int)f.history.size(), (int)window.size(), 2,
                                           BREV_FLAG_BARE_BLOCK),
            -1);
}

}  // namespace
