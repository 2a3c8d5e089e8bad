// quillport-link as a user runs it: SDCC-shaped modules in, one source out that pasmo assembles,
// with a map whose every address is the one pasmo gives; the runtime taken from SDCC's installed
// library; private names kept apart; and errors that name their cause and leave no output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillport_link_library.h"
#include "quillport_link_z80.h"
#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;

using run_result = brev_test::command_result;

run_result run(const std::string &command) {
  return brev_test::run_command(command);
}

// A module as SDCC writes one: the areas it uses, ".globl" for its public names.
std::string sdcc_module(const std::string &globals, const std::string &code,
                        const std::string &data = "", const std::string &initialized = "",
                        const std::string &initializer = "") {
  return "\t.module m\n\t.optsdcc -mz80\n" + globals + "\t.area _DATA\n" + data +
         "\t.area _INITIALIZED\n" + initialized + "\t.area _CODE\n" + code +
         "\t.area _INITIALIZER\n" + initializer + "\t.area _CABS (ABS)\n";
}

// The first operator of `expression` whose reading depends on the assembler's precedence: one
// that shares a bracket with an operator of another kind ("_tab + 6 >> 8": pasmo binds ">>"
// tighter than "+", Rasm and C the other way). "+" and "-" are one kind, read from left to right
// by both; a sign ("-" or "+" behind an operator or a bracket) is no binary operator. Quoted text
// is no expression.
std::string mixed_operators(const std::string &expression) {
  std::vector<std::string> kind_at_depth(1);
  bool operand_before = false;
  for (size_t i = 0; i < expression.size(); i++) {
    const char c = expression[i];
    if (c == '"') {
      i = expression.find('"', i + 1);
      if (i == std::string::npos) break;
      operand_before = true;
      continue;
    }
    if (c == ' ' || c == '\t') continue;
    if (c == '(') {
      kind_at_depth.emplace_back();
      operand_before = false;
      continue;
    }
    if (c == ')') {
      if (kind_at_depth.size() > 1) kind_at_depth.pop_back();
      operand_before = true;
      continue;
    }
    std::string op;
    if (c == '+' || c == '-') op = operand_before ? "+" : "";
    if (c == '*' || c == '/' || c == '%') op = "*";
    if (c == '&' || c == '|' || c == '^') op = std::string(1, c);
    if ((c == '>' || c == '<') && i + 1 < expression.size() && expression[i + 1] == c) {
      op = ">>";
      i++;
    }
    const bool is_operator = !op.empty() || c == '+' || c == '-';
    if (!op.empty()) {
      std::string &kind = kind_at_depth.back();
      if (!kind.empty() && kind != op) return kind + " and " + op;
      kind = op;
    }
    operand_before = !is_operator;
  }
  return "";
}

class LinkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quillport_link_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path module(const std::string &name, const std::string &text) {
    brev_test::write_text_file(folder_ / name, text);
    return folder_ / name;
  }
  run_result link(const std::string &arguments) {
    return run(std::string(QUILLPORT_LINK_EXE) + " -o " + (folder_ / "out.asm").string() + " " +
               arguments);
  }
  // Assembles out.asm with pasmo and compares every address of the map with pasmo's; every
  // operand of out.asm must have one value whatever the assembler's precedence.
  void expect_map_matches_pasmo() {
    std::istringstream out(brev_test::read_text_file(folder_ / "out.asm"));
    for (std::string line; std::getline(out, line);) {
      const quillport_link::asm_line parsed = quillport_link::parse_line(line);
      for (const std::string &operand : parsed.operands) {
        EXPECT_EQ(mixed_operators(operand), "") << line;
      }
      EXPECT_EQ(mixed_operators(parsed.equ_value), "") << line;
    }
    const run_result pasmo =
        run("cd " + folder_.string() + " && pasmo --bin out.asm out.bin out.sym");
    ASSERT_EQ(pasmo.status, 0) << pasmo.output;
    std::map<std::string, unsigned> assembled;
    // pasmo's symbol file: "NAME<tab>EQU 0ABCDH" a line.
    std::istringstream sym(brev_test::read_text_file(folder_ / "out.sym"));
    for (std::string line; std::getline(sym, line);) {
      std::istringstream fields(line);
      std::string name, equ, value;
      fields >> name >> equ >> value;
      if (equ != "EQU" || value.empty() || value.back() != 'H') continue;
      assembled[name] = std::stoul(value.substr(0, value.size() - 1), nullptr, 16);
    }
    std::istringstream map(brev_test::read_text_file(folder_ / "out.map"));
    std::string line;
    while (std::getline(map, line) && line != "symbols") {
    }
    int symbols = 0;
    while (std::getline(map, line)) {
      std::istringstream fields(line);
      std::string address, name;
      fields >> address >> name;
      ASSERT_EQ(assembled.count(name), 1u) << name;
      EXPECT_EQ(assembled[name], std::stoul(address, nullptr, 16)) << name;
      symbols++;
    }
    EXPECT_GT(symbols, 0);
  }

  fs::path folder_;
};

