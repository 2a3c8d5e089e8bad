// The match finder against a brute-force oracle on small windows of text, runs, periodic data,
// random bytes and two-letter data, with and without history, and the limits that small windows
// cannot reach: the 32,767 length cap, the 65,535 offset reach and the window tail indexed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compress/brev_compress_internal.h"
#include "tests/support/brev_test_support.h"

namespace {

using brev_test::bytes;

int offset_class(int offset) {
  return offset <= 32 ? 0 : offset <= 512 ? 1 : offset <= 8704 ? 2 : 3;
}
int listed(int length) {
  return std::min(length, 0x7fff);
}

// Runs the finder the way the block compression step does and returns the lists.
class match_finder {
 public:
  match_finder(int format, int min_match) {
    EXPECT_EQ(brev_compressor_init(&c_, BREV_WINDOW_SIZE + 16384, min_match, format, 0), 0);
    width_ = format == 2 ? 64 : 8;
  }
  ~match_finder() { brev_compressor_destroy(&c_); }

  void run(const bytes &window, int history) {
    const int end = (int)window.size();
    ASSERT_EQ(brev_build_suffix_array(&c_, window.data(), end), 0);
    if (history) brev_skip_matches(&c_, 0, history);
    brev_find_all_matches(&c_, width_, history, end);
  }
  const brev_match *list(int block_position) const {
    return c_.match_table + (size_t)block_position * width_;
  }
  int width() const { return width_; }
  int min_match() const { return c_.min_match_size; }

