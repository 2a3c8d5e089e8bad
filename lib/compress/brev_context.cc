// The compressor context: every table that the match finder and the block compressor need,
// allocated once at init at its largest size so that compressing a block allocates nothing.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "compress/brev_compress_internal.h"
#include "compress/brev_stats_internal.h"

namespace {

// finder_stack is kept for the documented interface of the context, at its documented size;
// nothing reads or writes it (the match finder needs no stack).
constexpr size_t kFinderStackBytes = 32772;
constexpr size_t kRepeatMemoBytes = 4096;
constexpr size_t kPairHeads = 65536;

template <typename T>
void free_table(T **table) {
  if (*table != nullptr) {
    free(*table);
    *table = nullptr;
  }
}

// The match lists (256 bytes) and the parser's arrival rows are laid out in whole cache lines,
// which holds only if their tables start on a line (malloc promises 16 bytes); the largest
// tables start on a huge page, so that the hint below covers them from their first byte.
constexpr size_t kLineBytes = 64;
constexpr size_t kHugePageBytes = (size_t)2 << 20;

// Allocates into *table, aligned to `alignment` (a power of two), and reports whether it worked;
// the pointer stays null on failure. The memory is released with free().
template <typename T>
bool allocate(T **table, size_t bytes, size_t alignment = kLineBytes) {
  void *memory = nullptr;
  *table = posix_memalign(&memory, alignment, bytes) == 0 ? (T *)memory : nullptr;
  return *table != nullptr;
}

// The arrival rows and the match lists are tens of MiB that a block touches a little of each
// page: in 4 KiB pages the first block of every context spends more time in page faults than
// in parsing. Asking for huge pages (a hint the kernel may ignore) removes most of that cost.
void prefer_huge_pages(void *table, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const long page = sysconf(_SC_PAGESIZE);
  if (table == nullptr || page <= 0) return;
  const uintptr_t first = ((uintptr_t)table + (uintptr_t)page - 1) & ~((uintptr_t)page - 1);
  const uintptr_t end = (uintptr_t)table + bytes;
  if (end > first) madvise((void *)first, end - first, MADV_HUGEPAGE);
#else
  (void)table;
  (void)bytes;
#endif
}

}  // namespace

int brev_compressor_init(brev_compressor *compressor, int window_size, int min_match_size,
                         int format_version, uint32_t flags) {
  if (compressor == nullptr) return -1;
  // Null before anything can fail, so that the clean-up of any failure below frees only what
  // this call allocated, and a refused context may still be destroyed harmlessly.
  compressor->sorter_state.tree = nullptr;
  compressor->pos_scratch_a = nullptr;
  compressor->pos_scratch_b = nullptr;
  compressor->finder_stack = nullptr;
  compressor->match_table = nullptr;
  compressor->best_match = nullptr;
  compressor->alt_best_match = nullptr;
  compressor->arrivals = nullptr;
  compressor->aux_4k = nullptr;
  compressor->pair_first = nullptr;
  compressor->pair_next = nullptr;
  compressor->window_size = window_size;
  // The position tables hold one entry per window position: without one, a block would write
  // past them.
  if (window_size <= 0 || brev_level_of(flags) == 0) return -1;
  const int sorter_result = brev_sorter_init(&compressor->sorter_state);

  const bool format_v1 = format_version == 1;
  const int lowest = format_v1 ? 3 : 2;
  const int highest = format_v1 ? 5 : 3;
  compressor->min_match_size = min_match_size < lowest    ? lowest
                               : min_match_size < highest ? min_match_size
                                                          : highest;
  compressor->format_version = format_version;
  compressor->flags = flags;
  compressor->safe_distance = 0;
  compressor->command_count = 0;
  compressor->max_offset = BREV_MAX_OFFSET;
  compressor->stats = kBrevInitialStats;

  // No block is larger than the window, nor than BREV_BLOCK_SIZE: the block tables (most of the
  // context) follow the smaller, so that a context for a small input is small.
  const size_t positions = (size_t)window_size;
  const size_t block = positions < BREV_BLOCK_SIZE ? positions : BREV_BLOCK_SIZE;
  bool ok = sorter_result == 0 &&
            allocate(&compressor->pos_scratch_a, positions * sizeof(int32_t)) &&
            allocate(&compressor->pos_scratch_b, positions * sizeof(int32_t)) &&
            allocate(&compressor->finder_stack, kFinderStackBytes) &&
            allocate(&compressor->arrivals,
                     (block + 1) * BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival), kHugePageBytes) &&
            allocate(&compressor->best_match, block * sizeof(brev_match)) &&
            allocate(&compressor->alt_best_match, block * sizeof(brev_match));
  if (ok && format_version == 2) {
    ok = allocate(&compressor->match_table, block * BREV_MATCHES_PER_POS_V2 * sizeof(brev_match),
                  kHugePageBytes) &&
         allocate(&compressor->aux_4k, kRepeatMemoBytes) &&
         allocate(&compressor->pair_first, kPairHeads * sizeof(int32_t)) &&
         allocate(&compressor->pair_next, block * sizeof(int32_t));
  } else if (ok) {
    ok = allocate(&compressor->match_table, block * BREV_MATCHES_PER_POS_V1 * sizeof(brev_match));
  }
  if (!ok) {
    brev_compressor_destroy(compressor);
    return BREV_ERROR_MEMORY;
  }
  prefer_huge_pages(compressor->arrivals,
                    (block + 1) * BREV_ARRIVALS_PER_ROW * sizeof(brev_arrival));
  prefer_huge_pages(compressor->match_table,
                    block *
                        (format_version == 2 ? BREV_MATCHES_PER_POS_V2 : BREV_MATCHES_PER_POS_V1) *
                        sizeof(brev_match));
  return 0;
}

void brev_compressor_destroy(brev_compressor *compressor) {
  if (compressor == nullptr) return;
  brev_sorter_destroy(&compressor->sorter_state);
  free_table(&compressor->pair_next);
  free_table(&compressor->pair_first);
  free_table(&compressor->aux_4k);
  free_table(&compressor->match_table);
  free_table(&compressor->alt_best_match);
  free_table(&compressor->arrivals);
  free_table(&compressor->best_match);
  free_table(&compressor->finder_stack);
  free_table(&compressor->pos_scratch_b);
  free_table(&compressor->pos_scratch_a);
}

int brev_compressor_get_command_count(const brev_compressor *compressor) {
  return compressor == nullptr ? -1 : compressor->command_count;
}

int brev_is_offset_limit(int max_offset) {
  return max_offset >= 1 && max_offset <= BREV_MAX_OFFSET;
}

int brev_compressor_set_max_offset(brev_compressor *compressor, int max_offset) {
  if (compressor == nullptr || !brev_is_offset_limit(max_offset)) return -1;
  compressor->max_offset = max_offset;
  return 0;
}
