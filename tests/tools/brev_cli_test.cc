// The brev tool as a user runs it: each invocation states its exit status, its standard output
// and its standard error, and what it leaves in the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "brev.h"
#include "tests/lib/brev_inmem_test_util.h"

namespace {

namespace fs = std::filesystem;
using brev_test::bytes;

struct run_result {
  int status;
  std::string out;
  std::string err;
};

std::string text_of(const bytes &data) {
  return std::string(data.begin(), data.end());
}

class BrevTool : public testing::Test {
 protected:
  fs::path root_;
  fs::path work_;  // the current folder of every run
  bytes text_;     // a compressible 20,000-byte input

  void SetUp() override {
    root_ = brev_test::make_scratch_folder(testing::TempDir(), "brev_cli");
    ASSERT_FALSE(root_.empty());
    work_ = root_ / "work";
    fs::create_directory(work_);
    text_ = brev_test::generate(20000, 70, 1);
    put("data.txt", text_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string &name, const bytes &data) const {
    brev_test::write_file(work_ / name, data);
  }
  bytes get(const std::string &name) const { return brev_test::read_file(work_ / name); }
  bool has(const std::string &name) const { return fs::exists(work_ / name); }

  std::vector<std::string> listing() const { return brev_test::file_names(work_); }

  // Runs `brev ARGS` in the work folder; `redirect` is shell text such as "< data.txt".
  run_result brev(const std::string &args, const std::string &redirect = "< /dev/null") const {
    const fs::path out = root_ / "stdout";
    const fs::path err = root_ / "stderr";
    const std::string command = "cd '" + work_.string() + "' && '" BREV_BINARY_DIR "/tools/brev' " +
                                args + " " + redirect + " > '" + out.string() + "' 2> '" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(brev_test::read_file(out)),
            text_of(brev_test::read_file(err))};
  }

  // Runs a command whose standard output the caller redirects itself.
  run_result brev_to(const std::string &args, const std::string &target) const {
    const fs::path err = root_ / "stderr";
    const std::string command = "cd '" + work_.string() + "' && '" BREV_BINARY_DIR "/tools/brev' " +
                                args + " < /dev/null > " + target + " 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", text_of(brev_test::read_file(err))};
  }

  // Runs any shell text in the work folder, with $BREV naming the tool.
  run_result shell(const std::string &text) const {
    const fs::path out = root_ / "stdout";
    const fs::path err = root_ / "stderr";
    const std::string command = "cd '" + work_.string() +
                                "' && BREV='" BREV_BINARY_DIR "/tools/brev' && (" + text + ") > '" +
                                out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(brev_test::read_file(out)),
            text_of(brev_test::read_file(err))};
  }

  // Runs `brev ARGS` with a standard input that stays open, empty, until the tool has exited or
  // 10 seconds have passed. `early` tells whether it ended by itself: a check that comes before
  // reading the input does.
  struct early_result {
    run_result run;
    bool early;
  };
  early_result brev_with_open_stdin(const std::string &args) const {
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const fs::path out = root_ / "stdout";
    const fs::path err = root_ / "stderr";
    const std::string command = "cd '" + work_.string() +
                                "' && exec '" BREV_BINARY_DIR "/tools/brev' " + args + " > '" +
                                out.string() + "' 2> '" + err.string() + "'";
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipe_ends[0], STDIN_FILENO);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(pipe_ends[0]);
    int status = 0;
    bool early = false;
    for (int waited = 0; waited < 1000 && !early; waited++) {
      early = waitpid(child, &status, WNOHANG) == child;
      if (!early) usleep(10000);
    }
    close(pipe_ends[1]);
    if (!early) waitpid(child, &status, 0);
    return {{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(brev_test::read_file(out)),
             text_of(brev_test::read_file(err))},
            early};
  }

  // What the tool writes: the library's stream and, behind a framed one, the trailer: "brvc"
  // and the XXH64 of the content, little-endian.
  bytes written(const bytes &input, uint32_t flags = 0) const {
    bytes stream = compressed(input, flags);
    if ((flags & BREV_FLAG_BARE_BLOCK) != 0) return stream;
    const uint64_t checksum = XXH64(input.data(), input.size(), 0);
    stream.insert(stream.end(), {'b', 'r', 'v', 'c'});
    for (int i = 0; i < 8; i++) stream.push_back(static_cast<unsigned char>(checksum >> (8 * i)));
    return stream;
  }

  // The tool leaves the shortest match to the level: 2 at levels 8 and 9.
  bytes compressed(const bytes &input, uint32_t flags = 0) const {
    const uint32_t level = (flags & BREV_LEVEL_MASK) >> BREV_LEVEL_SHIFT;
    auto stream = brev_test::compress(input, flags, 0, std::nullopt, level >= 8 ? 2 : 3);
    EXPECT_TRUE(stream);
    return stream ? *stream : bytes{};
  }
};

