// A failed allocation inside a whole-buffer call comes back as the call's memory failure, never
// as an exception out of the C interface. The test replaces operator new for its own program and
// makes the next allocation fail only while a call runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "brev.h"

namespace {

bool fail_next_allocation = false;

}  // namespace

void *operator new(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// Through the replacement too, so that every single-object allocation is freed as it was made.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Inlined after a new-expression, the free() below looks to GCC like the wrong release for
// operator new; both operators are malloc's here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *block) noexcept {
  std::free(block);
}

void operator delete(void *block, std::size_t) noexcept {
  std::free(block);
}
#pragma GCC diagnostic pop

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t kFailure = static_cast<size_t>(-1);

TEST(EntryGuard, AFailedAllocationIsTheCallsMemoryFailure) {
  const bytes input(3000, 'a');
  bytes output(brev_get_max_compressed_size_inmem(input.size()));

  fail_next_allocation = true;
  EXPECT_EQ(brev_compress_inmem(input.data(), output.data(), input.size(), output.size(), 0, 3, 2),
            kFailure);
  fail_next_allocation = true;
  EXPECT_EQ(brev_compress_inmem_mt(input.data(), output.data(), input.size(), output.size(), 0, 3,
                                   2, 2, nullptr, nullptr),
            kFailure);

  brev_summary summary{};
  fail_next_allocation = true;
  EXPECT_EQ(brev_compress_inmem_ex(input.data(), output.data(), input.size(), output.size(),
                                   nullptr, &summary),
            kFailure);
  EXPECT_EQ(summary.error, BREV_ERROR_MEMORY);

  bytes second(output.size());
  brev_job jobs[2] = {{input.data(), input.size(), output.data(), output.size(), 0, {}},
                      {input.data(), input.size(), second.data(), second.size(), 0, {}}};
  fail_next_allocation = true;
  EXPECT_EQ(brev_compress_inmem_jobs(jobs, 2, nullptr), 2u);
  for (const brev_job &job : jobs) {
    EXPECT_EQ(job.result, kFailure);
    EXPECT_EQ(job.summary.error, BREV_ERROR_MEMORY);
  }
  fail_next_allocation = false;

  // With memory, the same calls succeed: the failure was the allocation's.
  EXPECT_NE(brev_compress_inmem_ex(input.data(), output.data(), input.size(), output.size(),
                                   nullptr, &summary),
            kFailure);
  EXPECT_EQ(summary.error, BREV_OK);
}

}  // namespace
