// quillport-tape run as a user runs it: a file that cannot be read or written is named with the
// cause, and no file of the user's is touched on the way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;

using run_result = brev_test::command_result;

run_result run(const std::string &arguments) {
  return brev_test::run_command(std::string(QUILLPORT_TAPE_EXE) + " " + arguments);
}

TEST(TapeTool, FilesThatCannotBeReadOrWrittenAreNamedWithTheCause) {
  const fs::path work = brev_test::make_scratch_folder(testing::TempDir(), "quillport_tape_cli");
  ASSERT_FALSE(work.empty());
  const std::string w = work.string();
  brev_test::write_file(work / "game.bin", brev_test::bytes(100, 0xC9));
  fs::create_directory(work / "folder");
  const struct {
    std::string arguments, message;
  } failures[] = {
      {w + "/missing.bin --org 0x8000 -o " + w + "/x.tap",
       "cannot read " + w + "/missing.bin: " + std::strerror(ENOENT)},
      {w + "/folder --org 0x8000 -o " + w + "/x.tap",
       "cannot read " + w + "/folder: is a directory"},
      // An endless input is refused at the size of the Z80's memory, not read on.
      {"/dev/zero --org 0x8000 -o " + w + "/x.tap",
       "cannot read /dev/zero: larger than 65536 bytes"},
      {w + "/game.bin --org 0x8000 --screen " + w + "/folder -o " + w + "/x.tap",
       "cannot read " + w + "/folder: is a directory"},
      {w + "/game.bin --org 0x8000 -o " + w + "/none/x.tap",
       "cannot write " + w + "/none/x.tap: no such folder"},
  };
  for (const auto &f : failures) {
    SCOPED_TRACE(f.arguments);
    const run_result r = run(f.arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("quillport-tape: " + f.message + "\n"), std::string::npos) << r.output;
  }
  EXPECT_EQ(brev_test::file_names(work), (std::vector<std::string>{"folder", "game.bin"}));

  // The tape is written beside its name under a name of its own: a user's file called like the
  // usual temporary stays as it was, and nothing is left behind.
  brev_test::write_file(work / "x.tap.tmp", {'m', 'i', 'n', 'e'});
  const run_result r = run(w + "/game.bin --org 0x8000 -q -o " + w + "/x.tap");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(brev_test::read_file(work / "x.tap.tmp"), (brev_test::bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(brev_test::file_names(work),
            (std::vector<std::string>{"folder", "game.bin", "x.tap", "x.tap.tmp"}));
  EXPECT_EQ(fs::status(work / "x.tap").permissions() & fs::perms::owner_read,
            fs::perms::owner_read);
}

}  // namespace
