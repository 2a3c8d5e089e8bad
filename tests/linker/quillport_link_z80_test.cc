// What the link step reads off a translated line: its parts, its size in bytes, the names it uses,
// and the rewrites of SDCC's hand-written library sources. The sizes are also checked against
// pasmo on whole programs (quillport_link_program_test); this table pins each encoding family.
#include "quillport_link_z80.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillport_link_library.h"

namespace {

// Each line goes through parse_line and then line_size, which returns an optional: a size of 0 is
// a real answer, for a bare label or a comment, while no value means the line could not be sized.
TEST(LinkLine, SizesOfEveryEncodingFamily) {
  struct size_case {
    const char *line;
    unsigned bytes;
  };
  // An IX or IY form adds a prefix byte, and a memory operand usually a displacement byte too: ld
  // a, (hl) is 1 byte, ld a, (ix-2 ) is 3, and ld (ix+1 ), #00 is 4 with its immediate. jp (ix)
  // has no displacement, so it stays at 2. Loading a pair from memory takes 3 bytes for hl but 4
  // for de, whose opcode has an ED prefix. The uneven blanks are part of the test.
  const size_case cases[] = {
      {"\tnop", 1},
      {"\tret\tNZ", 1},
      {"\tex\tde, hl", 1},
      {"\tex\t(sp), ix", 2},
      {"\tpush\tix", 2},
      {"\tld\ta, b", 1},
      {"\tld\ta, (hl)", 1},
      {"\tld\t(hl), 5", 2},
      {"\tld\ta,  #1F", 2},
      {"\tld\ta, (ix-2 )", 3},
      {"\tld\t(iy+4 ), e", 3},
      {"\tld\t(ix+1 ),  #00", 4},
      {"\tld\ta, (bc)", 1},
      {"\tld\ta, (_g+0)", 3},
      {"\tld\t(_screen),a", 3},
      {"\tld\thl, _table + 2", 3},
      {"\tld\thl, (_g)", 3},
      {"\tld\tde, (_lg)", 4},
      {"\tld\t(_fl + 2), hl", 3},
      {"\tld\t(_fl), de", 4},
      {"\tld\tiy, (_f)", 4},
      {"\tld\tix, 0", 4},
      {"\tld\tsp, hl", 1},
      {"\tld\tsp, ix", 2},
      {"\tld\ta, i", 2},
      {"\tld\tixh, 3", 3},
      {"\tld\ta, iyl", 2},
      {"\tadd\thl, de", 1},
      {"\tadd\tix, sp", 2},
      {"\tsbc\thl, de", 2},
      {"\tadd\ta, (ix-9 )", 3},
      {"\tadd\ta, #02", 2},
      {"\tsub\t  #02", 2},
      {"\txor\t a", 1},
      {"\tcp\t(hl)", 1},
      {"\tand\t (iy+0 )", 3},
      {"\tinc\t(hl)", 1},
      {"\tinc\t(ix+1 )", 3},
      {"\tdec\tix", 2},
      {"\tsra\th", 2},
      {"\tbit\t7, d", 2},
      {"\tset\t0, (iy+1 )", 4},
      {"\tjp\t(hl)", 1},
      {"\tjp\t(ix)", 2},
      {"\tjp\tNZ,main_102", 3},
      {"\tjr\tZ, sw_00101", 2},
      {"\tdjnz\tmain_00103", 2},
      {"\tcall\t___sdcc_call_iy", 3},
      {"\trst\t #08", 1},
      {"\tout\t(_port), a", 2},
      {"\tin\ta, (c)", 2},
      {"\tldir", 2},
      {"\tneg", 2},
      {"_label:", 0},
      {"_main:\tret\t; comment, with (a) comma", 1},
      {"\tdb \"R&D ; not a comment\"", 19},
      {"\tdb  #01,  #02, \"ab\"", 4},
      {"\tdw _twice, 3", 4},
      {"\tds 16", 16},
      {"; only a comment", 0},
  };
  for (const size_case &c : cases) {
    std::string why;
    const auto size = quillport_link::line_size(quillport_link::parse_line(c.line), &why);
    // ASSERT rather than EXPECT, because the next line dereferences the optional. A line without a
    // size therefore ends the test here, and the rows after it do not run.
    ASSERT_TRUE(size.has_value()) << c.line << ": " << why;
    EXPECT_EQ(*size, c.bytes) << c.line;
  }
  std::string why;
  // An unknown mnemonic must give no size; counting it as 0 would shift every address after it.
  EXPECT_FALSE(
      quillport_link::line_size(quillport_link::parse_line("\tfrobnicate\ta"), &why).has_value());
  // The size of a ds is the value of its operand, and no name lookup is passed here, so _n cannot
  // be resolved. The expression test below passes an address and a lookup as well.
  EXPECT_FALSE(quillport_link::line_size(quillport_link::parse_line("\tds\t_n"), &why).has_value());
}

TEST(LinkLine, PartsNamesAndRenames) {
  // The value keeps its # marker and loses the blanks around it; turning it into a number is left
  // to parse_number or evaluate.
  const quillport_link::asm_line equ = quillport_link::parse_line("_port\t=\t #00fe");
  EXPECT_EQ(equ.equ_name, "_port");
  EXPECT_EQ(equ.equ_value, "#00fe");
  EXPECT_EQ(quillport_link::parse_line("_x\tEQU\tqpl_data + 2").equ_value, "qpl_data + 2");
  const quillport_link::asm_line labelled =
      quillport_link::parse_line("_main::\tld\ta, (_g+0) ; x");
  // Both colons of "_main::" are dropped from the label, and the trailing comment does not reach
  // the operands.
  EXPECT_EQ(labelled.label, "_main");
  EXPECT_EQ(labelled.mnemonic, "ld");
  EXPECT_EQ(labelled.operands, (std::vector<std::string>{"a", "(_g+0)"}));

  // Registers, conditions, numbers and quoted text are not names. 0FFh must be taken whole as a
  // number, and af' as a register with its quote mark, or pieces of them would be reported as
  // symbols.
  EXPECT_EQ(quillport_link::names_in("(ix-2 )"), std::vector<std::string>{});
  EXPECT_EQ(quillport_link::names_in("_table + 0 >> 8"), std::vector<std::string>{"_table"});
  EXPECT_EQ(quillport_link::names_in("\"_quoted\", _a & 255, #1F, 0FFh, af'"),
            std::vector<std::string>{"_a"});
  EXPECT_EQ(quillport_link::names_in("NZ,main_102"), std::vector<std::string>{"main_102"});

  const quillport_link::rename_map renames = {{"_count", "_count_main_asm"},
                                              {"end", "end_libmemcpy"}};
  // Only the code part is renamed: the second _count stands in the comment and stays.
  EXPECT_EQ(quillport_link::rename_in_line("\tld\thl, _count+1 ; _count", renames),
            "\tld\thl, _count_main_asm+1 ; _count");
  // Renaming works on whole names outside quotes. _counter merely starts with _count, and "end"
  // directly after # is not replaced although the map holds it.
  EXPECT_EQ(quillport_link::rename_in_line("\tdb \"_count\", _counter, #end", renames),
            "\tdb \"_count\", _counter, #end");
  EXPECT_EQ(quillport_link::rename_in_line("\tjr\tZ, end", renames), "\tjr\tZ, end_libmemcpy");

  EXPECT_EQ(quillport_link::parse_number("0x8000"), 0x8000);
  // A leading # means hexadecimal, as 0x, $ and a trailing h do; bare digits are decimal. "12ab"
  // has letters but none of these marks, so it is refused instead of being read up to the 2.
  EXPECT_EQ(quillport_link::parse_number("#fe"), 0xFE);
  EXPECT_EQ(quillport_link::parse_number("$4000"), 0x4000);
  EXPECT_EQ(quillport_link::parse_number("0C000h"), 0xC000);
  EXPECT_EQ(quillport_link::parse_number("1234"), 1234);
  EXPECT_FALSE(quillport_link::parse_number("12ab").has_value());
  EXPECT_FALSE(quillport_link::parse_number("_x").has_value());
}

TEST(LinkLine, ExpressionsOfPlainSources) {
  // Stands in for the symbol table. A name it does not know, such as btf_later, gives nullopt,
  // which must make the whole expression fail.
  const quillport_link::name_value names = [](std::string_view name) -> std::optional<long> {
    if (name == "btf_cf") return 0x8100;
    if (name == "btf_cp") return 0x8300;
    return std::nullopt;
  };
  struct expression_case {
    const char *text;
    long here;
    std::optional<long> value;
  };
  // "here" is the value of a lone $, whereas $FF is a number. At 0x8012 the remainder is 18, so
  // the padding is 256 - 18 = 238 = 0xEE; at 0x8100 the outer % 256 turns 256 into 0. The third
  // row is 0x8111 - 0x10 = 0x8101. In the fourth, -38 / 5 truncates toward zero to -7.
  const expression_case cases[] = {
      {"(256 - ($ % 256)) % 256", 0x8012, 0xEE},
      {"(256 - ($ % 256)) % 256", 0x8100, 0},
      {"btf_cf + 17 - ($ - btf_cp)", 0x8310, 0x8101},
      {"-2 * (3 + #10) / 5", 0, -7},
      {"$FF + 0FFh + 0x10", 0, 0x20E},
      {"btf_later - 1", 0, std::nullopt},
      {"4 / 0", 0, std::nullopt},
      {"(1 + 2", 0, std::nullopt},
  };
  for (const expression_case &c : cases) {
    // Compares optionals, so the rows with nullopt check that evaluation fails, not just that some
    // value differs.
    EXPECT_EQ(quillport_link::evaluate(c.text, c.here, names), c.value) << c.text;
  }
  // An alignment in a plain source takes what the address leaves to the next page.
  std::string why;
  // 0x80F0 % 256 is 240, which leaves 16 bytes to 0x8100.
  EXPECT_EQ(quillport_link::line_size(quillport_link::parse_line("\tds\t(256 - ($ % 256)) % 256"),
                                      &why, 0x80F0, names),
            16u);
}

// Each rewrite that SDCC's hand-written sources need, on lines of the forms they use.
// What inline assembler writes for sdasz80 and pasmo refuses or the sizes would misread, in its
// Zilog form; SDCC's own forms, and what only looks like one, stay as they are.
TEST(LinkLine, ZilogFormsOfInlineAssembler) {
  struct form_case {
    const char *line;
    const char *zilog;
  };
  // The accumulator is written out for add, adc and sbc but dropped for sub and cp. A displacement
  // in front of the index register moves inside the parentheses, and a symbolic one keeps
  // parentheses of its own. The count of .blkw needs them too: with n = 3, 2*(n+1) is 8 bytes,
  // while 2*n+1 would be 7.
  const form_case cases[] = {
      {"\tadd\te", "\tadd\ta,e"},
      {"\tadc\tD", "\tadc\ta,D"},
      {"\tsbc\t(hl)\t; borrow", "\tsbc\ta,(hl)\t; borrow"},
      {"\tadd\t5", "\tadd\ta,5"},
      {"\tadc\t(ix+2)", "\tadc\ta,(ix+2)"},
      {"\tSUB\tA,E", "\tsub\tE"},
      {"\tcp\tA, (HL)", "\tcp\t(HL)"},
      {"\tld\t1(IY),A", "\tld\t(iy+1),A"},
      {"\tld\tA,4 (IX)", "\tld\tA,(ix+4)"},
      {"\tdec\t-3(ix)", "\tdec\t(ix-3)"},
      {"\tld\ta,_o+1(iy)", "\tld\ta,(iy+(_o+1))"},
      {"next:\tinc\t2(ix)", "next:\tinc\t(ix+2)"},
      {"\t.blkb\t3", "\tds\t3"},
      {"\t.blkw\tn+1", "\tds\t2*(n+1)"},
      {"\t.byte\t1, 2", "\tdb\t1,2"},
      // Left alone:
      {"\tadd\ta, e", "\tadd\ta, e"},
      {"\tadd\thl, de", "\tadd\thl, de"},
      {"\tsub\t(hl)", "\tsub\t(hl)"},
      {"\tjp\t(IX)", "\tjp\t(IX)"},
      {"\tld\ta, (ix-4 )", "\tld\ta, (ix-4 )"},
      {"\tld\thl,(_ix)", "\tld\thl,(_ix)"},
      {"\tdb\t\"add e\"", "\tdb\t\"add e\""},
  };
  // The rows left alone hold the same text twice, so even a change of blanks in them fails.
  for (const form_case &c : cases) EXPECT_EQ(quillport_link::zilog_form(c.line), c.zilog) << c.line;
}

TEST(LinkHandWritten, RewritesTheFormsOfTheLibrarySources) {
  // The label 1$ is defined three times on purpose: a numbered label belongs to the named label
  // before it, so the same number can return in the next routine.
  const std::vector<std::string> source = {
      "\t.globl\t__mulint",
      "__mulint:",
      "        xor     a, d            ; with blanks",
      "        jr      NZ,2$",
      "1$:",
      "2$:    djnz    1$",
      "__mul16::",
      "1$:",
      "\tjr\tNC,.nodrop\t; .nodrop stays in the comment",
      ".nodrop:",
      "1$:",
      "\tjr\t1$",
      "        .ds     16",
  };
  // 1$ becomes the enclosing name plus _l1, giving three distinct labels. The jump to 2$ comes
  // before its definition and must still resolve to __mulint_l2. .nodrop becomes dot_nodrop and
  // opens a scope itself, hence dot_nodrop_l1. Blanks around an indented mnemonic become tabs, but
  // the .ds line is kept as it is.
  const std::vector<std::string> expected = {
      "\t.globl\t__mulint",
      "__mulint:",
      "\txor\ta, d            ; with blanks",
      "\tjr\tNZ,__mulint_l2",
      "__mulint_l1:",
      "__mulint_l2:    djnz    __mulint_l1",
      "__mul16::",
      "__mul16_l1:",
      "\tjr\tNC,dot_nodrop\t; .nodrop stays in the comment",
      "dot_nodrop:",
      "dot_nodrop_l1:",
      "\tjr\tdot_nodrop_l1",
      "        .ds     16",
  };
  EXPECT_EQ(quillport_link::rewrite_hand_written(source, "mul"), expected);
}

// The spellings of sdasz80 that projects' own sources use and SDCC's output does not: each
// becomes the one that SDCC writes ("==" also makes the name public, ".asciz" adds the NUL); a
// word that only starts like one is left alone.
TEST(LinkHandWritten, RespellsTheDirectivesOfProjectSources) {
  const std::vector<std::string> source = {
      "PORT\t.equ\t0x98\t; the port", "VDP == 0x99",     "LOCAL =: 3",
      "msg:\t.asciz\t\"Hi\"",         "room:\t.blkb\t3", "\t.blkw\tCOUNT + 1",
      "\t.word\tmsg, room",           "\t.wordy\t1",     "A = B == C",
  };
  // Nine source lines give eleven, since == and .asciz each produce two. The label msg stays with
  // the .ascii line, so it marks the text and the zero byte follows it. In the last line == is not
  // the assignment itself, so nothing changes.
  const std::vector<std::string> expected = {
      "PORT = 0x98\t; the port", "\t.globl\tVDP", "VDP = 0x99",    "LOCAL = 3",
      "msg:\t.ascii\t\"Hi\"",    "\t.db\t0",      "room:\t.ds\t3", "\t.ds\t2 * (COUNT + 1)",
      "\t.dw\tmsg, room",        "\t.wordy\t1",   "A = B == C",
  };
  EXPECT_EQ(quillport_link::rewrite_hand_written(source, "text"), expected);
}

}  // namespace
