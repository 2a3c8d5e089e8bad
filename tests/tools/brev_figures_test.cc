// brev --figures: the include files that carry a bare block's sizes and safe distance into a
// game's build. Their figures must be the ones of the block written beside them (the safe
// distance the same that --stats prints), and misuse must be refused before anything is written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/lib/brev_inmem_test_util.h"

namespace {

namespace fs = std::filesystem;

class BrevFigures : public testing::Test {
 protected:
  fs::path work_;

  void SetUp() override {
    work_ = brev_test::make_scratch_folder(testing::TempDir(), "brev_figures");
    ASSERT_FALSE(work_.empty());
    put("level1.map", brev_test::generate(5000, 70, 7));
  }
  void TearDown() override { fs::remove_all(work_); }

  void put(const std::string &name, const brev_test::bytes &data) const {
    brev_test::write_file(work_ / name, data);
  }
  std::string text(const std::string &name) const {
    return brev_test::read_text_file(work_ / name);
  }
  std::vector<std::string> listing() const { return brev_test::file_names(work_); }

  // Runs `brev ARGS` in the work folder; returns the exit status, standard error in `err`.
  int brev(const std::string &args, std::string *err = nullptr) const {
    const std::string command = "cd '" + work_.string() + "' && '" BREV_BINARY_DIR "/tools/brev' " +
                                args + " < /dev/null > /dev/null 2> ../" +
                                work_.filename().string() + ".err";
    const int status = std::system(command.c_str());
    const brev_test::bytes message = brev_test::read_file(work_.string() + ".err");
    fs::remove(work_.string() + ".err");
    if (err != nullptr) *err = std::string(message.begin(), message.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The safe distance that --stats prints for the same block.
  int stats_safe_distance(const std::string &flags) const {
    std::string err;
    EXPECT_EQ(brev("-c --stats " + flags + " level1.map", &err), 0);
    const size_t at = err.find("safe distance");
    EXPECT_NE(at, std::string::npos) << err;
    return at == std::string::npos ? -1
                                   : std::atoi(err.c_str() + err.find_first_of("0123456789", at));
  }
};

TEST_F(BrevFigures, DescribeTheBlockWrittenBesideThem) {
  for (const std::string flags : {"--bare", "--bare --reverse"}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(brev("-f --figures " + flags + " level1.map"), 0);
    const std::string size = std::to_string(fs::file_size(work_ / "level1.map"));
    const std::string packed = std::to_string(fs::file_size(work_ / "level1.map.brev"));
    const std::string safe = std::to_string(stats_safe_distance(flags));
    const std::string what = flags == "--bare" ? "one bare block (forward depackers)"
                                               : "one bare block, reversed (backward depackers)";
    // Built by appending: a chain of + on std::string trips GCC 12's -Wrestrict.
    std::string assembler = "; brev figures of level1.map.brev: ";
    assembler.append(what).append("\n");
    std::string c = "/* brev figures of level1.map.brev: ";
    c.append(what).append(" */\n#ifndef LEVEL1_MAP_BREV_H\n#define LEVEL1_MAP_BREV_H\n");
    for (const auto &[field, value] : {std::pair<std::string, std::string>{"SIZE", size},
                                       {"PACKED_SIZE", packed},
                                       {"SAFE_DISTANCE", safe}}) {
      assembler.append("LEVEL1_MAP_").append(field).append(" EQU ").append(value).append("\n");
      c.append("#define LEVEL1_MAP_").append(field).append(" ").append(value).append("\n");
    }
    c.append("extern const unsigned char LEVEL1_MAP[LEVEL1_MAP_PACKED_SIZE];\n#endif\n");
    EXPECT_EQ(text("level1.map.brev.inc"), assembler);
    EXPECT_EQ(text("level1.map.brev.h"), c);
  }
}

// The array that --emit c defines is the one that the header declares: a C compiler takes both
// in one unit, and sizeof gives the packed size. A name that C cannot take alone gets none.
TEST_F(BrevFigures, TheHeaderDeclaresTheArrayThatEmitCDefines) {
  if (std::system("cc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler (cc)";
  ASSERT_EQ(brev("-f --bare --figures --emit c level1.map"), 0);
  brev_test::write_text_file(
      work_ / "both.c",
      "#include \"level1.map.brev.h\"\n#include \"level1.map.brev.c\"\n"
      "typedef char size_holds[sizeof LEVEL1_MAP == LEVEL1_MAP_PACKED_SIZE ? 1 : -1];\n");
  const std::string compile =
      "cd '" + work_.string() + "' && cc -std=c11 -Wall -Werror -fsyntax-only both.c 2>&1";
  EXPECT_EQ(std::system(compile.c_str()), 0);
  ASSERT_EQ(brev("-f --bare --figures --figures-name int -o plain level1.map"), 0);
  EXPECT_EQ(text("plain.h").find("extern"), std::string::npos) << text("plain.h");
}

TEST_F(BrevFigures, NamesComeFromTheInputOrAreGiven) {
  put("8x8-font.bin", brev_test::generate(300, 50, 8));
  fs::create_directory(work_ / "gfx");
  put("gfx/title.scr", brev_test::generate(300, 50, 9));
  struct named {
    const char *args;
    const char *file;  // the include file written
    const char *first_symbol;
  };
  const named cases[] = {
      {"--bare --figures 8x8-font.bin", "8x8-font.bin.brev.inc", "_8X8_FONT_BIN_SIZE EQU"},
      {"--bare --figures -o packed/t gfx/title.scr", "packed/t.inc", "TITLE_SCR_SIZE EQU"},
      {"--bare --figures --figures-name=Title_2 -o t2 gfx/title.scr", "t2.inc", "Title_2_SIZE EQU"},
      // A name derived from a file is one that C and the assemblers take.
      {"--bare --figures -o t3 gfx/.hl", "t3.inc", "HL__SIZE EQU"},
      {"--bare --figures -o t4 gfx/__line__", "t4.inc", "LINE___SIZE EQU"},
  };
  put("gfx/.hl", brev_test::generate(300, 50, 9));
  put("gfx/__line__", brev_test::generate(300, 50, 9));
  fs::create_directory(work_ / "packed");
  for (const named &c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(brev(c.args), 0);
    std::string line = "\n";
    line.append(c.first_symbol).append(" ");
    EXPECT_NE(text(c.file).find(line), std::string::npos) << text(c.file);
  }
}

// Each refusal: status 1, one line on standard error, nothing written.
TEST_F(BrevFigures, MisuseIsRefusedBeforeAnythingIsWritten) {
  put("other.map", brev_test::generate(300, 50, 10));
  put("taken.brev.inc", {'o', 'l', 'd'});
  put("taken", brev_test::generate(300, 50, 11));
  struct refusal {
    const char *args;
    const char *message;
  };
  const refusal refusals[] = {
      {"--figures level1.map", "brev: --figures describes a bare block: compress with --bare"},
      {"-d --bare --figures level1.map",
       "brev: --figures describes a bare block: compress with --bare"},
      {"--bare --figures -c level1.map",
       "brev: level1.map: --figures needs an output file to name its include files after (use "
       "-o)"},
      {"--bare --figures --figures-name 2nd level1.map",
       "brev: --figures-name: '2nd' is not a name for C and assembler (letters, digits, _)"},
      {"--bare --figures --figures-name a.b level1.map",
       "brev: --figures-name: 'a.b' is not a name for C and assembler (letters, digits, _)"},
      {"--bare --figures-name LEVEL level1.map",
       "brev: --figures-name names the symbols of --figures: give --figures too"},
      {"--bare --figures --figures-name LEVEL level1.map other.map",
       "brev: --figures-name names one file's symbols: give a single input file"},
      {"--bare --figures taken", "brev: taken.brev.inc: already exists (use -f to overwrite)"},
      // --emit writes the name alone: as a label and as an array.
      {"--bare --emit asm --figures-name hl level1.map",
       "brev: --figures-name: 'hl' is a register, condition, instruction or directive of Z80 "
       "assemblers: give another name with --figures-name"},
      {"--bare --emit c --figures-name Org level1.map",
       "brev: --figures-name: 'Org' is a register, condition, instruction or directive of Z80 "
       "assemblers: give another name with --figures-name"},
      {"--bare --emit c --figures-name register level1.map",
       "brev: --figures-name: 'register' is a keyword of C: give another name with "
       "--figures-name"},
      {"--bare --emit asm --figures-name __SDCC level1.map",
       "brev: --figures-name: '__SDCC' is reserved in C (it starts with __, or _ and a capital "
       "letter): give another name with --figures-name"},
      {"--bare --emit c --figures-name _Bool level1.map",
       "brev: --figures-name: '_Bool' is reserved in C (it starts with __, or _ and a capital "
       "letter): give another name with --figures-name"},
      // Include files beside a device would be written into /dev.
      {"--bare --figures -f -o /dev/null level1.map",
       "brev: level1.map: --figures needs an output file to name its include files after, not "
       "/dev/null (use -o)"},
  };
  const std::vector<std::string> before = listing();
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.args);
    std::string err;
    EXPECT_EQ(brev(r.args, &err), 1);
    EXPECT_EQ(err, std::string(r.message) + "\n");
    EXPECT_EQ(listing(), before);
  }
}

// The packed block and the files beside it are put in place together, or none of them: a build
// that takes a new packed file as the sign that all is there must not find the files from before
// beside it.
TEST_F(BrevFigures, AllOutputsOfAnInputOrNone) {
  const std::vector<std::string> outputs = {"level1.map.brev", "level1.map.brev.inc",
                                            "level1.map.brev.h", "level1.map.brev.asm",
                                            "level1.map.brev.c"};
  for (const std::string &name : outputs) put(name, {'o', 'l', 'd'});
  const std::vector<std::string> before = listing();
  // The source forms are several times the packed block: a file size limit between the two
  // lets the packed file be written and stops the C form half-way (SIGXFSZ ignored: the write
  // fails, as on a full disk).
  const std::string command = "cd '" + work_.string() +
                              "' && trap '' XFSZ && ulimit -f 4 && '" BREV_BINARY_DIR
                              "/tools/brev' -f --bare --figures --emit asm --emit c level1.map "
                              "2> /dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(listing(), before);
  for (const std::string &name : outputs) EXPECT_EQ(text(name), "old") << name;

  // A name that leaves no room for a side output's suffix is refused before anything is written.
  const std::string name(248, 'n');
  put(name, brev_test::generate(300, 50, 12));
  const std::vector<std::string> with_long = listing();
  std::string err;
  EXPECT_EQ(brev("--bare --figures " + name, &err), 1);
  EXPECT_EQ(err, "brev: " + name + ".brev.inc: cannot write: File name too long\n");
  EXPECT_EQ(listing(), with_long);
}

}  // namespace
