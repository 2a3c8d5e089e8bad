// The line rewrite, case by case: tables of line as read, line as written and, where it matters,
// the label prefix that the line leaves behind. \t is a tab, as in SDCC's output.
#include "translator/quillport_rewrite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct line_case {
  const char *line;
  const char *expected;
};

// Both index-register calls, in the order the line rewrite makes them.
std::string rewrite_index_operands(const std::string &line) {
  std::string rewritten = line;
  quillport::rewrite_index_operand(rewritten, line, "(ix)");
  quillport::rewrite_index_operand(rewritten, line, "(iy)");
  return rewritten;
}

TEST(QuillIndexOperand, MovesTheDisplacementInsideTheBrackets) {
  const line_case cases[] = {
      {"\tld\ta, -2 (ix)", "\tld\ta, (ix-2 )"},
      {"\tld\te, 10 (ix)", "\tld\te, (ix+10 )"},
      {"\tld\t-1 (ix), a", "\tld\t(ix-1 ), a"},
      {"\tld\ta, 4 (iy)", "\tld\ta, (iy+4 )"},
      {"\tadd\ta, -128 (iy)", "\tadd\ta, (iy-128 )"},
      {"\tld\ta,-2(ix)", "\tld\ta,(ix-2)"},
      {"\tld\ta, 12(ix)", "\tld\ta, (ix+12)"},
      {"\tinc\t0 (iy)", "\tinc\t(iy+0 )"},
      // Every later copy of the displacement goes, in a comment too.
      {"\tld\ta, 1 (ix) ; 1 x", "\tld\ta, (ix+1 ) ; x"},
      // Only the first operand of a register is rewritten.
      {"\tld\ta, 1 (ix) ; 2 (ix)", "\tld\ta, (ix+1 ) ; 2 (ix)"},
      // A displacement needs a blank, tab, comma or sign in front of it, not the line start.
      {"2 (ix)", "2 (ix)"},
      {"2(ix)", "2(ix)"},
      {" 2 (ix)", " (ix+2 )"},
      {"(ix) 1", "(ix) 1"},
      {"\tjp\t(ix)", "\tjp\t(ix)"},
  };
  for (const auto &c : cases) EXPECT_EQ(rewrite_index_operands(c.line), c.expected) << c.line;
}

TEST(QuillIndexOperand, BitNumbersAreNotDisplacements) {
  const line_case cases[] = {
      {"\tbit\t3, -2 (ix)", "\tbit\t3, (ix-2 )"},
      {"\tset\t0, 1 (iy)", "\tset\t0, (iy+1 )"},
      {"\tres\t7, (ix)", "\tres\t7, (ix)"},
      {"00101$:\tbit\t7, (iy)", "00101$:\tbit\t7, (iy)"},
      // The mnemonic decides: "res", "bit" or "set" inside a name or a comment guards nothing.
      {"\tld\t-1 (ix), #_reset", "\tld\t(ix-1 ), #_reset"},
      {"\tld\t-16 (ix), #<(_results)", "\tld\t(ix-16 ), #<(_results)"},
      {"\tld\t2 (iy), #<(_bitmap)", "\tld\t(iy+2 ), #<(_bitmap)"},
      {"\tld\t-3 (ix), #<(_settings)", "\tld\t(ix-3 ), #<(_settings)"},
      {"\tld\ta, 5 (ix) ; offset", "\tld\ta, (ix+5 ) ; offset"},
  };
  for (const auto &c : cases) EXPECT_EQ(rewrite_index_operands(c.line), c.expected) << c.line;

  const struct {
    const char *line;
    bool absent;
  } absent_cases[] = {
      {"\tres\t7, (ix)", true},
      {"\tbit\t3, -2 (ix)", false},
      {"\trl\t3 (ix)", false},
      {"\tres\t(ix) 3", true},  // no comma: from the first byte
      {"\tbit\t1, a ; 2", false},
      {"\tset\t7, b", true},
      {"1, x", true},
      {"", true},
  };
  for (const auto &c : absent_cases)
    EXPECT_EQ(quillport::offset_absent(c.line), c.absent) << c.line;
}

