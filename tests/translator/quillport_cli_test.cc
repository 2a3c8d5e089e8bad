// The quillport program end to end: each invocation states its standard output, exit status and
// output file. The program is started as a child process, as a build script would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/brev_test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner =
    "quillport V1.0 - brevkit toolkit (c) 2026 - SDCC to Rasm translator for the game build\n";
const std::string kUsage =
    "Not enough parameters !\n\nUsage:\n  ARG1 = asm filename (SDCC output)\n"
    "  ARG2 = asm filename (Rasm compatible output)\n\n";

struct run_result {
  int status;
  std::string out;
};

// `shell` goes in front of the command, as shell text (a limit, a trap).
run_result run_quillport(const std::vector<std::string> &args, const std::string &shell = "") {
  std::string command = shell + "'" QUILLPORT_EXE "'";
  for (const auto &arg : args) command += " '" + arg + "'";
  command += " 2>&1";
  std::FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class QuillportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quillport_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Translates `input` (written to a file named `name`) and returns the output file's bytes,
  // expecting a silent success.
  std::string translate(const std::string &input, const std::string &name = "in.asm") {
    brev_test::write_text_file(dir_ / name, input);
    const run_result result =
        run_quillport({"quillport", (dir_ / name).string(), (dir_ / "out.asm").string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    return brev_test::read_text_file(dir_ / "out.asm");
  }

  fs::path dir_;
};

TEST_F(QuillportCli, WrongArgumentCountPrintsUsage) {
  brev_test::write_text_file(dir_ / "in.asm", "\tnop\n");
  const std::string in = (dir_ / "in.asm").string();
  const std::string out = (dir_ / "out.asm").string();
  const std::vector<std::vector<std::string>> calls = {
      {}, {in}, {"quillport", in}, {"quillport", in, out, "extra"}};
  for (const auto &args : calls) {
    const run_result result = run_quillport(args);
    EXPECT_EQ(result.status, 1) << args.size() << " arguments";
    EXPECT_EQ(result.out, kBanner + kUsage) << args.size() << " arguments";
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(QuillportCli, UnopenableFilesAreNamed) {
  const std::string missing_input = (dir_ / "missing.asm").string();
  const std::string out = (dir_ / "out.asm").string();
  run_result result = run_quillport({"quillport", missing_input, out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kBanner + "Can not open " + missing_input + "\n\n\n");
  EXPECT_FALSE(fs::exists(out));  // the output is never touched when the input fails

  brev_test::write_text_file(out, "kept\n");
  result = run_quillport({"quillport", missing_input, out});
  EXPECT_EQ(brev_test::read_text_file(out), "kept\n");

  brev_test::write_text_file(dir_ / "in.asm", "\tnop\n");
  const std::string unwritable = (dir_ / "no_such_dir" / "out.asm").string();
  result = run_quillport({"quillport", (dir_ / "in.asm").string(), unwritable});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kBanner + "Can not write " + unwritable + "\n\n\n");
}

// A failure half-way is a failure: a full disk (caught at the latest by the final close) and a
// directory as input report the file as unusable and exit with 1, never 0.
TEST_F(QuillportCli, ReadAndWriteErrorsAreFailures) {
  std::string long_input;
  for (int i = 0; i < 20000; i++) long_input += "\tld\ta, #0x01\n";
  brev_test::write_text_file(dir_ / "in.asm", long_input);
  brev_test::write_text_file(dir_ / "short.asm", "\tnop\n");
  for (const char *input : {"in.asm", "short.asm"}) {
    SCOPED_TRACE(input);
    const run_result result = run_quillport({"quillport", (dir_ / input).string(), "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kBanner + "Can not write /dev/full\n\n\n");
  }

  fs::create_directory(dir_ / "folder");
  const std::string out = (dir_ / "out.asm").string();
  const run_result result = run_quillport({"quillport", (dir_ / "folder").string(), out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kBanner + "Can not open " + (dir_ / "folder").string() + "\n\n\n");
  EXPECT_FALSE(fs::exists(out));  // as for any input that cannot be used
}

// The output is never the input, however it is named: opening it for writing would empty the
// input before the first line is read.
TEST_F(QuillportCli, OutputThatIsTheInputIsRefused) {
  const std::string source = "; Function f\n_f::\n\tjr\t00101$\n";
  brev_test::write_text_file(dir_ / "s.asm", source);
  fs::create_symlink("s.asm", dir_ / "link.asm");
  fs::create_hard_link(dir_ / "s.asm", dir_ / "hard.asm");
  const std::string in = (dir_ / "s.asm").string();
  for (const std::string &out : {in, (dir_ / "." / "s.asm").string(), (dir_ / "link.asm").string(),
                                 (dir_ / "hard.asm").string()}) {
    SCOPED_TRACE(out);
    const run_result result = run_quillport({"x", in, out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kBanner + "Can not write " + out + "\n\n\n");
    EXPECT_EQ(brev_test::read_text_file(dir_ / "s.asm"), source);
  }
}

// A write that fails half-way (here the file size limit, its signal ignored as a build may do)
// leaves no partial output behind: a build would take it as an up-to-date translation.
TEST_F(QuillportCli, PartialOutputIsRemoved) {
  std::string long_input;
  for (int i = 0; i < 20000; i++) long_input += "\tld\ta, #0x01\n";
  brev_test::write_text_file(dir_ / "in.asm", long_input);
  const std::string out = (dir_ / "out.asm").string();
  const run_result result =
      run_quillport({"quillport", (dir_ / "in.asm").string(), out}, "trap '' XFSZ; ulimit -f 8; ");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kBanner + "Can not write " + out + "\n\n\n");
  EXPECT_FALSE(fs::exists(out));

  // Nor does a read that fails after the output was opened (the process's own memory fails its
  // first read, at address 0).
  if (!fs::exists("/proc/self/mem")) return;
  const run_result unread = run_quillport({"quillport", "/proc/self/mem", out});
  EXPECT_EQ(unread.status, 1);
  EXPECT_EQ(unread.out, kBanner + "Can not open /proc/self/mem\n\n\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(QuillportCli, TranslatesFilesByteForByte) {
  const std::string long_line(2999, 'x');
  const std::string piece(1023, 'y');
  const struct {
    const char *what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty file", "", ""},
      {"directives dropped",
       "\t.module m\n\t.globl _f\n; Function f\n_f::\n\t.area _CODE\n\tjr\t00101$\n",
       "; Function f\n_f:\n\tjr\tf_00101\n"},
      // 3000 bytes with the newline: pieces of 1023, 1023 and 954 bytes, written one after another.
      {"3000-byte line", long_line + "\n", long_line + "\n"},
      // Each piece is filtered on its own: only the middle piece holds the directive.
      {"directive in the middle piece", piece + "zz.area" + std::string(1016, 'y') + "tail\n",
       piece + "tail\n"},
      // And rewritten on its own: the "$" of the second piece is a label of its own.
      {"label in the second piece", std::string(1023, ' ') + "12$\n",
       std::string(1023, ' ') + "start_12\n"},
      {"NUL byte", std::string("ab\0cd\nef\n", 9), "abef\n"},
      {"CRLF", "; Function draw\r\n00101$:\r\n\tld\ta, #0x1F\r\n",
       "; Function draw\r\ndraw\r_00101:\r\n\tld\ta,  #1F\r\n"},
      {"no final newline", "\tnop\n\tld\ta, #0x1F", "\tnop\n\tld\ta,  #1F"},
      {"no final newline, byte select", "\tld\ta, #>(_x)", "\tld\ta, _x >> 8"},
  };
  for (const auto &c : cases) EXPECT_EQ(translate(c.input), c.expected) << c.what;
}

TEST_F(QuillportCli, ModuleNameComesFromTheInputFileName) {
  EXPECT_EQ(translate("___str_0:\n", "level.one.asm"), "___str_level_one_asm_0:\n");
}

TEST_F(QuillportCli, ExistingOutputIsTruncated) {
  brev_test::write_text_file(dir_ / "out.asm", std::string(5000, 'z'));
  EXPECT_EQ(translate("\tnop\n"), "\tnop\n");
}

}  // namespace