// Every hand-written routine of SDCC's library, pulled in by one module that names them all:
// each source needs the rewrites of its own, and the map's sizes must agree with pasmo on all.
TEST_F(LinkProgram, EveryHandWrittenLibraryRoutineAssembles) {
  std::string error;
  const auto library = quillport_link::sdcc_library::locate(&error);
  ASSERT_TRUE(library.has_value()) << error;
  std::string uses;
  int modules = 0;
  for (const quillport_link::library_module &m : library->hand_written_modules()) {
    modules++;
    for (const auto &[symbol, owner] : library->symbols()) {
      if (owner == m.name) uses += "\t.dw " + symbol + "\n";
    }
  }
  EXPECT_GE(modules, 20);
  // The banked call needs the program's own bank switching.
  const std::string code = "_main::\n\tret\nget_bank::\n\tret\nset_bank::\n\tret\n" + uses;
  const run_result linked = link(module("all.asm", sdcc_module("\t.globl _main\n", code)).string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  const std::string map = brev_test::read_text_file(folder_ / "out.map");
  for (const quillport_link::library_module &m : library->hand_written_modules()) {
    EXPECT_NE(map.find(fs::path(m.source).filename().string()), std::string::npos) << m.name;
  }
  expect_map_matches_pasmo();
}

// The translator's fixtures, SDCC's output under three option sets (default, speed-tuned, no
// frame pointer: IY-based locals), linked as one program: every instruction form SDCC writes
// there must be sized as pasmo assembles it.
TEST_F(LinkProgram, SdccFixturesOfEveryOptionSet) {
  const std::string source = BREV_SOURCE_DIR;
  const auto stub = module("stub.asm", sdcc_module("\t.globl _put_text\n", "_put_text::\n\tret\n"));
  for (const std::string variant : {"", ".speed", ".nofp"}) {
    std::string modules;
    for (const char *name : {"input", "level", "score", "sprites"}) {
      modules += source + "/tests/translator/fixtures/game_" + name + variant + ".asm ";
    }
    const run_result linked = link("--no-startup " + modules + stub.string());
    ASSERT_EQ(linked.status, 0) << variant << ": " << linked.output;
    expect_map_matches_pasmo();
  }
}

TEST_F(LinkProgram, PrivateNamesStayInTheirModule) {
  // Two modules with a static "_count", its initial value and a local label of a static
  // function of the same name; "_shared" is exported and keeps its name.
  const auto a = module("a.asm", sdcc_module("\t.globl _main\n\t.globl _shared\n",
                                             "; Function step\n_step:\n00101$:\n\tld\thl, #_count\n"
                                             "\tinc\t(hl)\n\tjr\tZ, 00101$\n\tret\n"
                                             "; Function main\n_main::\n\tcall\t_step\n"
                                             "\tcall\t_other\n\tld\ta, (_count)\n\tret\n",
                                             "_shared::\n\t.ds 2\n", "_count:\n\t.ds 1\n",
                                             "__xinit__count:\n\t.db #0x05\n"));
  const auto b =
      module("b.asm", sdcc_module("\t.globl _other\n\t.globl _shared\n",
                                  "; Function step\n_step:\n00101$:\n\tld\thl, #_count\n"
                                  "\tdec\t(hl)\n\tjr\tZ, 00101$\n\tret\n"
                                  "; Function other\n_other::\n\tcall\t_step\n"
                                  "\tld\t(_shared), hl\n\tret\n",
                                  "", "_count:\n\t.ds 1\n", "__xinit__count:\n\t.db #0x07\n"));
  const run_result linked = link(a.string() + " " + b.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  const std::string out = brev_test::read_text_file(folder_ / "out.asm");
  for (const char *name : {"_count_a_asm", "_count_b_asm", "_step_a_asm", "_step_b_asm",
                           "step_00101_a_asm", "__xinit__count_b_asm", "_shared\tEQU"}) {
    EXPECT_NE(out.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(out.find("_shared_"), std::string::npos);
  expect_map_matches_pasmo();
}

// Rasm's labels ignore case: names that differ only in case, public and private, and those that
// differ from a start-up name or from main (which the start-up calls) only in case, each get a
// name of their own in the output and their module's spelling in the map.
TEST_F(LinkProgram, NamesThatDifferOnlyInCase) {
  const auto first = module("first.asm", sdcc_module("\t.globl _MAIN\n", "_MAIN::\n\tret\n"));
  const auto a = module("a.asm", sdcc_module("\t.globl _main\n\t.globl _sprite\n",
                                             "_main::\n\tcall\t_SPRITE\n\tld\ta, (_sprite)\n"
                                             "loop:\n\tjr\tloop\n",
                                             "_sprite::\n\t.ds 1\n"));
  const auto b = module("b.asm", sdcc_module("\t.globl _SPRITE\n",
                                             "_SPRITE::\n\tjr\tLOOP\nLOOP:\n\tjp\tQPL_DATA\n"
                                             "QPL_DATA:\n\tret\n"));
  const run_result linked = link(first.string() + " " + a.string() + " " + b.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  const std::string out = brev_test::read_text_file(folder_ / "out.asm");
  for (const char *text :
       {"_MAIN_2:", "_main:", "\tcall\t_SPRITE_2\n", "_SPRITE_2:", "\tjr\tLOOP_2\n",
        "LOOP_2:", "\tjp\tQPL_DATA_2\n", "\tld\ta, (_sprite)", "loop:"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
  const std::string map = brev_test::read_text_file(folder_ / "out.map");
  for (const char *text : {"  _SPRITE_2  (_SPRITE)\n", "  LOOP_2  (LOOP)\n", "  _sprite\n"}) {
    EXPECT_NE(map.find(text), std::string::npos) << text;
  }
  expect_map_matches_pasmo();
}

// Every operand form that SDCC writes for an address and an offset, assembled by pasmo, holds
// the value that the map's addresses give, although pasmo binds ">>" and "&" tighter than "+"
// and takes a leading bracket for a memory operand. _x lies where "+ 32" carries into its high
// byte, so that the high byte of _x alone would show.
TEST_F(LinkProgram, OperandFormsHaveTheirValueWhateverThePrecedence) {
  struct probe {
    const char *line;
    std::vector<unsigned> opcode;
    int offset;  // from _x, or from _port for the port
    int bytes;   // of the value: 1 the low byte, 2 a word, -1 the high byte
  };
  const probe probes[] = {
      {"\tld\ta, #<(_x)", {0x3E}, 0, 1},
      {"\tld\ta, #>(_x)", {0x3E}, 0, -1},
      {"\tld\ta, #<((_x + 32))", {0x3E}, 32, 1},
      {"\tld\ta, #>((_x + 32))", {0x3E}, 32, -1},
      {"\tsub\ta, #<((_x + 32))", {0xD6}, 32, 1},
      {"\tsbc\ta, #>((_x + 32))", {0xDE}, 32, -1},
      {"\tld\t-2 (ix), #>((_x + 32))", {0xDD, 0x36, 0xFE}, 32, -1},
      {"\tld\thl, #(_x + 32)", {0x21}, 32, 2},
      {"\tld\ta, (#_x + -1)", {0x3A}, -1, 2},
      {"\tld\tde, (#(_x + 4) + 0)", {0xED, 0x5B}, 4, 2},
      {"\tld\thl, #(_x + -2)", {0x21}, -2, 2},
      {"\t.dw (_x + 32)", {}, 32, 2},
      {"\tin\ta, (#<(_port))", {0xDB}, 0, 1},
  };
  std::string code = "_main::\n\tret\n";
  for (size_t i = 0; i < std::size(probes); i++) {
    code += "_probe" + std::to_string(i) + "::\n" + probes[i].line + "\n";
  }
  std::string globals = "\t.globl _main\n";
  for (size_t i = 0; i < std::size(probes); i++)
    globals += "\t.globl _probe" + std::to_string(i) + "\n";
  globals += "_port\t=\t0xfefe\n";
  const auto main = module("main.asm", sdcc_module(globals, code, "_x::\n\t.ds 64\n"));
  const run_result linked = link("--data 0xC0F0 " + main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  expect_map_matches_pasmo();

  std::map<std::string, unsigned> address;
  std::istringstream map(brev_test::read_text_file(folder_ / "out.map"));
  std::string line;
  while (std::getline(map, line) && line != "symbols") {
  }
  while (std::getline(map, line)) {
    std::istringstream fields(line);
    std::string at, name;
    fields >> at >> name;
    address[name] = std::stoul(at, nullptr, 16);
  }
  ASSERT_EQ(address["_x"], 0xC0F0u);
  const brev_test::bytes binary = brev_test::read_file(folder_ / "out.bin");
  for (size_t i = 0; i < std::size(probes); i++) {
    const probe &p = probes[i];
    const bool port = std::string(p.line).find("_port") != std::string::npos;
    const unsigned value = (port ? 0xFEFEu : address["_x"]) + p.offset;
    std::vector<unsigned> expected = p.opcode;
    if (p.bytes == -1) expected.push_back(value >> 8 & 255);
    if (p.bytes >= 1) expected.push_back(value & 255);
    if (p.bytes == 2) expected.push_back(value >> 8 & 255);
    const unsigned at = address["_probe" + std::to_string(i)] - 0x8000;
    ASSERT_LE(at + expected.size(), binary.size()) << p.line;
    const std::vector<unsigned> assembled(binary.begin() + at,
                                          binary.begin() + at + expected.size());
    EXPECT_EQ(assembled, expected) << p.line;
  }
}

// Inline assembler writes its labels indented and may name them as the assembler's own words,
// as SDCC's memset does with "end".
TEST_F(LinkProgram, InlineAssemblerLabels) {
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n",
                                                   "_main::\n\tld\ta, b\n\tor\ta, a\n"
                                                   "\tjr\tZ, end\n\tinc\ta\n\tend:\n\tret\n"));
  const run_result linked = link(main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  EXPECT_NE(brev_test::read_text_file(folder_ / "out.asm").find("\nend_main_asm:"),
            std::string::npos);
  expect_map_matches_pasmo();
}

TEST_F(LinkProgram, WithoutStartUpOnlyTheDataSetUp) {
  // The program's own start-up calls the data set-up, which comes behind the code: the first
  // module's first byte is the binary's first (a ROM header, say).
  const auto lib = module(
      "lib.asm",
      sdcc_module("\t.globl _f\n", "_f::\n\tcall\t_quillport_init\n\tret\n", "_v:\n\t.ds 3\n"));
  const run_result linked = link("--no-startup --org 0x6000 --data 0xC000 " + lib.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  const std::string out = brev_test::read_text_file(folder_ / "out.asm");
  EXPECT_EQ(out.find("qpl_start"), std::string::npos);
  EXPECT_NE(out.find("_quillport_init:"), std::string::npos);
  const std::string map = brev_test::read_text_file(folder_ / "out.map");
  EXPECT_NE(map.find("0xC000  _v"), std::string::npos);
  EXPECT_NE(map.find("0x6000  _f"), std::string::npos);
  EXPECT_NE(map.find("0x6004  _quillport_init"), std::string::npos);
  expect_map_matches_pasmo();
}

// A start-up of the program's own in sdasz80's syntax, as SDCC's crt0.s is written: vectors at
// fixed addresses, the areas in the order it declares them (here _INITIALIZED before _DATA and
// _GSINIT before the initial values, unlike quillport-link's own layout), and the data set up
// from the areas' starts and lengths that SDCC's linker defines.
const char kCrt0[] =
    "\t.module crt0\n\t.globl _main\n"
    "\t.area _HEADER (ABS)\n\t.org 0\n\tjp init\n"
    "\t.org 0x38\n\tei\n\treti\n"
    "\t.org 0x100\ninit:\n\tld sp, #0\n\tcall gsinit\n\tcall _main\n\thalt\n"
    "\t.area _HOME\n\t.area _CODE\n\t.area _GSINIT\n\t.area _GSFINAL\n"
    "\t.area _INITIALIZER\n\t.area _INITIALIZED\n\t.area _DATA\n"
    "\t.area _GSINIT\ngsinit::\n\tld bc, #l__INITIALIZER\n\tld de, #s__INITIALIZED\n"
    "\tld hl, #s__INITIALIZER\n\tldir\n\tld hl, #s__DATA\n\tld bc, #l__DATA\n"
    "\tcall clear\n"
    "\t.area _GSFINAL\n\tret\n";
const char kClear[] =
    "\t.module clear\n\t.area _CODE\n"
    "clear::\n1$:\n\tld a, b\n\tor a, c\n\tret Z\n\tld (hl), #0\n\tinc hl\n\tdec bc\n"
    "\tjr 1$\n";

TEST_F(LinkProgram, OwnStartUpLaidOutAsSdccsLinker) {
  const auto crt0 = module("crt0.s", kCrt0);
  const auto clear = module("clear.s", kClear);
  const auto main =
      module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n", "_zeroed:\n\t.ds 4\n",
                                     "_set:\n\t.ds 2\n", "__xinit__set:\n\t.dw #0x1234\n"));
  const run_result linked =
      link("--org 0x0200 " + crt0.string() + " " + main.string() + " " + clear.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  expect_map_matches_pasmo();
  const std::string out = brev_test::read_text_file(folder_ / "out.asm");
  EXPECT_EQ(out.find("qpl_"), std::string::npos);  // nothing of quillport-link's own
  // The data take no room: the binary ends with the initial values.
  const brev_test::bytes binary = brev_test::read_file(folder_ / "out.bin");
  ASSERT_EQ(binary.size(), 0x221u);
  EXPECT_EQ(binary[0], 0xC3);      // jp init
  EXPECT_EQ(binary[0x38], 0xFB);   // ei
  EXPECT_EQ(binary[0x100], 0x31);  // ld sp
  EXPECT_EQ(binary[0x21F], 0x34);  // the initial value
  const std::string map = brev_test::read_text_file(folder_ / "out.map");
  // _CODE: main's, then clear's; then the areas in the start-up's order, the data right behind.
  for (const char *row :
       {"0x0200  _main", "0x0201  clear", "0x020A  gsinit", "0x021F  s__INITIALIZER",
        "0x0221  _set", "0x0221  s__INITIALIZED", "0x0223  _zeroed", "0x0223  s__DATA",
        "0x0004  l__DATA", "0x0002  l__INITIALIZER"}) {
    EXPECT_NE(map.find(row), std::string::npos) << row << "\n" << map;
  }
}

// A relocatable start-up placed with --area, as SDCC's linker places it with -b: the areas
// behind it follow it, _CODE and _DATA keep --org and --data.
TEST_F(LinkProgram, AreasGivenAnAddress) {
  const auto crt0 = module("crt0.s",
                           "\t.module crt0\n\t.globl _main\n\t.area _HEADER\nstart::\n\tjp init\n"
                           "init:\n\tcall _main\n\thalt\n\t.area _GSINIT\ngsinit::\n\tret\n"
                           "\t.area _CODE\n\t.area _DATA\n");
  const auto main =
      module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n", "_v:\n\t.ds 2\n"));
  const run_result linked =
      link("--area _HEADER=0x10 --org 0x100 --data 0xC000 " + crt0.string() + " " + main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  expect_map_matches_pasmo();
  const std::string map = brev_test::read_text_file(folder_ / "out.map");
  for (const char *row : {"0x0010  start", "0x0017  gsinit", "0x0100  _main", "0xC000  _v"}) {
    EXPECT_NE(map.find(row), std::string::npos) << row << "\n" << map;
  }
}

// Every pair of ranges that share a byte is refused, both owners named: vectors that collide,
// code laid over a vector, data over the start-up, an absolute table over the code.
TEST_F(LinkProgram, OverlapsNameBothOwners) {
  const std::string crt0 =
      module("crt0.s", kCrt0).string() + " " + module("clear.s", kClear).string();
  const auto main = module(
      "main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n", "_zeroed:\n\t.ds 4\n"));
  const auto vectors = module("vectors.s",
                              "\t.area _HEADER (ABS)\n\t.org 0x38\n\tjp 0\n"
                              "\t.org 0x3A\n\tret\n");
  const auto table = module("table.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n") +
                                             "\t.org 0x8002\n_tab:\n\t.db 1, 2\n");
  struct overlap_case {
    std::string arguments;
    std::string first, second;
  };
  const std::string at = folder_.string() + "/";
  const overlap_case cases[] = {
      {vectors.string() + " " + main.string(), "vectors.s _HEADER at 0x0038 (0x0038 to 0x003B)",
       "vectors.s _HEADER at 0x003A (0x003A to 0x003B)"},
      {"--org 0x0030 " + crt0 + " " + main.string(), "clear.s _CODE (0x0030 to 0x0039)",
       "crt0.s _HEADER at 0x0038 (0x0038 to 0x003B)"},
      {"--data 0x00FF " + crt0 + " " + main.string(), "main.asm _DATA (0x00FF to 0x0103)",
       "crt0.s _HEADER at 0x0100"},
      {table.string(), "the code (0x8000 to 0x", "_tab in " + at + "table.asm _CABS at 0x8002"},
  };
  for (const overlap_case &c : cases) {
    const run_result linked = link(c.arguments);
    EXPECT_NE(linked.status, 0) << c.arguments;
    EXPECT_NE(linked.output.find("overlap"), std::string::npos) << linked.output;
    for (const std::string &owner : {c.first, c.second}) {
      EXPECT_NE(linked.output.find(owner), std::string::npos) << owner << "\n" << linked.output;
    }
  }
}

// Plain sources go in as they are, with their alignments; C calls their public names.
TEST_F(LinkProgram, PlainSourcesWithTheirAlignment) {
  const std::string z80 = BREV_Z80_DIR;
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n",
                                                   "_main::\n\tld\thl, #0\n\tld\tde, #0\n"
                                                   "\tcall\t_brev_unpack_fwd_turbo\n\tret\n"));
  const run_result linked = link("--asm " + z80 + "/unpack_fwd_turbo_sdcc.asm --asm " + z80 +
                                 "/unpack_fwd_turbo.asm " + main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  expect_map_matches_pasmo();
}

TEST_F(LinkProgram, ErrorsNameTheirCauseAndLeaveNoOutput) {
  const auto main =
      module("main.asm", sdcc_module("\t.globl _main\n\t.globl _x\n",
                                     "_main::\n\tcall\t_missing\n\tret\n", "_x::\n\t.ds 300\n"));
  const auto fine =
      module("fine.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n", "_y:\n\t.ds 300\n"));
  const auto twice = module("twice.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n"));
  const auto plain = module("plain.asm", "\tld\ta, 1\n\tret\n");
  const auto sdas = module("sdas.asm", "\t.area _CODE\n\tret\n");
  const auto relocatable_org = module("org.s", "\t.area _CODE\n\t.org 0x10\n\tret\n");
  const auto uses_area =
      module("area.asm", sdcc_module("\t.globl _main\n", "_main::\n\tld\thl, #s__DATA\n\tret\n"));
  const auto header = module("header.s", "\t.area _HEADER (ABS)\n\t.org 0\n\tjp _main\n");
  const auto uses_init = module(
      "init.asm", sdcc_module("\t.globl _main\n", "_main::\n\tcall\t_quillport_init\n\tret\n"));
  struct error_case {
    std::string arguments;
    std::string message;
  };
  const error_case cases[] = {
      {main.string(), "undefined symbol _missing (used in " + main.string() + ")"},
      {plain.string(), plain.string() + " is not SDCC output for the Z80"},
      {fine.string() + " " + twice.string(),
       "two modules export _main: " + fine.string() + " and " + twice.string()},
      {"--data 0x8010 " + fine.string(), "overlap the code"},
      {"--data 0xFF00 " + fine.string(), "do not fit below the end of memory"},
      {(folder_ / "none.asm").string(), "cannot read"},
      // sdasz80 sources: a hand-written one is a module named .s, not an --asm source;
      // .org places code only in an absolute area; the data set-up and the areas' symbols go
      // with the start-up that they belong to.
      {plain.string(), "name a hand-written sdasz80 source FILE.s"},
      {"--asm " + sdas.string() + " " + fine.string(),
       sdas.string() + ":1: \".area _CODE\" is sdasz80's syntax, but --asm takes plain Zilog"},
      {relocatable_org.string() + " " + fine.string(),
       relocatable_org.string() + ":2: \".org 0x10\": .org places code only in an absolute area"},
      {uses_area.string(), "undefined symbol s__DATA (used in " + uses_area.string() +
                               "): SDCC's linker defines it for an area"},
      {"--area _HEADER=0 " + fine.string(),
       "--area _HEADER: areas are given addresses only for a program with a start-up of its own"},
      {"--area _NONE=0 " + header.string() + " " + fine.string(),
       "--area _NONE: no module declares the area _NONE"},
      {"--area _HEADER=0 " + header.string() + " " + fine.string(),
       "--area _HEADER: the area is absolute; its .org lines place it"},
      {header.string() + " " + uses_init.string(),
       "undefined symbol _quillport_init (used in " + uses_init.string() +
           "): a start-up of the program's own (its _HEADER area) sets up the data itself"},
      {"--org 0x10000 " + fine.string(), "takes an address from 0 to 0xFFFF"},
      {"--asm " + (folder_ / "out.asm").string() + " " + fine.string(), "is also an input"},
  };
  for (const error_case &c : cases) {
    // A failed link also removes what an earlier one wrote, which a build that goes on would
    // take for its output; a command line refused as such touches no file, so those cases start
    // without one.
    const bool usage =
        c.message == "takes an address from 0 to 0xFFFF" || c.message == "is also an input";
    fs::remove(folder_ / "out.asm");
    fs::remove(folder_ / "out.map");
    if (!usage) {
      ASSERT_EQ(link(fine.string()).status, 0);
    }
    const run_result linked = link(c.arguments);
    EXPECT_NE(linked.status, 0) << c.arguments;
    EXPECT_NE(linked.output.find(c.message), std::string::npos) << linked.output;
    EXPECT_FALSE(fs::exists(folder_ / "out.asm")) << c.arguments;
    EXPECT_FALSE(fs::exists(folder_ / "out.map")) << c.arguments;
  }
}

// An output that names an input, however its path is spelled, and one that is no regular file
// (a FIFO here; /dev/null for root) are refused before anything is read or written: the rename
// that puts a link's output in place would replace them.
TEST_F(LinkProgram, OutputsThatAreNotPlainNewFilesAreRefused) {
  const std::string module_text = sdcc_module("\t.globl _main\n", "_main::\n\tret\n");
  const auto main = module("main.asm", module_text);
  const auto map = module("main.map", "kept\n");
  const auto other = module("other.asm", module_text);
  ASSERT_EQ(mkfifo((folder_ / "pipe.asm").c_str(), 0600), 0);
  const std::string exe = QUILLPORT_LINK_EXE;
  const std::string dir = folder_.string();
  struct refusal {
    std::string arguments;
    std::string message;
  };
  const refusal cases[] = {
      {"-o " + dir + "/./main.asm " + main.string(), "is also an input"},
      {"-o " + dir + "/../" + folder_.filename().string() + "/main.asm " + main.string(),
       "is also an input"},
      // The map that the output would bring is an input.
      {"-o " + dir + "/./main.asm --asm " + map.string() + " " + other.string(),
       "is also an input"},
      {"-o " + dir + "/pipe.asm " + main.string(), "is not a regular file"},
  };
  for (const refusal &c : cases) {
    const run_result linked = run(exe + " " + c.arguments);
    EXPECT_NE(linked.status, 0) << c.arguments;
    EXPECT_NE(linked.output.find(c.message), std::string::npos) << linked.output;
    EXPECT_EQ(brev_test::read_text_file(main), module_text) << c.arguments;
    EXPECT_EQ(brev_test::read_text_file(map), "kept\n") << c.arguments;
    EXPECT_TRUE(fs::is_fifo(folder_ / "pipe.asm")) << c.arguments;
  }
}

// Two links to one output at once, as a parallel build may start them: each puts whole files of
// its own in place, never takes the other's temporary nor removes what the other wrote. A user's
// file of the name a fixed temporary would have stays as it was.
TEST_F(LinkProgram, TwoLinksAtOnceToOneOutput) {
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n"));
  const auto user_file = module("out.asm.tmp", "mine\n");
  ASSERT_EQ(link(main.string()).status, 0);
  const std::string source = brev_test::read_text_file(folder_ / "out.asm");
  const std::string map = brev_test::read_text_file(folder_ / "out.map");
  const std::string one = std::string(QUILLPORT_LINK_EXE) + " -o " +
                          (folder_ / "out.asm").string() + " " + main.string() + " >/dev/null";
  for (int attempt = 0; attempt < 30; attempt++) {
    const run_result both =
        run("(" + one + "; echo first $?) & (" + one + "; echo second $?) & wait");
    EXPECT_NE(both.output.find("first 0"), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("second 0"), std::string::npos) << both.output;
    ASSERT_EQ(brev_test::read_text_file(folder_ / "out.asm"), source) << attempt;
    ASSERT_EQ(brev_test::read_text_file(folder_ / "out.map"), map) << attempt;
  }
  EXPECT_EQ(brev_test::file_names(folder_),
            (std::vector<std::string>{"main.asm", "out.asm", "out.asm.tmp", "out.map"}));
  EXPECT_EQ(brev_test::read_text_file(user_file), "mine\n");
}

// A file that quillport-link did not write is the user's. A level map named as the link's map
// would be is refused before anything is read, and --map names another; a source of the user's
// given to -o is replaced by a good link (as asked) but kept by a failed one. What an earlier
// link wrote is removed by a failed one, so that a build does not take it as up to date.
TEST_F(LinkProgram, FilesThatNoLinkWroteAreKept) {
  const auto fine = module("fine.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n"));
  const auto broken =
      module("broken.asm", sdcc_module("\t.globl _main\n", "_main::\n\tjp\t_missing\n"));
  const std::string level = "#####\n#..*#\n#####\n";
  const auto level_map = module("level1.map", level);
  const std::string exe =
      std::string(QUILLPORT_LINK_EXE) + " -o " + (folder_ / "level1.asm").string();
  const std::string other_map = " --map " + (folder_ / "level1.link.map").string() + " ";
  auto exists = [&](const char *name) { return fs::exists(folder_ / name); };

  for (const fs::path &module : {fine, broken}) {
    const run_result refused = run(exe + " " + module.string());
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find(level_map.string() + " is not a map that quillport-link wrote"),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("--map FILE"), std::string::npos) << refused.output;
    EXPECT_FALSE(exists("level1.asm"));
  }
  const run_result named = run(exe + other_map + fine.string());
  ASSERT_EQ(named.status, 0) << named.output;
  EXPECT_NE(brev_test::read_text_file(folder_ / "level1.asm")
                .find("its map is " + (folder_ / "level1.link.map").string()),
            std::string::npos);
  EXPECT_TRUE(
      brev_test::read_text_file(folder_ / "level1.link.map").starts_with("quillport-link map of "));

  EXPECT_EQ(run(exe + other_map + broken.string()).status, 1);
  EXPECT_FALSE(exists("level1.asm"));
  EXPECT_FALSE(exists("level1.link.map"));

  const std::string own = "; my own level code\n\tret\n";
  brev_test::write_text_file(folder_ / "level1.asm", own);
  EXPECT_EQ(run(exe + other_map + broken.string()).status, 1);
  EXPECT_EQ(brev_test::read_text_file(folder_ / "level1.asm"), own);
  EXPECT_EQ(run(exe + other_map + fine.string()).status, 0);
  EXPECT_NE(brev_test::read_text_file(folder_ / "level1.asm"), own);

  const run_result one_file =
      run(exe + " --map " + (folder_ / "level1.asm").string() + " " + fine.string());
  EXPECT_EQ(one_file.status, 2);
  EXPECT_NE(one_file.output.find("the output and the map are one file"), std::string::npos)
      << one_file.output;
  EXPECT_EQ(brev_test::read_text_file(level_map), level);
}

// A cache entry that does not hold what sdcc wrote for its key (cut short by a full disk, edited,
// or kept as earlier links kept entries) is compiled again and replaced, never linked.
TEST_F(LinkProgram, DamagedCacheEntriesAreCompiledAgain) {
  const auto main =
      module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tcall\t_strcat\n\tret\n"));
  const fs::path cache = folder_ / "cache";
  const std::string command = "QUILLPORT_LINK_CACHE=" + cache.string() + " " + QUILLPORT_LINK_EXE +
                              " -v -o " + (folder_ / "out.asm").string() + " " + main.string();
  const run_result first = run(command);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_NE(first.output.find("1 compiled by sdcc"), std::string::npos) << first.output;
  const std::string linked = brev_test::read_text_file(folder_ / "out.asm");
  const std::vector<std::string> entries = brev_test::file_names(cache);
  ASSERT_EQ(entries.size(), 1u);
  const fs::path entry = cache / entries[0];
  const std::string good = brev_test::read_text_file(entry);
  const size_t body = good.find('\n') + 1;
  std::string edited = good;
  const size_t inc = edited.find("\tinc\tde", body);
  ASSERT_NE(inc, std::string::npos);
  edited.replace(inc, 4, "\tdec");
  struct damage {
    const char *what;
    std::string text;
  };
  const damage cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"an instruction changed", edited},
      {"empty", ""},
      {"only the compiled text", good.substr(body)},
  };
  for (const damage &c : cases) {
    brev_test::write_text_file(entry, c.text);
    const run_result again = run(command);
    EXPECT_EQ(again.status, 0) << c.what << ": " << again.output;
    EXPECT_NE(again.output.find("1 compiled by sdcc"), std::string::npos) << c.what;
    EXPECT_EQ(brev_test::read_text_file(folder_ / "out.asm"), linked) << c.what;
    EXPECT_EQ(brev_test::read_text_file(entry), good) << c.what;
  }
  const run_result cached = run(command);
  EXPECT_NE(cached.output.find("1 from the cache"), std::string::npos) << cached.output;
  EXPECT_EQ(brev_test::read_text_file(folder_ / "out.asm"), linked);
}

