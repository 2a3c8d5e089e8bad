// Whole-buffer compression with options: the maximum offset (checked by reading every command
// back), the prefix (on both sides), many buffers in one call, the summary, and the walk of a
// stream's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "brev.h"
#include "tests/lib/brev_inmem_test_util.h"

namespace {

using brev_test::bytes;
using brev_test::generate;
using brev_test::kFail;

// Both are or-ed into options.flags. The helpers below test the bare bit to tell a single block,
// with no header and no frames, from a framed stream.
constexpr uint32_t kBare = BREV_FLAG_BARE_BLOCK;
constexpr uint32_t kReverse = BREV_FLAG_REVERSE;

// Gives back nullopt for a refused call, so two results can be compared directly as optionals. The
// summary pointer is passed on unchanged and may be null.
std::optional<bytes> compress_ex(const bytes &input, const brev_options &options,
                                 brev_summary *summary = nullptr) {
  const bool bare = (options.flags & kBare) != 0;
  // A bare block needs at most 6 extra bytes here. Written as literals only, 3000 bytes cost a
  // token, a byte of two nibbles, the marker 239, two count bytes and the end code 232, which is 6
  // in all.
  bytes out(bare ? input.size() + 6 : brev_get_max_compressed_size_inmem(input.size()));
  const size_t written =
      brev_compress_inmem_ex(input.data(), out.data(), input.size(), out.size(), &options, summary);
  if (written == kFail) return std::nullopt;
  out.resize(written);
  return out;
}

// Decompresses with `prefix` in memory right before the output.
std::optional<bytes> decompress_after(const bytes &stream, uint32_t flags, const bytes &prefix,
                                      size_t capacity) {
  bytes in = stream;
  bytes window = prefix;
  // The prefix stays at the front and the output area follows it with no gap, so an offset larger
  // than what has been decoded so far lands in the prefix.
  window.resize(prefix.size() + capacity);
  int version = 2;
  const size_t written =
      brev_decompress_inmem_prefix(in.data(), window.data() + prefix.size(), in.size(), capacity,
                                   flags, &version, prefix.size());
  if (written == kFail) return std::nullopt;
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), window.begin())) << "prefix overwritten";
  // Only the decoded bytes are returned. The prefix in front and the unused capacity behind are
  // cut off, so callers can compare the result with their input directly.
  return bytes(window.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
               window.begin() + static_cast<std::ptrdiff_t>(prefix.size() + written));
}

// Takes its argument by value, so the caller's buffer keeps its order.
bytes reversed(bytes data) {
  std::reverse(data.begin(), data.end());
  return data;
}

// ---------------------------------------------------------------------------------------------
// A reader of format-2 commands written from the block layout alone, sharing nothing with the
// library's decoder: it lists every match and expands the block behind its history.

struct command_reader {
  // Held by reference, so the block must outlive the reader.
  const bytes &block;
  size_t pos = 0;
  // Index of the byte whose low half is still to be read, or SIZE_MAX when no half is pending.
  size_t nibble_at = SIZE_MAX;
  // Goes false at the first read past the end and is not set back. Such reads return 0, so a
  // caller may finish a group of reads and test this once afterwards.
  bool ok = true;

  int byte() {
    if (pos >= block.size()) {
      ok = false;
      return 0;
    }
    return block[pos++];
  }
  // Two nibbles share a byte, high half first, and whole bytes may be read between them. With 0xA3
  // at position 4, the first call returns 10 and moves pos to 5, byte() then reads position 5, and
  // the next nibble() returns 3 from position 4.
  int nibble() {
    if (nibble_at != SIZE_MAX) {
      const int low = block[nibble_at] & 15;
      nibble_at = SIZE_MAX;
      return low;
    }
    if (pos >= block.size()) {
      ok = false;
      return 0;
    }
    nibble_at = pos;
    return block[pos++] >> 4;
  }
};

// What read_commands found. When ok is false, output and offsets hold only what was read before
// the block broke off.
struct read_block {
  bool ok = false;
  bytes output;              // history, then the block's bytes
  std::vector<int> offsets;  // of every match, in order
};

