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
#include "tests/inmem/brev_inmem_test_util.h"

namespace {

using brev_test::bytes;

constexpr size_t kFailure = static_cast<size_t>(-1);

TEST(CompressionEntryPoints, RefuseNullBuffers) {
  bytes in = brev_test::generate(1000, 60, 1);
  bytes out(brev_get_max_compressed_size_inmem(in.size()));
  for (uint32_t flags : {0u, unsigned{BREV_FLAG_BARE_BLOCK}, unsigned{BREV_FLAG_REVERSE}}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(brev_compress_inmem(nullptr, out.data(), 100, out.size(), flags, 3, 2), kFailure);
    EXPECT_EQ(brev_compress_inmem(in.data(), nullptr, in.size(), out.size(), flags, 3, 2),
              kFailure);
    EXPECT_EQ(brev_compress_inmem_mt(nullptr, out.data(), 100, out.size(), flags, 3, 2, 2, nullptr,
                                     nullptr),
              kFailure);
    EXPECT_EQ(brev_compress_inmem_mt(in.data(), nullptr, in.size(), out.size(), flags, 3, 2, 2,
                                     nullptr, nullptr),
              kFailure);
    EXPECT_EQ(brev_compress_inmem_ex(nullptr, out.data(), 100, out.size(), nullptr, nullptr),
              kFailure);
    EXPECT_EQ(brev_compress_inmem_ex(in.data(), nullptr, in.size(), out.size(), nullptr, nullptr),
              kFailure);
  }
  // Nothing to read or write is no misuse: an empty bare block is nothing at all.
  EXPECT_EQ(brev_compress_inmem(nullptr, nullptr, 0, 0, BREV_FLAG_BARE_BLOCK, 3, 2), 0u);
}

// Address space in use by this process, in bytes.
size_t address_space_used() {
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
  const pid_t child = fork();
  if (child == 0) {
    // Every allocation of 64 KiB or more gets its own mapping: freed, it gives its address space
    // back, and the buckets cannot come from memory freed earlier.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    const size_t before = address_space_used();
    brev_compressor probe;
    if (brev_compressor_init(&probe, BREV_WINDOW_SIZE, 3, 2, 0) != 0) _exit(90);
    const size_t context = room_for_a_context ? address_space_used() - before : 0;
    brev_compressor_destroy(&probe);
    const rlimit limit{address_space_used() + context + 64 * 1024,
                       address_space_used() + context + 64 * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(91);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#if defined(__SANITIZE_ADDRESS__)
#define BREV_SKIP_UNDER_ASAN() GTEST_SKIP() << "the sanitizer's shadow memory needs the address space"
#else
#define BREV_SKIP_UNDER_ASAN() (void)0
#endif

TEST(OutOfMemory, InTheSuffixSortingFailsTheBlock) {
  BREV_SKIP_UNDER_ASAN();
  static bytes window = brev_test::generate(BREV_BLOCK_SIZE, 60, 2);
  static bytes out(BREV_BLOCK_SIZE + 16);
  static brev_compressor context;
  ASSERT_EQ(brev_compressor_init(&context, BREV_WINDOW_SIZE, 3, 2, 0), 0);
  const int status = run_with_capped_memory(false, [] {
    const int packed = brev_compressor_shrink_block(&context, window.data(), 0, BREV_BLOCK_SIZE,
                                                    out.data(), static_cast<int>(out.size()));
    return packed == -BREV_ERROR_MEMORY ? 0 : 1;
  });
  brev_compressor_destroy(&context);
  EXPECT_EQ(status, 0) << "1: the block did not report the failure as a lack of memory";
}

TEST(OutOfMemory, FailsTheWholeBufferCallInsteadOfStoringBlocksRaw) {
  BREV_SKIP_UNDER_ASAN();
  static bytes input = brev_test::generate(3 * BREV_BLOCK_SIZE, 60, 3);
  static bytes out(brev_get_max_compressed_size_inmem(input.size()));
  for (uint32_t flags : {0u, unsigned{BREV_FLAG_REVERSE}}) {
    SCOPED_TRACE(flags);
    static uint32_t mode;
    mode = flags;
    const int status = run_with_capped_memory(true, [] {
      const size_t written =
          brev_compress_inmem(input.data(), out.data(), input.size(), out.size(), mode, 3, 2);
      return written == kFailure ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: the call succeeded, storing blocks raw";
  }
  // The same input with memory to spare compresses (the limit, not the input, made it fail).
  EXPECT_NE(brev_compress_inmem(input.data(), out.data(), input.size(), out.size(), 0, 3, 2),
            kFailure);
}

}  // namespace