TEST_F(BrevTool, CompressesToFileBrevAndBackKeepingInputs) {
  run_result r = brev("data.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(get("data.txt.brev"), written(text_));
  EXPECT_TRUE(has("data.txt"));

  fs::rename(work_ / "data.txt", work_ / "original.txt");
  r = brev("-d data.txt.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(get("data.txt"), text_);
  EXPECT_TRUE(has("data.txt.brev"));
}

TEST_F(BrevTool, StandardInputAndOutput) {
  const bytes expected = written(text_);
  EXPECT_EQ(brev("", "< data.txt").out, text_of(expected));
  EXPECT_EQ(brev("-", "< data.txt").out, text_of(expected));
  EXPECT_EQ(brev("-c data.txt").out, text_of(expected));
  EXPECT_EQ(brev("-o - data.txt").out, text_of(expected));
  put("s.brev", expected);
  EXPECT_EQ(brev("-d", "< s.brev").out, text_of(text_));
  EXPECT_EQ(brev("-dc s.brev").out, text_of(text_));
  EXPECT_EQ(brev("-d -o out.txt", "< s.brev").status, 0);
  EXPECT_EQ(get("out.txt"), text_);
  EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", "out.txt", "s.brev"}));
}

TEST_F(BrevTool, OutputOptionAndOverwriting) {
  EXPECT_EQ(brev("-o packed data.txt").status, 0);
  EXPECT_EQ(get("packed"), written(text_));
  EXPECT_EQ(brev("-d --output=plain packed").status, 0);
  EXPECT_EQ(get("plain"), text_);

  put("data.txt.brev", {'o', 'l', 'd'});
  run_result r = brev("data.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: data.txt.brev: already exists (use -f to overwrite)\n");
  EXPECT_EQ(get("data.txt.brev"), (bytes{'o', 'l', 'd'}));
  r = brev("-f data.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(get("data.txt.brev"), written(text_));
}

TEST_F(BrevTool, RemoveOrKeepInputs) {
  EXPECT_EQ(brev("-k data.txt").status, 0);
  EXPECT_TRUE(has("data.txt"));
  EXPECT_EQ(brev("-f --rm data.txt").status, 0);
  EXPECT_FALSE(has("data.txt"));
  EXPECT_EQ(brev("-d --rm data.txt.brev").status, 0);
  EXPECT_EQ(listing(), std::vector<std::string>{"data.txt"});
  EXPECT_EQ(get("data.txt"), text_);
  // Written to standard output or to a device, the input stays.
  EXPECT_EQ(brev("--rm -c data.txt").status, 0);
  EXPECT_TRUE(has("data.txt"));
  EXPECT_EQ(brev("--rm -o /dev/null data.txt").status, 0);
  EXPECT_TRUE(has("data.txt"));
}

// The output is never the input, whatever -f says, however it is named: refused before any
// work, and the input is untouched (with --rm too).
TEST_F(BrevTool, NeverWritesOverItsInput) {
  put("s.brev", compressed(text_));
  fs::create_symlink("data.txt", work_ / "link");
  struct refusal {
    const char *args;
    const char *redirect;
    const char *message;
  };
  const refusal refusals[] = {
      {"-f --rm -o data.txt data.txt", "", "brev: data.txt: is the input file"},
      {"-f -o data.txt data.txt", "", "brev: data.txt: is the input file"},
      {"-f -o ./data.txt data.txt", "", "brev: ./data.txt: is the input file"},
      {"-f --rm -o link data.txt", "", "brev: link: is the input file"},
      {"-d -f -o s.brev s.brev", "", "brev: s.brev: is the input file"},
      {"-d -f --rm -o ./s.brev s.brev", "", "brev: ./s.brev: is the input file"},
      {"-f -o data.txt", "< data.txt", "brev: data.txt: is the input file"},
      {"-c data.txt", ">> data.txt", "brev: stdout: is the input file data.txt"},
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.args);
    const run_result result = shell(std::string("$BREV ") + r.args + " " + r.redirect);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(r.message) + ": refusing to write over it\n");
    EXPECT_EQ(get("data.txt"), text_);
    EXPECT_EQ(get("s.brev"), compressed(text_));
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", "link", "s.brev"}));
}

// An input that grows while it is read is not removed: the bytes appended are in no output.
TEST_F(BrevTool, RemovesOnlyTheFileThatWasRead) {
  put("log", brev_test::generate(1 << 20, 60, 14));
  // A writer appends to the open file for as long as the tool runs.
  const run_result r = shell(
      "exec 3>> log; (while [ ! -e stop ]; do printf 'appended' >&3; done) & "
      "$BREV -T2 --rm log; s=$?; : > stop; wait; exit $s");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: log: changed while it was read: kept (its output holds what was read)\n");
  ASSERT_TRUE(has("log"));
  EXPECT_TRUE(has("log.brev"));
  const bytes now = get("log");
  const run_result back = brev("-c -d log.brev");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.out, text_of(bytes(now.begin(), now.begin() + back.out.size())));
}

// Before --rm removes the input, the output and the folder that names it are on the disk.
TEST_F(BrevTool, RemovesTheInputOnlyOnceItsOutputIsSynced) {
  for (const char *args : {"--rm data.txt", "-d --rm data.txt.brev", "-T2 --rm data.txt"}) {
    SCOPED_TRACE(args);
    // LeakSanitizer cannot run under ptrace: the sanitizer build's leak check is off here only.
    // -y prints every descriptor with its path, so a call is known by what it acts on even when
    // strace splits it across lines around another thread's call (-T2 under load).
    const run_result r = shell(std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -y -o trace -e "
                                           "trace=fsync,linkat,link,rename,renameat,renameat2,"
                                           "unlink,unlinkat $BREV ") +
                               args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The calls on the output's file, its folder and the input, in their order.
    std::string folder = "<";
    folder.append(fs::canonical(work_).string()).append(">");
    std::ifstream trace(work_ / "trace");
    std::string line, calls;
    while (std::getline(trace, line)) {
      // Each line is the process id, padded with spaces, then the call (or the end of one that
      // another thread's call interrupted, "<... fsync resumed>", which adds nothing here).
      const size_t call = line.find_first_not_of(' ', line.find(' '));
      if (call == std::string::npos) continue;
      if (line.compare(call, 6, "fsync(") == 0) {
        const size_t path = line.find('<', call);
        const bool of_folder =
            path != std::string::npos && line.compare(path, folder.size(), folder) == 0;
        calls += of_folder ? "sync-folder " : "sync ";
      } else if (line.compare(call, 4, "link") == 0 || line.compare(call, 6, "rename") == 0) {
        calls += "place ";
      } else if (line.compare(call, 6, "unlink") == 0 &&
                 line.find(std::string("\"") + (args[1] == 'd' ? "data.txt.brev" : "data.txt") +
                           "\"") != std::string::npos) {
        calls += "remove-input ";
      }
    }
    EXPECT_NE(calls.find("sync place sync-folder remove-input"), std::string::npos) << calls;
    fs::remove(work_ / "trace");
  }
}

// --rm removes regular files only: a pipe or a device node read as input is kept, and said so.
TEST_F(BrevTool, RemovesOnlyRegularFiles) {
  ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0644), 0);
  run_result r = shell("cat data.txt > pipe & $BREV --rm -o from-pipe pipe");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "brev: pipe: not a regular file: kept\n");
  EXPECT_TRUE(fs::is_fifo(work_ / "pipe"));
  EXPECT_EQ(get("from-pipe"), written(text_));
  if (geteuid() == 0) {  // only root makes device nodes
    ASSERT_EQ(mknod((work_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    r = brev("--rm -o from-null null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brev: null: not a regular file: kept\n");
    EXPECT_TRUE(fs::is_character_file(work_ / "null"));
  }
}

// Under nohup (SIGHUP ignored by the parent) a hang-up must not stop the tool: an ignored signal
// stays ignored. The tool waits in open() on a pipe with no writer yet when the signal comes.
TEST_F(BrevTool, SignalsIgnoredByTheParentStayIgnored) {
  ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0644), 0);
  const run_result r = shell(
      "trap '' HUP; $BREV -o packed pipe & p=$!; sleep 0.5; kill -HUP $p; cat data.txt > pipe; "
      "wait $p");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("packed"), written(text_));
}

// A terminal as standard input is refused instead of waiting for typing (-f reads it).
TEST_F(BrevTool, RefusesToReadATerminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string redirect = std::string("< '") + ptsname(terminal) + "'";
  for (const char *args : {"", "-d", "-t", "-o out"}) {
    SCOPED_TRACE(args);
    const run_result r = shell(std::string("timeout 10 $BREV ") + args + " " + redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brev: stdin is a terminal: refusing to read it (use -f to force)\n");
    EXPECT_EQ(r.out, "");
  }
  close(terminal);
  EXPECT_EQ(listing(), std::vector<std::string>{"data.txt"});
}

// An output that cannot be created is told before any input is read, and an input over the size
// limit of the whole-buffer calls (here for two threads) before it is read (a sparse file of
// 2 GiB under a memory limit of 1 GB).
TEST_F(BrevTool, ChecksBeforeTheWork) {
  const early_result r = brev_with_open_stdin("-o missing/out");
  EXPECT_TRUE(r.early);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.err, "brev: missing/out: cannot write: No such file or directory\n");

  { std::ofstream(work_ / "huge").close(); }
  fs::resize_file(work_ / "huge", uintmax_t{1} << 31);
  const std::string limit = brev_test::address_space_limit(1000000);
  const run_result huge = shell(limit + "$BREV -T 2 -o out huge");
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "brev: huge: too large: brev handles inputs up to 2 GiB - 1 byte\n");
  fs::remove(work_ / "huge");
  EXPECT_EQ(listing(), std::vector<std::string>{"data.txt"});
}

// Memory that runs out is told as such, whichever way the file is compressed, and leaves no
// file: never a stream with blocks stored raw for want of memory.
TEST_F(BrevTool, OutOfMemory) {
  if (brev_test::kAddressSanitizer) GTEST_SKIP() << brev_test::kNeedsTheAddressSpace;
  // A block's worth of input: the whole-buffer calls size their context for the input, and
  // this one takes the whole context.
  put("block", brev_test::generate(BREV_BLOCK_SIZE, 70, 3));
  for (const char *args : {"", "-T2", "--stats", "--bare"}) {
    SCOPED_TRACE(args);
    const run_result r = shell(std::string("ulimit -v 50000; $BREV ") + args + " block");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brev: block: out of memory\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"block", "data.txt"}));
  }
}

TEST_F(BrevTool, TestsCompressedFiles) {
  put("good.brev", compressed(text_));
  run_result r = brev("-t good.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  r = brev("-tv good.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("brev: good.brev: OK, 20000 bytes"), std::string::npos) << r.err;
  EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", "good.brev"}));
}