// Runs one command per turn: a token, its literals, then a match copied from the output so far.
// The token holds the match length in bits 0 to 2, the literal count in bits 3 and 4 and the
// offset form in bits 5 to 7. An early return leaves ok false, while both breaks lead to the final
// check.
read_block read_commands(const bytes &block, const bytes &history, bool bare) {
  command_reader r{block};
  read_block result;
  result.output = history;
  for (;;) {
    const int token = r.byte();
    // Counts 0 to 2 sit in the token. A 3 adds a nibble for 3 to 17, and a nibble of 15 gives 18,
    // which calls for a further byte: 10 there means 28 literals, and 239 means that the count
    // follows in two bytes.
    int literals = (token >> 3) & 3;
    if (literals == 3) {
      literals = r.nibble() + 3;
      if (literals == 18) {
        const int b = r.byte();
        literals = b != 239 ? b + 18 : r.byte() + 256 * r.byte();
      }
    }
    // Testing r.ok on each turn stops a long count in a cut-off block from filling the output with
    // zeros.
    for (int k = 0; k < literals && r.ok; k++)
      result.output.push_back(static_cast<unsigned char>(r.byte()));
    if (!r.ok) return result;
    if (!bare && r.pos == block.size()) break;  // a framed block ends after its last literals
    const int mode = token & 0xE0;
    // The token's 0x20 bit, inverted, is one more offset bit in the three short forms. It is not
    // used for 0xC0, and in 0xE0 it is part of the mode itself.
    const int z = (token & 0x20) ? 0 : 1;
    int offset = 0;
    // Offsets are stored as a distance below the top of their form's range. A nibble of 15 with z
    // = 1 gives 32 - 31 = 1, and a nibble of 0 with z = 0 gives 32. The next form covers 1 to 512,
    // the one after it 513 to 8704, and the 16-bit form 1 to 65536.
    if (mode < 0x40) {
      offset = 32 - ((r.nibble() << 1) | z);
    } else if (mode < 0x80) {
      offset = 512 - ((z << 8) | r.byte());
    } else if (mode < 0xC0) {
      const int n = r.nibble();
      offset = 8704 - ((n << 9) | (z << 8) | r.byte());
    } else if (mode == 0xC0) {
      const int high = r.byte();
      offset = 65536 - ((high << 8) | r.byte());
    } else {
      // This form repeats the previous match's offset. With no match before it the offset becomes
      // 0, which the range check below refuses.
      offset = result.offsets.empty() ? 0 : result.offsets.back();
    }
    // Lengths 2 to 8 sit in the token. A 7 there gives 9 plus a nibble, and a nibble of 15 gives
    // 24, which calls for a further byte: 10 means length 34, and 233 means that the length
    // follows in two bytes.
    int length = (token & 7) + 2;
    if (length == 9) {
      length = r.nibble() + 9;
      if (length == 24) {
        const int b = r.byte();
        // 232 ends the data only in a bare block and only with the repeat form. Anywhere else it
        // is an ordinary length, 232 + 24 = 256.
        if (b == 232 && bare && mode == 0xE0) break;  // end of data
        length = b != 233 ? b + 24 : r.byte() + 256 * r.byte();
      }
    }
    // Must come before the copy, which indexes backwards from the end of the output. An offset
    // equal to the output size is still valid and reaches the first byte of the history.
    if (!r.ok || offset <= 0 || static_cast<size_t>(offset) > result.output.size()) return result;
    result.offsets.push_back(offset);
    // The copy goes byte by byte and looks up the output size anew on each turn, so a match may
    // overlap itself: offset 1 with length 5 repeats the last byte five times.
    for (int k = 0; k < length; k++)
      result.output.push_back(result.output[result.output.size() - offset]);
  }
  // Payload left over after a bare block's end code counts as an error too.
  result.ok = r.ok && r.pos == block.size();
  return result;
}

