// quillport-link as a user runs it: SDCC-shaped modules in, one source out that pasmo assembles,
// with a map whose every address is the one pasmo gives; the runtime taken from SDCC's installed
// library; private names kept apart; and errors that name their cause and leave no output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qlink_library.h"
#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;

struct run_result {
  int status = -1;
  std::string output;
};

run_result run(const std::string &command) {
  run_result result;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A module as SDCC writes one: the areas it uses, ".globl" for its public names.
std::string sdcc_module(const std::string &globals, const std::string &code,
                        const std::string &data = "", const std::string &initialized = "",
                        const std::string &initializer = "") {
  return "\t.module m\n\t.optsdcc -mz80\n" + globals + "\t.area _DATA\n" + data +
         "\t.area _INITIALIZED\n" + initialized + "\t.area _CODE\n" + code +
         "\t.area _INITIALIZER\n" + initializer + "\t.area _CABS (ABS)\n";
}

class QlinkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("qlink_test_" + std::to_string(getpid()) + "_" +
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
  // Assembles out.asm with pasmo and compares every address of the map with pasmo's.
  void expect_map_matches_pasmo() {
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
TEST_F(QlinkProgram, EveryHandWrittenLibraryRoutineAssembles) {
  std::string error;
  const auto library = qlink::sdcc_library::locate(&error);
  ASSERT_TRUE(library.has_value()) << error;
  std::string uses;
  int modules = 0;
  for (const qlink::library_module &m : library->hand_written_modules()) {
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
  for (const qlink::library_module &m : library->hand_written_modules()) {
    EXPECT_NE(map.find(fs::path(m.source).filename().string()), std::string::npos) << m.name;
  }
  expect_map_matches_pasmo();
}

// The translator's fixtures, SDCC's output under three option sets (default, speed-tuned, no
// frame pointer: IY-based locals), linked as one program: every instruction form SDCC writes
// there must be sized as pasmo assembles it.
TEST_F(QlinkProgram, SdccFixturesOfEveryOptionSet) {
  const std::string source = BREV_SOURCE_DIR;
  const auto stub = module("stub.asm", sdcc_module("\t.globl _put_text\n", "_put_text::\n\tret\n"));
  for (const std::string variant : {"", ".speed", ".nofp"}) {
    std::string modules;
    for (const char *name : {"input", "level", "score", "sprites"}) {
      modules += variant.empty()
                     ? source + "/samples/game_" + name + ".asm "
                     : source + "/tests/translator/fixtures/game_" + name + variant + ".asm ";
    }
    const run_result linked = link("--no-startup " + modules + stub.string());
    ASSERT_EQ(linked.status, 0) << variant << ": " << linked.output;
    expect_map_matches_pasmo();
  }
}

TEST_F(QlinkProgram, PrivateNamesStayInTheirModule) {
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

// Inline assembler writes its labels indented and may name them as the assembler's own words,
// as SDCC's memset does with "end".
TEST_F(QlinkProgram, InlineAssemblerLabels) {
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n",
                                                   "_main::\n\tld\ta, b\n\tor\ta, a\n"
                                                   "\tjr\tZ, end\n\tinc\ta\n\tend:\n\tret\n"));
  const run_result linked = link(main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  EXPECT_NE(brev_test::read_text_file(folder_ / "out.asm").find("\nend_main_asm:"),
            std::string::npos);
  expect_map_matches_pasmo();
}

TEST_F(QlinkProgram, WithoutStartUpOnlyTheDataSetUp) {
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

TEST_F(QlinkProgram, OwnStartUpLaidOutAsSdccsLinker) {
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

// Every pair of ranges that share a byte is refused, both owners named: vectors that collide,
// code laid over a vector, data over the start-up, an absolute table over the code.
TEST_F(QlinkProgram, OverlapsNameBothOwners) {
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
TEST_F(QlinkProgram, PlainSourcesWithTheirAlignment) {
  const std::string z80 = BREV_Z80_DIR;
  const auto main = module("main.asm", sdcc_module("\t.globl _main\n",
                                                   "_main::\n\tld\thl, #0\n\tld\tde, #0\n"
                                                   "\tcall\t_brev_unpack_fwd_turbo\n\tret\n"));
  const run_result linked = link("--asm " + z80 + "/unpack_fwd_turbo_sdcc.asm --asm " + z80 +
                                 "/unpack_fwd_turbo.asm " + main.string());
  ASSERT_EQ(linked.status, 0) << linked.output;
  expect_map_matches_pasmo();
}

TEST_F(QlinkProgram, ErrorsNameTheirCauseAndLeaveNoOutput) {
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
    brev_test::write_text_file(folder_ / "out.asm", "\tnop\n");
    brev_test::write_text_file(folder_ / "out.map", "old\n");
    if (usage) {
      fs::remove(folder_ / "out.asm");
      fs::remove(folder_ / "out.map");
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
TEST_F(QlinkProgram, OutputsThatAreNotPlainNewFilesAreRefused) {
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

}  // namespace
