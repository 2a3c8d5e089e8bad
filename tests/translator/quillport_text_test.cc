// The five substitution primitives differ only in their search rules; each case below is chosen
// so that a wrong rule (restarting where it should resume, or the reverse) gives another result.
#include "translator/quillport_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillport::npos;

struct replace_case {
  const char *text;
  const char *needle;
  const char *replacement;
  const char *expected;
};

TEST(QuillText, ReplaceAllRestartsFromTheBeginning) {
  const replace_case cases[] = {
      {"a:::b", "::", ":", "a:b"},  // each replacement forms a new pair with the next colon
      {"a::::b", "::", ":", "a:b"},
      {"22  ", "2 ", "", ""},  // removing "2 " joins the first 2 and the second blank
      {"x.db, y.db", ".db", "db", "xdb, ydb"},
      {"no needle here", "::", ":", "no needle here"},
      {"", "#", "", ""},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    quillport::replace_all(text, c.needle, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(QuillText, ReplaceAllFromKeepsItsStartFixed) {
  struct {
    const char *text;
    const char *needle;
    size_t start;
    const char *replacement;
    const char *expected;
  } const cases[] = {
      {"(hl), #<(x)", "(", 6, "", "(hl), #<x)"},  // the bracket in front of the start stays
      {"::a:::", "::", 2, ":", "::a:"},           // restarts at 2, so the run collapses fully
      {"a(b(c", "(", 1, "", "abc"},
      {"(hl), #<(x)", "(", npos, "", "(hl), #<(x)"},
      {"(hl)", "(", 4, "", "(hl)"},  // a start at the end finds nothing
      {"(hl)", "(", 9, "", "(hl)"},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    quillport::replace_all_from(text, c.needle, c.replacement, c.start);
    EXPECT_EQ(text, c.expected) << c.text << " from " << c.start;
  }
}

TEST(QuillText, ReplaceFirstReplacesOnce) {
  const replace_case cases[] = {
      {"(a) (b)", ")", "", "(a (b)"},
      {"(a (b", ")", "", "(a (b"},
      {"::::", "::", ":", ":::"},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    quillport::replace_first(text, c.needle, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(QuillText, ReplaceAllCopyNeverSearchesInsertedText) {
  const replace_case cases[] = {
      {"ld hl, #___str_0 ; _str_1", "_str_", "_str_m_", "ld hl, #___str_m_0 ; _str_m_1"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abab", "ab", "abab", "abababab"},
      {"nothing", "_str_", "_str_m_", "nothing"},
  };
  for (const auto &c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(quillport::replace_all_copy(text, c.needle, c.replacement), c.expected) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(QuillText, Contains) {
  EXPECT_TRUE(quillport::contains("\t.globl _main", ".globl"));
  EXPECT_TRUE(quillport::contains("$:", "$:"));
  EXPECT_FALSE(quillport::contains("\t.GLOBL _main", ".globl"));  // case-sensitive
  EXPECT_FALSE(quillport::contains("", "$"));
}

}  // namespace