// Every block of a framed stream (or the bare block), read back against the input: true when
// they expand to it and no match reaches more than max_offset back.
void expect_offsets_within(const bytes &stream, const bytes &input, uint32_t flags,
                           int max_offset) {
  const bool bare = (flags & kBare) != 0;
  const bool reverse = (flags & kReverse) != 0;
  // This list and starts grow together, so index b means the same block in both.
  std::vector<std::pair<size_t, size_t>> blocks;  // payload offset, length; raw ones left out
  std::vector<size_t> starts;                     // input position of each of those blocks
  if (bare) {
    blocks.push_back({0, stream.size()});
    starts.push_back(0);
  } else {
    size_t pos = static_cast<size_t>(brev_get_header_size());
    size_t at = 0;
    for (;;) {
      int length = 0, raw = 0;
      // A failed assertion here leaves only this helper. The calling test carries on, though it is
      // marked as failed.
      ASSERT_EQ(brev_decode_frame(stream.data() + pos, brev_get_frame_size(), &length, &raw), 0);
      pos += static_cast<size_t>(brev_get_frame_size());
      if (length == 0) break;
      if (!raw) {
        blocks.push_back({pos, static_cast<size_t>(length)});
        starts.push_back(at);
      }
      // A raw frame's length is also its input length. A compressed frame gives only its packed
      // length, so its input is taken as a full block or whatever is left: for 226,608 bytes in
      // blocks of 65,536, the last block starts at 196,608 and covers 30,000.
      at +=
          raw ? static_cast<size_t>(length) : std::min<size_t>(input.size() - at, BREV_BLOCK_SIZE);
      pos += static_cast<size_t>(length);
    }
  }
  int farthest = 0;
  for (size_t b = 0; b < blocks.size(); b++) {
    bytes payload(stream.begin() + static_cast<std::ptrdiff_t>(blocks[b].first),
                  stream.begin() + static_cast<std::ptrdiff_t>(blocks[b].first + blocks[b].second));
    const size_t start = starts[b];
    const size_t end = std::min(input.size(), start + BREV_BLOCK_SIZE);
    // History is the one block before this one, and the first block has none. Offsets are checked
    // against just this much, so a match that reached back further would fail the read.
    const size_t history_start = start >= BREV_BLOCK_SIZE ? start - BREV_BLOCK_SIZE : 0;
    bytes history(input.begin() + static_cast<std::ptrdiff_t>(history_start),
                  input.begin() + static_cast<std::ptrdiff_t>(start));
    bytes expected = history;
    bytes block(input.begin() + static_cast<std::ptrdiff_t>(start),
                input.begin() + static_cast<std::ptrdiff_t>(end));
    // In reverse mode the payload and the block's bytes are both turned round, so the same forward
    // reader serves. The history keeps its input order in front of them.
    if (reverse) {
      std::reverse(payload.begin(), payload.end());
      std::reverse(block.begin(), block.end());
    }
    // read_commands starts its output with the history, so the expected bytes must include it as
    // well.
    expected.insert(expected.end(), block.begin(), block.end());
    const read_block read = read_commands(payload, history, bare);
    EXPECT_TRUE(read.ok) << "block " << b;
    EXPECT_EQ(read.output, expected) << "block " << b;
    for (int offset : read.offsets) farthest = std::max(farthest, offset);
  }
  EXPECT_LE(farthest, max_offset);
  // Without this, a stream that had no matches, or only raw blocks, would pass the limit without
  // testing it.
  EXPECT_GT(farthest, 0);
}

// ---------------------------------------------------------------------------------------------
// Maximum offset