// Lines whose front an earlier step changed, or where the displacement also stands in front of the
// operand: the operand is still rewritten where it stands and nothing else of the line is lost.
TEST(QuillIndexOperand, LinesChangedInFrontOfTheOperand) {
  const line_case cases[] = {
      {"\tld\t-1 (ix), 2 (iy)", "\tld\t(ix-1 ), (iy+2 )"},
      {"\tld\t2 (iy), -1 (ix)", "\tld\t(iy+2 ), (ix-1 )"},
      // The (ix) call removes every later copy of "1 ", the (iy) displacement with it; the (iy)
      // call then works on what is left, and its insertion stays inside the line.
      {"\tld\t1 (ix), 1 (iy)", "\tld\t(ix+1 ),(iy+ )"},
      {"\tcp\t1 , 1 (ix) ; 1 x", "\tcp\t1 , (ix+1 ) ; x"},
      // Removing the copies would take the operand's own bracket: not a shape to rewrite.
      {"\tld\ta, )1 (ix)1 x", "\tld\ta, )1 (ix)1 x"},
  };
  for (const auto &c : cases) EXPECT_EQ(rewrite_index_operands(c.line), c.expected) << c.line;

  quillport::rewrite_state state{"f_", "m_asm"};
  EXPECT_EQ(quillport::rewrite_line("00101$:\tld\ta, -2 (ix)\n", state),
            "f_00101:\tld\ta, (ix-2 )\n");
  EXPECT_EQ(quillport::rewrite_line("\tjr\t00101$ ; 4 (iy)\n", state), "\tjr\tf_00101 ; (iy+4 )\n");
}

TEST(QuillByteSelect, DropsMarkersAndAppendsTheOperator) {
  const line_case cases[] = {
      {"\tld\ta, #<(_table + 0)\n", "\tld\ta, _table + 0 & 255\n"},
      {"\tld\ta, #>(_table + 0)\n", "\tld\ta, _table + 0 / 256\n"},
      {"\tld\t(hl), #<(_x)\n", "\tld\t(hl), _x & 255\n"},
      {"\tadd\ta, #<(_x) ; (low)\n", "\tadd\ta, _x ; low & 255\n"},
      {"\tld\ta, b ; #>(x)\n", "\tld\ta, b ; x / 256\n"},
      {"\t.dw #<(_a), #<(_b)\n", "\t.dw _a, _b & 255\n"},
      {"\tld\ta, #(_x)\n", "\tld\ta, #(_x)\n"},
      // Inside a bracket opened in front of it (a port) the operand ends at that bracket.
      {"\tin\ta, (#<(_port))\n", "\tin\ta, (_port & 255)\n"},
      {"\tout\t(#<((_port + 1))), a ; (p)\n", "\tout\t(_port + 1 & 255), a ; (p)\n"},
      // The low-byte call strips the later "#>" too; the high-byte call then has nothing to do.
      {"\tld\tbc, #<(_a) + #>(_b)\n", "\tld\tbc, _a + _b & 255\n"},
      // Without a newline the operator goes at the very end; a carriage return stays in front of
      // the newline's position, as the line is taken byte for byte.
      {"\tld\ta, #<(_x)", "\tld\ta, _x & 255"},
      {"\tld\ta, #<(_x)\r\n", "\tld\ta, _x\r & 255\n"},
  };
  for (const auto &c : cases) {
    std::string rewritten = c.line;
    quillport::rewrite_byte_select(rewritten, c.line, false);
    quillport::rewrite_byte_select(rewritten, c.line, true);
    EXPECT_EQ(rewritten, c.expected) << c.line;
  }
}

TEST(QuillParenImmediate, DropsMarkersAndTheFirstClosingBracket) {
  const line_case cases[] = {
      {"\tld\thl, #(_table + 2)\n", "\tld\thl, _table + 2\n"},
      {"\tld\tbc, #(_a) + #(_b)\n", "\tld\tbc, _a + _b)\n"},
      {"\tld\t(hl), #(_x)\n", "\tld\t(hl, _x)\n"},
      {"\tld\ta, #<(_x)\n", "\tld\ta, #<(_x)\n"},
      {"\tld\ta, #(_x\n", "\tld\ta, _x\n"},
  };
  for (const auto &c : cases) {
    std::string rewritten = c.line;
    quillport::rewrite_paren_immediate(rewritten, c.line, "#(");
    EXPECT_EQ(rewritten, c.expected) << c.line;
  }
}

