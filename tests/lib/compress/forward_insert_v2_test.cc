// Forward match insertion on hand-made arrival rows, match lists and run-end tables.
#include <gtest/gtest.h>

#include "parser_fixture.h"

namespace {

using brev_test::parser_tables;

// No history and a block with period 4: every position from 8 on matches at offsets 4 and 8 up
// to the end of the block.
class ForwardInsertV2 : public ::testing::Test {
 protected:
  static constexpr int kOffset = 4;  // the offset offered
  static constexpr int kOther = 8;   // the repeat offset of the hand-made arrivals

  void SetUp() override { make_window(2000); }

  void make_window(int block_size) {
    std::string block;
    for (int k = 0; k < block_size; k++) block += "wxyz"[k % 4];
    t.set_window("", block);
    memset(t.c.pos_scratch_b, 0, (size_t)block_size * sizeof(int32_t));
  }

  // Makes slot k of the row of pos an arrival whose last match began at rep_pos.
  void arrival(int pos, int k, int rep_pos, int rep_len, int rep_offset = kOther) {
    brev_arrival a{};
    a.cost = 100;
    a.from_slot = 1;
    a.from_pos = pos - 1;
    a.rep_offset = (uint16_t)rep_offset;
    a.rep_len = (uint16_t)rep_len;
    a.rep_pos = rep_pos;
    t.set_arrival(pos, k, a);
  }

  void offer(int pos, int depth = 0) {
    brev_insert_forward_match_v2(&t.c, t.window.data(), pos, kOffset, t.start, t.end, depth);
  }

  // Entries of pos's list with offset kOffset.
  int listed(int pos) {
    int count = 0;
    for (int e = 0; e < BREV_MATCHES_PER_POS_V2; e++) count += t.list(pos)[e].offset == kOffset;
    return count;
  }

