// The frame codec: the stream header and the block frames, each value that can be recorded and
// each that cannot.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "brev.h"

namespace {

using bytes = std::vector<unsigned char>;

// The encoded bytes are compared with a four-byte literal, so this pins the header size to 4 as
// well as the three fixed bytes and the version byte that ends it.
TEST(FrameCodec, HeaderRecordsTheFormatVersion) {
  const int size = brev_get_header_size();
  bytes header(16);
  ASSERT_EQ(brev_encode_header(header.data(), size, 2), size);
  EXPECT_EQ(bytes(header.begin(), header.begin() + size), (bytes{0x42, 0x52, 0x56, 0x02}));
  int version = 0;
  EXPECT_EQ(brev_decode_header(header.data(), size, &version), 0);
  EXPECT_EQ(version, 2);

  EXPECT_LT(brev_encode_header(header.data(), size - 1, 2), 0);  // no room
  // 0 and 3 sit just outside the accepted version 2 and its lower neighbour, while 256 would turn
  // into 0 if it were cut down to one byte before the check.
  for (int bad : {0, 3, -1, 256}) EXPECT_LT(brev_encode_header(header.data(), size, bad), 0);

  // In order: version 0, version 3, a changed third byte, all zeros, and a header one byte short.
  const std::vector<bytes> foreign = {{0x42, 0x52, 0x56, 0x00},
                                      {0x42, 0x52, 0x56, 0x03},
                                      {0x42, 0x52, 0x57, 0x02},
                                      {0x00, 0x00, 0x00, 0x00},
                                      {0x42, 0x52, 0x56}};
  for (const bytes &f : foreign) {
    // Set again for each header, so that a 7 afterwards shows that the failed decode left the
    // caller's version alone.
    version = 7;
    EXPECT_NE(brev_decode_header(f.data(), (int)f.size(), &version), 0);
    EXPECT_EQ(version, 7);
  }
}

TEST(FrameCodec, FramesRecordLengthAndRawFlag) {
  const int size = brev_get_frame_size();
  bytes frame(16);
  struct test_case {
    int length;
    bool raw;
  };
  // 65,535 is the largest length that 16 bits hold and 65,536 needs a 17th, so the pair catches a
  // length field cut to 16 bits.
  for (test_case c : {test_case{1, false}, test_case{1, true}, test_case{300, false},
                      test_case{65535, true}, test_case{65536, false}, test_case{65536, true}}) {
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
  // Both start at 5, so the zeros below must have been written by the decoder.
  int length = 5;
  int is_raw = 5;
  ASSERT_EQ(brev_decode_frame(frame.data(), size, &length, &is_raw), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(is_raw, 0);

  // Values that cannot be recorded, and rooms that are too small.
  for (int bad : {0, -1, 65537}) {
    // A length of 0 is what the footer decodes to, so a block may not record it.
    EXPECT_LT(brev_encode_compressed_block_frame(frame.data(), size, bad), 0);
    EXPECT_LT(brev_encode_uncompressed_block_frame(frame.data(), size, bad), 0);
  }
  // 10 is a valid length, which leaves the missing byte of room as the only reason to fail.
  EXPECT_LT(brev_encode_compressed_block_frame(frame.data(), size - 1, 10), 0);
  EXPECT_LT(brev_encode_uncompressed_block_frame(frame.data(), size - 1, 10), 0);
  EXPECT_LT(brev_encode_footer_frame(frame.data(), size - 1), 0);

  // Frames that no encoder writes: a length past 65,536, reserved bits, a raw footer, too short.
  for (const bytes &bad : {bytes{0x01, 0x00, 0x01}, bytes{0x00, 0x00, 0x02},
                           bytes{0x00, 0x00, 0x80}, bytes{0x05, 0x00, 0x40}}) {
    // The arrays hold three bytes but `size` is passed, so a larger frame size would read past
    // them. The first one is 0x010001, or 65,537, one past the limit.
    EXPECT_NE(brev_decode_frame(bad.data(), size, &length, &is_raw), 0);
  }
  EXPECT_NE(brev_decode_frame(frame.data(), size - 1, &length, &is_raw), 0);
}

}  // namespace