struct file_case {
  const char *line;
  const char *expected;
  const char *prefix_after;
};

void expect_lines(quillport::rewrite_state &state, std::initializer_list<file_case> cases) {
  for (const auto &c : cases) {
    EXPECT_EQ(quillport::rewrite_line(c.line, state), c.expected) << c.line;
    EXPECT_EQ(state.label_prefix, c.prefix_after) << c.line;
  }
}

TEST(QuillRewriteLine, TranslatesAModuleInFileOrder) {
  quillport::rewrite_state state;
  state.module_name = quillport::module_name_from_path("intro.asm");
  expect_lines(state, {
                          {"101$:\n", "start_101:\n", "start_"},
                          {"; Function main\n", "; Function main\n", "main_"},
                          {"_main::\n", "_main:\n", "main_"},
                          {"\tjp\tNZ,102$\n", "\tjp\tNZ,main_102\n", "main_"},
                          {"102$:\n", "main_102:\n", "main_"},
                          {"\tld\thl, #___str_0\n", "\tld\thl, ___str_intro_asm_0\n", "main_"},
                          {"___str_0:\n", "___str_intro_asm_0:\n", "main_"},
                          {"\tld\ta, #0x1F\n", "\tld\ta,  #1F\n", "main_"},
                          {"\tand\ta, #0x0f\n", "\tand\t  #0f\n", "main_"},
                          {"\txor\ta, a\n", "\txor\t a\n", "main_"},
                          {"\tcp\ta, #0x10\n", "\tcp\t  #10\n", "main_"},
                          {"\t.db #0x01, #0x02\n", "\tdb  #01,  #02\n", "main_"},
                          {"\t.dw _foo\n", "\tdw _foo\n", "main_"},
                          {"\t.ds 16\n", "\tds 16\n", "main_"},
                          {"\tld\ta, -2 (ix)\n", "\tld\ta, (ix-2 )\n", "main_"},
                          {"\tld\ta, #<(_table + 0)\n", "\tld\ta, _table + 0 & 255\n", "main_"},
                          {"\tld\ta, #>(_table + 0)\n", "\tld\ta, _table + 0 >> 8\n", "main_"},
                          {"\tld\thl, #(_table + 2)\n", "\tld\thl, _table + 2\n", "main_"},
                          {"\tld\ta, #1 & 3\n", "\tld\ta, 1 # 3\n", "main_"},
                          {"IF NOT DEFINED FOO\n", "IFNDEF FOO\n", "main_"},
                      });
}

TEST(QuillRewriteLine, LocalLabels) {
  quillport::rewrite_state state;
  expect_lines(state, {
                          // Before any function header the prefix is start_.
                          {"\tjr\t00103$\n", "\tjr\tstart_00103\n", "start_"},
                          // Inline assembler indents its labels: they go to the line's start.
                          {"\t101$:\n", "start_101:\n", "start_"},
                          {" \t7$:\tnop\n", "start_7:\tnop\n", "start_"},
                          {"; Function draw\n", "; Function draw\n", "draw_"},
                          // Only the first reference gets the prefix; every "$" goes.
                          {"\tjp\tZ, 00101$ ; 00102$\n", "\tjp\tZ, draw_00101 ; 00102\n", "draw_"},
                          {"\tjp\t$\n", "\tjp\tdraw_\n", "draw_"},
                          // The header line keeps the old prefix for its own labels.
                          {"; Function next 5$\n", "; Function next draw_5\n", "next draw_5_"},
                          {"; Function \n", "; Function \n", "_"},
                          // The last line of a file, exactly the header text: an empty name.
                          {"; Function ", "; Function ", "_"},
                          {"; Function f", "; Function f", "_"},
                          {"00101$:\n", "_00101:\n", "_"},
                      });
}