// Files that the tool writes carry a checksum of their content behind the footer: -t and -d
// refuse a file whose content changed, even when its blocks still decode, and write nothing.
// Streams without it (from the library, or --no-check) still decode, and -v says that nothing
// was checked; bare blocks never carry one.
TEST_F(BrevTool, ChecksumOfTheContent) {
  const bytes noise = brev_test::generate(3000, 0, 5);  // stored raw: any change still decodes
  put("noise", noise);
  ASSERT_EQ(brev("noise").status, 0);
  EXPECT_EQ(get("noise.brev"), written(noise));
  bytes damaged = get("noise.brev");
  damaged[1000] ^= 0x10;
  put("damaged.brev", damaged);
  bytes bad_sum = get("noise.brev");
  bad_sum.back() ^= 1;
  put("bad-sum.brev", bad_sum);
  const std::vector<std::string> before = listing();
  for (const char *args : {"-t damaged.brev", "-d -o out damaged.brev", "-dc damaged.brev",
                           "-t bad-sum.brev", "-d bad-sum.brev"}) {
    SCOPED_TRACE(args);
    const run_result r = brev(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(": damaged stream: the checksum of its content does not match"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(listing(), before);
  }
  // --no-check: nothing verified, nothing written behind the footer.
  EXPECT_EQ(brev("-dc --no-check bad-sum.brev").out, text_of(noise));
  EXPECT_EQ(brev("--no-check -o plain data.txt").status, 0);
  EXPECT_EQ(get("plain"), compressed(text_));
  run_result r = brev("-tv plain");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("brev: plain: no checksum in the stream: content not checked\n"),
            std::string::npos)
      << r.err;
  r = brev("-tv noise.brev");
  EXPECT_EQ(r.err.find("not checked"), std::string::npos) << r.err;
  // Each stream of a file made of several keeps its own trailer.
  bytes both = written(text_);
  const bytes more = written(noise);
  both.insert(both.end(), more.begin(), more.end());
  put("both.brev", both);
  bytes expected = text_;
  expected.insert(expected.end(), noise.begin(), noise.end());
  EXPECT_EQ(brev("-dc both.brev").out, text_of(expected));
}

TEST_F(BrevTool, VerboseAndQuiet) {
  run_result r = brev("-v data.txt");
  EXPECT_EQ(r.status, 0);
  const std::string size = std::to_string(written(text_).size());
  EXPECT_EQ(r.err.rfind("brev: data.txt: 20000 -> " + size + " bytes (", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("%), "), std::string::npos);
  EXPECT_NE(r.err.find(" MB/s\n"), std::string::npos);
  r = brev("-d -v -c data.txt.brev");
  EXPECT_EQ(r.err.rfind("brev: data.txt.brev: " + size + " -> 20000 bytes, ", 0), 0u) << r.err;

  r = brev("-q -f data.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = brev("-q missing");  // errors are still told
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "");
}

TEST_F(BrevTool, EveryModeRoundTripsWithTheSameFlags) {
  const char *modes[] = {"--bare",        "--reverse",     "--bare --reverse",
                         "--ratio-first", "--min-match 2", "--min-match=3 --format 2"};
  for (const char *mode : modes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(brev(std::string(mode) + " -f -o packed data.txt").status, 0);
    const run_result r = brev(std::string("-d ") + mode + " -c packed");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text_of(text_));
  }
  EXPECT_EQ(brev("--bare -f -o packed data.txt").status, 0);
  EXPECT_EQ(get("packed"), compressed(text_, BREV_FLAG_BARE_BLOCK));
  EXPECT_EQ(brev("--reverse -f -o packed data.txt").status, 0);
  EXPECT_EQ(get("packed"), written(text_, BREV_FLAG_REVERSE));
}

// Every spelling of a level writes the library's stream of that level, which decompresses with
// no flag; BREV_CLEVEL stands in for a level that the command line does not give.
TEST_F(BrevTool, LevelsFromTheCommandLineOrTheEnvironment) {
  const struct {
    const char *args;
    int level;
  } spellings[] = {{"-1", 1}, {"--fast", 1}, {"-3", 3},    {"-5", 5},        {"-6", 6}, {"-q8", 8},
                   {"-9", 9}, {"--best", 9}, {"-1 -9", 9}, {"--best -2", 2}, {"", 6}};
  for (const auto &spelling : spellings) {
    SCOPED_TRACE(spelling.args);
    ASSERT_EQ(brev(std::string(spelling.args) + " -f -o packed data.txt").status, 0);
    EXPECT_EQ(get("packed"), written(text_, BREV_FLAG_LEVEL(spelling.level)));
    EXPECT_EQ(brev("-d -c packed").out, text_of(text_));
  }
  const struct {
    const char *command;
    int level;
    const char *err;
  } environments[] = {
      {"BREV_CLEVEL=2 $BREV -f -o packed data.txt", 2, ""},
      {"BREV_CLEVEL=2 $BREV -f -9 -o packed data.txt", 9, ""},  // the command line wins
      {"BREV_CLEVEL=1 $BREV -f --best -o packed data.txt", 9, ""},
      {"BREV_CLEVEL= $BREV -f -o packed data.txt", 6, ""},
      {"BREV_CLEVEL=12 $BREV -f -o packed data.txt", 6,
       "brev: BREV_CLEVEL: '12' is not a compression level (1 to 9): ignored\n"},
      {"BREV_CLEVEL=fast $BREV -f -3 -o packed data.txt", 3, ""},  // not read at all
  };
  for (const auto &environment : environments) {
    SCOPED_TRACE(environment.command);
    const run_result r = shell(environment.command);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, environment.err);
    EXPECT_EQ(get("packed"), written(text_, BREV_FLAG_LEVEL(environment.level)));
  }
  // Decompressing reads no level, whatever the environment says.
  const run_result r = shell("BREV_CLEVEL=junk $BREV -d -c packed");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text_of(text_));
}

