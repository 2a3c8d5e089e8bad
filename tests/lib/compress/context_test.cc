// The compressor context: clamping, tables per format, the failure path of every allocation,
// destroy twice, init again. Linked with malloc, posix_memalign and free wrapped, so that the
// allocations of init can be made to fail one by one and counted.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <vector>

#include "compress/brev_compress_internal.h"

extern "C" {
void *__real_malloc(size_t size);
void __real_free(void *pointer);
void *__wrap_malloc(size_t size);
void __wrap_free(void *pointer);
// The context asks for its tables aligned: counted and failed like malloc.
int __real_posix_memalign(void **pointer, size_t alignment, size_t size);
int __wrap_posix_memalign(void **pointer, size_t alignment, size_t size);
}

namespace {

// Armed only around the call under test, so that nothing else is counted.
struct allocation_probe {
  bool armed = false;
  int calls = 0;
  int fail_at = -1;       // index of the call that returns null, -1 for none
  int live = 0;           // blocks allocated while armed and not freed yet
  size_t sizes[16] = {};  // sizes asked for, in order
};
allocation_probe probe;

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
  if (!probe.armed) return __real_malloc(size);
  if (probe.calls < 16) probe.sizes[probe.calls] = size;
  if (probe.calls++ == probe.fail_at) return nullptr;
  void *pointer = __real_malloc(size);
  if (pointer != nullptr) probe.live++;
  return pointer;
}

extern "C" int __wrap_posix_memalign(void **pointer, size_t alignment, size_t size) {
  if (!probe.armed) return __real_posix_memalign(pointer, alignment, size);
  if (probe.calls < 16) probe.sizes[probe.calls] = size;
  if (probe.calls++ == probe.fail_at) return ENOMEM;
  const int result = __real_posix_memalign(pointer, alignment, size);
  if (result == 0) probe.live++;
  return result;
}

extern "C" void __wrap_free(void *pointer) {
  if (probe.armed && pointer != nullptr) probe.live--;
  __real_free(pointer);
}