TEST(MaxOffset, NoCommandReachesFartherInAnyMode) {
  // Repeats near and far (up to 70,000 back), over three and a half blocks.
  const bytes input = generate(3 * 65536 + 30000, 75, 61);
  // 50,000 bytes, because a bare block cannot hold more than one block of input.
  const bytes small(input.begin() + 100000, input.begin() + 150000);
  // The limits fall in different offset forms of the reader above: 1 in the nibble form, 40 and
  // 256 in the one-byte form, 4096 in the form up to 8704 and 16384 in the 16-bit form.
  for (int limit : {1, 40, 256, 4096, 16384}) {
    for (uint32_t flags : {0u, kReverse, kBare, kBare | kReverse}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", flags " << flags);
      const bytes &data = (flags & kBare) ? small : input;
      brev_options options{};
      options.flags = flags;
      options.max_offset = limit;
      brev_summary summary{};
      const auto stream = compress_ex(data, options, &summary);
      ASSERT_TRUE(stream);
      expect_offsets_within(*stream, data, flags, limit);
      // The library's own count must keep the limit too, apart from what the independent reader
      // saw.
      EXPECT_LE(summary.stats.offset_max, limit);
      // The framed input is three full blocks and a part, so its capacity is rounded up to four
      // whole blocks. The bare block gets exactly its own size.
      const size_t capacity = (flags & kBare) ? data.size() : 4 * BREV_BLOCK_SIZE;
      EXPECT_EQ(decompress_after(*stream, flags, {}, capacity), data);
      if (!(flags & kBare) && limit == 4096) {
        options.threads = 2;
        EXPECT_EQ(compress_ex(data, options), stream) << "threads change the stream";
      }
    }
  }
}

// The levels' own finders and parses (hash chains, the exact parse of a small block) keep the
// limit too.
TEST(MaxOffset, HoldsAtEveryLevel) {
  const bytes input = generate(90000, 75, 63);
  // 12,000 bytes, a small block for the bare runs, while the framed input spans two blocks and so
  // has history to reach into.
  const bytes small(input.begin() + 20000, input.begin() + 32000);
  for (int level = BREV_LEVEL_MIN; level <= BREV_LEVEL_MAX; level++) {
    for (uint32_t flags : {0u, kBare | kReverse}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", flags " << flags);
      const bytes &data = (flags & kBare) ? small : input;
      brev_options options{};
      options.flags = flags | BREV_FLAG_LEVEL(level);
      // 300 lies inside the one-byte offset form, which could also express 301 to 512. The
      // encoding alone would not hold matches to the limit.
      options.max_offset = 300;
      const auto stream = compress_ex(data, options);
      ASSERT_TRUE(stream);
      expect_offsets_within(*stream, data, flags, 300);
    }
  }
}

// In the options 0 means no limit and gives the same stream as 65535, the largest limit accepted.
// The context's setter differs: it refuses 0.
TEST(MaxOffset, NoLimitWritesTheUsualStreamAndBadLimitsFail) {
  const bytes input = generate(70000, 60, 62);
  brev_options options{};
  EXPECT_EQ(compress_ex(input, options), brev_test::compress(input, 0));
  options.max_offset = 65535;
  EXPECT_EQ(compress_ex(input, options), brev_test::compress(input, 0));
  // The values just outside the accepted range at either end.
  for (int bad : {-1, 65536}) {
    options.max_offset = bad;
    EXPECT_FALSE(compress_ex(input, options)) << bad;
  }
  brev_compressor context;
  ASSERT_EQ(brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, 0), 0);
  EXPECT_EQ(context.max_offset, 65535);
  EXPECT_EQ(brev_compressor_set_max_offset(&context, 0), -1);
  EXPECT_EQ(brev_compressor_set_max_offset(&context, 65536), -1);
  EXPECT_EQ(brev_compressor_set_max_offset(&context, 300), 0);
  EXPECT_EQ(context.max_offset, 300);
  brev_compressor_destroy(&context);
}

// ---------------------------------------------------------------------------------------------
// Prefix

// Two "levels" that share most of their bytes: the second is the first with a few changes.
struct related_pair {
  bytes first, second;
};

// Flips bits in one byte of every 97, so unchanged runs of up to 96 bytes remain. For 20,000 bytes
// that is 207 changes, at 0, 97 and so on up to 19,982. Nothing is inserted or removed, so equal
// bytes keep equal positions and, with the first buffer as prefix, lie 20,000 apart.
related_pair related(size_t size, uint32_t seed) {
  related_pair pair;
  pair.first = generate(size, 40, seed);
  pair.second = pair.first;
  for (size_t k = 0; k < pair.second.size(); k += 97) pair.second[k] ^= 0x5A;
  return pair;
}