// --stats changes nothing either: the same stream again.
TEST_F(BrevTool, ThreadCountsWriteTheSameStream) {
  put("big", brev_test::generate(brev_test::kSlowBuild ? 140000 : 250000, 65, 2));
  ASSERT_EQ(brev("-o one big").status, 0);
  for (const char *threads : {"-T2", "-T 0", "--threads=3", "--stats"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(brev(std::string(threads) + " -f -o many big").status, 0);
    EXPECT_EQ(get("many"), get("one"));
  }
}

// BREV_NBTHREADS stands in for -T. Two files on several threads are compressed together, which
// -v shows: their lines carry no speed of their own. The streams never change.
TEST_F(BrevTool, ThreadCountFromTheEnvironment) {
  put("second", brev_test::generate(3000, 50, 21));
  const std::string alone =
      "brev: data.txt: 20000 -> " + std::to_string(written(text_).size()) + " bytes (";
  const struct {
    const char *command;
    bool together;
    const char *warning;
  } runs[] = {
      {"BREV_NBTHREADS=2 $BREV -v -f data.txt second", true, ""},
      {"BREV_NBTHREADS=0 $BREV -v -f data.txt second", true, ""},
      {"BREV_NBTHREADS=2 $BREV -T1 -v -f data.txt second", false, ""},  // the command line wins
      {"BREV_NBTHREADS=1 $BREV --threads=2 -v -f data.txt second", true, ""},
      {"BREV_NBTHREADS= $BREV -v -f data.txt second", false, ""},
      {"BREV_NBTHREADS=many $BREV -v -f data.txt second", false,
       "brev: BREV_NBTHREADS: 'many' is not a thread count (0 to 1024): ignored\n"},
      {"BREV_NBTHREADS=-1 $BREV -v -f data.txt second", false,
       "brev: BREV_NBTHREADS: '-1' is not a thread count (0 to 1024): ignored\n"},
  };
  for (const auto &run : runs) {
    SCOPED_TRACE(run.command);
    const run_result r = shell(run.command);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.err.rfind(std::string(run.warning) + alone, 0), 0u) << r.err;
    const size_t line_end = r.err.find('\n', std::strlen(run.warning));
    const std::string line = r.err.substr(0, line_end);
    EXPECT_EQ(line.find(" MB/s") == std::string::npos, run.together) << line;
    EXPECT_EQ(get("data.txt.brev"), written(text_));
  }
  // Decompressing reads no thread count.
  const run_result r = shell("BREV_NBTHREADS=junk $BREV -dc data.txt.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(BrevTool, StatsDescribeTheCommands) {
  run_result r = brev("--stats -o with-stats data.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("data.txt: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" commands, "), std::string::npos);
  EXPECT_NE(r.err.find("literals per command"), std::string::npos);
  EXPECT_NE(r.err.find("match offsets"), std::string::npos);
  EXPECT_EQ(r.err.find("safe distance"), std::string::npos);
  EXPECT_EQ(get("with-stats"), written(text_));  // the same stream as without --stats

  // A bare block: the safe distance, and what each depacker of its direction takes on it, as
  // the library's model gives it.
  for (const char *reverse : {"", "--reverse "}) {
    SCOPED_TRACE(reverse);
    r = brev(std::string("--stats --bare ") + reverse + "-f -o bare data.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("safe distance"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(*reverse ? "unpack_bwd_" : "unpack_fwd_"), std::string::npos) << r.err;
    const bytes block = get("bare");
    for (const auto &[name, build] :
         {std::pair{"small", BREV_Z80_SMALL}, std::pair{"fast", BREV_Z80_FAST},
          std::pair{"turbo", BREV_Z80_TURBO}}) {
      brev_z80_cost cost{};
      ASSERT_FALSE(brev_is_error(brev_get_z80_cost(
          block.data(), block.size(), *reverse ? BREV_FLAG_REVERSE : 0, build, &cost)));
      char line[96];
      std::snprintf(line, sizeof line, "    %-19s %6zu %11llu  %6.1f\n", name, cost.depacker_size,
                    (unsigned long long)cost.tstates,
                    (double)cost.tstates / (double)cost.output_size);
      EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    }
  }
}

// --z80-speed is the library's flag: the same block as the call with those flags gives; with
// the weight left out, 20.
TEST_F(BrevTool, Z80SpeedIsTheLibrarysFlag) {
  const bytes data = get("data.txt");
  for (const auto &[arg, flags] :
       {std::pair{"--z80-speed fast", BREV_FLAG_Z80_SPEED(BREV_Z80_FAST, 20)},
        std::pair{"--z80-speed turbo:60 --reverse",
                  BREV_FLAG_Z80_SPEED(BREV_Z80_TURBO, 60) | BREV_FLAG_REVERSE}}) {
    SCOPED_TRACE(arg);
    const run_result r = brev(std::string("--bare -f -o fast ") + arg + " data.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    brev_options options{};
    options.flags = BREV_FLAG_BARE_BLOCK | flags;
    bytes expected(data.size() + 6);
    expected.resize(brev_compress_inmem_ex(data.data(), expected.data(), data.size(),
                                           expected.size(), &options, nullptr));
    EXPECT_EQ(get("fast"), expected);
  }
}

// Several files on several threads are compressed together: each output is what one thread
// writes for that file alone, -v gives a line per file and a total, --output-dir collects them.
TEST_F(BrevTool, ManyFilesIntoAFolderOnSeveralThreads) {
  const std::vector<bytes> inputs = {brev_test::generate(70000, 60, 4),
                                     brev_test::generate(900, 40, 5),
                                     {},
                                     brev_test::generate(5000, 0, 6)};
  std::string names;
  for (size_t k = 0; k < inputs.size(); k++) {
    put("in" + std::to_string(k), inputs[k]);
    names += " in" + std::to_string(k);
  }
  fs::create_directory(work_ / "out");
  run_result r = brev("-v -T 3 --output-dir out" + names);
  EXPECT_EQ(r.status, 0) << r.err;
  for (size_t k = 0; k < inputs.size(); k++) {
    const std::string name = "in" + std::to_string(k);
    SCOPED_TRACE(name);
    EXPECT_EQ(get("out/" + name + ".brev"), written(inputs[k]));
    EXPECT_NE(r.err.find("brev: " + name + ": " + std::to_string(inputs[k].size()) + " -> "),
              std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("brev: total: 4 files, 75900 -> "), std::string::npos) << r.err;

  // Back into the folder, one by one; a failing file does not stop the others.
  put("out/junk.brev", {'n', 'o'});
  r = brev("-d -f --output-dir out out/in0.brev out/junk.brev out/in1.brev");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(get("out/in0"), inputs[0]);
  EXPECT_EQ(get("out/in1"), inputs[1]);
  EXPECT_NE(r.err.find("out/junk.brev: not a brev stream"), std::string::npos) << r.err;

  r = brev("--bare -T 2 --output-dir out -f in1 in0 in3");
  EXPECT_EQ(r.status, 1);  // in0 does not fit a bare block; the others are written
  EXPECT_EQ(get("out/in1.brev"), compressed(inputs[1], BREV_FLAG_BARE_BLOCK));
  EXPECT_EQ(get("out/in3.brev"), compressed(inputs[3], BREV_FLAG_BARE_BLOCK));

  // A folder that does not exist yet is made, parents and all.
  EXPECT_EQ(brev("--output-dir new/folder in1").status, 0);
  EXPECT_EQ(get("new/folder/in1.brev"), written(inputs[1]));
  EXPECT_EQ(brev("--output-dir out -c in1").status, 1);
  // ... but not by a command that is refused: it leaves nothing behind.
  for (const char *args :
       {"-d --bare --emit c --output-dir refused out/in1.brev",
        "--figures --output-dir refused in1", "--prefix absent --output-dir refused in1"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(brev(args).status, 1);
    EXPECT_FALSE(fs::exists(work_ / "refused"));
  }
}

// --prefix on both sides, in every mode; a stream needs its prefix back.
TEST_F(BrevTool, PrefixIsHistoryOnBothSides) {
  bytes level2 = text_;
  for (size_t k = 0; k < level2.size(); k += 101) level2[k] ^= 0x21;
  put("level2", level2);
  for (const char *mode : {"", "--reverse", "--bare", "--bare --reverse"}) {
    SCOPED_TRACE(mode);
    const std::string flags = std::string(mode) + " ";
    ASSERT_EQ(brev(flags + "-f -o alone level2").status, 0);
    ASSERT_EQ(brev(flags + "--prefix data.txt -f -o packed level2").status, 0);
    EXPECT_LT(get("packed").size() * 4, get("alone").size());
    const run_result r = brev("-d " + flags + "--prefix=data.txt -c packed");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text_of(level2));
  }
  ASSERT_EQ(brev("--prefix data.txt -f -o packed level2").status, 0);
  EXPECT_EQ(brev("-d -c packed").status, 1);  // the checksum tells the prefix is missing
  EXPECT_EQ(brev("--prefix missing level2").status, 1);
}

TEST_F(BrevTool, MaxOffsetBoundsEveryMatch) {
  for (const char *limit : {"1", "300", "20000"}) {
    SCOPED_TRACE(limit);
    const run_result r =
        brev(std::string("--stats --max-offset ") + limit + " -f -o packed data.txt");
    EXPECT_EQ(r.status, 0);
    const size_t at = r.err.find("match offsets         min ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const size_t max_at = r.err.find("max ", at);
    EXPECT_LE(std::stoi(r.err.substr(max_at + 4)), std::stoi(limit)) << r.err;
    EXPECT_EQ(brev("-dc packed").out, text_of(text_));
  }
  for (const char *bad : {"0", "65536", "x"}) {
    EXPECT_EQ(brev(std::string("--max-offset ") + bad + " data.txt").status, 1) << bad;
  }
}

TEST_F(BrevTool, DecodesStreamsWrittenOneAfterTheOther) {
  const bytes second = brev_test::generate(3000, 50, 3);
  bytes both = compressed(text_);
  const bytes more = compressed(second);
  both.insert(both.end(), more.begin(), more.end());
  put("both.brev", both);
  bytes expected = text_;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(brev("-dc both.brev").out, text_of(expected));
}

TEST_F(BrevTool, HelpAndVersion) {
  for (const char *option : {"--help", "-h"}) {
    const run_result r = brev(option);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: brev [OPTION]... [FILE]...\n", 0), 0u);
    EXPECT_NE(r.out.find("decompress with the same flags"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const run_result r = brev("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brev " BREV_VERSION_STRING " (block format 2)\n");
}

// Every failure: exit status 1, one line on standard error naming the file and the reason,
// nothing on standard output, and the folder as it was (no partial or temporary file).
TEST_F(BrevTool, FailuresExplainThemselvesAndLeaveNothingBehind) {
  const bytes good = compressed(text_);
  bytes truncated(good.begin(), good.end() - 5);
  bytes bad_frame = good;
  bad_frame[static_cast<size_t>(brev_get_header_size()) + 2] |= 0x40;  // a reserved frame bit
  bytes bad_block = good;
  bad_block[static_cast<size_t>(brev_get_header_size() + brev_get_frame_size())] = 0xE0;
  bytes trailing = good;
  trailing.push_back('x');
  bytes format1(16);
  const int header = brev_encode_header(format1.data(), 16, 1);
  const int footer = brev_encode_footer_frame(format1.data() + header, 16 - header);
  format1.resize(static_cast<size_t>(header + footer));

  put("good.brev", good);
  put("plain.brev", {'h', 'e', 'l', 'l', 'o'});
  put("truncated.brev", truncated);
  put("frame.brev", bad_frame);
  put("block.brev", bad_block);
  put("trailing.brev", trailing);
  put("format1.brev", format1);
  put("bare.brev", compressed(text_, BREV_FLAG_BARE_BLOCK));
  put("reversed.brev", compressed(text_, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE));
  put("big", brev_test::generate(70000, 50, 4));
  put("data.txt.brev", {'o', 'l', 'd'});
  fs::create_directory(work_ / "folder");

  struct failure {
    const char *args;
    const char *message;
  };
  const failure failures[] = {
      {"missing.txt", "brev: missing.txt: cannot read: No such file or directory"},
      {"folder", "brev: folder: cannot read: is a directory"},
      {"-d plain.brev -o x", "brev: plain.brev: not a brev stream"},
      {"-d truncated.brev -o x", "brev: truncated.brev: truncated stream"},
      {"-d frame.brev -o x", "brev: frame.brev: damaged stream (or compressed with --reverse)"},
      {"-d block.brev -o x", "brev: block.brev: damaged stream (or compressed with --reverse)"},
      {"-t trailing.brev", "brev: trailing.brev: damaged stream: unknown data after its end"},
      {"-d format1.brev -o x",
       "brev: format1.brev: block format 1 is not supported (brev reads format 2 only)"},
      {"-d --bare plain.brev -o x",
       "brev: plain.brev: damaged or truncated bare block (or not compressed with these flags)"},
      // The other kind of file than the flags say: which flags read it.
      {"-d --bare good.brev -o x",
       "brev: good.brev: a framed stream, not a bare block: decompress it without --bare"},
      {"-t --bare good.brev",
       "brev: good.brev: a framed stream, not a bare block: test it without --bare"},
      {"-d bare.brev -o x",
       "brev: bare.brev: no stream header, but reads as a bare block: decompress it with --bare"},
      {"-t reversed.brev",
       "brev: reversed.brev: no stream header, but reads as a bare block: test it with --bare "
       "--reverse"},
      {"-t --reverse bare.brev",
       "brev: bare.brev: no stream header, but reads as a bare block: test it with --bare and "
       "without --reverse"},
      {"data.txt", "brev: data.txt.brev: already exists (use -f to overwrite)"},
      {"-d data.txt",
       "brev: data.txt: unknown suffix, expected .brev (use -o or -c to name the "
       "output)"},
      {"--bare big",
       "brev: big: too large for a bare block (70000 bytes, at most 65536): "
       "compress it without --bare"},
      // No bare block is longer than its bound: an endless input is refused there, not read on.
      {"--bare -c /dev/zero",
       "brev: /dev/zero: too large for a bare block (more than 65536 bytes): "
       "compress it without --bare"},
      {"-t --bare /dev/zero",
       "brev: /dev/zero: not a bare block: longer than the 65542 bytes that one can take"},
      {"-d --bare -c /dev/zero",
       "brev: /dev/zero: not a bare block: longer than the 65542 bytes that one can take"},
      {"-o /dev/full data.txt", "brev: /dev/full: cannot write: disk full"},
      {"--format 1 data.txt",
       "brev: block format 1 is not supported: brev writes and reads format 2 only"},
      {"--format=3 data.txt", "brev: --format: unknown block format '3' (only 2 is supported)"},
      {"--min-match 5 data.txt", "brev: --min-match: '5' is not 2 or 3"},
      {"--z80-speed quick data.txt",
       "brev: --z80-speed: 'quick' is not TIER[:WEIGHT] (small, fast or turbo; a weight of 0 to "
       "255)"},
      {"--z80-speed turbo:256 data.txt",
       "brev: --z80-speed: 'turbo:256' is not TIER[:WEIGHT] (small, fast or turbo; a weight of 0 "
       "to 255)"},
      {"-T x data.txt", "brev: -T: 'x' is not a thread count (0 to 1024)"},
      {"-o", "brev: option -o needs a value (see --help)"},
      {"--frobnicate", "brev: unknown option '--frobnicate' (see --help)"},
      {"-dx", "brev: unknown option '-x' (see --help)"},
      {"-19 data.txt", "brev: -19: no such compression level (1 to 9)"},
      {"-d0 data.txt", "brev: -0: no such compression level (1 to 9)"},
      {"-dx9 data.txt", "brev: unknown option '-x' (see --help)"},
      {"--force=yes data.txt", "brev: option --force takes no value (see --help)"},
      {"--max-offset=0 data.txt", "brev: --max-offset: '0' is not an offset (1 to 65535)"},
      {"--output-dir data.txt data.txt", "brev: --output-dir: data.txt is not a folder"},
      {"--prefix - data.txt", "brev: --prefix: needs a file, not standard input"},
      {"-o one data.txt big", "brev: -o names one output: give a single input file"},
      {"-e 3 data.txt", "brev: -e belongs to -b (benchmark): give -b too"},
      {"-i0 data.txt", "brev: -i belongs to -b (benchmark): give -b too"},
      {"-b5 -e3 data.txt", "brev: -e 3: below the first level measured, 5"},
      {"-b -e 10 data.txt", "brev: -e: '10' is not a compression level (1 to 9)"},
      {"-b -i -1 data.txt", "brev: -i: '-1' is not a number of seconds (0 to 3600)"},
      {"-b --rm data.txt", "brev: -b measures in memory and writes nothing: not with --rm"},
      {"-b -o x data.txt", "brev: -b measures in memory and writes nothing: not with -o"},
      {"-b --bare -i0 big",
       "brev: big: too large for a bare block (at most 65536 bytes): measure it without --bare"},
  };
  const std::vector<std::string> before = listing();
  for (const failure &f : failures) {
    SCOPED_TRACE(f.args);
    const run_result r = brev(f.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(f.message) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(), before);
  }
  EXPECT_EQ(get("data.txt.brev"), (bytes{'o', 'l', 'd'}));

  const run_result full = brev_to("-c data.txt", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "brev: stdout: cannot write: disk full\n");

  // One bad file among good ones: the others are done, the status tells of the failure.
  const run_result mixed = brev("-f data.txt missing.txt");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err, "brev: missing.txt: cannot read: No such file or directory\n");
  EXPECT_EQ(get("data.txt.brev"), written(text_));
}

// Two inputs of one command never share an output, and no output is another input of the same
// command, whatever -f says and whichever comes first: refused before any work, with every
// input and every file in the folder as it was.
TEST_F(BrevTool, InputsOfOneCommandKeepTheirOutputsApart) {
  fs::create_directories(work_ / "d1");
  fs::create_directories(work_ / "d2");
  fs::create_directories(work_ / "od");
  const bytes other = brev_test::generate(3000, 40, 9);
  const bytes old = {'o', 'l', 'd'};
  struct refusal {
    const char *args;
    const char *message;
  };
  const refusal refusals[] = {
      {"-f --rm --output-dir od d1/x d2/x",
       "brev: od/x.brev: is the output of d1/x too: refusing to write over it"},
      {"-f --rm -T 2 --output-dir od d1/x d2/x",
       "brev: od/x.brev: is the output of d1/x too: refusing to write over it"},
      {"-f --rm --output-dir ./od d1/x d2/x",
       "brev: ./od/x.brev: is the output of d1/x too: refusing to write over it"},
      {"-f d1/x d1/x", "brev: d1/x.brev: is the output of d1/x too: refusing to write over it"},
      {"-f --rm b b.brev", "brev: b.brev: is an input file too: refusing to write over it"},
      {"-f --rm -T 2 b b.brev", "brev: b.brev: is an input file too: refusing to write over it"},
      {"-f --rm b.brev b", "brev: b.brev: is an input file too: refusing to write over it"},
      {"-d -f --rm b.brev.brev b.brev",
       "brev: b.brev: is an input file too: refusing to write over it"},
      // The prefix is an input too, and the stream would need it back.
      {"-f --prefix b.brev b", "brev: b.brev: is the prefix file too: refusing to write over it"},
      {"-d -f --prefix b -o ./b b.brev.brev",
       "brev: ./b: is the prefix file too: refusing to write over it"},
      // Removed, the prefix would take every stream that needs it along.
      {"-f --rm --prefix ./b d1/x b",
       "brev: b: is the prefix file too: refusing to remove it (--rm)"},
      // A folder yet to be made is not made for a refused command.
      {"-f --rm --output-dir new/od d1/x d2/x",
       "brev: new/od/x.brev: is the output of d1/x too: refusing to write over it"},
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.args);
    put("d1/x", text_);
    put("d2/x", other);
    put("b", text_);
    put("b.brev", other);
    put("b.brev.brev", compressed(other));
    put("od/x.brev", old);
    const std::vector<std::string> before = listing();
    const run_result result = brev(r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(r.message) + "\n");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(get("d1/x"), text_);
    EXPECT_EQ(get("d2/x"), other);
    EXPECT_EQ(get("b"), text_);
    EXPECT_EQ(get("b.brev"), other);
    EXPECT_EQ(get("od/x.brev"), old);
  }
  // The files written beside an output count too.
  for (const char *args : {"--bare --figures -f b b.brev.h", "--bare --emit c -f b.brev.c b"}) {
    SCOPED_TRACE(args);
    put("b.brev.h", old);
    put("b.brev.c", old);
    const std::vector<std::string> before = listing();
    const run_result result = brev(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(": is an input file too: refusing to write over it\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(get("b.brev.h"), old);
    EXPECT_EQ(get("b.brev.c"), old);
  }
  fs::remove(work_ / "b.brev.h");
  fs::remove(work_ / "b.brev.c");

  // Outputs that differ are written as before: one input per output.
  put("d2/y", other);
  const run_result apart = brev("-f --output-dir od d1/x d2/y");
  EXPECT_EQ(apart.status, 0) << apart.err;
  EXPECT_EQ(get("od/x.brev"), written(text_));
  EXPECT_EQ(get("od/y.brev"), written(other));
}

// Standard error, output or input closed by the caller: descriptors 0 to 2 are taken by
// /dev/null at start-up, so no output file opens on one of them and no message goes into it.
TEST_F(BrevTool, ClosedStandardStreamsNeverReceiveTheOutput) {
  run_result r = shell("$BREV --stats -v -o o.brev < data.txt 2>&-");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(get("o.brev"), written(text_));
  r = shell("$BREV -f -o o.brev data.txt >&- 2>&-");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(get("o.brev"), written(text_));
  r = shell("$BREV -f -o o.brev <&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: stdin: cannot read: Bad file descriptor\n");
  EXPECT_EQ(get("o.brev"), written(text_));
  r = shell("$BREV -c data.txt >&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: stdout: cannot write: Bad file descriptor\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", "o.brev"}));
}

// SIGQUIT and a file size limit (SIGXFSZ) stop the tool like SIGINT and SIGTERM: without a
// temporary file left behind.
TEST_F(BrevTool, EveryStoppingSignalRemovesTheTemporaryFile) {
  ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0644), 0);
  // The tool has opened its temporary output and waits for the rest of its input. (The shell
  // starts a background command with SIGQUIT ignored, which the tool would keep.)
  run_result r = shell(
      "env --default-signal=QUIT $BREV -o packed pipe & p=$!; exec 3> pipe; sleep 0.5; kill -QUIT "
      "$p; wait $p; s=$?; "
      "exec 3>&-; exit $s");
  EXPECT_EQ(r.status, 128 + SIGQUIT);
  EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", "pipe"}));

  put("noise", brev_test::generate(50000, 0, 12));
  r = shell("ulimit -f 10; $BREV -o packed noise");
  EXPECT_EQ(r.status, 128 + SIGXFSZ);
  EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", "noise", "pipe"}));
}

// A name as long as the folder allows is written: the temporary name is never the longer one.
TEST_F(BrevTool, NamesUpToTheLongestThatTheFolderTakes) {
  for (size_t length : {243u, 250u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    put(name, text_);
    const run_result r = brev("--rm " + name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(get(name + ".brev"), written(text_));
    EXPECT_EQ(brev("-d --rm " + name + ".brev").status, 0);
    EXPECT_EQ(get(name), text_);
    EXPECT_EQ(listing(), (std::vector<std::string>{"data.txt", name}));
    fs::remove(work_ / name);
  }
}

// Standard input has no file name for --output-dir to name its output after.
TEST_F(BrevTool, OutputFolderNeedsNamedInputs) {
  fs::create_directory(work_ / "od");
  for (const char *args : {"--output-dir od", "--output-dir od -", "--output-dir od data.txt -"}) {
    SCOPED_TRACE(args);
    const run_result r = brev(args, "< data.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brev: --output-dir: standard input has no file name to name an output after "
              "(use -o or -c)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(work_ / "od"));
  }
}

// A stream's frames promise up to 65,536 bytes each, but memory follows what the blocks really
// hold: 32,767 frames of one empty block each (131 KB) decode to nothing, within 300 MB.
TEST_F(BrevTool, MemoryFollowsTheContentNotTheFrames) {
  bytes crafted = {'B', 'R', 'V', 2};
  for (int k = 0; k < 32767; k++) crafted.insert(crafted.end(), {1, 0, 0, 0});
  crafted.insert(crafted.end(), {0, 0, 0});
  put("tiny.brev", crafted);
  const std::string limit = brev_test::address_space_limit(300000);
  run_result r = shell(limit + "$BREV -t tiny.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = shell(limit + "$BREV -dc tiny.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err + r.out, "");

  // The same walk decodes real streams, one after another, raw blocks and a prefix included.
  const bytes noise = brev_test::generate(70000, 0, 13);
  bytes both = written(noise);
  const bytes second = written(text_);
  both.insert(both.end(), second.begin(), second.end());
  put("both.brev", both);
  bytes expected = noise;
  expected.insert(expected.end(), text_.begin(), text_.end());
  r = shell(limit + "$BREV -dc both.brev");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text_of(expected));
}

// Bare blocks up to the format's limit: 65,535 bytes that do not compress are written (6 bytes
// over), 65,536 of them are refused with the reason, not as a lack of memory.
TEST_F(BrevTool, BareBlocksUpToTheFormatsLimit) {
  const bytes noise = brev_test::generate(65536, 0, 14);
  put("n65535", bytes(noise.begin(), noise.end() - 1));
  put("n65536", noise);
  for (const char *threads : {"", "-T 2 "}) {
    SCOPED_TRACE(threads);
    run_result r = brev(std::string(threads) + "--bare -f n65535");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("n65535.brev").size(), 65535u + 6);
    EXPECT_EQ(brev("-d --bare -c n65535.brev").out, text_of(get("n65535")));
    r = brev(std::string(threads) + "--bare n65536");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brev: n65536: 65536 bytes that do not compress: a bare block holds at most 65535 "
              "of them (compress it without --bare)\n");
    EXPECT_FALSE(has("n65536.brev"));
  }
}

}  // namespace

namespace {

// A framed stream that decodes to `blocks` blocks of zeros, built by repeating the second block
// of a compressed stream of zeros (its history is zeros too): far larger decoded than on disk.
bytes stream_of_zeros(size_t blocks) {
  const bytes zeros(2 * BREV_BLOCK_SIZE, 0);
  bytes packed(brev_get_max_compressed_size_inmem(zeros.size()));
  packed.resize(
      brev_compress_inmem(zeros.data(), packed.data(), zeros.size(), packed.size(), 0, 3, 2));
  const auto header = static_cast<size_t>(brev_get_header_size());
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  int first = 0, second = 0, raw = 0;
  brev_decode_frame(packed.data() + header, static_cast<int>(frame), &first, &raw);
  const size_t second_at = header + frame + static_cast<size_t>(first);
  brev_decode_frame(packed.data() + second_at, static_cast<int>(frame), &second, &raw);
  bytes stream(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(second_at));
  const bytes block(packed.begin() + static_cast<std::ptrdiff_t>(second_at),
                    packed.begin() + static_cast<std::ptrdiff_t>(second_at + frame + second));
  for (size_t k = 1; k < blocks; k++) stream.insert(stream.end(), block.begin(), block.end());
  stream.insert(stream.end(), frame, 0);  // the footer
  return stream;
}

}  // namespace

// Framed streams are compressed and decompressed in pieces: memory stays bounded whatever the
// size. 2.5 GiB of content decode under a memory limit of 1 GB, past the 2 GiB of the
// whole-buffer calls, and a pipe of unknown length compresses to the same bytes as its file.
TEST_F(BrevTool, WorksInBoundedMemoryOnAnySize) {
  put("zeros.brev", stream_of_zeros(40960));
  const std::string limit = brev_test::address_space_limit(1000000);
  run_result r = shell(limit + "$BREV -dc zeros.brev | wc -c");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(40960ull * BREV_BLOCK_SIZE) + "\n");
  r = shell(limit + "$BREV -tv zeros.brev");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zeros.brev: OK, 2684354560 bytes"), std::string::npos) << r.err;

  const bytes input = brev_test::generate(300000, 70, 9);
  put("piped", input);
  r = shell("cat piped | $BREV -c > piped.brev");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("piped.brev"), written(input));
  // Damage past what standard output holds back: the content before it is written, and the
  // failure told; a file destination is left untouched.
  bytes damaged = written(brev_test::generate(6 << 20, 0, 10));
  damaged[damaged.size() - 100] ^= 1;
  put("damaged.brev", damaged);
  r = shell("$BREV -dc damaged.brev | wc -c");
  EXPECT_NE(r.err.find("damaged.brev: damaged stream"), std::string::npos) << r.err;
  EXPECT_NE(r.out, "0\n");
  EXPECT_EQ(brev("-d damaged.brev").status, 1);
  EXPECT_FALSE(has("damaged"));
}

