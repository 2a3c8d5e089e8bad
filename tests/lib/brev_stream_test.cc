// The simple calls, the checksum trailer and the streams, against the whole-buffer calls that
// they must agree with byte for byte.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <xxhash.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "brev.h"
#include "brev_inmem_test_util.h"

namespace {

using brev_test::bytes;
using brev_test::generate;

bytes concat(bytes a, const bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What brev_compress_inmem_ex writes into an output of the bound's size, plus the trailer if
// asked: what the streams must write.
bytes whole_buffer(const bytes &input, const brev_options &options, bool trailer) {
  bytes out(brev_get_max_compressed_size_inmem(input.size()));
  const size_t written =
      brev_compress_inmem_ex(input.data(), out.data(), input.size(), out.size(), &options, nullptr);
  EXPECT_NE(written, static_cast<size_t>(-1));
  out.resize(written);
  if (trailer) {
    out.resize(written + BREV_TRAILER_SIZE);
    EXPECT_EQ(
        brev_write_trailer(out.data() + written, BREV_TRAILER_SIZE, input.data(), input.size()),
        size_t{BREV_TRAILER_SIZE});
  }
  return out;
}

// Runs a compression stream over input, handing it pieces of `in_piece` bytes and room of
// `out_piece` bytes at a time.
bytes stream_compress(brev_cstream *stream, const bytes &input, size_t in_piece, size_t out_piece) {
  bytes out;
  std::vector<unsigned char> room(out_piece);
  size_t taken = 0;
  bool ending = false;
  for (;;) {
    brev_out_buffer output{room.data(), room.size(), 0};
    size_t result = 0;
    if (!ending) {
      brev_in_buffer in{input.data() + taken, std::min(in_piece, input.size() - taken), 0};
      result = brev_cstream_compress(stream, &output, &in);
      taken += in.pos;
    } else {
      result = brev_cstream_end(stream, &output);
    }
    out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (brev_is_error(result)) {
      ADD_FAILURE() << brev_error_name(brev_get_error_code(result));
      return out;
    }
    if (ending && result == 0) return out;
    ending = taken == input.size();
  }
}

// Runs a decompression stream; returns the decoded bytes and the final result (0 or an error).
std::pair<bytes, size_t> stream_decompress(brev_dstream *stream, const bytes &input,
                                           size_t in_piece, size_t out_piece) {
  bytes out;
  std::vector<unsigned char> room(out_piece);
  size_t taken = 0;
  for (;;) {
    brev_out_buffer output{room.data(), room.size(), 0};
    size_t result = 0;
    const bool ending = taken == input.size();
    if (!ending) {
      brev_in_buffer in{input.data() + taken, std::min(in_piece, input.size() - taken), 0};
      result = brev_dstream_decompress(stream, &output, &in);
      taken += in.pos;
    } else {
      result = brev_dstream_end(stream, &output);
    }
    out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (brev_is_error(result) || (ending && result == 0)) return {out, result};
  }
}

TEST(Errors, EveryCodeHasAnameOfItsOwnAndResultsTellThemApart) {
  const int codes[] = {BREV_OK,
                       BREV_ERROR_FAILED,
                       BREV_ERROR_MEMORY,
                       BREV_ERROR_BARE_LIMIT,
                       BREV_ERROR_ROOM,
                       BREV_ERROR_ARGUMENT,
                       BREV_ERROR_TOO_LARGE,
                       BREV_ERROR_NOT_BREV,
                       BREV_ERROR_UNSUPPORTED,
                       BREV_ERROR_TRUNCATED,
                       BREV_ERROR_DAMAGED,
                       BREV_ERROR_CHECKSUM,
                       BREV_ERROR_STAGE};
  std::set<std::string> names;
  for (const int code : codes) {
    const std::string name = brev_error_name(code);
    EXPECT_NE(name, "unknown error") << code;
    names.insert(name);
    if (code != BREV_OK) {
      const size_t result = static_cast<size_t>(0) - static_cast<size_t>(code);
      EXPECT_TRUE(brev_is_error(result));
      EXPECT_EQ(brev_get_error_code(result), code);
    }
  }
  EXPECT_EQ(names.size(), std::size(codes));
  EXPECT_STREQ(brev_error_name(-BREV_ERROR_MEMORY), brev_error_name(BREV_ERROR_MEMORY));
  EXPECT_STREQ(brev_error_name(99), "unknown error");
  // The whole-buffer calls' failure reads as an error without a reason; byte counts do not.
  EXPECT_EQ(brev_get_error_code(static_cast<size_t>(-1)), BREV_ERROR_FAILED);
  for (const size_t count : {size_t{0}, size_t{1} << 31, static_cast<size_t>(-129)}) {
    EXPECT_FALSE(brev_is_error(count));
    EXPECT_EQ(brev_get_error_code(count), BREV_OK);
  }
}

TEST(Version, TheLinkedLibraryIsTheHeadersVersion) {
  EXPECT_EQ(brev_version_number(), unsigned{BREV_VERSION_NUMBER});
  EXPECT_STREQ(brev_version_string(), BREV_VERSION_STRING);
}

TEST(Trailer, IsTheMagicAndTheContentsXxh64LittleEndian) {
  const bytes content = generate(1000, 50, 7);
  unsigned char trailer[BREV_TRAILER_SIZE + 1];
  EXPECT_EQ(brev_write_trailer(trailer, sizeof trailer, content.data(), content.size()),
            size_t{BREV_TRAILER_SIZE});
  const uint64_t checksum = brev_checksum(content.data(), content.size());
  EXPECT_EQ(std::memcmp(trailer, "brvc", 4), 0);
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(trailer[4 + i], static_cast<unsigned char>(checksum >> (8 * i)));
  uint64_t read = 0;
  EXPECT_EQ(brev_read_trailer(trailer, BREV_TRAILER_SIZE, &read), 1);
  EXPECT_EQ(read, checksum);
  EXPECT_EQ(brev_read_trailer(trailer, BREV_TRAILER_SIZE - 1, &read), 0);
  EXPECT_EQ(brev_read_trailer(trailer + 1, BREV_TRAILER_SIZE, &read), 0);
  // XXH64 of nothing, seed 0: the published value.
  EXPECT_EQ(brev_checksum(nullptr, 0), 0xEF46DB3751D8E999ull);
  EXPECT_EQ(brev_get_error_code(brev_write_trailer(trailer, BREV_TRAILER_SIZE - 1, "", 0)),
            BREV_ERROR_ROOM);
  EXPECT_EQ(brev_get_error_code(brev_write_trailer(nullptr, 12, "", 0)), BREV_ERROR_ARGUMENT);
}

// The library's XXH64 against xxHash's: every length up to a few stripes of 32 bytes and past
// them (the tail of 8, 4 and single bytes), and a running checksum fed in pieces of every small
// size, as the streams feed it, read back from the trailer of a compression stream.
TEST(Trailer, ChecksumIsXxHashsXxh64ForEveryLengthAndEverySplit) {
  const bytes content = generate(5000, 40, 8);
  for (size_t size = 0; size <= content.size(); size += size < 200 ? 1 : 1201) {
    EXPECT_EQ(brev_checksum(content.data(), size), XXH64(content.data(), size, 0)) << size;
  }
  const bytes input(content.begin(), content.begin() + 300);
  const uint64_t expected = XXH64(input.data(), input.size(), 0);
  brev_cstream *stream = brev_cstream_create(nullptr, 1, nullptr);
  ASSERT_NE(stream, nullptr);
  for (size_t piece = 1; piece <= 70; piece++) {
    brev_cstream_reset(stream);
    const bytes packed = stream_compress(stream, input, piece, 4096);
    ASSERT_GE(packed.size(), size_t{BREV_TRAILER_SIZE});
    uint64_t recorded = 0;
    EXPECT_EQ(brev_read_trailer(packed.data() + packed.size() - BREV_TRAILER_SIZE,
                                BREV_TRAILER_SIZE, &recorded),
              1);
    EXPECT_EQ(recorded, expected) << piece;
  }
  brev_cstream_free(stream);
}

// Inputs that reach the cases of the writer: nothing, a byte, exactly one and two blocks, a raw
// block, and a short last block that does not compress behind blocks that did (its room is then
// larger than its length, as in the whole-buffer writer).
std::vector<bytes> sample_inputs() {
  return {bytes{},
          bytes{42},
          generate(BREV_BLOCK_SIZE, 70, 1),
          generate(2 * BREV_BLOCK_SIZE, 80, 2),
          generate(70000, 0, 3),
          concat(generate(BREV_BLOCK_SIZE + 5000, 95, 4), generate(3000, 0, 5)),
          concat(generate(150000, 60, 6), generate(BREV_BLOCK_SIZE, 0, 7))};
}

TEST(SimpleCalls, CompressWritesTheWholeBufferStreamAndItsTrailerAndDecompressReadsIt) {
  for (const bytes &input : sample_inputs()) {
    SCOPED_TRACE(input.size());
    const bytes expected = whole_buffer(input, brev_options{}, true);
    bytes packed(brev_compress_bound(input.size()));
    const size_t written = brev_compress(packed.data(), packed.size(), input.data(), input.size());
    ASSERT_FALSE(brev_is_error(written)) << brev_error_name(brev_get_error_code(written));
    packed.resize(written);
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(brev_get_decompressed_size(packed.data(), packed.size(), 0), input.size());

    bytes out(input.size() + 1);
    EXPECT_EQ(brev_decompress(out.data(), input.size(), packed.data(), packed.size()),
              input.size());
    out.resize(input.size());
    EXPECT_EQ(out, input);
    if (!input.empty()) {
      EXPECT_EQ(brev_get_error_code(
                    brev_decompress(out.data(), input.size() - 1, packed.data(), packed.size())),
                BREV_ERROR_ROOM);
    }
    // One byte short of what it writes: refused for room, whatever the input.
    bytes tight(written - 1);
    EXPECT_EQ(
        brev_get_error_code(brev_compress(tight.data(), tight.size(), input.data(), input.size())),
        BREV_ERROR_ROOM);
  }
}

TEST(SimpleCalls, DecompressRefusesWhatIsNotAWholeSoundStream) {
  const bytes input = generate(100000, 70, 11);
  bytes packed(brev_compress_bound(input.size()));
  packed.resize(brev_compress(packed.data(), packed.size(), input.data(), input.size()));
  bytes out(input.size());
  auto error_of = [&](const bytes &data) {
    return brev_get_error_code(brev_decompress(out.data(), out.size(), data.data(), data.size()));
  };
  bytes checksum = packed;
  checksum.back() ^= 1;
  bytes version = packed;
  version[3] = 1;
  bytes block = packed;
  block[4 + 3 + 10] ^= 0x55;  // inside the first compressed block
  struct {
    const char *what;
    bytes data;
    int error;
  } const cases[] = {
      {"empty", bytes{}, BREV_ERROR_NOT_BREV},
      {"foreign", bytes(40, 'x'), BREV_ERROR_NOT_BREV},
      {"format 1", version, BREV_ERROR_UNSUPPORTED},
      {"no footer", bytes(packed.begin(), packed.end() - BREV_TRAILER_SIZE - 3),
       BREV_ERROR_TRUNCATED},
      {"checksum", checksum, BREV_ERROR_CHECKSUM},
      {"bytes behind", concat(packed, bytes{1, 2, 3}), BREV_ERROR_DAMAGED},
  };
  for (const auto &c : cases) EXPECT_EQ(error_of(c.data), c.error) << c.what;
  const int damaged = error_of(block);
  EXPECT_TRUE(damaged == BREV_ERROR_DAMAGED || damaged == BREV_ERROR_CHECKSUM) << damaged;
  EXPECT_EQ(brev_get_error_code(brev_decompress(out.data(), out.size(), nullptr, 5)),
            BREV_ERROR_ARGUMENT);
}

// No output needs no buffer: a stream that decodes to nothing, even through a compressed block
// of no bytes, decodes into NULL with no room as the decompression stream decodes it.
TEST(SimpleCalls, DecompressWritesNothingIntoNoBuffer) {
  const bytes empty_block = {'B', 'R', 'V', 2, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(brev_get_decompressed_size(empty_block.data(), empty_block.size(), 0), 0u);
  bytes packed(brev_compress_bound(0));
  packed.resize(brev_compress(packed.data(), packed.size(), nullptr, 0));
  for (const bytes &stream : {empty_block, packed, concat(packed, empty_block)}) {
    const size_t result = brev_decompress(nullptr, 0, stream.data(), stream.size());
    EXPECT_EQ(result, 0u) << brev_error_name(brev_get_error_code(result)) << ", " << stream.size()
                          << " bytes";
  }
  const bytes one = {7};
  packed.resize(brev_compress_bound(1));
  packed.resize(brev_compress(packed.data(), packed.size(), one.data(), one.size()));
  EXPECT_EQ(brev_get_error_code(brev_decompress(nullptr, 0, packed.data(), packed.size())),
            BREV_ERROR_ROOM);
}

// A stream of 32,769 raw blocks is just over 2 GiB: valid (the streams and the tool read it), so
// measured as any other, and too large for the whole-buffer calls to decode, whatever the room.
// Only its frames are written, into memory that is reserved but never otherwise touched.
TEST(SimpleCalls, AStreamOverTwoGibibytesIsMeasuredAndTooLargeToDecompress) {
  const size_t blocks = 32769;
  const auto header = static_cast<size_t>(brev_get_header_size());
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  const size_t size = header + blocks * (frame + BREV_BLOCK_SIZE) + frame;
  void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto *stream = static_cast<unsigned char *>(mapped);
  brev_encode_header(stream, static_cast<int>(header), 2);
  for (size_t k = 0; k < blocks; k++) {
    brev_encode_uncompressed_block_frame(stream + header + k * (frame + BREV_BLOCK_SIZE),
                                         static_cast<int>(frame), BREV_BLOCK_SIZE);
  }
  brev_encode_footer_frame(stream + size - frame, static_cast<int>(frame));
  const size_t decoded = blocks * BREV_BLOCK_SIZE;

  brev_stream_info info{};
  EXPECT_EQ(brev_get_stream_info(stream, size, &info), BREV_STREAM_OK);
  EXPECT_EQ(info.stream_size, size);
  EXPECT_EQ(info.max_decompressed_size, decoded);
  EXPECT_EQ(info.blocks, static_cast<int32_t>(blocks));
  EXPECT_EQ(brev_get_decompressed_size(stream, size, 0), decoded);
  unsigned char room[16];
  EXPECT_EQ(brev_get_error_code(brev_decompress(room, sizeof room, stream, size)),
            BREV_ERROR_TOO_LARGE);
  munmap(mapped, size);
}

TEST(DecompressedSize, IsExactForEveryModeBeforeDecoding) {
  const bytes input = concat(generate(3 * BREV_BLOCK_SIZE + 17, 75, 21), generate(9000, 0, 22));
  for (const uint32_t flags : {0u, unsigned{BREV_FLAG_REVERSE}}) {
    brev_options options{};
    options.flags = flags;
    const bytes framed = whole_buffer(input, options, false);
    EXPECT_EQ(brev_get_decompressed_size(framed.data(), framed.size(), flags), input.size());
    // Several streams, with and without trailers, one after the other.
    const bytes two = concat(framed, whole_buffer(input, options, true));
    EXPECT_EQ(brev_get_decompressed_size(two.data(), two.size(), flags), 2 * input.size());
    for (const size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{BREV_BLOCK_SIZE}}) {
      const bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
      const auto bare = brev_test::compress(part, flags | BREV_FLAG_BARE_BLOCK);
      ASSERT_TRUE(bare.has_value());
      EXPECT_EQ(
          brev_get_decompressed_size(bare->data(), bare->size(), flags | BREV_FLAG_BARE_BLOCK),
          size);
    }
  }
  // The worked example of docs/format.md, framed and bare.
  const bytes framed_block = {0x42, 0x52, 0x56, 0x02, 10,   0,    0,    0x1F, 0x0E, 0x41,
                              0x42, 0x43, 0x00, 0xE9, 0x51, 0x08, 0x5A, 0,    0,    0};
  EXPECT_EQ(brev_get_decompressed_size(framed_block.data(), framed_block.size(), 0), 17u);
  const bytes bare_block = {0x1F, 0x0E, 0x41, 0x42, 0x43, 0x0F, 0xE9, 0x51, 0xEF, 0x5A, 0xE8};
  EXPECT_EQ(brev_get_decompressed_size(bare_block.data(), bare_block.size(), BREV_FLAG_BARE_BLOCK),
            17u);
  // Damage that the commands show: a repeat match first, a marker in a framed block's middle.
  bytes repeat_first = framed_block;
  repeat_first[7] = 0xFF;
  EXPECT_EQ(
      brev_get_error_code(brev_get_decompressed_size(repeat_first.data(), repeat_first.size(), 0)),
      BREV_ERROR_DAMAGED);
  bytes cut = bare_block;
  cut.pop_back();
  EXPECT_EQ(
      brev_get_error_code(brev_get_decompressed_size(cut.data(), cut.size(), BREV_FLAG_BARE_BLOCK)),
      BREV_ERROR_DAMAGED);
}

TEST(CompressionStream, WritesTheWholeBufferBytesForEverySplitOfInputAndOutput) {
  const size_t pieces[] = {
      1, 3, 4096, BREV_BLOCK_SIZE - 1, BREV_BLOCK_SIZE, BREV_BLOCK_SIZE + 1, size_t{1} << 30};
  const size_t rooms[] = {1, 7, BREV_BLOCK_SIZE + 3, size_t{1} << 20};
  int error = -1;
  brev_cstream *stream = brev_cstream_create(nullptr, 1, &error);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(error, BREV_OK);
  const std::vector<bytes> inputs = sample_inputs();
  for (size_t k = 0; k < inputs.size(); k++) {
    const bytes &input = inputs[k];
    const bytes expected = whole_buffer(input, brev_options{}, true);
    // Compression is slow: every piece size with one room, every room with one piece size.
    for (size_t p = 0; p < std::size(pieces); p++) {
      for (size_t r = 0; r < std::size(rooms); r++) {
        if (p != (k + r) % std::size(pieces) && r != (k + p) % std::size(rooms)) continue;
        if (brev_test::kSlowBuild && pieces[p] == 1 && input.size() > BREV_BLOCK_SIZE) continue;
        SCOPED_TRACE(testing::Message() << input.size() << " bytes in pieces of " << pieces[p]
                                        << ", room " << rooms[r]);
        brev_cstream_reset(stream);
        EXPECT_EQ(stream_compress(stream, input, pieces[p], rooms[r]), expected);
      }
    }
  }
  brev_cstream_free(stream);
}

TEST(CompressionStream, FollowsTheOptionsAsTheWholeBufferCallsDo) {
  const bytes input = generate(2 * BREV_BLOCK_SIZE + 999, 70, 31);
  const bytes prefix = generate(80000, 70, 32);
  brev_options cases[4] = {};
  cases[0].flags = BREV_FLAG_REVERSE;
  cases[1].flags = BREV_FLAG_RATIO_FIRST;
  cases[1].min_match_size = 2;
  cases[1].max_offset = 300;
  cases[2].prefix = prefix.data();
  cases[2].prefix_size = prefix.size();
  cases[3] = cases[2];
  cases[3].flags = BREV_FLAG_REVERSE;
  for (const brev_options &options : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << options.flags << ", prefix " << options.prefix_size);
    for (const int checksum : {0, 1}) {
      brev_cstream *stream = brev_cstream_create(&options, checksum, nullptr);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(stream_compress(stream, input, 40000, 5000),
                whole_buffer(input, options, checksum != 0));
      brev_cstream_free(stream);
    }
  }
}

// A stream told how much input it takes sizes its context for it (and the prefix), writes the
// same bytes as any other, and refuses more input than it was told.
TEST(CompressionStream, SizedForItsInputWritesTheSameBytesAndRefusesMore) {
  const bytes prefix = generate(3000, 60, 41);
  const bytes data = generate(BREV_BLOCK_SIZE + 1, 70, 42);
  for (const bool with_prefix : {false, true}) {
    for (const uint32_t flags : {0u, unsigned{BREV_FLAG_REVERSE}}) {
      brev_options options{};
      options.flags = flags;
      if (with_prefix) {
        options.prefix = prefix.data();
        options.prefix_size = prefix.size();
      }
      // Past a block, the second block's history is the first: the whole context again.
      for (const size_t size : {size_t{0}, size_t{1}, size_t{2500}, data.size()}) {
        SCOPED_TRACE(std::to_string(size) + (with_prefix ? " with a prefix" : "") +
                     (flags != 0 ? " reversed" : ""));
        const bytes input(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        brev_cstream *stream = brev_cstream_create_for_size(&options, 1, size, nullptr);
        ASSERT_NE(stream, nullptr);
        const bytes expected = whole_buffer(input, options, true);
        EXPECT_EQ(stream_compress(stream, input, 1000, 700), expected);
        brev_cstream_reset(stream);
        EXPECT_EQ(stream_compress(stream, input, 65536, 65536), expected);
        brev_cstream_free(stream);
      }
    }
  }
  brev_cstream *stream = brev_cstream_create_for_size(nullptr, 1, 100, nullptr);
  ASSERT_NE(stream, nullptr);
  unsigned char room[256];
  brev_out_buffer output{room, sizeof room, 0};
  brev_in_buffer first{data.data(), 60, 0};
  EXPECT_EQ(brev_cstream_compress(stream, &output, &first), 0u);
  brev_in_buffer second{data.data(), 41, 0};
  EXPECT_EQ(brev_get_error_code(brev_cstream_compress(stream, &output, &second)),
            BREV_ERROR_TOO_LARGE);
  EXPECT_EQ(second.pos, 0u);
  brev_cstream_free(stream);
}

TEST(CompressionStream, RefusesWhatItCannotDoAndCallsAfterItsEnd) {
  int error = BREV_OK;
  brev_options bare{};
  bare.flags = BREV_FLAG_BARE_BLOCK;
  EXPECT_EQ(brev_cstream_create(&bare, 1, &error), nullptr);
  EXPECT_EQ(error, BREV_ERROR_ARGUMENT);
  brev_options format{};
  format.format_version = 1;
  EXPECT_EQ(brev_cstream_create(&format, 1, &error), nullptr);
  EXPECT_EQ(error, BREV_ERROR_ARGUMENT);

  brev_cstream *stream = brev_cstream_create(nullptr, 0, nullptr);
  ASSERT_NE(stream, nullptr);
  unsigned char room[64];
  brev_out_buffer output{room, sizeof room, 0};
  EXPECT_EQ(brev_cstream_end(stream, &output), 0u);
  EXPECT_EQ(output.pos, 7u);  // header and footer
  const unsigned char byte = 1;
  brev_in_buffer input{&byte, 1, 0};
  EXPECT_EQ(brev_get_error_code(brev_cstream_compress(stream, &output, &input)), BREV_ERROR_STAGE);
  brev_in_buffer past{&byte, 1, 2};
  brev_cstream_reset(stream);
  EXPECT_EQ(brev_get_error_code(brev_cstream_compress(stream, &output, &past)),
            BREV_ERROR_ARGUMENT);
  brev_cstream_free(stream);
  brev_cstream_free(nullptr);
}

// The streams copy input as they go: output written over input not yet taken would change it
// (and the trailer's checksum would cover the changed bytes). Room that overlaps that input is
// refused, the stream left as it was; room over input already taken is fine.
TEST(Streams, RefuseRoomThatOverlapsTheInputNotYetTaken) {
  const bytes input = generate(5000, 70, 31);
  const bytes packed = whole_buffer(input, brev_options{}, true);
  brev_cstream *compressor = brev_cstream_create(nullptr, 1, nullptr);
  brev_dstream *decompressor = brev_dstream_create(nullptr, 1, nullptr);
  ASSERT_NE(compressor, nullptr);
  ASSERT_NE(decompressor, nullptr);
  struct split {
    size_t input_at;  // where the unread input starts in the shared buffer
    // where the room starts: at room_at, or with from_end, room_at bytes before the input's end
    size_t room_at;
    bool from_end;
    bool refused;
  };
  // In a 20,000-byte buffer: the input, and room of 4000 bytes.
  const split splits[] = {
      {0, 0, false, true}, {1000, 0, false, true},  {0, 1, true, true},
      {0, 0, true, false}, {4000, 0, false, false}, {10000, 0, false, false},
  };
  for (const split &c : splits) {
    SCOPED_TRACE(std::to_string(c.input_at) + " " + std::to_string(c.room_at) +
                 (c.from_end ? " from the end" : ""));
    for (const bool compress : {true, false}) {
      const bytes &source = compress ? input : packed;
      bytes shared(20000);
      std::memcpy(shared.data() + c.input_at, source.data(), source.size());
      const size_t room_at = c.from_end ? c.input_at + source.size() - c.room_at : c.room_at;
      brev_out_buffer out{shared.data() + room_at, 4000, 0};
      brev_in_buffer in{shared.data() + c.input_at, source.size(), 0};
      const size_t result = compress ? brev_cstream_compress(compressor, &out, &in)
                                     : brev_dstream_decompress(decompressor, &out, &in);
      EXPECT_EQ(brev_get_error_code(result), c.refused ? BREV_ERROR_ARGUMENT : BREV_OK)
          << (compress ? "compression" : "decompression");
      if (c.refused) {
        EXPECT_EQ(in.pos + out.pos, 0u);
      }
      brev_cstream_reset(compressor);
      brev_dstream_reset(decompressor);
    }
  }
  // After a refusal the stream goes on as if the call had not been made.
  bytes shared(8000);
  brev_in_buffer in{shared.data(), 5000, 0};
  brev_out_buffer over{shared.data() + 100, 100, 0};
  EXPECT_EQ(brev_get_error_code(brev_cstream_compress(compressor, &over, &in)),
            BREV_ERROR_ARGUMENT);
  EXPECT_EQ(stream_compress(compressor, input, 999, 777),
            whole_buffer(input, brev_options{}, true));
  brev_cstream_free(compressor);
  brev_dstream_free(decompressor);
}

TEST(DecompressionStream, ReadsWhatBrevDecompressReadsForEverySplit) {
  // Two streams of the tool's kind, the second without its trailer.
  const bytes first = generate(BREV_BLOCK_SIZE + 300, 90, 41);
  const bytes second = generate(5000, 40, 42);
  const bytes packed = concat(whole_buffer(first, brev_options{}, true),
                              whole_buffer(second, brev_options{}, false));
  const bytes expected = concat(first, second);
  brev_dstream *stream = brev_dstream_create(nullptr, 1, nullptr);
  ASSERT_NE(stream, nullptr);
  // Every split of the input in two pieces, with rooms of a few sizes.
  const size_t rooms[] = {1, 5, 4093, BREV_BLOCK_SIZE, size_t{1} << 20};
  for (size_t cut = 0; cut <= packed.size(); cut++) {
    const size_t room = rooms[cut % std::size(rooms)];
    brev_dstream_reset(stream);
    bytes out;
    std::vector<unsigned char> buffer(room);
    size_t result = 0;
    for (const auto &[from, to] : {std::pair{size_t{0}, cut}, std::pair{cut, packed.size()}}) {
      brev_in_buffer in{packed.data() + from, to - from, 0};
      for (;;) {
        brev_out_buffer output{buffer.data(), buffer.size(), 0};
        result = brev_dstream_decompress(stream, &output, &in);
        out.insert(out.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(output.pos));
        ASSERT_FALSE(brev_is_error(result))
            << cut << ": " << brev_error_name(brev_get_error_code(result));
        if (in.pos == in.size && output.pos < output.size) break;
      }
    }
    EXPECT_EQ(result, 0u) << cut;
    brev_out_buffer output{buffer.data(), buffer.size(), 0};
    EXPECT_EQ(brev_dstream_end(stream, &output), 0u) << cut;
    ASSERT_EQ(out, expected) << cut;
  }
  brev_dstream_status status{};
  EXPECT_EQ(brev_dstream_get_status(stream, &status), BREV_OK);
  EXPECT_EQ(status.decoded_size, expected.size());
  EXPECT_EQ(status.streams, 2u);
  EXPECT_EQ(status.complete_streams, 2u);
  EXPECT_EQ(status.checked_streams, 1u);
  // Pieces of every small size.
  for (size_t piece = 1; piece <= 17; piece++) {
    brev_dstream_reset(stream);
    const auto [out, result] = stream_decompress(stream, packed, piece, 18 - piece);
    EXPECT_EQ(result, 0u) << piece;
    EXPECT_EQ(out, expected) << piece;
  }
  brev_dstream_free(stream);
}

TEST(DecompressionStream, TakesReverseModeAndPrefixAsTheWholeBufferDecoderDoes) {
  const bytes input = generate(2 * BREV_BLOCK_SIZE + 70, 80, 51);
  const bytes prefix = generate(70000, 80, 52);
  for (const uint32_t flags : {0u, unsigned{BREV_FLAG_REVERSE}}) {
    brev_options options{};
    options.flags = flags;
    options.prefix = prefix.data();
    options.prefix_size = prefix.size();
    const bytes packed = whole_buffer(input, options, true);
    brev_dstream *stream = brev_dstream_create(&options, 1, nullptr);
    ASSERT_NE(stream, nullptr);
    const auto [out, result] = stream_decompress(stream, packed, 1000, 777);
    EXPECT_EQ(result, 0u) << flags;
    EXPECT_EQ(out, input) << flags;
    brev_dstream_free(stream);
  }
}

TEST(DecompressionStream, TellsTruncationDamageAndChecksumFailures) {
  const bytes input = generate(BREV_BLOCK_SIZE + 100, 70, 61);
  const bytes packed = whole_buffer(input, brev_options{}, true);
  brev_dstream *stream = brev_dstream_create(nullptr, 1, nullptr);
  ASSERT_NE(stream, nullptr);
  auto error_of = [&](const bytes &data) {
    brev_dstream_reset(stream);
    return brev_get_error_code(stream_decompress(stream, data, 333, 4096).second);
  };
  // Cut anywhere before its footer's end (or inside its trailer): truncated.
  const size_t footer_end = packed.size() - BREV_TRAILER_SIZE;
  for (size_t size = 1; size < packed.size(); size += size < 40 ? 1 : 997) {
    if (size == footer_end) continue;
    EXPECT_EQ(error_of(bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size))),
              BREV_ERROR_TRUNCATED)
        << size;
  }
  EXPECT_EQ(
      error_of(bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(footer_end))),
      BREV_OK);
  EXPECT_EQ(error_of(bytes{}), BREV_ERROR_NOT_BREV);
  EXPECT_EQ(error_of(bytes{'x'}), BREV_ERROR_NOT_BREV);
  bytes version = packed;
  version[3] = 1;
  EXPECT_EQ(error_of(version), BREV_ERROR_UNSUPPORTED);
  bytes checksum = packed;
  checksum[packed.size() - 3] ^= 0x10;
  EXPECT_EQ(error_of(checksum), BREV_ERROR_CHECKSUM);
  EXPECT_EQ(error_of(concat(packed, bytes{'x', 'y', 'z', 'w', 'v'})), BREV_ERROR_DAMAGED);
  EXPECT_EQ(error_of(concat(packed, bytes{'q'})), BREV_ERROR_DAMAGED);
  bytes frame = packed;
  frame[6] = 0x7F;  // reserved bits of the first frame
  EXPECT_EQ(error_of(frame), BREV_ERROR_DAMAGED);
  // An error stays until reset.
  unsigned char room[16];
  brev_out_buffer output{room, sizeof room, 0};
  EXPECT_EQ(brev_get_error_code(brev_dstream_end(stream, &output)), BREV_ERROR_DAMAGED);
  brev_dstream_status status{};
  EXPECT_EQ(brev_dstream_get_status(stream, &status), BREV_ERROR_DAMAGED);
  brev_dstream_free(stream);

  // Without verification a wrong checksum passes.
  brev_dstream *unchecked = brev_dstream_create(nullptr, 0, nullptr);
  const auto [out, result] = stream_decompress(unchecked, checksum, 100, 100);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(out, input);
  brev_dstream_free(unchecked);
  int error = BREV_OK;
  brev_options bare{};
  bare.flags = BREV_FLAG_BARE_BLOCK;
  EXPECT_EQ(brev_dstream_create(&bare, 1, &error), nullptr);
  EXPECT_EQ(error, BREV_ERROR_ARGUMENT);
}

}  // namespace
