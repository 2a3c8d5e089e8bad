// What the tests and the benchmarks share: files and the corpus, generated data, CPU time.
#ifndef BREV_TEST_SUPPORT_H
#define BREV_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brev_test {

using bytes = std::vector<unsigned char>;

// Sanitizer and unoptimised builds compress far more slowly: they run a subset of the corpus.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr bool kSlowBuild = true;
#else
inline constexpr bool kSlowBuild = false;
#endif

// AddressSanitizer's shadow memory needs more address space than a memory limit leaves.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
inline constexpr const char *kNeedsTheAddressSpace =
    "the sanitizer's shadow memory needs the address space";

// A shell prefix that limits the address space to `kib` KiB; nothing under AddressSanitizer.
std::string address_space_limit(int kib);

// What the whole-buffer calls return on failure, as the library names it.
inline constexpr size_t kFail = static_cast<size_t>(-1);

// The whole file; nullopt when it cannot be opened.
std::optional<bytes> read_file_if_readable(const std::filesystem::path &path);
// The whole file, empty when it cannot be opened (the comparison that follows says so).
bytes read_file(const std::filesystem::path &path);
std::string read_text_file(const std::filesystem::path &path);
// Writes the file whole, replacing what it held.
void write_file(const std::filesystem::path &path, const bytes &content);
void write_text_file(const std::filesystem::path &path, const std::string &text);
// The names of the entries of a folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path &folder);
// A new, empty folder of this test's own under `base`, named after `stem`; empty on failure.
std::filesystem::path make_scratch_folder(const std::filesystem::path &base,
                                          const std::string &stem);

// A shell command run to its end, its standard output and error together, as a user sees them.
struct command_result {
  int status = -1;  // the exit status; -1 when it did not exit (a signal) or could not start
  std::string output;
};
command_result run_command(const std::string &command);

// The benchmark corpus is not part of the checkout: the build finds it beside the checkout or
// is told where (BREV_CORPUS_DIR). Without it the tests that read it are skipped.
bool has_corpus();
#define BREV_SKIP_WITHOUT_CORPUS() \
  if (!brev_test::has_corpus()) GTEST_SKIP() << "no corpus: configure with -DBREV_CORPUS_DIR=..."

// Corpus files as "set/name", sorted (none without a corpus); the corpus README is not data.
std::vector<std::string> corpus_files();
bytes corpus_file(const std::string &name);

// Bytes drawn from rng, each below alphabet (every byte value with the default).
bytes random_bytes(std::mt19937 &rng, size_t size, unsigned alphabet = 256);
// The same from a generator of its own, seeded with seed: equal seeds give equal bytes.
bytes random_bytes(size_t size, uint32_t seed);

// Deterministic data with a compressibility knob: `repeat_percent` of the steps copy a run from
// earlier in the buffer (near or far), the others emit bytes of a small alphabet, or any byte at
// all when `repeat_percent` is 0.
bytes generate(size_t size, int repeat_percent, uint32_t seed);

// CPU time of this process, or of the calling thread alone: on a shared machine it moves less
// than the wall clock.
double cpu_seconds();
double thread_cpu_seconds();

// The committed table of the corpus output, one row per file, read by two tests: the size of the
// framed stream that brev_compress_inmem writes with default options (no file may grow), and the
// bytes and FNV-1a checksum of the block compressor's output, framed, forward, 64 KiB blocks with
// history (not a byte may change). Each test rewrites its own columns on request.
struct corpus_output_row {
  size_t input_size = 0;
  size_t framed_size = 0;
  size_t block_bytes = 0;
  std::string fnv1a64;
};
using corpus_output_table = std::map<std::string, corpus_output_row>;

std::filesystem::path corpus_output_path();
// Empty when the file is missing.
corpus_output_table read_corpus_output();
void write_corpus_output(const corpus_output_table &table);

}  // namespace brev_test

#endif  // BREV_TEST_SUPPORT_H
