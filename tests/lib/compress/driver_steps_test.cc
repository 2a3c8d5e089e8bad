// The block driver's own steps, apart from the parser: the choice between parses, the run-end
// table and the pair chains.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "compress/brev_block_internal.h"
#include "writer_test_support.h"

namespace {

using brev_test::bytes;

// Estimates in bits; 0 stands for a parse that did not run.
TEST(DriverSteps, ChoiceBetweenParses) {
  struct test_case {
    int s1, s2, s3, expected;
  };
  const test_case cases[] = {
      {100, 100, 100, BREV_V2_WRITE_SECOND_PARSE},  // ties go to the earlier parse of the pair
      {100, 100, 99, BREV_V2_WRITE_THIRD_PARSE},
      {100, 99, 99, BREV_V2_WRITE_SECOND_PARSE},
      {100, 99, 100, BREV_V2_WRITE_SECOND_PARSE},
      {100, 101, 0, BREV_V2_WRITE_FIRST_PARSE},   // no third parse after a worse second one
      {100, 100, 0, BREV_V2_WRITE_SECOND_PARSE},  // S2 = S1 still leads to the third parse
      {100, 0, 0, BREV_V2_WRITE_FIRST_PARSE},     // full block: one parse
      {100, 50, 0, BREV_V2_WRITE_SECOND_PARSE},
  };
  for (const test_case &t : cases) {
    EXPECT_EQ(brev_pick_parse_v2(t.s1, t.s2, t.s3), t.expected)
        << t.s1 << " " << t.s2 << " " << t.s3;
  }
}

TEST(DriverSteps, RunEndTable) {
  const bytes w = {'a', 'a', 'a', 'b', 'c', 'c', 'd'};
  std::vector<int32_t> run_end(w.size() + 1, -7);
  brev_fill_run_ends_v2(w.data(), (int)w.size(), run_end.data());
  EXPECT_EQ(run_end, (std::vector<int32_t>{3, 3, 3, 4, 6, 6, 7, -7}));
  brev_fill_run_ends_v2(w.data(), 2, run_end.data());  // the window ends inside the run
  EXPECT_EQ(run_end[0], 2);
  EXPECT_EQ(run_end[1], 2);
}

// Pair chains over X X X (X: 40 random bytes), the block being the last 80 bytes: every block
// position from 80 on has an earlier block occurrence at offset 40, never one at offset 80 in
// the history. The measured length follows the 4-byte groups and the end of the block.
TEST(DriverSteps, PairChainCandidates) {
  const int start = 40, end = 120;
  bytes w = brev_test::random_bytes(40, 3);
  for (int k = 0; k < 80; k++) w.push_back(w[(size_t)k]);
  auto &c = brev_test::shared_compressor(0);
  c.clear_lists(end - start);
  // Position 85 already lists offset 40; position 90 has a full first 15 entries.
  c.list(85 - start)[0] = brev_match{3, 40};
  for (int k = 0; k < 15; k++) c.list(90 - start)[k] = brev_match{2, (uint16_t)(100 + k)};

  brev_add_pair_candidates_v2(c.get(), w.data(), start, end);

  auto length_at_40 = [&](int p) {
    int found = 0, length = 0;
    const brev_match *list = c.list(p - start);
    for (int k = 0; k < 64; k++) {
      EXPECT_NE(list[k].offset, 80) << p;
      if (list[k].length != 0 && list[k].offset == 40) found++, length = list[k].length;
    }
    EXPECT_LE(found, 1) << p;
    return length;
  };
  struct test_case {
    int pos, length;
  };
  // 18 when all four groups are compared and equal; otherwise byte by byte up to 16 or the end.
  const test_case cases[] = {{80, 18},  {81, 18},  {101, 18}, {102, 16}, {104, 16},
                             {105, 15}, {106, 14}, {107, 13}, {110, 10}, {113, 7},
                             {114, 6},  {118, 2},  {119, 0},  {85, 3},   {90, 0}};
  for (const test_case &t : cases) EXPECT_EQ(length_at_40(t.pos), t.length) << "position " << t.pos;
  EXPECT_EQ(c.list(90 - start)[15].length, 0);

  // Chains link block positions only, nearest first: the pair at 81 stood at 41 before, and at
  // 1 in the history.
  const int key = w[81] + 256 * w[82];
  EXPECT_EQ(c->pair_first[key], 81);
  EXPECT_EQ(c->pair_next[81 - start], 41);
  EXPECT_EQ(c->pair_next[41 - start], -1);
}

// A context's chain heads keep what earlier blocks left in them: the candidates of a block must
// not depend on it. A head left at the block's last position, which starts no pair and so links
// nowhere, would give each first occurrence of a pair a candidate at a later position.
TEST(DriverSteps, PairChainsIgnoreHeadsOfEarlierBlocks) {
  const int start = 0, end = 300;
  bytes w;
  for (const unsigned char b : brev_test::random_bytes(end, 11)) w.push_back('a' + b % 4);
  auto &c = brev_test::shared_compressor(0);
  auto lists_after = [&](int32_t stale_head) {
    std::fill(c->pair_first, c->pair_first + 65536, stale_head);
    c.clear_lists(end - start);
    brev_add_pair_candidates_v2(c.get(), w.data(), start, end);
    return std::vector<brev_match>(c.list(0), c.list(end - start));
  };
  const std::vector<brev_match> clean = lists_after(-1);
  const std::vector<brev_match> stale = lists_after(end - 1);
  EXPECT_EQ(memcmp(stale.data(), clean.data(), clean.size() * sizeof(brev_match)), 0);
}

}  // namespace