  parser_tables t;
};

TEST_F(ForwardInsertV2, InsertsTheMeasuredMatchAndMarksItVerified) {
  const int pos = t.start + 300, p = t.start + 200;
  t.add_match(p, 30, kOther);
  arrival(pos, 0, p, 30);
  offer(pos);
  EXPECT_EQ(t.list(p)[1].length, 1023);  // measured on, up to the cap
  EXPECT_EQ(t.list(p)[1].offset, kOffset);
  EXPECT_EQ(t.list(p)[2].length, 0);
  EXPECT_EQ(t.visit(p)->length, 0);
  EXPECT_EQ(t.visit(p)->offset, kOffset);
  // Verified: a second offer, even a longer one, is skipped at the visit cache.
  t.list(p)[1] = brev_match{0, 0};
  arrival(pos, 0, p, 60);
  offer(pos);
  EXPECT_EQ(listed(p), 0);
}

TEST_F(ForwardInsertV2, MeasuredLengthStopsAtTheCapTheBlockEndOrADifference) {
  struct test_case {
    int block_size, rep_pos, changed_at, expected;
  };
  const test_case cases[] = {
      {2000, 100, -1, 1023},  // cap
      {2000, 1960, -1, 40},   // rest of the block
      {2000, 100, 140, 40},   // first differing byte
      {2000, 100, 107, 7},    // difference right behind the 7 bytes offered
  };
  for (const test_case &c : cases) {
    make_window(c.block_size);
    if (c.changed_at >= 0) t.window[t.start + c.changed_at] = '!';
    t.fill_run_end();
    const int pos = t.start + c.rep_pos + 10, p = t.start + c.rep_pos;
    arrival(pos, 0, p, 7);
    offer(pos);
    EXPECT_EQ(t.list(p)[0].length, c.expected) << c.rep_pos << " " << c.changed_at;
    EXPECT_EQ(t.list(p)[0].offset, kOffset);
  }
}

TEST_F(ForwardInsertV2, SkippedSlotsLeaveListAndVisitCacheAlone) {
  struct test_case {
    const char *name;
    int rep_offset, rep_len, rep_pos;
  };
  const int p = t.start + 200;
  const test_case cases[] = {
      {"no match yet", 0, 5, p},
      {"same offset", kOffset, 5, p},
      {"length below 2", kOther, 1, p},
      {"offset not below rep_pos", kOther, 5, kOffset},
      {"match runs past the end", kOther, t.end - p + 1, p},
  };
  for (const test_case &c : cases) {
    const int pos = t.start + 1500;
    arrival(pos, 0, c.rep_pos, c.rep_len, c.rep_offset);
    *t.visit(c.rep_pos) = brev_match{77, 77};
    offer(pos);
    EXPECT_EQ(t.list(c.rep_pos)[0].length, 0) << c.name;
    EXPECT_EQ(t.visit(c.rep_pos)->length, 77) << c.name;
  }
}

TEST_F(ForwardInsertV2, FullListTakesNothingAndLeavesTheVisitCache) {
  const int pos = t.start + 300, p = t.start + 200;
  for (int e = 0; e < BREV_MATCHES_PER_POS_V2; e++) t.add_match(p, 2, 100 + e);
  *t.visit(p) = brev_match{77, 77};
  arrival(pos, 0, p, 30);
  offer(pos);
  EXPECT_EQ(listed(p), 0);
  EXPECT_EQ(t.visit(p)->length, 77);
  EXPECT_EQ(t.visit(p)->offset, 77);
}

TEST_F(ForwardInsertV2, ListedOffsetIsNotAddedAgainButMarkedVerified) {
  const int pos = t.start + 300, p = t.start + 200;
  t.add_match(p, 9, 100);
  t.add_match(p, 5, kOffset);
  arrival(pos, 0, p, 30);
  offer(pos);
  EXPECT_EQ(listed(p), 1);
  EXPECT_EQ(t.list(p)[2].length, 0);
  EXPECT_EQ(t.visit(p)->length, 0);
  EXPECT_EQ(t.visit(p)->offset, kOffset);
}

TEST_F(ForwardInsertV2, LengthOneEntryCountsAsFree) {
  const int pos = t.start + 300, p = t.start + 200;
  t.add_match(p, 9, 100);
  t.add_match(p, 1, 100);
  t.add_match(p, 5, kOffset);
  arrival(pos, 0, p, 30);
  offer(pos);
  EXPECT_EQ(t.list(p)[1].length, 1023);
  EXPECT_EQ(t.list(p)[1].offset, kOffset);
}

TEST_F(ForwardInsertV2, VisitCacheSkipsAnOfferNoLongerThanTheLastOne) {
  const int pos = t.start + 300, p = t.start + 200;
  arrival(pos, 0, p, 30);
  *t.visit(p) = brev_match{30, kOffset};
  offer(pos);
  EXPECT_EQ(listed(p), 0);
  *t.visit(p) = brev_match{31, kOffset};
  offer(pos);
  EXPECT_EQ(listed(p), 1);
}

TEST_F(ForwardInsertV2, MismatchRemembersTheOfferedLength) {
  const int pos = t.start + 300, p = t.start + 200;
  t.window[p + 20] = '!';  // inside the 30 bytes offered
  t.fill_run_end();
  arrival(pos, 0, p, 30);
  offer(pos);
  EXPECT_EQ(listed(p), 0);
  EXPECT_EQ(t.visit(p)->length, 30);
  EXPECT_EQ(t.visit(p)->offset, kOffset);
}

TEST_F(ForwardInsertV2, RunOverlapIsProvedByTheRunEndTable) {
  // A run of one byte on both sides: the bytes inside it are taken as equal without reading
  // them, so a run-end table that claims a longer run decides the outcome.
  std::string block(400, 'a');
  t.set_window(brev_test::random_text(64, 3), block);
  const int pos = t.start + 300, p = t.start + 200;
  t.window[p + 20] = 'b';  // the table below still says the run goes on
  arrival(pos, 0, p, 30);
  offer(pos);
  EXPECT_EQ(t.list(p)[0].offset, kOffset);
  EXPECT_EQ(t.list(p)[0].length, 200);  // the known 200 bytes of the (claimed) run
}

TEST_F(ForwardInsertV2, RecursesFromEachInsertedPositionUpToDepthNine) {
  // A chain: the arrival at position q[k] last matched at q[k + 1].
  int q[13];
  for (int k = 0; k < 13; k++) q[k] = t.start + 1500 - 50 * k;
  for (int k = 0; k + 1 < 13; k++) arrival(q[k], 0, q[k + 1], 3);
  struct test_case {
    int depth, inserted;
  };
  for (const test_case c : {test_case{9, 1}, test_case{8, 2}, test_case{0, 10}}) {
    for (int k = 1; k < 13; k++) {
      memset(t.list(q[k]), 0, BREV_MATCHES_PER_POS_V2 * sizeof(brev_match));
      *t.visit(q[k]) = brev_match{0, 0};
    }
    offer(q[0], c.depth);
    for (int k = 1; k < 13; k++)
      EXPECT_EQ(listed(q[k]), k <= c.inserted ? 1 : 0) << "depth " << c.depth << " level " << k;
  }
}

TEST_F(ForwardInsertV2, EverySlotOfTheRowIsOffered) {
  const int pos = t.start + 1500;
  for (int k = 0; k < BREV_ARRIVALS_PER_ROW; k++) arrival(pos, k, t.start + 100 + 10 * k, 3);
  offer(pos);
  for (int k = 0; k < BREV_ARRIVALS_PER_ROW; k++) EXPECT_EQ(listed(t.start + 100 + 10 * k), 1) << k;
}

}  // namespace