TEST(QuillRewriteLine, DirectivesOperatorsAndNumbers) {
  quillport::rewrite_state state;
  expect_lines(state, {
                          {"_sprites:::\n", "_sprites:\n", "start_"},
                          // Directives are matched inside longer words too.
                          {"\tld\thl, #_gfx.dsp\n", "\tld\thl, _gfxdsp\n", "start_"},
                          {"\t.ascii \"SCORE\"\n", "\tdb \"SCORE\"\n", "start_"},
                          {"\t.byte #0x4e,#0x61\n", "\tdb  #4e, #61\n", "start_"},
                          {"\t.dw #(_a + 2)\n", "\tdw _a + 2\n", "start_"},
                          {"\tor\ta, #0x80\n", "\tor\t  #80\n", "start_"},
                          {"\tsub\ta, 0 (iy)\n", "\tsub\t (iy+0 )\n", "start_"},
                          {"\tld\ta, #<(_x) ; a&b\n", "\tld\ta, _x ; a#b & 255\n", "start_"},
                          {"; speed 0x10 & 255\n", "; speed  #10 & 255\n", "start_"},
                          {"\tld\tbc, #<(_a) + #>(_b)\n", "\tld\tbc, _a + _b & 255\n", "start_"},
                      });
}

// A string's text is data: every character that some step rewrites comes out of an ".ascii" line
// exactly as SDCC wrote it, while the rest of the line is translated as any other line.
TEST(QuillRewriteLine, AsciiTextIsKeptAsWritten) {
  quillport::rewrite_state state{"draw_", "m_asm"};
  expect_lines(
      state,
      {
          {"\t.ascii \"R&D 0x41 #1 $5 (ix) a,b\"\n", "\tdb \"R&D 0x41 #1 $5 (ix) a,b\"\n", "draw_"},
          {"\t.ascii \"12$: 3 (iy) #<(x) #>(y) #(z) / 256 & 255\"\n",
           "\tdb \"12$: 3 (iy) #<(x) #>(y) #(z) / 256 & 255\"\n", "draw_"},
          {"\t.ascii \"a::b .db .dw .ds .ascii .byte ,< ,> _str_ IF NOT DEFINED\"\n",
           "\tdb \"a::b .db .dw .ds .ascii .byte ,< ,> _str_ IF NOT DEFINED\"\n", "draw_"},
          {"\t.ascii \"or a, and a, cp a, sub a, xor a,\"\n",
           "\tdb \"or a, and a, cp a, sub a, xor a,\"\n", "draw_"},
          // A header comment inside a string names no function.
          {"\t.ascii \"; Function evil\"\n", "\tdb \"; Function evil\"\n", "draw_"},
          {"\t.ascii \"\"\n", "\tdb \"\"\n", "draw_"},
          // Outside the quotes the line is translated: label, comment, no newline.
          {"00105$:\t.ascii \"$1\" ; 0x10 & 1", "draw_00105:\tdb \"$1\" ;  #10 # 1", "draw_"},
          // Without a closing quote there is no string to keep apart.
          {"\t.ascii \"0x1\n", "\tdb \" #1\n", "draw_"},
          // SDCC repeats each C line in a comment: there ".ascii" and the quotes are
          // the comment's text, and the line is rewritten whole, as any comment.
          {";s.c:3: put(\".ascii \\\"0x41 $5\\\" & 1\");\n",
           ";s.c:3: put(\"db \\\" #41 draw_5\\\" # 1\");\n", "draw_"},
      });
}

