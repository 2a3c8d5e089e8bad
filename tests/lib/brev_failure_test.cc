// Failures that the compression entry points must report instead of crashing or hiding: null
// buffers, and memory that runs out in the one allocation made while compressing a block (the
// suffix sorting's buckets). A block must never come out stored raw because memory was short:
// the output would then depend on memory pressure.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "brev.h"
#include "tests/lib/brev_inmem_test_util.h"

namespace {

using brev_test::bytes;
using brev_test::kFail;

// Each call pairs one null buffer with a nonzero size, so the null pointer itself has to be
// noticed. A size of 100 beside a null input claims bytes that are not there, and every refusal
// must be the plain failure value, whichever of the three flag values is set.
TEST(CompressionEntryPoints, RefuseNullBuffers) {
  bytes in = brev_test::generate(1000, 60, 1);
  // The output has the full framed bound for 1,000 bytes, so no refusal below can be put down to a
  // lack of room.
  bytes out(brev_get_max_compressed_size_inmem(in.size()));
  for (uint32_t flags : {0u, unsigned{BREV_FLAG_BARE_BLOCK}, unsigned{BREV_FLAG_REVERSE}}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(brev_compress_inmem(nullptr, out.data(), 100, out.size(), flags, 3, 2), kFail);
    EXPECT_EQ(brev_compress_inmem(in.data(), nullptr, in.size(), out.size(), flags, 3, 2), kFail);
    EXPECT_EQ(brev_compress_inmem_mt(nullptr, out.data(), 100, out.size(), flags, 3, 2, 2, nullptr,
                                     nullptr),
              kFail);
    EXPECT_EQ(brev_compress_inmem_mt(in.data(), nullptr, in.size(), out.size(), flags, 3, 2, 2,
                                     nullptr, nullptr),
              kFail);
    // This entry point takes its flags from the options, which are null here. The loop's flags do
    // not reach it, and each pass repeats the same default call.
    EXPECT_EQ(brev_compress_inmem_ex(nullptr, out.data(), 100, out.size(), nullptr, nullptr),
              kFail);
    EXPECT_EQ(brev_compress_inmem_ex(in.data(), nullptr, in.size(), out.size(), nullptr, nullptr),
              kFail);
  }
  // Nothing to read or write is no misuse: an empty bare block is nothing at all.
  EXPECT_EQ(brev_compress_inmem(nullptr, nullptr, 0, 0, BREV_FLAG_BARE_BLOCK, 3, 2), 0u);
}

// Every public function at the limits of its arguments: null, zero, the limit and one past it.
// Past a limit the call refuses with its failure value instead of writing out of bounds or
// reporting success; at the limit it works.
TEST(EveryEntryPoint, RefusesArgumentsPastTheirLimits) {
  // This hides the file's kFail on purpose. The block and frame functions return negative ints
  // while the whole-buffer functions return a size_t, so one signed type is needed to hold both in
  // a single table.
  constexpr long long kFail = -1;  // every result is compared as a long long here
  brev_compressor small{};         // a 1,024-byte window
  brev_compressor wide{};          // the whole-buffer window
  ASSERT_EQ(brev_compressor_init(&small, 1024, 3, 2, 0), 0);
  ASSERT_EQ(brev_compressor_init(&wide, BREV_WINDOW_SIZE, 3, 2, 0), 0);
  // The extra byte backs the case that goes one past the window: 65,537 bytes of history and a
  // block of 65,536 make 131,073, and even that range lies inside this buffer.
  bytes window(BREV_WINDOW_SIZE + 1, 'a');
  bytes out(BREV_BLOCK_SIZE + 16);
  bytes z(100, 'z');
  bytes stream(200), block(200);
  // Both results are cut to the size the call returns, because the decoding cases below pass
  // size() as the exact length. The stream has a header and frames, the block has neither, and
  // both decode to the same 100 bytes.
  stream.resize(brev_compress_inmem(z.data(), stream.data(), z.size(), stream.size(), 0, 3, 2));
  block.resize(brev_compress_inmem(z.data(), block.data(), z.size(), block.size(),
                                   BREV_FLAG_BARE_BLOCK, 3, 2));
  // Targets for the decoding calls that need a valid pointer. Their contents are not checked, only
  // whether the call accepts its arguments.
  int value = 0, other = 0;
  const size_t too_big = size_t{1} << 31;
  // Turns the size_t failure value into -1 explicitly. Other results pass through unchanged, so a
  // size can be compared with the same expected column as an int result.
  auto as_int = [](size_t result) {
    return result == static_cast<size_t>(-1) ? -1LL : static_cast<long long>(result);
  };
  struct limit_case {
    const char *call;
    // Lambdas that return int fit here too, since std::function converts their result to long
    // long.
    std::function<long long()> run;
    long long expected;  // -1: refused; otherwise the result (a size, or 0 for success)
  };
  // Building the table runs nothing; the loop below does, in this order. The lambdas hold
  // references to the contexts and buffers above, so these must outlive the loop. Order matters
  // for shared state as well: the accepted max offset of 65,535 is set on the small context before
  // the block cases use it.
  const limit_case cases[] = {
      // Contexts.
      {"init, null context", [] { return brev_compressor_init(nullptr, 1024, 3, 2, 0); }, kFail},
      {"init, window 0",
       [] {
         brev_compressor c;
         return static_cast<long long>(brev_compressor_init(&c, 0, 3, 2, 0));
       },
       kFail},
      {"init, window -1",
       [] {
         brev_compressor c;
         return static_cast<long long>(brev_compressor_init(&c, -1, 3, 2, 0));
       },
       kFail},
      {"init, window 1",
       [] {
         brev_compressor c;
         // This init is expected to succeed, so the context has to be released. The result is
         // saved first, because it must be returned after the destroy.
         const int result = brev_compressor_init(&c, 1, 3, 2, 0);
         brev_compressor_destroy(&c);
         return static_cast<long long>(result);
       },
       0},
      {"destroy, null context",
       [] {
         // The call has no result to compare; returning at all is what passes.
         brev_compressor_destroy(nullptr);
         return 0LL;
       },
       0},
      {"set_max_offset, null context", [] { return brev_compressor_set_max_offset(nullptr, 5); },
       kFail},
      {"set_max_offset 0", [&] { return brev_compressor_set_max_offset(&small, 0); }, kFail},
      {"set_max_offset 65536", [&] { return brev_compressor_set_max_offset(&small, 65536); },
       kFail},
      {"set_max_offset 65535", [&] { return brev_compressor_set_max_offset(&small, 65535); }, 0},
      {"get_command_count, null context", [] { return brev_compressor_get_command_count(nullptr); },
       kFail},
      // Block compression: the block and the room.
      {"shrink, null context",
       [&] { return brev_compressor_shrink_block(nullptr, window.data(), 0, 10, out.data(), 100); },
       kFail},
      {"shrink, null window",
       [&] { return brev_compressor_shrink_block(&small, nullptr, 0, 10, out.data(), 100); },
       kFail},
      {"shrink, null output with room",
       [&] { return brev_compressor_shrink_block(&small, window.data(), 0, 10, nullptr, 100); },
       kFail},
      {"shrink, negative room",
       [&] { return brev_compressor_shrink_block(&small, window.data(), 0, 10, out.data(), -1); },
       kFail},
      {"shrink, negative history",
       [&] { return brev_compressor_shrink_block(&small, window.data(), -1, 10, out.data(), 100); },
       kFail},
      {"shrink, negative block",
       [&] { return brev_compressor_shrink_block(&small, window.data(), 0, -1, out.data(), 100); },
       kFail},
      {"shrink, window of init exactly",
       [&] {
         // 24 bytes of history and a block of 1,000 fill the window of 1,024 exactly. The
         // compressed size is not what is tested, so any positive size counts as 0.
         return brev_compressor_shrink_block(&small, window.data(), 24, 1000, out.data(), 100) > 0
                    ? 0LL
                    : kFail;
       },
       0},
      {"shrink, one byte past the window of init",
       [&] {
         // One more byte of history makes 1,025. Nothing else differs from the case before, so the
         // refusal can only come from the window's size.
         return brev_compressor_shrink_block(&small, window.data(), 25, 1000, out.data(), 100);
       },
       kFail},
      {"shrink, block of 65,537",
       [&] {
         // The wide context is used so that the block's own limit is what refuses: 65,537 bytes
         // would fit its window of 131,072.
         return brev_compressor_shrink_block(&wide, window.data(), 0, BREV_BLOCK_SIZE + 1,
                                             out.data(), static_cast<int>(out.size()));
       },
       kFail},
      {"shrink, block of 65,536 and one past the window",
       [&] {
         // Here the block is at its limit and allowed; only the sum with the history, 131,073, is
         // one too many.
         return brev_compressor_shrink_block(&wide, window.data(), BREV_BLOCK_SIZE + 1,
                                             BREV_BLOCK_SIZE, out.data(),
                                             static_cast<int>(out.size()));
       },
       kFail},
      {"shrink, block of 65,536 with a full history",
       [&] {
         // 65,536 bytes of history and as many to compress make 131,072, the whole window, which
         // must still work.
         return brev_compressor_shrink_block(&wide, window.data(), BREV_BLOCK_SIZE, BREV_BLOCK_SIZE,
                                             out.data(), static_cast<int>(out.size())) > 0
                    ? 0LL
                    : kFail;
       },
       0},
      {"shrink, destroyed context",
       [&] {
         brev_compressor gone;
         // A failed init returns -2, which is neither a refusal nor a success, so a broken setup
         // cannot pass as the expected -1.
         if (brev_compressor_init(&gone, 1024, 3, 2, 0) != 0) return -2LL;
         brev_compressor_destroy(&gone);
         return static_cast<long long>(
             brev_compressor_shrink_block(&gone, window.data(), 0, 10, out.data(), 100));
       },
       kFail},
      // Block decoding.
      {"expand, null block",
       [&] { return brev_decompressor_expand_block(nullptr, 5, out.data(), 0, 100, 2, 0); }, kFail},
      {"expand, null window",
       [&] {
         return brev_decompressor_expand_block(block.data(), static_cast<int>(block.size()),
                                               nullptr, 0, 100, 2, BREV_FLAG_BARE_BLOCK);
       },
       kFail},
      {"expand, negative history",
       [&] {
         // The window starts 8 bytes into the buffer, so that a position one byte before it is
         // still memory the test owns.
         return brev_decompressor_expand_block(block.data(), static_cast<int>(block.size()),
                                               out.data() + 8, -1, 100, 2, BREV_FLAG_BARE_BLOCK);
       },
       kFail},
      {"expand, history past the window",
       [&] {
         // The history claims 101 bytes of a window of 100, which would put the first decoded byte
         // past its end.
         return brev_decompressor_expand_block(block.data(), static_cast<int>(block.size()),
                                               out.data(), 101, 100, 2, BREV_FLAG_BARE_BLOCK);
       },
       kFail},
      {"expand, room exactly",
       [&] {
         // The block holds the 100 bytes of z and the window has room for exactly 100, so the
         // result is the full decoded length.
         return brev_decompressor_expand_block(block.data(), static_cast<int>(block.size()),
                                               out.data(), 0, 100, 2, BREV_FLAG_BARE_BLOCK);
       },
       100},
      // Frame codec.
      {"encode header, null", [] { return brev_encode_header(nullptr, 4, 2); }, kFail},
      {"encode header, room 3", [&] { return brev_encode_header(out.data(), 3, 2) < 0 ? -1 : 0; },
       kFail},
      {"encode header, room 4", [&] { return brev_encode_header(out.data(), 4, 2); }, 4},
      {"encode frame, length 65,537",
       [&] {
         // Any negative result is folded to -1 and anything else to 0. The case thus asks for a
         // refusal without fixing which negative value reports it.
         return brev_encode_compressed_block_frame(out.data(), 3, BREV_BLOCK_SIZE + 1) < 0 ? -1 : 0;
       },
       kFail},
      {"encode frame, length 65,536",
       [&] { return brev_encode_uncompressed_block_frame(out.data(), 3, BREV_BLOCK_SIZE); }, 3},
      {"encode frame, length 0",
       [&] { return brev_encode_compressed_block_frame(out.data(), 3, 0) < 0 ? -1 : 0; }, kFail},
      {"encode footer, room 2",
       [&] { return brev_encode_footer_frame(out.data(), 2) < 0 ? -1 : 0; }, kFail},
      {"decode header, null version",
       [&] { return brev_decode_header(stream.data(), 4, nullptr) != 0 ? -1 : 0; }, kFail},
      {"decode header, 3 bytes",
       [&] { return brev_decode_header(stream.data(), 3, &value) != 0 ? -1 : 0; }, kFail},
      {"decode frame, null length",
       [&] { return brev_decode_frame(stream.data() + 4, 3, nullptr, &other) != 0 ? -1 : 0; },
       kFail},
      {"decode frame, null kind",
       [&] { return brev_decode_frame(stream.data() + 4, 3, &value, nullptr) != 0 ? -1 : 0; },
       kFail},
      {"decode frame, 3 bytes",
       [&] { return brev_decode_frame(stream.data() + 4, 3, &value, &other); }, 0},
      // Whole buffers.
      {"bound, 2^31 - 1",
       [&] { return as_int(brev_get_max_compressed_size_inmem(too_big - 1)) > 0 ? 0LL : kFail; },
       0},
      {"bound, 2^31", [&] { return as_int(brev_get_max_compressed_size_inmem(too_big)); }, kFail},
      {"max decompressed size, null",
       [&] { return as_int(brev_get_max_decompressed_size_inmem(nullptr, 7)); }, kFail},
      {"decompress, null version",
       [&] {
         return as_int(brev_decompress_inmem(stream.data(), out.data(), stream.size(), out.size(),
                                             0, nullptr));
       },
       kFail},
      {"decompress, room 2^31",
       [&] {
         // The stream decodes to 100 bytes, which the buffer holds easily. The claimed room of
         // 2^31 is therefore the only reason to refuse.
         return as_int(
             brev_decompress_inmem(stream.data(), out.data(), stream.size(), too_big, 0, &value));
       },
       kFail},
      {"stream info, null info",
       [&] {
         // The result is a status and not a size, so the expected value is a named status where
         // the other refusals have -1.
         return static_cast<long long>(brev_get_stream_info(stream.data(), stream.size(), nullptr));
       },
       BREV_STREAM_NOT_BREV},
      {"compress, bare 65,537 bytes",
       [&] {
         // A run of one letter compresses far below the room given, so what refuses this call is
         // the length, one past what a bare block may hold.
         return as_int(brev_compress_inmem(window.data(), out.data(), BREV_BLOCK_SIZE + 1,
                                           out.size(), BREV_FLAG_BARE_BLOCK, 3, 2));
       },
       kFail},
      {"compress, input 2^31",
       [&] {
         // The input buffer is much smaller than the size claimed, so the refusal has to come
         // before the input is read to its end.
         return as_int(
             brev_compress_inmem(window.data(), out.data(), too_big, out.size(), 0, 3, 2));
       },
       kFail},
      {"compress_ex, max offset 65,536",
       [&] {
         // The other options stay zero, which leaves the offset, one past the 65,535 accepted
         // above, as the only bad value.
         brev_options options{};
         options.max_offset = 65536;
         return as_int(
             brev_compress_inmem_ex(window.data(), out.data(), 10, out.size(), &options, nullptr));
       },
       kFail},
      {"compress_ex, prefix size without prefix",
       [&] {
         // The prefix pointer stays null from the zeroed options while its size says 1.
         brev_options options{};
         options.prefix_size = 1;
         return as_int(
             brev_compress_inmem_ex(window.data(), out.data(), 10, out.size(), &options, nullptr));
       },
       kFail},
      {"compress_jobs, null jobs",
       [] { return static_cast<long long>(brev_compress_inmem_jobs(nullptr, 3, nullptr)); }, 3},
  };
  for (const limit_case &c : cases) {
    SCOPED_TRACE(c.call);
    // EXPECT rather than ASSERT, so that one failing case does not hide those after it, and the
    // contexts are still destroyed below.
    EXPECT_EQ(c.run(), c.expected);
  }
  brev_compressor_destroy(&small);
  brev_compressor_destroy(&wide);
}

// Address space in use by this process, in bytes.
size_t address_space_used() {
  // The first number in statm is the total size of the process's mappings in pages, the quantity
  // that RLIMIT_AS limits. With pages of 4,096 bytes, 1,000 pages give 4,096,000.
  FILE *statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::abort();
  std::fclose(statm);
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child process whose address space is capped at what it uses plus 64 KiB, and
// the bytes that one compressor context takes if `room_for_a_context`: the suffix sorting's
// buckets (256 KiB) do not fit. Returns the child's exit status.
int run_with_capped_memory(bool room_for_a_context, const std::function<int()> &body) {
  // The limit is set only in the child, so the parent keeps its memory for the later checks. The
  // child starts with a copy of the parent's memory, including buffers and contexts made before
  // the fork.
  const pid_t child = fork();
  if (child == 0) {
    // Every allocation of 64 KiB or more gets its own mapping: freed, it gives its address space
    // back, and the buckets cannot come from memory freed earlier.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // A trial context is created to measure how much the address space grows, then destroyed so
    // that the body can take that space again.
    const size_t before = address_space_used();
    brev_compressor probe;
    // 90 and 91 mark a failed setup. They stay clear of the small numbers that the bodies return,
    // so a setup problem is not read as a result of the compressor.
    if (brev_compressor_init(&probe, BREV_WINDOW_SIZE, 3, 2, 0) != 0) _exit(90);
    const size_t context = room_for_a_context ? address_space_used() - before : 0;
    brev_compressor_destroy(&probe);
    // The two values are the soft and the hard limit. They are taken after the trial context is
    // gone, so its size is not counted twice. If a context took 1 MiB, the body could take 1 MiB
    // and 64 KiB more: enough for the context, but not for 256 KiB of buckets.
    const rlimit limit{address_space_used() + context + 64 * 1024,
                       address_space_used() + context + 64 * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(91);
    // _exit skips the exit handlers and does not flush stdio buffers copied from the parent, and
    // the child never returns into the test runner. The body's number is the only thing the parent
    // learns, which is why bodies return codes instead of using EXPECT.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives 128 plus its number, 139 for a segmentation fault, so a crash
  // cannot look like one of the body's codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutOfMemory, InTheSuffixSortingFailsTheBlock) {
  if (brev_test::kAddressSanitizer) GTEST_SKIP() << brev_test::kNeedsTheAddressSpace;
  // These are static so that the lambda can use them without a capture. They are also filled
  // before the fork, so the cap is measured with them already in place.
  static bytes window = brev_test::generate(BREV_BLOCK_SIZE, 60, 2);
  static bytes out(BREV_BLOCK_SIZE + 16);
  static brev_compressor context;
  ASSERT_EQ(brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, 0), 0);
  // No room for a context is asked for, since the child uses the one initialised above. What is
  // left to allocate under the cap is what the block itself needs.
  const int status = run_with_capped_memory(false, [] {
    const int packed = brev_compressor_shrink_block(&context, window.data(), 0, BREV_BLOCK_SIZE,
                                                    out.data(), static_cast<int>(out.size()));
    // Only the memory error passes. A positive size would mean that the block was compressed after
    // all, and another negative value would hide the cause.
    return packed == -BREV_ERROR_MEMORY ? 0 : 1;
  });
  // The child worked on its own copy of the context and left without releasing it, so the parent's
  // is still intact and has to be destroyed here.
  brev_compressor_destroy(&context);
  EXPECT_EQ(status, 0) << "1: the block did not report the failure as a lack of memory";
}

TEST(OutOfMemory, FailsTheWholeBufferCallInsteadOfStoringBlocksRaw) {
  if (brev_test::kAddressSanitizer) GTEST_SKIP() << brev_test::kNeedsTheAddressSpace;
  static bytes input = brev_test::generate(3 * BREV_BLOCK_SIZE, 60, 3);
  static bytes out(brev_get_max_compressed_size_inmem(input.size()));
  for (uint32_t flags : {0u, unsigned{BREV_FLAG_REVERSE}}) {
    SCOPED_TRACE(flags);
    static uint32_t mode;
    // Assigned apart from the declaration, because a static's initialiser runs only once: the
    // second pass would otherwise repeat the first pass's flags.
    mode = flags;
    // This call makes its own context, so the cap leaves room for one. Without it the context's
    // allocation could fail first, and the test would pass without reaching the suffix sorting.
    const int status = run_with_capped_memory(true, [] {
      const size_t written =
          brev_compress_inmem(input.data(), out.data(), input.size(), out.size(), mode, 3, 2);
      if (written != kFail) return 1;
      // The summary names the cause, for a caller to tell it from the others.
      brev_options options{};
      options.flags = mode;
      brev_summary summary{};
      const size_t again = brev_compress_inmem_ex(input.data(), out.data(), input.size(),
                                                  out.size(), &options, &summary);
      // Both parts are needed: the failure value shows that no stream was produced, and the
      // summary tells this cause from a lack of output room or a bad argument.
      return again == kFail && summary.error == BREV_ERROR_MEMORY ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: the call succeeded, storing blocks raw; 2: not told as memory";
  }
  // The same input with memory to spare compresses (the limit, not the input, made it fail).
  EXPECT_NE(brev_compress_inmem(input.data(), out.data(), input.size(), out.size(), 0, 3, 2),
            kFail);
}

}  // namespace