TEST(Prefix, MatchesReachIntoItOnBothSidesInEveryMode) {
  const related_pair pair = related(20000, 71);
  for (uint32_t flags : {0u, kReverse, kBare, kBare | kReverse}) {
    SCOPED_TRACE(flags);
    brev_options options{};
    options.flags = flags;
    // Must run before the prefix is set, since the same options object serves both calls.
    const auto alone = compress_ex(pair.second, options);
    options.prefix = pair.first.data();
    options.prefix_size = pair.first.size();
    const auto with_prefix = compress_ex(pair.second, options);
    ASSERT_TRUE(alone && with_prefix);
    // A threefold gain is asked for, so a prefix that was accepted but ignored would fail here.
    EXPECT_LT(with_prefix->size() * 3, alone->size()) << "the prefix is not used";
    // In reverse mode the decoder wants the prefix's first bytes, in reverse order, in front.
    const bytes in_front = (flags & kReverse) ? reversed(pair.first) : pair.first;
    EXPECT_EQ(decompress_after(*with_prefix, flags, in_front, pair.second.size() + 64),
              pair.second);
    // Without the prefix in front, the same stream cannot decode to the data.
    const auto blind = decompress_after(*with_prefix, flags, {}, pair.second.size() + 64);
    // Either outcome will do: a refusal, or a result that differs from the data.
    EXPECT_TRUE(!blind || *blind != pair.second);
  }
}

TEST(Prefix, OnlyItsLastBlockCountsAndThreadsChangeNothing) {
  // A prefix longer than a block: only its last 65,536 bytes are history.
  const bytes prefix = generate(100000, 50, 72);
  // The input opens with the prefix's last 30,000 bytes, which gives matches 30,000 back into the
  // history. The 150,000 bytes added below bring it to three blocks, enough for two threads to
  // have work to share.
  bytes input(prefix.end() - 30000, prefix.end());
  const bytes more = generate(150000, 50, 73);
  input.insert(input.end(), more.begin(), more.end());
  const bytes tail(prefix.end() - BREV_BLOCK_SIZE, prefix.end());

  brev_options options{};
  options.prefix = prefix.data();
  options.prefix_size = prefix.size();
  const auto whole = compress_ex(input, options);
  options.prefix = tail.data();
  options.prefix_size = tail.size();
  const auto last = compress_ex(input, options);
  ASSERT_TRUE(whole);
  // The same bytes from the full prefix and from its tail show that the first 34,464 bytes of the
  // prefix have no effect.
  EXPECT_EQ(whole, last);
  options.threads = 2;
  EXPECT_EQ(compress_ex(input, options), whole);
  EXPECT_EQ(decompress_after(*whole, 0, prefix, 4 * BREV_BLOCK_SIZE), input);

  options.prefix = nullptr;  // a size without bytes
  EXPECT_FALSE(compress_ex(input, options));
}

// ---------------------------------------------------------------------------------------------
// Many buffers, and the summary