TEST(QuillRewriteLine, NamesCarryModuleAndFunction) {
  quillport::rewrite_state state{"start_", "m_asm"};
  expect_lines(state, {
                          {"\tld\thl, #___str_1\n", "\tld\thl, ___str_m_asm_1\n", "start_"},
                          // SDCC names the strings of initial values with two underscores.
                          {"\t.dw __str_12\n", "\tdw __str_m_asm_12\n", "start_"},
                          // A C name that holds _str_ is the same name in every module.
                          {"; Function draw_str_at\n", "; Function draw_str_at\n", "draw_str_at_"},
                          {"_draw_str_at::\n", "_draw_str_at:\n", "draw_str_at_"},
                          {"00101$:\n", "draw_str_at_00101:\n", "draw_str_at_"},
                          {"\tcall\t_str_1\n", "\tcall\t_str_1\n", "draw_str_at_"},
                          {"\tld\thl, #___str_1x\n", "\tld\thl, ___str_1x\n", "draw_str_at_"},
                          // "0x" inside a name is no number.
                          {"; Function lwr_0x80\n", "; Function lwr_0x80\n", "lwr_0x80_"},
                          {"_lwr_0x80::\n", "_lwr_0x80:\n", "lwr_0x80_"},
                          {"\tjr\t00101$\n", "\tjr\tlwr_0x80_00101\n", "lwr_0x80_"},
                          {"\tcall\t_f0x1\n", "\tcall\t_f0x1\n", "lwr_0x80_"},
                          {"\tld\ta, #0x80\n", "\tld\ta,  #80\n", "lwr_0x80_"},
                          {"\tld\ta, (#0x10 + 0x20)\n", "\tld\ta, ( #10 +  #20)\n", "lwr_0x80_"},
                      });

  quillport::rewrite_state hex_module{"start_", quillport::module_name_from_path("gfx0x.asm")};
  expect_lines(hex_module, {{"___str_0:\n", "___str_gfx0x_asm_0:\n", "start_"}});

  // Carriage returns are text like any other: the prefix ends in one.
  quillport::rewrite_state crlf;
  expect_lines(crlf, {
                         {"; Function draw\r\n", "; Function draw\r\n", "draw\r_"},
                         {"00101$:\r\n", "draw\r_00101:\r\n", "draw\r_"},
                     });
}

// C allows UTF-8 in names and SDCC copies the bytes into its labels; neither assembler takes
// them. Names are encoded alike wherever they stand (the label prefix of a function too); the
// comments, and the text of a string, keep them.
TEST(QuillRewriteLine, Utf8NamesAreEncoded) {
  quillport::rewrite_state state{"start_", "m_asm"};
  expect_lines(state, {
                          {"_caf\xC3\xA9::\n", "_caf__uC3A9_:\n", "start_"},
                          {"\tld\ta, (_caf\xC3\xA9+0) ; caf\xC3\xA9\n",
                           "\tld\ta, (_caf__uC3A9_+0) ; caf\xC3\xA9\n", "start_"},
                          {"; Function gr\xC3\xB6\xC3\x9F"
                           "e\n",
                           "; Function gr\xC3\xB6\xC3\x9F"
                           "e\n",
                           "gr\xC3\xB6\xC3\x9F"
                           "e_"},
                          {"00101$:\n", "gr__uC3B6C39F_e_00101:\n",
                           "gr\xC3\xB6\xC3\x9F"
                           "e_"},
                          {"\t.ascii \"caf\xC3\xA9\"\n", "\tdb \"caf\xC3\xA9\"\n",
                           "gr\xC3\xB6\xC3\x9F"
                           "e_"},
                      });
  // The run ends in "_": the name "é" then "AB" differs from the bytes C3 A9 AB.
  EXPECT_NE(quillport::encode_name_bytes("\xC3\xA9"
                                         "AB"),
            quillport::encode_name_bytes("\xC3\xA9\xAB"));
}

// sdas's location counter is "." ("jr .+2" in inline assembler); both assemblers call it "$".
TEST(QuillRewriteLine, LocationCounter) {
  quillport::rewrite_state state;
  expect_lines(state, {
                          {"\tjr\t.+2\n", "\tjr\t$+2\n", "start_"},
                          {"\t.dw .\n", "\tdw $\n", "start_"},
                          {"\tld\thl, #_a.b ; end.\n", "\tld\thl, _a.b ; end.\n", "start_"},
                          {"\tjr\t. ; . and .\n", "\tjr\t$ ; . and .\n", "start_"},
                      });
}