// -b: a line per file and level, the sizes those of what brev writes, every figure readable by
// a script; a total line for several files; no file written.
namespace {

struct bench_row {
  int level;
  std::string name;
  size_t original, packed;
  double compress_speed, decompress_speed;
};

std::vector<bench_row> bench_rows(const std::string &out) {
  std::vector<bench_row> rows;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    const size_t hash = line.find('#');
    const size_t colon = line.find(" :", hash);
    bench_row row{};
    char ratio[32] = "";
    int length = 0;
    const bool read =
        hash != std::string::npos && colon != std::string::npos &&
        std::sscanf(line.c_str(), "%d#", &row.level) == 1 &&
        std::sscanf(line.c_str() + colon + 2, "%zu ->%zu (%31[^)]), %lf MB/s, %lf MB/s%n",
                    &row.original, &row.packed, ratio, &row.compress_speed, &row.decompress_speed,
                    &length) == 5 &&
        colon + 2 + static_cast<size_t>(length) == line.size() && ratio[0] == 'x';
    EXPECT_TRUE(read) << line;
    if (!read) continue;
    row.name = line.substr(hash + 1, line.find_last_not_of(' ', colon) - hash);
    rows.push_back(row);
  }
  EXPECT_EQ(start, out.size()) << "a line without its end";
  return rows;
}

}  // namespace