TEST(Jobs, EachBufferAsIfAloneAndFailuresStayTheirOwn) {
  // A mix of sizes: an empty buffer, one of 800 bytes of noise, and two that are longer than a
  // block and so cannot be bare.
  const std::vector<bytes> inputs = {generate(3000, 60, 81),
                                     {},
                                     generate(140000, 70, 82),
                                     generate(800, 0, 83),
                                     generate(70000, 65, 84)};
  for (uint32_t flags : {0u, kBare, kReverse}) {
    for (int threads : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", threads " << threads);
      std::vector<bytes> outputs(inputs.size());
      std::vector<brev_job> jobs(inputs.size());
      for (size_t j = 0; j < inputs.size(); j++) {
        // Resized before its data pointer is stored in the job, because a later resize could move
        // the buffer. The framed bound is used in bare mode too.
        outputs[j].resize(brev_get_max_compressed_size_inmem(inputs[j].size()));
        jobs[j] = brev_job{
            inputs[j].data(), inputs[j].size(), outputs[j].data(), outputs[j].size(), 0, {}};
      }
      brev_options options{};
      options.flags = flags;
      options.threads = threads;
      const bool bare = (flags & kBare) != 0;
      // The call returns the number of failed jobs. In bare mode these are the 140,000 and 70,000
      // byte buffers, while the empty one succeeds.
      EXPECT_EQ(brev_compress_inmem_jobs(jobs.data(), jobs.size(), &options), bare ? 2u : 0u);
      for (size_t j = 0; j < inputs.size(); j++) {
        SCOPED_TRACE(j);
        brev_summary alone_summary{};
        // The comparison run uses one thread whatever the jobs used. The options are built afresh
        // for the next thread count.
        options.threads = 1;
        const auto alone = compress_ex(inputs[j], options, &alone_summary);
        if (bare && inputs[j].size() > BREV_BLOCK_SIZE) {
          EXPECT_EQ(jobs[j].result, kFail);
          EXPECT_FALSE(alone);
          continue;
        }
        ASSERT_TRUE(alone);
        ASSERT_NE(jobs[j].result, kFail);
        EXPECT_EQ(bytes(outputs[j].begin(),
                        outputs[j].begin() + static_cast<std::ptrdiff_t>(jobs[j].result)),
                  *alone);
        // Compares the whole summary as raw bytes, so a difference in any of its fields shows up.
        EXPECT_EQ(std::memcmp(&jobs[j].summary, &alone_summary, sizeof alone_summary), 0);
      }
    }
  }
}

// The summary counts what a context counts when it compresses the same blocks itself.
TEST(Summary, MatchesAContextDrivenBlockByBlock) {
  bytes input = generate(2 * 65536, 70, 91);
  const bytes noise = generate(65536, 0, 92);  // a whole block of noise: stored raw
  input.insert(input.end(), noise.begin(), noise.end());
  brev_summary summary{};
  brev_options options{};
  options.threads = 2;
  ASSERT_TRUE(compress_ex(input, options, &summary));
  EXPECT_EQ(summary.compressed_blocks, 2);
  EXPECT_EQ(summary.raw_blocks, 1);

  // The compressed blocks again, on a context of their own.
  brev_compressor context;
  ASSERT_EQ(brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, 0), 0);
  bytes out(BREV_BLOCK_SIZE);
  // Stops before the noise block. The context never sees that block, so equal counts below also
  // mean that the raw block added nothing to the summary.
  for (size_t start = 0; start < 2 * 65536; start += 65536) {
    // The second block is passed with the first as history, so its data pointer goes back to the
    // start of the input. The first block has nothing before it.
    const int history = start == 0 ? 0 : 65536;
    const int length = static_cast<int>(std::min<size_t>(input.size() - start, 65536));
    ASSERT_GE(brev_compressor_shrink_block(&context, input.data() + start - history, history,
                                           length, out.data(), static_cast<int>(out.size())),
              0);
  }
  // The context's counts run on over both blocks, and they have to be read before the context is
  // destroyed.
  EXPECT_EQ(std::memcmp(&summary.stats, &context.stats, sizeof context.stats), 0);
  EXPECT_EQ(summary.command_count, context.command_count);
  brev_compressor_destroy(&context);

  // A bare block reports its safe distance.
  const bytes small(input.begin(), input.begin() + 30000);
  options.flags = kBare;
  ASSERT_TRUE(compress_ex(small, options, &summary));
  EXPECT_GT(summary.safe_distance, 0);
  // The summary object still held the framed run's 2, so a count of 1 shows that the call starts
  // its figures afresh and does not add to them.
  EXPECT_EQ(summary.compressed_blocks, 1);
}

// ---------------------------------------------------------------------------------------------
// Stream walk

