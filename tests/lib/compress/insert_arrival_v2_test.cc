// The insertion rules of an arrival row, on hand-made rows: order of equal costs in both passes,
// refusals by repeat offset, the last-slot rules and making room.
#include <gtest/gtest.h>

#include <vector>

#include "parser_fixture.h"

namespace {

struct arrival_slot {
  int cost;
  int rep;
  int score = 0;
  int match_len = 2;  // 0 for a literal arrival
  int rep_pos = 0;
};

constexpr int kPos = 100;  // the position whose step offers the candidates

std::vector<brev_arrival> make_row(const std::vector<arrival_slot> &slots) {
  std::vector<brev_arrival> row(BREV_ARRIVALS_PER_ROW);
  for (auto &a : row) a.cost = BREV_COST_UNREACHED;
  for (size_t k = 0; k < slots.size(); k++) {
    brev_arrival &a = row[k];
    a.cost = slots[k].cost;
    a.rep_offset = (uint16_t)slots[k].rep;
    a.score = slots[k].score;
    a.match_len = (uint16_t)slots[k].match_len;
    a.rep_pos = slots[k].rep_pos;
    a.from_slot = (int16_t)(k + 1);
    a.from_pos = 7;
  }
  return row;
}

brev_arrival candidate(int cost, int rep, int score, int match_len = 2) {
  brev_arrival a{};
  a.cost = cost;
  a.rep_offset = (uint16_t)rep;
  a.score = score;
  a.match_len = (uint16_t)match_len;
  a.rep_pos = kPos;
  a.from_slot = 1;
  a.from_pos = kPos;
  return a;
}

constexpr int kLiteral = BREV_STEP_LITERAL_V2;
constexpr int kMatch = BREV_STEP_MATCH_V2;
constexpr int kRepeat = BREV_STEP_REPEAT_V2;

// The insertion of each step kind and pass, chosen at run time so that tables can drive it, in
// one row layout.
template <int lanes>
int insert_packed(int kind, bool initial, brev_arrival_row_v2<lanes> *r, int n,
                  const brev_arrival &cand, bool forward_insertion) {
  if (forward_insertion) {
    if (kind == kLiteral) return brev_insert_arrival_v2<kLiteral, true, true>(r, n, kPos, &cand);
    if (kind == kMatch) return brev_insert_arrival_v2<kMatch, true, true>(r, n, kPos, &cand);
    return brev_insert_arrival_v2<kRepeat, true, true>(r, n, kPos, &cand);
  }
  if (initial) {
    if (kind == kLiteral) return brev_insert_arrival_v2<kLiteral, true, false>(r, n, kPos, &cand);
    if (kind == kMatch) return brev_insert_arrival_v2<kMatch, true, false>(r, n, kPos, &cand);
    return brev_insert_arrival_v2<kRepeat, true, false>(r, n, kPos, &cand);
  }
  if (kind == kLiteral) return brev_insert_arrival_v2<kLiteral, false, false>(r, n, kPos, &cand);
  if (kind == kMatch) return brev_insert_arrival_v2<kMatch, false, false>(r, n, kPos, &cand);
  return brev_insert_arrival_v2<kRepeat, false, false>(r, n, kPos, &cand);
}

template <int lanes>
int insert_in_layout(int kind, bool initial, std::vector<brev_arrival> &row, int n,
                     const brev_arrival &cand, bool forward_insertion) {
  brev_arrival_row_v2<lanes> packed;
  for (int k = 0; k < lanes; k++) brev_set_arrival_v2(&packed, k, &row[k]);
  const int result = insert_packed(kind, initial, &packed, n, cand, forward_insertion);
  for (int k = 0; k < lanes; k++) row[k] = brev_get_arrival_v2(&packed, k);
  return result;
}

// Inserts through both row layouts (the rows here have at most 8 slots), which must agree.
int insert(int kind, bool initial, std::vector<brev_arrival> &row, int n, const brev_arrival &cand,
           bool forward_insertion = false) {
  std::vector<brev_arrival> narrow = row;
  const int result = insert_in_layout<32>(kind, initial, row, n, cand, forward_insertion);
  const int narrow_result = insert_in_layout<10>(kind, initial, narrow, n, cand, forward_insertion);
  EXPECT_EQ(narrow_result, result);
  for (int k = 0; k < n; k++) {
    EXPECT_EQ(narrow[k].cost, row[k].cost) << "slot " << k;
    EXPECT_EQ(narrow[k].rep_offset, row[k].rep_offset) << "slot " << k;
    EXPECT_EQ(narrow[k].from_pos, row[k].from_pos) << "slot " << k;
  }
  return result;
}

// (cost, rep) of the used slots, for compact expectations.
std::vector<std::pair<int, int>> contents(const std::vector<brev_arrival> &row, int n) {
  std::vector<std::pair<int, int>> out;
  for (int k = 0; k < n && row[k].from_slot != 0; k++)
    out.push_back({row[k].cost, row[k].rep_offset});
  return out;
}

using row_contents = std::vector<std::pair<int, int>>;

TEST(InsertArrivalV2, EqualCostsOrderByScoreThenAgeInRefinement) {
  auto row = make_row({{10, 1, 5}, {20, 2, 5}});
  ASSERT_EQ(insert(kLiteral, false, row, 8, candidate(20, 3, 4, 0)), BREV_INSERTED_V2);
  ASSERT_EQ(insert(kLiteral, false, row, 8, candidate(20, 4, 5, 0)), BREV_INSERTED_V2);
  ASSERT_EQ(insert(kLiteral, false, row, 8, candidate(20, 5, 6, 0)), BREV_INSERTED_V2);
  // Lower score first; the equal-score newcomer (rep 4) stays behind the older rep 2.
  EXPECT_EQ(contents(row, 8), (row_contents{{10, 1}, {20, 3}, {20, 2}, {20, 4}, {20, 5}}));
}

TEST(InsertArrivalV2, EqualCostsPutNewestFirstInInitialPassWithinTheMargin) {
  struct test_case {
    int new_score;
    row_contents expected;
  };
  const test_case cases[] = {
      {0, {{10, 1}, {20, 3}, {20, 2}}},
      {5 + 131071, {{10, 1}, {20, 3}, {20, 2}}},
      {5 + 131072, {{10, 1}, {20, 2}, {20, 3}}},
  };
  for (const test_case &c : cases) {
    auto row = make_row({{10, 1, 5}, {20, 2, 5}});
    ASSERT_EQ(insert(kLiteral, true, row, 8, candidate(20, 3, c.new_score, 0)), BREV_INSERTED_V2);
    EXPECT_EQ(contents(row, 8), c.expected) << "score " << c.new_score;
  }
}

TEST(InsertArrivalV2, CheaperArrivalWithSameRepeatOffsetRefusesWhateverTheScore) {
  for (bool initial : {false, true}) {
    auto row = make_row({{10, 1, 50}, {15, 2, 50}});
    const brev_arrival cand = candidate(20, 2, 0);
    const int literal = insert(kLiteral, initial, row, 8, cand);
    const int repeat = insert(kRepeat, initial, row, 8, cand);
    EXPECT_EQ(literal, BREV_REFUSED_CHEAPER_REPEAT_V2);
    EXPECT_EQ(repeat, BREV_REFUSED_CHEAPER_REPEAT_V2);
    EXPECT_EQ(contents(row, 8), (row_contents{{10, 1}, {15, 2}}));
  }
}

TEST(InsertArrivalV2, EqualCostSameRepeatOffsetRefusesBeforeOrAfterTheInsertionSlot) {
  // Passed on the way (not beaten on score) or found behind the slot: refused either way, by
  // every kind of step in both passes. Only the run of equal costs counts: a dearer arrival of
  // the offset is replaced.
  struct test_case {
    int cost, rep;
    int expected;
  };
  const test_case cases[] = {
      {20, 2, BREV_REFUSED_V2},  {20, 3, BREV_REFUSED_V2},  {20, 5, BREV_REFUSED_CHEAPER_REPEAT_V2},
      {20, 7, BREV_INSERTED_V2}, {20, 6, BREV_INSERTED_V2},
  };
  for (int kind : {kLiteral, kMatch, kRepeat}) {
    for (bool initial : {false, true}) {
      for (const test_case &c : cases) {
        auto row = make_row({{10, 5}, {20, 2, 1}, {20, 3, 9}, {30, 7}});
        const int match_len = kind == kLiteral ? 0 : 2;
        EXPECT_EQ(insert(kind, initial, row, 8, candidate(c.cost, c.rep, 3, match_len)), c.expected)
            << "kind " << kind << " initial " << initial << " rep " << c.rep;
        if (c.expected != BREV_INSERTED_V2) {
          EXPECT_EQ(contents(row, 8), (row_contents{{10, 5}, {20, 2}, {20, 3}, {30, 7}}));
        } else if (c.rep == 7) {
          EXPECT_EQ(contents(row, 8).size(), 4u) << "the dearer arrival of offset 7 gives way";
        }
      }
    }
  }
}

TEST(InsertArrivalV2, WideRowsAreReadPastTheirFirstSixteenSlotsWhenUsed) {
  // Slot k costs 10 (k + 1) and carries offset k + 1; offset 99 is left stale in the free slot
  // 21, behind the first free one.
  struct test_case {
    const char *name;
    int used;
    int cost, rep;
    int expected;
    int at;  // the slot the candidate takes, and the row's size then
    size_t size;
  };
  const test_case cases[] = {
      {"cheaper same offset in slot 17", 20, 200, 18, BREV_REFUSED_CHEAPER_REPEAT_V2, -1, 20},
      {"equal cost and offset in slot 17", 20, 180, 18, BREV_REFUSED_V2, -1, 20},
      {"its place is slot 18", 20, 185, 77, BREV_INSERTED_V2, 18, 21},
      {"the dearer slot 18 of its offset gives way", 20, 175, 19, BREV_INSERTED_V2, 17, 20},
      {"behind the 16 used slots", 16, 500, 77, BREV_INSERTED_V2, 16, 17},
      {"a stale offset behind the first free slot", 16, 500, 99, BREV_INSERTED_V2, 16, 17},
      {"a stale offset, 20 used", 20, 500, 99, BREV_INSERTED_V2, 20, 21},
  };
  for (int kind : {kMatch, kRepeat}) {
    for (const test_case &c : cases) {
      std::vector<arrival_slot> slots;
      for (int k = 0; k < c.used; k++) slots.push_back({10 * (k + 1), k + 1});
      auto row = make_row(slots);
      row[21].rep_offset = 99;
      const int result =
          insert_in_layout<32>(kind, false, row, 32, candidate(c.cost, c.rep, 0), false);
      EXPECT_EQ(result, c.expected) << c.name << ", kind " << kind;
      const row_contents after = contents(row, 32);
      EXPECT_EQ(after.size(), c.size) << c.name << ", kind " << kind;
      if (c.at >= 0) {
        ASSERT_LT((size_t)c.at, after.size()) << c.name;
        EXPECT_EQ(after[c.at], std::make_pair(c.cost, c.rep)) << c.name << ", kind " << kind;
      }
    }
  }
}

TEST(InsertArrivalV2, MatchStepNeverTakesTheLastSlot) {
  // Three of four slots used: a dearer literal or repeat goes last, a match step does not.
  auto row = make_row({{10, 1}, {20, 2}, {30, 3}});
  EXPECT_NE(insert(kMatch, false, row, 4, candidate(40, 4, 0)), BREV_INSERTED_V2);
  EXPECT_NE(insert(kMatch, true, row, 4, candidate(40, 4, 0)), BREV_INSERTED_V2);
  EXPECT_NE(insert(kMatch, true, row, 4, candidate(30, 4, 0 + 131072)), BREV_INSERTED_V2);
  EXPECT_EQ(contents(row, 4), (row_contents{{10, 1}, {20, 2}, {30, 3}}));
  auto row2 = row;
  EXPECT_EQ(insert(kRepeat, false, row2, 4, candidate(40, 4, 0)), BREV_INSERTED_V2);
  EXPECT_EQ(insert(kLiteral, false, row, 4, candidate(40, 4, 0, 0)), BREV_INSERTED_V2);
  EXPECT_EQ(contents(row, 4), (row_contents{{10, 1}, {20, 2}, {30, 3}, {40, 4}}));
  // A match that beats the second-last slot takes it and pushes that slot's arrival last.
  auto row3 = make_row({{10, 1}, {20, 2}, {30, 3}});
  EXPECT_EQ(insert(kMatch, false, row3, 4, candidate(25, 4, 0)), BREV_INSERTED_V2);
  EXPECT_EQ(contents(row3, 4), (row_contents{{10, 1}, {20, 2}, {25, 4}, {30, 3}}));
}

TEST(InsertArrivalV2, QuickTestHoldsEachStepAgainstItsLastSlot) {
  // Full row of 4 whose last two slots cost 30 and 40.
  auto row = make_row({{10, 1, 5}, {20, 2, 5}, {30, 3, 5}, {40, 4, 5}});
  // Literal: refused only when the last slot is cheaper; an equal cost passes the quick test
  // and is then refused by the walk (refinement, equal score).
  EXPECT_EQ(insert(kLiteral, false, row, 4, candidate(41, 9, 0, 0)), BREV_REFUSED_QUICK_V2);
  EXPECT_EQ(insert(kLiteral, false, row, 4, candidate(40, 9, 5, 0)), BREV_REFUSED_V2);
  // Repeat: must beat the last slot.
  EXPECT_EQ(insert(kRepeat, false, row, 4, candidate(40, 9, 5)), BREV_REFUSED_QUICK_V2);
  // Match: must beat the second-last slot.
  EXPECT_EQ(insert(kMatch, false, row, 4, candidate(30, 9, 5)), BREV_REFUSED_QUICK_V2);
  EXPECT_EQ(insert(kMatch, true, row, 4, candidate(30, 9, 5 + 131072)), BREV_REFUSED_QUICK_V2);
  EXPECT_EQ(contents(row, 4), (row_contents{{10, 1}, {20, 2}, {30, 3}, {40, 4}}));
  EXPECT_EQ(insert(kMatch, true, row, 4, candidate(30, 9, 5)), BREV_INSERTED_V2);
  EXPECT_EQ(contents(row, 4), (row_contents{{10, 1}, {20, 2}, {30, 9}, {30, 3}}));
}

TEST(InsertArrivalV2, MakeRoomDropsTheDearerSameOffsetOrTheLastSlot) {
  struct test_case {
    const char *name;
    int kind;
    int last_match_len;
    int rep;
    row_contents expected;
  };
  const test_case cases[] = {
      // The dearer arrival with the candidate's repeat offset gives way; nothing else moves.
      {"same offset", kMatch, 2, 3, {{10, 1}, {15, 3}, {20, 2}, {40, 4}}},
      // Otherwise the last slot is dropped...
      {"match, last a match", kMatch, 2, 9, {{10, 1}, {15, 9}, {20, 2}, {30, 3}}},
      {"literal, last a literal", kLiteral, 0, 9, {{10, 1}, {15, 9}, {20, 2}, {30, 3}}},
      {"repeat, last a literal", kRepeat, 0, 9, {{10, 1}, {15, 9}, {20, 2}, {30, 3}}},
      {"match, last of length 1", kMatch, 1, 9, {{10, 1}, {15, 9}, {20, 2}, {40, 4}}},
      // ...except that a match step keeps a literal arrival in the last slot and drops the one
      // before it.
      {"match, last a literal", kMatch, 0, 9, {{10, 1}, {15, 9}, {20, 2}, {40, 4}}},
  };
  for (const test_case &c : cases) {
    auto row = make_row({{10, 1}, {20, 2}, {30, 3}, {40, 4, 0, c.last_match_len}});
    const brev_arrival cand = candidate(15, c.rep, 0, c.kind == kLiteral ? 0 : 2);
    const int result = insert(c.kind, false, row, 4, cand);
    EXPECT_EQ(result, BREV_INSERTED_V2) << c.name;
    EXPECT_EQ(contents(row, 4), c.expected) << c.name;
  }
}

TEST(InsertArrivalV2, ForwardInsertionLetsAnEqualCostMatchReplaceAnOlderOne) {
  struct test_case {
    const char *name;
    int kind;
    bool forward_insertion;
    int old_rep_pos;
    bool last_slot_used;
    bool replaced;
  };
  const test_case cases[] = {
      {"match, earlier match, room", kMatch, true, kPos - 1, false, true},
      {"without forward insertion", kMatch, false, kPos - 1, false, false},
      {"match began here", kMatch, true, kPos, false, false},
      {"last slot used", kMatch, true, kPos - 1, true, false},
      {"repeat step", kRepeat, true, kPos - 1, false, false},
      {"literal step", kLiteral, true, kPos - 1, false, false},
  };
  for (const test_case &c : cases) {
    std::vector<arrival_slot> slots = {{10, 1}, {20, 2, 5, 2, c.old_rep_pos}, {20, 3, 5}};
    if (c.last_slot_used) slots.push_back({30, 4});
    auto row = make_row(slots);
    brev_arrival cand = candidate(20, 2, 3, c.kind == kLiteral ? 0 : 2);
    cand.from_pos = 12345;  // tells the newcomer apart
    const int result = insert(c.kind, true, row, 4, cand, c.forward_insertion);
    if (c.replaced) {
      EXPECT_EQ(result, BREV_INSERTED_V2) << c.name;
      // Newest first among equal costs; the old arrival of offset 2 is gone.
      EXPECT_EQ(contents(row, 4), (row_contents{{10, 1}, {20, 2}, {20, 3}})) << c.name;
      EXPECT_EQ(row[1].from_pos, 12345) << c.name;
    } else {
      EXPECT_EQ(result, BREV_REFUSED_V2) << c.name;
      EXPECT_EQ(row[1].from_pos, 7) << c.name;
    }
  }
}

}  // namespace