TEST_F(BrevTool, BenchmarksLevelsInMemory) {
  const bytes second = brev_test::generate(3000, 50, 22);
  put("second", second);
  put("empty", {});
  const std::vector<std::string> before = listing();
  struct expected_row {
    int level;
    const char *name;
    size_t packed;
  };
  const size_t both = written(text_).size() + written(second).size();
  const struct {
    const char *command;
    std::vector<expected_row> rows;
  } runs[] = {
      {"$BREV -b -i0 data.txt", {{6, "data.txt", written(text_).size()}}},
      {"$BREV -b2 -i0 data.txt", {{2, "data.txt", written(text_, BREV_FLAG_LEVEL(2)).size()}}},
      {"$BREV -3 -b -i0 data.txt", {{3, "data.txt", written(text_, BREV_FLAG_LEVEL(3)).size()}}},
      {"BREV_CLEVEL=1 $BREV -b -i0 data.txt",
       {{1, "data.txt", written(text_, BREV_FLAG_LEVEL(1)).size()}}},
      {"BREV_CLEVEL=1 $BREV -b2 -i0 data.txt",  // the command line wins
       {{2, "data.txt", written(text_, BREV_FLAG_LEVEL(2)).size()}}},
      {"$BREV -b8 -e9 -i0 data.txt second",
       {{8, "data.txt", written(text_, BREV_FLAG_LEVEL(8)).size()},
        {8, "second", written(second, BREV_FLAG_LEVEL(8)).size()},
        {8, "2 files",
         written(text_, BREV_FLAG_LEVEL(8)).size() + written(second, BREV_FLAG_LEVEL(8)).size()},
        {9, "data.txt", written(text_, BREV_FLAG_LEVEL(9)).size()},
        {9, "second", written(second, BREV_FLAG_LEVEL(9)).size()},
        {9, "2 files",
         written(text_, BREV_FLAG_LEVEL(9)).size() + written(second, BREV_FLAG_LEVEL(9)).size()}}},
      {"$BREV -b -i0 -T2 data.txt second",
       {{6, "data.txt", written(text_).size()},
        {6, "second", written(second).size()},
        {6, "2 files", both}}},
      {"$BREV -b -i0 --no-check data.txt", {{6, "data.txt", compressed(text_).size()}}},
      {"$BREV -b -i0 --bare --reverse data.txt",
       {{6, "data.txt", compressed(text_, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE).size()}}},
      {"$BREV -b -i0 --bare empty", {{6, "empty", 0}}},
      {"$BREV -b -i0 empty", {{6, "empty", written({}).size()}}},
      {"$BREV -b -i0 < data.txt", {{6, "stdin", written(text_).size()}}},
  };
  for (const auto &run : runs) {
    SCOPED_TRACE(run.command);
    const run_result r = shell(run.command);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<bench_row> rows = bench_rows(r.out);
    ASSERT_EQ(rows.size(), run.rows.size()) << r.out;
    for (size_t k = 0; k < rows.size(); k++) {
      EXPECT_EQ(rows[k].level, run.rows[k].level);
      EXPECT_EQ(rows[k].name, run.rows[k].name);
      EXPECT_EQ(rows[k].packed, run.rows[k].packed);
      const size_t original = rows[k].name == "2 files"  ? text_.size() + second.size()
                              : rows[k].name == "second" ? second.size()
                              : rows[k].name == "empty"  ? 0
                                                         : text_.size();
      EXPECT_EQ(rows[k].original, original);
      if (original > 0) {
        EXPECT_GT(rows[k].compress_speed, 0.0);
        EXPECT_GT(rows[k].decompress_speed, 0.0);
      }
    }
    EXPECT_EQ(listing(), before);
  }
  // With a prefix, as the tool writes it; the round trip needs the prefix back.
  bytes near = text_;
  for (size_t k = 0; k < near.size(); k += 101) near[k] ^= 0x21;
  put("near", near);
  const size_t with_prefix = brev("--reverse --prefix data.txt -c near").out.size();
  std::vector<bench_row> rows = bench_rows(brev("-b -i0 --reverse --prefix data.txt near").out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].packed, with_prefix);
  EXPECT_LT(with_prefix * 4, written(near, BREV_FLAG_REVERSE).size());
  // A file that cannot be read is named; the others are measured.
  const run_result r = brev("-b -i0 data.txt missing");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: missing: cannot read: No such file or directory\n");
  EXPECT_EQ(bench_rows(r.out).size(), 1u) << r.out;
}