// The stack grows down from its start: one that starts inside the code or the data, or so close
// behind them that the first calls write over them, is refused, naming both; the map says how
// far it may grow.
TEST_F(LinkProgram, StackInsideOrRightBehindTheProgramIsRefused) {
  // Code from 0x8000 to past 0x8100; the data are main's result alone, two bytes.
  const auto main =
      module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n\t.ds 256\n"));
  const auto vectors = module("vectors.asm", sdcc_module("",
                                                         "\t.area _VECTORS (ABS)\n"
                                                         "\t.org 0xF000\n_vectors:\n"
                                                         "\t.dw 0, 0\n"));
  struct stack_case {
    std::string options;
    std::string message;  // empty: linked, and the map says this
    std::string map;
  };
  const stack_case cases[] = {
      {"--stack 0x80E0", "the stack at 0x80E0 starts inside the code (0x8000 to 0x81", ""},
      {"--data 0xFFFE",
       "the stack at 0x0000 (the top of memory) has 0 bytes before it reaches the data (0xFFFE "
       "to 0x10000)",
       ""},
      {"--data 0xFFC0", "has 62 bytes before it reaches the data (0xFFC0 to 0xFFC2)", ""},
      {"--data 0x9000 --stack 0x9010",
       "the stack at 0x9010 has 14 bytes before it reaches the data (0x9000 to 0x9002)", ""},
      {"--data 0xFFBE", "", "stack from 0x0000 down: 64 bytes before it reaches the data\n"},
      // What an absolute area places counts as much.
      {"--stack 0xF002 " + vectors.string(),
       "the stack at 0xF002 starts inside _vectors in " + vectors.string() +
           " _VECTORS at 0xF000 (0xF000 to 0xF004)",
       ""},
      {"--stack 0xF020 " + vectors.string(), "has 28 bytes before it reaches _vectors in", ""},
      // Below the code: it grows away from it, wraps below 0x0000 and meets the data at the top.
      {"--stack 0x8000 --data 0xF000", "",
       "stack from 0x8000 down: 36862 bytes before it reaches the data\n"},
  };
  for (const stack_case &c : cases) {
    const run_result linked = link(c.options + " " + main.string());
    if (!c.message.empty()) {
      EXPECT_EQ(linked.status, 1) << c.options;
      EXPECT_NE(linked.output.find(c.message), std::string::npos) << linked.output;
      EXPECT_FALSE(fs::exists(folder_ / "out.asm")) << c.options;
      continue;
    }
    ASSERT_EQ(linked.status, 0) << c.options << ": " << linked.output;
    EXPECT_NE(brev_test::read_text_file(folder_ / "out.map").find(c.map), std::string::npos)
        << c.options;
    expect_map_matches_pasmo();
  }
}