 private:
  brev_compressor c_;
  int width_;
};

// Brute force: for every block position, the staircase (nearest offset of every length, nearest
// first) and the longest match at any offset but the nearest longest one.
struct expected_lists {
  std::vector<std::pair<int, int>> staircase;  // offset, common prefix
  int longest_offset = 0, longest = 0, longest_elsewhere = 0;
};

std::vector<expected_lists> brute_force(const bytes &w, int history, int min_match) {
  const int n = (int)w.size();
  std::vector<expected_lists> expected(n - history);
  std::vector<int> common(n + 1, 0);
  for (int d = 1; d < n && d <= 65535; d++) {
    common[n] = 0;
    for (int p = n - 1; p >= d; p--) common[p] = w[p] == w[p - d] ? common[p + 1] + 1 : 0;
    for (int p = std::max(history, d); p < n; p++) {
      expected_lists &e = expected[p - history];
      const int lcp = common[p];
      if (lcp < min_match) continue;
      if (e.staircase.empty() || lcp > e.staircase.back().second) e.staircase.push_back({d, lcp});
      if (lcp > e.longest) {
        e.longest_elsewhere = std::max(e.longest_elsewhere, e.longest);
        e.longest = lcp;
        e.longest_offset = d;
      } else {
        e.longest_elsewhere = std::max(e.longest_elsewhere, lcp);
      }
    }
  }
  return expected;
}

int common_prefix(const bytes &w, int p, int q) {
  int l = 0;
  while (p + l < (int)w.size() && w[p + l] == w[q + l]) l++;
  return l;
}

// The bytes at p match `length` bytes back `offset`, and the match ends there (or is capped).
bool is_exact_match(const bytes &w, int p, int offset, int length) {
  if (memcmp(&w[p], &w[p - offset], length) != 0) return false;
  return length == 0x7fff || p + length == (int)w.size() || w[p + length] != w[p + length - offset];
}

// Checks every list of the block against the oracle; *trimmed counts the positions whose
// staircase was too long for the list (checked at offset-class precision only).
void check_lists(const match_finder &f, const bytes &w, int history,
                 const std::vector<expected_lists> &expected, const std::string &what,
                 int *trimmed) {
  *trimmed = 0;
  for (int p = history; p < (int)w.size(); p++) {
    SCOPED_TRACE(what + " at position " + std::to_string(p));
    const brev_match *list = f.list(p - history);
    const expected_lists &e = expected[p - history];
    int count = 0;
    while (count < f.width() && list[count].length != 0) count++;
    for (int i = count; i < f.width(); i++) ASSERT_EQ(list[i].length, 0);
    for (int i = 0; i < count; i++) {
      const int length = list[i].length, offset = list[i].offset;
      ASSERT_LT(length, 0x8000) << "bit 15 is left clear";
      ASSERT_GE(length, f.min_match());
      ASSERT_TRUE(offset >= 1 && offset <= p) << offset;
      ASSERT_TRUE(is_exact_match(w, p, offset, length))
          << "offset " << offset << " length " << length;
      if (i > 0 && list[i - 1].length >= 1023) {
        ASSERT_GE(length, 1023) << "long entries last";
      }
    }
    // Staircase: every length has an entry as long whose offset is no farther than the nearest
    // match of that length; when the staircase was trimmed, one no dearer in offset bits.
    std::vector<std::pair<int, int>> staircase;
    for (const auto &step : e.staircase)
      if (step.second >= f.min_match()) staircase.push_back(step);
    const bool fits = (int)staircase.size() < f.width();
    *trimmed += !fits;
    for (const auto &[offset, lcp] : staircase) {
      bool covered = false;
      for (int i = 0; i < count && !covered; i++)
        covered = list[i].length >= listed(lcp) &&
                  (fits ? list[i].offset <= offset
                        : offset_class(list[i].offset) <= offset_class(offset));
      ASSERT_TRUE(covered) << "length " << lcp << " nearest at offset " << offset;
    }
    // Long repeats: a long match comes with the longest match at another offset.
    if (e.longest >= 300 && e.longest_elsewhere >= f.min_match()) {
      bool second = false;
      for (int i = 0; i < count && !second; i++)
        second =
            list[i].offset != e.longest_offset && list[i].length >= listed(e.longest_elsewhere);
      ASSERT_TRUE(second) << "no second long candidate beside offset " << e.longest_offset;
    }
  }
}

bytes read_corpus(const char *name, size_t offset, size_t size) {
  const std::string path = std::string(BREV_CORPUS_DIR) + "/" + name;
  FILE *file = fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  bytes content(size);
  if (file) {
    fseek(file, (long)offset, SEEK_SET);
    content.resize(fread(content.data(), 1, size, file));
    fclose(file);
  }
  return content;
}

bytes runs(size_t size, std::mt19937 &rng) {
  bytes b;
  while (b.size() < size) b.insert(b.end(), 1 + rng() % 200, (unsigned char)("abc"[rng() % 3]));
  b.resize(size);
  return b;
}

// Period 1 to 8 with a flipped byte now and then, so that long matches end somewhere.
bytes periodic(size_t size, int period, std::mt19937 &rng) {
  bytes b(size);
  for (size_t i = 0; i < size; i++) b[i] = (unsigned char)('a' + i % period);
  for (size_t i = 0; i < size; i += 700 + rng() % 900) b[i] = '#';
  return b;
}

struct named_input {
  std::string name;
  bytes window;
};

std::vector<named_input> inputs() {
  std::mt19937 rng(7);
  std::vector<named_input> in;
  in.push_back({"text", read_corpus("canterbury/alice29.txt", 20000, 5000)});
  in.push_back({"source", read_corpus("canterbury/fields.c", 0, 5000)});
  in.push_back({"runs", runs(5000, rng)});
  for (int period : {1, 2, 3, 8})
    in.push_back({"period " + std::to_string(period), periodic(5000, period, rng)});
  in.push_back({"random", brev_test::random_bytes(rng, 5000)});
  in.push_back({"two letters", brev_test::random_bytes(rng, 5000, 2)});
  return in;
}

// The oracle's staircase is built with a minimum match of 2; a larger minimum keeps the steps
// at or above it, which are the same as a staircase built with that minimum.
TEST(MatchFinder, ListsMatchTheBruteForceOracle) {
  BREV_SKIP_WITHOUT_CORPUS();
  for (const named_input &input : inputs()) {
    for (int history : {0, 2000}) {
      const auto expected = brute_force(input.window, history, 2);
      for (const auto &[format, min_match] : {std::pair{2, 3}, {2, 2}, {3, 2}, {1, 4}}) {
        match_finder f(format, min_match);
        const std::string what = input.name + ", format " + std::to_string(format) + ", min " +
                                 std::to_string(min_match) + ", history " + std::to_string(history);
        f.run(input.window, history);
        int trimmed = 0;
        check_lists(f, input.window, history, expected, what, &trimmed);
        if (HasFatalFailure()) return;
        // Outside runs and periodic data, staircases fit the wide lists: checked exactly.
        if (format == 2 && (input.name == "text" || input.name == "random")) {
          EXPECT_EQ(trimmed, 0) << what;
        }
      }
    }
  }
}

// Two-letter data gives staircases longer than 8 entries: the narrow lists must pick from them.
TEST(MatchFinder, NarrowListsKeepTheCheapestOfLongStaircases) {
  std::mt19937 rng(11);
  match_finder f(3, 2);
  const bytes w = brev_test::random_bytes(rng, 6000, 2);
  f.run(w, 1000);
  int trimmed = 0;
  check_lists(f, w, 1000, brute_force(w, 1000, 2), "two letters, 8 entries", &trimmed);
  EXPECT_GT(trimmed, 100);
}

TEST(MatchFinder, LongRunsAreListedAt32767WithASecondOffset) {
  match_finder f(2, 3);
  const bytes w(40000, 'a');
  f.run(w, 0);
  const brev_match *at1 = f.list(1), *at2 = f.list(2), *at39990 = f.list(39990);
  EXPECT_EQ(at1[0].length, 0x7fff);
  EXPECT_EQ(at1[0].offset, 1);
  EXPECT_EQ(at1[1].length, 0);
  EXPECT_EQ(at2[0].length, 0x7fff);
  EXPECT_EQ(at2[0].offset, 1);
  EXPECT_EQ(at2[1].length, 0x7fff);
  EXPECT_EQ(at2[1].offset, 2);
  EXPECT_EQ(at2[2].length, 0);
  EXPECT_EQ(at39990[0].length, 10);  // short near the end: no second candidate needed
  EXPECT_EQ(at39990[1].length, 0);
}

// Offsets reach 65,535 bytes back and no farther, also when the window is longer than the
// finder indexes (history beyond the reach of the block).
TEST(MatchFinder, ReachEndsAt65535BytesBack) {
  std::mt19937 rng(3);
  const bytes pattern = brev_test::random_bytes(rng, 24);
  struct test_case {
    int history, block, distance;
    bool found;
  } cases[] = {{70000, 3000, 65535, true},
               {70000, 3000, 65536, false},
               {100000, 40000, 65535, true},
               {100000, 40000, 65536, false},
               {65535, 1000, 65535, true}};
  match_finder f(2, 3);
  for (const test_case &k : cases) {
    bytes w = brev_test::random_bytes(rng, k.history + k.block);
    const int p = k.history + k.block - 100;
    std::copy(pattern.begin(), pattern.end(), w.begin() + p);
    std::copy(pattern.begin(), pattern.end(), w.begin() + (p - k.distance));
    f.run(w, k.history);
    const brev_match *list = f.list(p - k.history);
    bool found = false;
    for (int i = 0; i < 64 && list[i].length != 0; i++) {
      ASSERT_TRUE(list[i].offset >= 1 && list[i].offset <= p);
      ASSERT_EQ(list[i].length, common_prefix(w, p, p - list[i].offset));
      found |= list[i].length >= 24 && list[i].offset == k.distance;
    }
    EXPECT_EQ(found, k.found) << "history " << k.history << " distance " << k.distance;
  }
}

}  // namespace