// -l: one line per file, the sizes read without decoding, and a total line for several files.
TEST_F(BrevTool, ListsWhatFilesHold) {
  const bytes big = brev_test::generate(200000, 70, 11);
  put("big", big);
  ASSERT_EQ(brev("big").status, 0);
  ASSERT_EQ(brev("--no-check -o plain.brev data.txt").status, 0);
  const bytes packed = get("big.brev");
  bytes two = packed;
  const bytes plain = get("plain.brev");
  two.insert(two.end(), plain.begin(), plain.end());
  put("two.brev", two);
  put("bare.brev", compressed(text_, BREV_FLAG_BARE_BLOCK));
  put("junk.brev", {'j', 'u', 'n', 'k'});

  run_result r = brev("-l big.brev plain.brev two.brev junk.brev");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: junk.brev: not a brev stream\n");
  char compressed_size[32], big_line[200];
  std::snprintf(compressed_size, sizeof compressed_size, "%.2f KiB",
                static_cast<double>(packed.size()) / 1024);
  std::snprintf(big_line, sizeof big_line,
                "      1       4 %12s   195.31 KiB   %5.3f  XXH64  big.brev\n", compressed_size,
                200000.0 / static_cast<double>(packed.size()));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "Streams  Blocks   Compressed      Decoded   Ratio  Check  File\n");
  EXPECT_NE(r.out.find(big_line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   19.53 KiB "), std::string::npos) << r.out;  // plain's 20,000 bytes
  EXPECT_NE(r.out.find("  some   two.brev\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  -      plain.brev\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      4      10 "), std::string::npos) << r.out;  // the total: 3 files
  EXPECT_NE(r.out.find("3 files\n"), std::string::npos) << r.out;

  r = brev("-l --bare bare.brev");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   bare       1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   19.53 KiB "), std::string::npos) << r.out;
}

// Without a column header for a file that is not listed: the bare block and the framed stream
// given the other way round say how to list them.
TEST_F(BrevTool, ListNamesTheKindOfFileThatItCannotList) {
  put("bare", compressed(text_, BREV_FLAG_BARE_BLOCK));
  put("reversed", compressed(text_, BREV_FLAG_BARE_BLOCK | BREV_FLAG_REVERSE));
  put("framed", written(text_));
  put("junk", {'j', 'u', 'n', 'k'});
  const struct {
    const char *args;
    const char *err;
  } runs[] = {
      {"-l bare", "brev: bare: no stream header, but reads as a bare block: list it with --bare\n"},
      {"-l reversed",
       "brev: reversed: no stream header, but reads as a bare block: list it with --bare "
       "--reverse\n"},
      {"-l --bare framed",
       "brev: framed: a framed stream, not a bare block: list it without --bare\n"},
      {"-l junk", "brev: junk: not a brev stream\n"},
      {"-l --bare junk",
       "brev: junk: damaged or truncated bare block (or not compressed with these flags)\n"},
  };
  for (const auto &run : runs) {
    SCOPED_TRACE(run.args);
    const run_result r = brev(run.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, run.err);
  }
  // The header comes with the first file listed, once.
  const run_result r = brev("-l junk framed bare framed");
  EXPECT_EQ(r.status, 1);
  const std::string header = "Streams  Blocks   Compressed      Decoded   Ratio  Check  File\n";
  EXPECT_EQ(r.out.rfind(header, 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("Streams", 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 files\n"), std::string::npos) << r.out;
  EXPECT_EQ(brev("-l --bare --reverse reversed").status, 0);
}

// --exclude-compressed leaves out what is compressed already, by its name or its first bytes,
// among the files named and under -r; with -v each is named.
TEST_F(BrevTool, ExcludesCompressedInputs) {
  fs::create_directory(work_ / "in");
  const std::vector<std::pair<std::string, bytes>> packed = {
      {"brev", written(text_)},
      {"gzip", {0x1F, 0x8B, 8, 0, 1, 2, 3}},
      {"bzip2", {'B', 'Z', 'h', '9', 1, 2}},
      {"xz", {0xFD, '7', 'z', 'X', 'Z', 0, 1}},
      {"zstd", {0x28, 0xB5, 0x2F, 0xFD, 1}},
      {"lz4", {0x04, 0x22, 0x4D, 0x18, 1}},
      {"zip", {'P', 'K', 3, 4, 1}},
      {"7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 1}},
  };
  std::string names;
  for (const auto &[kind, content] : packed) {
    put("in/" + kind + "-data", content);
    names += " in/" + kind + "-data";
  }
  put("in/block.brev", compressed(text_, BREV_FLAG_BARE_BLOCK));  // known by its name only
  // Near misses: a truncated mark, a mark further in, an empty file, and text.
  put("in/gzip-short", {0x1F});
  put("in/zstd-late", {0, 0x28, 0xB5, 0x2F, 0xFD});
  put("in/empty", {});
  put("in/text", text_);
  const std::vector<std::string> kept = {"empty", "gzip-short", "text", "zstd-late"};

  run_result r = brev("-v --exclude-compressed" + names + " in/block.brev in/text");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto &[kind, content] : packed) {
    EXPECT_NE(
        r.err.find("brev: in/" + kind + "-data: compressed already (" + kind + "): skipped\n"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(has("in/" + kind + "-data.brev")) << kind;
  }
  EXPECT_NE(r.err.find("brev: in/block.brev: compressed already (a .brev file): skipped\n"),
            std::string::npos);
  EXPECT_EQ(get("in/text.brev"), written(text_));

  fs::remove(work_ / "in" / "text.brev");
  r = brev("-r --exclude-compressed in");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string &name : kept) EXPECT_TRUE(has("in/" + name + ".brev")) << name;
  for (const auto &[kind, content] : packed) EXPECT_FALSE(has("in/" + kind + "-data.brev"));

  // Nothing left to do is no failure; without the option every file is compressed; other
  // operations do not look.
  r = brev("--exclude-compressed in/gzip-data in/zip-data");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(brev("in/gzip-data").status, 0);
  EXPECT_TRUE(has("in/gzip-data.brev"));
  EXPECT_EQ(brev("-t --exclude-compressed in/text.brev").status, 0);
  r = brev("-b -i0 --exclude-compressed in/text in/brev-data");
  EXPECT_EQ(bench_rows(r.out).size(), 1u) << r.out;
}

// unbrev is brev -d and brevcat brev -dc, by the name they are run under (links beside the tool,
// as installed); the options that follow still count.
TEST_F(BrevTool, AliasesDecompress) {
  ASSERT_EQ(brev("data.txt").status, 0);
  fs::rename(work_ / "data.txt", work_ / "original.txt");
  const std::string tools = BREV_BINARY_DIR "/tools/";
  run_result r = shell("'" + tools + "unbrev' data.txt.brev");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("data.txt"), text_);
  EXPECT_TRUE(has("data.txt.brev"));
  r = shell("'" + tools + "brevcat' data.txt.brev");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text_of(text_));
  r = shell("'" + tools + "brevcat' < data.txt.brev");
  EXPECT_EQ(r.out, text_of(text_));
  r = shell("'" + tools + "brevcat' -t data.txt.brev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = shell("'" + tools + "unbrev' -z -c data.txt");
  EXPECT_EQ(r.out, text_of(written(text_)));
  r = shell("'" + tools + "unbrev' data.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "brev: data.txt: unknown suffix, expected .brev (use -o or -c to name the output)\n");
  // Another name is brev itself.
  fs::create_symlink(tools + "brev", work_ / "packer");
  r = shell("./packer -c data.txt");
  EXPECT_EQ(r.out, text_of(written(text_)));
}

// -r: the files under a folder, in name order: to compress those without the suffix, otherwise
// those with it.
TEST_F(BrevTool, RecursesIntoFolders) {
  fs::create_directories(work_ / "tree" / "deep");
  put("tree/a", text_);
  put("tree/deep/b", brev_test::generate(3000, 50, 12));
  run_result r = brev("-r tree");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("tree/a.brev"), written(text_));
  EXPECT_TRUE(has("tree/deep/b.brev"));
  r = brev("-r tree");  // the .brev files are not taken again; the outputs exist already
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "brev: tree/a.brev: already exists (use -f to overwrite)\n"
            "brev: tree/deep/b.brev: already exists (use -f to overwrite)\n");
  r = brev("-tv -r tree");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("brev: tree/deep/b.brev: OK, 3000 bytes"), std::string::npos) << r.err;
  EXPECT_EQ(brev("-r data.txt").status, 0);  // a file stays a file
  EXPECT_EQ(brev("tree").err, "brev: tree: cannot read: is a directory\n");
}

// A folder that cannot be read is named, the rest of the tree is done, and the run fails.
TEST_F(BrevTool, RecursionGoesOnPastAFolderThatCannotBeRead) {
  fs::create_directories(work_ / "tree" / "closed");
  fs::create_directories(work_ / "tree" / "open");
  put("tree/a", text_);
  put("tree/closed/b", text_);
  put("tree/open/c", text_);
  fs::permissions(work_ / "tree" / "closed", fs::perms::none);
  // Root reads every folder: the tool then runs as nobody, in folders that nobody may write.
  std::string as_user;
  if (geteuid() == 0) {
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(root_, fs::perms::all);
    for (const char *folder : {"", "tree", "tree/open"}) {
      fs::permissions(work_ / folder, fs::perms::all);
    }
  }
  const run_result r = shell(as_user + "$BREV -r tree");
  fs::permissions(work_ / "tree" / "closed", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brev: tree/closed: cannot read the folder: Permission denied\n");
  EXPECT_EQ(get("tree/a.brev"), written(text_));
  EXPECT_EQ(get("tree/open/c.brev"), written(text_));
  EXPECT_FALSE(has("tree/closed/b.brev"));
}

// The progress line: on a terminal, for a file that takes over a second, never with -q, and
// erased once the file is done.
TEST_F(BrevTool, ShowsProgressOnATerminalOnly) {
  put("slow", brev_test::generate(2 << 20, 60, 13));  // about 2 seconds to compress
  // script(1) gives the tool a terminal for standard error; standard output goes to a file.
  run_result r = shell("script -qec \"$BREV -c slow > slow.brev\" /dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\rbrev: slow: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("% of 2.1 MB -> "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\033[K"), std::string::npos) << r.out;
  r = shell("script -qec \"$BREV -q -c slow > /dev/null\" /dev/null");
  EXPECT_EQ(r.out, "");
  r = shell("script -qec \"$BREV --no-progress -v -c slow > /dev/null\" /dev/null");
  EXPECT_EQ(r.out.find("% of "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("brev: slow: 2097152 -> ", 0), 0u) << r.out;
  r = brev("-c slow", "< /dev/null > /dev/null");
  EXPECT_EQ(r.err, "");
}