TEST(StreamInfo, EndsAndFailuresOfAStream) {
  const bytes input = generate(70000, 60, 95);
  const bytes stream = *brev_test::compress(input, 0);
  bytes two = stream;
  // Two streams end to end: the walk must stop at the first one's end and report that stream's
  // size and its 2 blocks, not 4.
  two.insert(two.end(), stream.begin(), stream.end());
  brev_stream_info info{};
  ASSERT_EQ(brev_get_stream_info(two.data(), two.size(), &info), BREV_STREAM_OK);
  EXPECT_EQ(info.stream_size, stream.size());
  EXPECT_EQ(info.blocks, 2);
  EXPECT_EQ(info.format_version, 2);
  EXPECT_EQ(info.max_decompressed_size,
            brev_get_max_decompressed_size_inmem(stream.data(), stream.size()));

  // One missing byte at the end is enough to count as truncated, and so is a cut to the first 20
  // bytes.
  EXPECT_EQ(brev_get_stream_info(stream.data(), stream.size() - 1, &info), BREV_STREAM_TRUNCATED);
  EXPECT_EQ(brev_get_stream_info(stream.data(), 20, &info), BREV_STREAM_TRUNCATED);
  const unsigned char text[] = "plain text, not a stream";
  EXPECT_EQ(brev_get_stream_info(text, sizeof text, &info), BREV_STREAM_NOT_BREV);
  bytes damaged = stream;
  damaged[static_cast<size_t>(brev_get_header_size()) + 2] |= 0x7E;  // reserved frame bits
  EXPECT_EQ(brev_get_stream_info(damaged.data(), damaged.size(), &info), BREV_STREAM_DAMAGED);
  bytes format1 = stream;
  // Byte 3 of the header holds the format version, which is 2 in the streams written here.
  format1[3] = 1;
  EXPECT_EQ(brev_get_stream_info(format1.data(), format1.size(), &info), BREV_STREAM_UNSUPPORTED);
}

// The walk in the library's error codes: the size on success, the same cause as the older call
// otherwise, and arguments that it refuses.
TEST(StreamInfo, ReadGivesTheSizeOrTheCauseAsAnErrorCode) {
  const bytes stream = *brev_test::compress(generate(70000, 60, 95), 0);
  bytes damaged = stream;
  damaged[static_cast<size_t>(brev_get_header_size()) + 2] |= 0x7E;
  bytes format1 = stream;
  format1[3] = 1;
  const unsigned char text[] = "plain text, not a stream";
  // The table stores pointers into the vectors above, so the damage has to be done before it is
  // built and the vectors must stay unchanged while it is used.
  const struct {
    const char *name;
    const unsigned char *input;
    size_t size;
    int code;
    int status;
  } cases[] = {
      {"whole", stream.data(), stream.size(), BREV_OK, BREV_STREAM_OK},
      {"truncated", stream.data(), stream.size() - 1, BREV_ERROR_TRUNCATED, BREV_STREAM_TRUNCATED},
      {"not brev", text, sizeof text, BREV_ERROR_NOT_BREV, BREV_STREAM_NOT_BREV},
      {"empty", nullptr, 0, BREV_ERROR_NOT_BREV, BREV_STREAM_NOT_BREV},
      {"damaged", damaged.data(), damaged.size(), BREV_ERROR_DAMAGED, BREV_STREAM_DAMAGED},
      {"format 1", format1.data(), format1.size(), BREV_ERROR_UNSUPPORTED, BREV_STREAM_UNSUPPORTED},
      {"null input with a size", nullptr, 10, BREV_ERROR_ARGUMENT, BREV_STREAM_NOT_BREV},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    brev_stream_info info{};
    const size_t result = brev_read_stream_info(c.input, c.size, &info);
    // One return value carries either a size or an error, and brev_get_error_code tells them
    // apart, giving BREV_OK for a size.
    EXPECT_EQ(brev_get_error_code(result), c.code);
    if (c.code == BREV_OK) {
      EXPECT_EQ(result, stream.size());
    }
    // The older call reports a null input with a size as not a stream, where the newer one reports
    // a bad argument. That is why the table holds both results.
    EXPECT_EQ(brev_get_stream_info(c.input, c.size, &info), c.status);
  }
  // A null info pointer is refused even when the stream itself is whole.
  EXPECT_EQ(brev_get_error_code(brev_read_stream_info(stream.data(), stream.size(), nullptr)),
            BREV_ERROR_ARGUMENT);
}

}  // namespace