// quillport-link's style: every operand has one value whatever the assembler's operator
// precedence, and none starts with a bracket unless it is a memory operand.
TEST(QuillRewriteLine, ExpressionsForAnyAssembler) {
  const line_case cases[] = {
      {"\tld\ta, #<(_x)\n", "\tld\ta, _x & 255\n"},
      {"\tld\ta, #>(_x)\n", "\tld\ta, _x >> 8\n"},
      {"\tsub\ta, #<((_tab + 6))\n", "\tsub\t 0 + ((_tab + 6) & 255)\n"},
      {"\tsbc\ta, #>((_tab + 6))\n", "\tsbc\ta, 0 + ((_tab + 6) >> 8)\n"},
      {"\tld\t-2 (ix), #>((_tab + 6))\n", "\tld\t(ix-2 ), 0 + ((_tab + 6) >> 8)\n"},
      {"\tin\ta, (#<(_port))\n", "\tin\ta, (_port & 255)\n"},
      {"\tin\ta, (#<((_port + 1)))\n", "\tin\ta, ((_port + 1) & 255)\n"},
      {"\t.db #<(_x), #>((_x + 0x10))\n", "\tdb _x & 255, 0 + ((_x +  #10) >> 8)\n"},
      // Inside a larger expression the byte select keeps a bracket of its own.
      {"\tld\ta, #>(_x) + 1\n", "\tld\ta, 0 + (_x >> 8) + 1\n"},
      {"\tld\ta, 2 * #<(_x)\n", "\tld\ta, 2 * (_x & 255)\n"},
      {"\tld\thl, #(_tab + 2)\n", "\tld\thl, _tab + 2\n"},
      {"\tld\ta, (#(_b - 1) + 0)\n", "\tld\ta, (_b - 1 + 0)\n"},
      {"\tld\t(hl), #(_x)\n", "\tld\t(hl), _x\n"},
      {"\tld\thl, 2 - #(_a + 1)\n", "\tld\thl, 2 - (_a + 1)\n"},
      {"\tld\thl, #(_a * 2)\n", "\tld\thl, 0 + (_a * 2)\n"},
      // pasmo takes no sign behind an operator.
      {"\tld\ta, (#_b + -1)\n", "\tld\ta, (_b - 1)\n"},
      {"\tld\thl, #(_b + -0x10)\n", "\tld\thl, _b -  #10\n"},
      {"\tld\ta, (#_b + -1 * 2)\n", "\tld\ta, (_b + -1 * 2)\n"},
  };
  for (const auto &c : cases) {
    quillport::rewrite_state state;
    state.style = quillport::operand_style::any_assembler;
    EXPECT_EQ(quillport::rewrite_line(c.line, state), c.expected) << c.line;
  }
}

TEST(QuillDriverParts, ModuleNameAndDirectiveFilter) {
  const struct {
    const char *path;
    const char *module;
  } paths[] = {
      {"build/obj/main.game.asm", "main_game_asm"},
      {"C:\\src\\level1.s", "level1_s"},
      {"intro.asm", "intro_asm"},
      {"obj.d/a\\b/c.d", "c_d"},
      {"build/", ""},
      // Every byte that a label cannot hold becomes one that it can.
      {"gcc-torture-execute-x.c", "gcc_torture_execute_x_c"},
      {"src/1+2 @x.asm", "1_2__x_asm"},
      {"caf\xC3\xA9.c", "caf__uC3A9__c"},
  };
  for (const auto &c : paths)
    EXPECT_EQ(quillport::module_name_from_path(c.path), c.module) << c.path;

  const struct {
    const char *line;
    bool kept;
  } lines[] = {
      {"\t.module game\n", false},
      {"\t.optsdcc -mz80\n", false},
      {"\t.area _CODE\n", false},
      {"\t.globl _main\n", false},
      {"; moved to .globl list\n", false},
      {"\tld\thl, #_x.areas\n", false},
      {"\t.GLOBL _main\n", true},
      {"\t.db 1\n", true},
      {"_main::\n", true},
      // A string's text is data: it names no directive.
      {"\t.ascii \"my.area .globl .module .optsdcc\"\n", true},
      {"\t.ascii \"text\" ; .area\n", false},
      {";s.c:3: put(\".ascii \\\".area\\\"\");\n", false},
  };
  for (const auto &c : lines) EXPECT_EQ(quillport::keep_line(c.line), c.kept) << c.line;
}

}  // namespace