namespace {

void *table_pointer(const brev_compressor &c, int i) {
  void *const tables[] = {c.pos_scratch_a, c.pos_scratch_b,  c.finder_stack, c.match_table,
                          c.best_match,    c.alt_best_match, c.arrivals,     c.aux_4k,
                          c.pair_first,    c.pair_next};
  return tables[i];
}
constexpr int kTables = 10;

void expect_all_tables_null(const brev_compressor &c) {
  for (int i = 0; i < kTables; i++) EXPECT_EQ(table_pointer(c, i), nullptr) << "table " << i;
  EXPECT_EQ(c.sorter_state.tree, nullptr);
}

TEST(CompressorContext, ClampsTheMinimumMatchPerFormat) {
  struct test_case {
    int format, requested, stored;
  } cases[] = {{2, 0, 2}, {2, 1, 2}, {2, 2, 2}, {2, 3, 3}, {2, 4, 3}, {2, 99, 3}, {1, 2, 3},
               {1, 3, 3}, {1, 4, 4}, {1, 5, 5}, {1, 9, 5}, {3, 1, 2}, {3, 7, 3}};
  for (const test_case &k : cases) {
    brev_compressor c;
    ASSERT_EQ(brev_compressor_init(&c, 1024, k.requested, k.format, 0), 0);
    EXPECT_EQ(c.min_match_size, k.stored) << "format " << k.format << " asked " << k.requested;
    brev_compressor_destroy(&c);
  }
}

TEST(CompressorContext, InitStoresSettingsAndStartsCountersAfresh) {
  brev_compressor c;
  ASSERT_EQ(brev_compressor_init(&c, BREV_WINDOW_SIZE, 3, 2, BREV_FLAG_REVERSE | 1), 0);
  EXPECT_EQ(c.format_version, 2);
  EXPECT_EQ(c.flags, (uint32_t)(BREV_FLAG_REVERSE | 1));
  EXPECT_EQ(c.safe_distance, 0);
  EXPECT_EQ(brev_compressor_get_command_count(&c), 0);
  const int32_t *counter = &c.stats.literal_min;
  const int minimums[] = {0, 3, 7, 10, 13};  // literal, offset, match length, offset 1, offset 2
  for (int i = 0; i < 20; i++) {
    const bool is_min =
        std::find(std::begin(minimums), std::end(minimums), i) != std::end(minimums);
    EXPECT_EQ(counter[i], is_min ? -1 : 0) << "counter " << i;
  }
  for (int i = 0; i < kTables; i++) EXPECT_NE(table_pointer(c, i), nullptr) << "table " << i;
  brev_compressor_destroy(&c);
}

TEST(CompressorContext, OtherFormatsGetTheNarrowMatchTableOnly) {
  for (int format : {1, 3}) {
    brev_compressor c;
    probe = allocation_probe{};
    probe.armed = true;
    ASSERT_EQ(brev_compressor_init(&c, 4096, 3, format, 0), 0);
    probe.armed = false;
    EXPECT_NE(c.match_table, nullptr);
    EXPECT_EQ(c.aux_4k, nullptr);
    EXPECT_EQ(c.pair_first, nullptr);
    EXPECT_EQ(c.pair_next, nullptr);
    EXPECT_EQ(probe.calls, 8);  // sorter tree, six shared tables, the 8-per-position lists
    // The narrow table holds 8 entries per position of a block, which is no larger than the
    // window: its last one is writable.
    c.match_table[4096 * 8 - 1] = brev_match{3, 1};
    brev_compressor_destroy(&c);
    expect_all_tables_null(c);
  }
}

// Every allocation of init fails in turn: the result is BREV_ERROR_MEMORY, every pointer is
// null and nothing stays allocated; the settings of the clamping step are still stored.
TEST(CompressorContext, EachFailedAllocationReleasesEverything) {
  for (int format : {2, 1}) {
    const int allocations = format == 2 ? 11 : 8;
    for (int fail_at = 0; fail_at < allocations; fail_at++) {
      brev_compressor c;
      probe = allocation_probe{};
      probe.fail_at = fail_at;
      probe.armed = true;
      const int result = brev_compressor_init(&c, BREV_WINDOW_SIZE, 9, format, 2);
      probe.armed = false;
      EXPECT_EQ(result, BREV_ERROR_MEMORY) << "format " << format << " fail at " << fail_at;
      EXPECT_EQ(probe.calls, fail_at + 1) << "init stops at the first failure";
      EXPECT_EQ(probe.live, 0) << "format " << format << " fail at " << fail_at;
      expect_all_tables_null(c);
      EXPECT_EQ(c.min_match_size, format == 2 ? 3 : 5);
      EXPECT_EQ(c.flags, 2u);
      brev_compressor_destroy(&c);  // harmless after a failed init
    }
    probe = allocation_probe{};
    probe.armed = true;
    brev_compressor c;
    ASSERT_EQ(brev_compressor_init(&c, BREV_WINDOW_SIZE, 3, format, 0), 0);
    EXPECT_EQ(probe.calls, allocations);
    // In order: the sorter's tree, both position scratch tables, the finder's stack, arrivals,
    // both chosen-command arrays, the lists, then the format-2 tables.
    const size_t positions = BREV_WINDOW_SIZE * 4, block = 65536;
    const size_t v2_order[] = {
        positions, positions, 32772,          (block + 1) * 32 * sizeof(brev_arrival),
        block * 4, block * 4, block * 64 * 4, 4096,
        block * 4, block * 4};
    for (int i = 1; i < allocations; i++) {
      const size_t expected = format == 2 || i < 7 ? v2_order[i - 1] : block * 8 * 4;
      EXPECT_EQ(probe.sizes[i], expected) << "allocation " << i;
    }
    brev_compressor_destroy(&c);
    probe.armed = false;
    EXPECT_EQ(probe.live, 0);
  }
}

TEST(CompressorContext, SecondDestroyFreesNothingAndInitWorksAgain) {
  brev_compressor c;
  probe = allocation_probe{};
  probe.armed = true;
  ASSERT_EQ(brev_compressor_init(&c, 8192, 3, 2, 0), 0);
  brev_compressor_destroy(&c);
  EXPECT_EQ(probe.live, 0);
  brev_compressor_destroy(&c);
  EXPECT_EQ(probe.live, 0);
  expect_all_tables_null(c);
  ASSERT_EQ(brev_compressor_init(&c, 8192, 2, 2, 0), 0);
  EXPECT_EQ(c.min_match_size, 2);
  EXPECT_NE(c.pair_next, nullptr);
  brev_compressor_destroy(&c);
  probe.armed = false;
  EXPECT_EQ(probe.live, 0);
}

// The block tables follow the window when it is smaller than a block: a context for a small
// input is a small share of a whole one, and writes the very blocks that a whole one writes.
TEST(CompressorContext, ASmallWindowTakesSmallTablesAndWritesTheSameBlocks) {
  auto allocated = [](int window_size, brev_compressor &c) {
    probe = allocation_probe{};
    probe.armed = true;
    EXPECT_EQ(brev_compressor_init(&c, window_size, 3, 2, 0), 0);
    probe.armed = false;
    return std::accumulate(std::begin(probe.sizes), std::end(probe.sizes), size_t{0});
  };
  const int window = 200;
  brev_compressor small, whole;
  const size_t small_bytes = allocated(window, small);
  const size_t whole_bytes = allocated(BREV_WINDOW_SIZE, whole);
  EXPECT_LT(small_bytes, whole_bytes / 8) << small_bytes << " of " << whole_bytes;

  // Text-like bytes: words from a small set, with some noise between them.
  std::vector<unsigned char> data(window);
  uint32_t state = 12345;
  for (size_t i = 0; i < data.size(); i++) {
    state = state * 1103515245u + 12345u;
    data[i] = static_cast<unsigned char>((state >> 16) % 7 == 0 ? state >> 8 : 'a' + i % 5);
  }
  // The fast levels keep their path in the arrival table too; levels 1 and 2 parse otherwise.
  for (const uint32_t flags :
       {0u, unsigned{BREV_FLAG_REVERSE}, unsigned{BREV_FLAG_BARE_BLOCK}, BREV_FLAG_LEVEL(1),
        BREV_FLAG_LEVEL(2), BREV_FLAG_LEVEL(4) | BREV_FLAG_BARE_BLOCK}) {
    for (const int history : {0, 100, window - 1}) {
      SCOPED_TRACE(std::to_string(flags) + " " + std::to_string(history));
      small.flags = whole.flags = flags;
      std::vector<unsigned char> out_small(window + 6), out_whole(window + 6);
      const int block = window - history;
      const int a = brev_compressor_shrink_block(&small, data.data(), history, block,
                                                 out_small.data(), window + 6);
      const int b = brev_compressor_shrink_block(&whole, data.data(), history, block,
                                                 out_whole.data(), window + 6);
      ASSERT_GT(a, 0);
      ASSERT_EQ(a, b);
      EXPECT_TRUE(std::equal(out_small.begin(), out_small.begin() + a, out_whole.begin()));
    }
  }
  // More than the window is refused, as before.
  std::vector<unsigned char> out(window + 8);
  EXPECT_EQ(brev_compressor_shrink_block(&small, data.data(), 1, window, out.data(), window + 8),
            -1);
  brev_compressor_destroy(&small);
  brev_compressor_destroy(&whole);
}

}  // namespace
