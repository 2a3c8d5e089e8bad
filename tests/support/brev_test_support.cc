/*
 * Gives the tests their surroundings: file access, shell commands, corpus lookup, repeatable data
 * and CPU clocks. Corpus names are paths relative to the corpus root, so a name from corpus_files
 * can go straight to corpus_file. The generators depend only on their arguments and generator
 * state, which makes a failing input reproducible. The corpus output table is read and written in
 * one column order that both functions must share.
 */
#include "tests/support/brev_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brev_test {

// The result ends in "; " so that a command can be appended directly: 1024 gives "ulimit -v 1024;
// ". The limit then holds for that shell and what it starts.
std::string address_space_limit(int kib) {
  return kAddressSanitizer ? "" : "ulimit -v " + std::to_string(kib) + "; ";
}

std::optional<bytes> read_file_if_readable(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bytes read_file(const std::filesystem::path &path) {
  return read_file_if_readable(path).value_or(bytes{});
}

std::string read_text_file(const std::filesystem::path &path) {
  const bytes content = read_file(path);
  return std::string(content.begin(), content.end());
}

void write_file(const std::filesystem::path &path, const bytes &content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(content.data()),
             static_cast<std::streamsize>(content.size()));
}

void write_text_file(const std::filesystem::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> file_names(const std::filesystem::path &folder) {
  std::vector<std::string> names;
  // The iteration order is unspecified, hence the sort below. Subfolders are listed by name but
  // not entered, and a folder that cannot be opened throws.
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path make_scratch_folder(const std::filesystem::path &base,
                                          const std::string &stem) {
  std::string pattern = (base / (stem + "_XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

command_result run_command(const std::string &command) {
  command_result result;
  // The redirection binds to the last command of the line, which is the one after an
  // address_space_limit prefix.
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool has_corpus() {
  std::error_code error;
  // The error_code overload makes an absent folder answer false instead of throwing.
  return std::string_view(BREV_CORPUS_DIR) != "" &&
         std::filesystem::is_directory(BREV_CORPUS_DIR, error);
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  // Needed before the iterator below, which would throw on a root that does not exist.
  if (!has_corpus()) return names;
  const std::filesystem::path root(BREV_CORPUS_DIR);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bytes corpus_file(const std::string &name) {
  return read_file(std::filesystem::path(BREV_CORPUS_DIR) / name);
}

bytes random_bytes(std::mt19937 &rng, size_t size, unsigned alphabet) {
  bytes out(size);
  for (auto &b : out) b = static_cast<unsigned char>(rng() % alphabet);
  return out;
}

bytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  return random_bytes(rng, size);
}

bytes generate(size_t size, int repeat_percent, uint32_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits, because the low bits of such a generator repeat with short periods.
    return static_cast<uint32_t>(state >> 33);
  };
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (repeat_percent > 0 && out.size() > 16 && static_cast<int>(next() % 100) < repeat_percent) {
      const size_t reach = std::min(out.size(), next() % 2 ? size_t{64} : size_t{70000});
      // reach is at most out.size(), so this cannot go below zero: with 100 bytes and a reach of
      // 64, from lies in 36 to 99.
      const size_t from = out.size() - 1 - next() % reach;
      const size_t length = 2 + next() % 40;
      // The source may overlap the bytes being added. If from is the last byte, each step reads
      // what the previous one appended, giving a run of one value.
      for (size_t i = 0; i < length && out.size() < size; i++) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<unsigned char>(repeat_percent == 0 ? next() : 'a' + next() % 12));
    }
  }
  return out;
}

static double seconds_of(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double cpu_seconds() {
  return seconds_of(CLOCK_PROCESS_CPUTIME_ID);
}
double thread_cpu_seconds() {
  return seconds_of(CLOCK_THREAD_CPUTIME_ID);
}

std::filesystem::path corpus_output_path() {
  return std::filesystem::path(BREV_SOURCE_DIR) / "tests/lib/corpus_output.txt";
}

corpus_output_table read_corpus_output() {
  corpus_output_table table;
  std::ifstream in(corpus_output_path());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file;
    corpus_output_row row;
    // Fields are split at blanks, so a file name must not contain any.
    fields >> file >> row.input_size >> row.framed_size >> row.block_bytes >> row.fnv1a64;
    table[file] = row;
  }
  return table;
}

void write_corpus_output(const corpus_output_table &table) {
  std::ofstream out(corpus_output_path());
  out << "# The output of each corpus file, checked by two tests that each rewrite their columns:\n"
         "# framed_size: the stream of brev_compress_inmem, default options (min match 3); no\n"
         "#   file may grow (brev_inmem_test; BREV_UPDATE_SIZES=1 after an improvement);\n"
         "# block_bytes, fnv1a64: the block compressor's output, framed, forward, 64 KiB blocks\n"
         "#   with history; not a byte may change (writer_roundtrip_test; "
         "BREV_UPDATE_CHECKSUMS=1).\n"
         "# file input_size framed_size block_bytes fnv1a64\n";
  // The whole file is replaced, so a caller that updates its own columns must pass the others as
  // read_corpus_output returned them. The map keeps the rows sorted by name.
  for (const auto &[file, row] : table) {
    out << file << ' ' << row.input_size << ' ' << row.framed_size << ' ' << row.block_bytes << ' '
        << row.fnv1a64 << '\n';
  }
}

}  // namespace brev_test