// The names that the start-up and the link define count as definitions like any module's: a
// module that exports one, or a plain source that defines one, is refused as a second definition;
// a module's private one is renamed like any private name that another module also defines.
TEST_F(LinkProgram, StartUpNamesAreDefinedOnce) {
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n"));
  const struct {
    std::string file, text, name;
    bool plain;
  } cases[] = {
      {"end.asm", sdcc_module("\t.globl qpl_end\n", "qpl_end::\n\tret\n"), "qpl_end", false},
      {"init.asm", sdcc_module("\t.globl _quillport_init\n", "_quillport_init::\n\tret\n"),
       "_quillport_init", false},
      {"result.asm", sdcc_module("\t.globl qpl_main_result\n", "", "qpl_main_result::\n\t.ds 2\n"),
       "qpl_main_result", false},
      {"data.asm", "qpl_data\tEQU\t0x9000\n", "qpl_data", true},
      {"gsinit.asm", "qpl_gsinit:\n\tret\n", "qpl_gsinit", true},
      {"code_end.asm", "\tret\nqpl_code_end:\n", "qpl_code_end", true},
  };
  for (const auto &c : cases) {
    const fs::path file = module(c.file, c.text);
    const run_result linked = link((c.plain ? "--asm " : "") + file.string() + " " + main.string());
    EXPECT_EQ(linked.status, 1) << c.name;
    EXPECT_NE(linked.output.find("the start-up and " + file.string() + " both define " + c.name),
              std::string::npos)
        << linked.output;
  }
  const auto own = module("own.asm", sdcc_module("\t.globl _f\n",
                                                 "_quillport_init:\n\tret\nqpl_end:\n\tret\n"
                                                 "_f::\n\tcall\t_quillport_init\n\tjp\tqpl_end\n"));
  const run_result linked = link(own.string() + " " + main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  expect_map_matches_pasmo();
}

// SIGTERM while sdcc compiles a routine of the library: the link ends by the signal, after ending
// sdcc and removing its temporary folder; the outputs are not written.
TEST_F(LinkProgram, StoppedWhileSdccCompiles) {
  const auto main =
      module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tcall\t___fsmul\n\tret\n"));
  const fs::path temporary = folder_ / "tmp";
  fs::create_directories(temporary);
  const std::string out = (folder_ / "out.asm").string();
  const pid_t link_pid = fork();
  ASSERT_GE(link_pid, 0);
  if (link_pid == 0) {
    setenv("QUILLPORT_LINK_CACHE", "off", 1);
    setenv("TMPDIR", temporary.c_str(), 1);
    freopen("/dev/null", "w", stderr);
    execl(QUILLPORT_LINK_EXE, QUILLPORT_LINK_EXE, "-o", out.c_str(), main.c_str(), nullptr);
    _exit(127);
  }
  // sdcc at work: the link's temporary folder is there and sdcc runs as its child.
  auto sdcc_child = [&]() -> pid_t {
    for (const fs::directory_entry &process : fs::directory_iterator("/proc")) {
      std::ifstream stat(process.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      if (close == std::string::npos || line.find("(sdcc)") == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 2));
      char state;
      long parent;
      fields >> state >> parent;
      if (parent == link_pid) return std::stoi(process.path().filename().string());
    }
    return 0;
  };
  auto link_folders = [&] {  // sdcc's own temporary files are its business
    int found = 0;
    for (const std::string &name : brev_test::file_names(temporary)) {
      found += name.starts_with("quillport-link-") ? 1 : 0;
    }
    return found;
  };
  pid_t sdcc = 0;
  for (int wait = 0; wait < 2000 && sdcc == 0; wait++) {
    usleep(10000);
    if (link_folders() != 0) sdcc = sdcc_child();
  }
  ASSERT_NE(sdcc, 0) << "sdcc never ran";
  ASSERT_EQ(kill(link_pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(link_pid, &status, 0), link_pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(link_folders(), 0);
  EXPECT_NE(kill(sdcc, 0), 0) << "sdcc still runs";
  EXPECT_FALSE(fs::exists(out));
}

// A file that cannot be written is named with the cause, and nothing of it is left.
TEST_F(LinkProgram, WriteFailuresNameTheirCause) {
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n", "_main::\n\tret\n"));
  const std::string exe = QUILLPORT_LINK_EXE;
  const run_result no_folder = run(exe + " -o /nonexistent/dir/out.asm " + main.string());
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_NE(no_folder.output.find("cannot write /nonexistent/dir/out.asm: no such folder"),
            std::string::npos)
      << no_folder.output;
  // Past the file size limit, the shell set to ignore the signal that it sends: the write fails.
  const run_result too_large = run("trap '' XFSZ; ulimit -f 1; " + exe + " -o " +
                                   (folder_ / "out.asm").string() + " " + main.string());
  EXPECT_EQ(too_large.status, 1);
  EXPECT_NE(too_large.output.find("cannot write " + (folder_ / "out.asm").string() + ": " +
                                  std::strerror(EFBIG)),
            std::string::npos)
      << too_large.output;
  EXPECT_EQ(brev_test::file_names(folder_), std::vector<std::string>{"main.asm"});
}

// A module that cannot be read is named with the cause, as the write failures are.
TEST_F(LinkProgram, ReadFailuresNameTheirCause) {
  const std::string exe = QUILLPORT_LINK_EXE;
  fs::create_directory(folder_ / "folder.asm");
  const struct {
    std::string module, cause;
  } failures[] = {
      {(folder_ / "missing.asm").string(), std::strerror(ENOENT)},
      {(folder_ / "folder.asm").string(), "is a directory"},
  };
  for (const auto &f : failures) {
    const run_result r = run(exe + " -o " + (folder_ / "out.asm").string() + " " + f.module);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot read " + f.module + ": " + f.cause), std::string::npos)
        << r.output;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out.asm"));
}

}  // namespace
