// Size and speed of the Z80 depackers on the corpus: each file is cut into pieces of 24 KiB,
// each piece packed as a bare block forward and in reverse mode, and unpacked by every
// depacker on the emulated Z80. Prints one line per piece (T-states per output byte) and, for
// every depacker, its size and the medians over the text, binary and graphics-like pieces and
// over all of them, beside the goal of its tier, and those medians as the READMEs' tables show
// them; then how many pieces each turbo build unpacks more slowly than the fast build of its
// direction, and on how many runs the library's model of the depackers' code gave the
// emulator's count exactly.
//
//   z80_depack_bench [pieces per file, 0 for all; default 4, the run that the READMEs quote]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/z80/depack_pieces.h"
#include "tests/support/brev_test_support.h"
#include "tests/support/z80_depack.h"
#include "tests/support/z80_routine.h"

namespace {

using namespace brev_z80;
using brev_z80_bench::group_of;
using brev_z80_bench::median;
using brev_z80_bench::piece_group;

// The goal of a depacker's tier, and whether the figures meet it. The turbo builds' second goal
// is the median of the three groups' medians: the middle one of text, binary and graphics.
std::string goal(const std::string &name, size_t bytes, double text, double binary,
                 double graphics) {
  if (name.find("_small") != std::string::npos) {
    return std::string("<= 140 bytes: ") + (bytes <= 140 ? "met" : "missed");
  }
  std::string line = std::string("<= 45 T/byte on text: ") + (text <= 45 ? "met" : "missed");
  if (name.find("_turbo") != std::string::npos) {
    const double middle = median({text, binary, graphics});
    char figures[96];
    std::snprintf(figures, sizeof figures, "; <= 38 as the median of the three groups (%.2f): %s",
                  middle, middle <= 38 ? "met" : "missed");
    line += figures;
  }
  return line;
}

}  // namespace

int main(int argc, char **argv) {
  const size_t pieces_per_file = argc > 1 ? (size_t)std::strtoul(argv[1], nullptr, 10)
                                          : brev_z80_bench::kDocumentedPiecesPerFile;
  const std::vector<depacker_info> depackers = load_depackers();
  if (depackers.empty()) {
    std::fprintf(stderr, "no assembled depacker in %s/z80\n", BREV_BINARY_DIR);
    return 1;
  }
  routine_machine machine;
  std::vector<std::vector<double>> text_speed(depackers.size()), binary_speed(depackers.size()),
      graphics_speed(depackers.size()), all_speed(depackers.size());
  std::vector<std::vector<double>> piece_speed;  // [piece][depacker]
  std::vector<double> text_ratio, all_ratio;
  size_t runs = 0, model_exact = 0;  // runs whose T-states the library's model gives exactly

  std::printf("%-26s %5s %6s %6s %5s", "piece", "", "bytes", "packed", "safe");
  for (const depacker_info &d : depackers) std::printf(" %16s", d.name.c_str());
  std::printf("\n");
  for (const std::string &file : brev_test::corpus_files()) {
    const auto pieces = corpus_pieces(std::string(BREV_CORPUS_DIR) + "/" + file,
                                      brev_z80_bench::kPieceSize, pieces_per_file);
    for (size_t k = 0; k < pieces.size(); k++) {
      const std::vector<uint8_t> &data = pieces[k];
      std::vector<uint8_t> packed[2];
      int safe[2] = {0, 0};
      for (int reverse = 0; reverse < 2; reverse++) {
        if (!pack_bare_block(data, reverse != 0, &packed[reverse], &safe[reverse])) {
          std::fprintf(stderr, "the compressor failed on %s\n", file.c_str());
          return 1;
        }
      }
      std::printf("%-26s %5zu %6zu %6zu %5d", file.c_str(), k, data.size(), packed[0].size(),
                  safe[0]);
      piece_speed.emplace_back(depackers.size(), 0.0);
      for (size_t i = 0; i < depackers.size(); i++) {
        const std::vector<uint8_t> &block = packed[depackers[i].backward ? 1 : 0];
        const depack_result r = run_depacker(machine, depackers[i], block, data.size(),
                                             separate_placement(block.size(), data.size()));
        if (!r.error.empty() || r.output != data) {
          std::fprintf(stderr, "%s fails on %s: %s\n", depackers[i].name.c_str(), file.c_str(),
                       r.error.empty() ? "wrong output" : r.error.c_str());
          return 1;
        }
        if (model_tstates(depackers[i], block) == r.run.tstates) model_exact++;
        runs++;
        const double speed = (double)r.run.tstates / (double)std::max<size_t>(data.size(), 1);
        std::printf(" %16.2f", speed);
        all_speed[i].push_back(speed);
        piece_speed.back()[i] = speed;
        if (group_of(file) == piece_group::text) text_speed[i].push_back(speed);
        if (group_of(file) == piece_group::binary) binary_speed[i].push_back(speed);
        if (group_of(file) == piece_group::graphics) graphics_speed[i].push_back(speed);
      }
      std::printf("\n");
      const double ratio = (double)packed[0].size() / (double)std::max<size_t>(data.size(), 1);
      all_ratio.push_back(ratio);
      if (group_of(file) == piece_group::text) text_ratio.push_back(ratio);
    }
  }

  std::printf("\n%-16s %6s %28s %9s %9s %9s   %s\n", "", "", "median T-states per output byte", "",
              "", "", "");
  std::printf("%-16s %6s %9s %9s %9s %9s   %s\n", "depacker", "bytes", "text", "binary", "graphics",
              "all", "goal");
  for (size_t i = 0; i < depackers.size(); i++) {
    std::printf("%-16s %6zu %9.2f %9.2f %9.2f %9.2f   %s\n", depackers[i].name.c_str(),
                depackers[i].code.size(), median(text_speed[i]), median(binary_speed[i]),
                median(graphics_speed[i]), median(all_speed[i]),
                goal(depackers[i].name, depackers[i].code.size(), median(text_speed[i]),
                     median(binary_speed[i]), median(graphics_speed[i]))
                    .c_str());
  }
  // The cells of the READMEs' depacker tables, rounded as z80_depack_figures_test rounds them.
  std::printf("\nas the READMEs show them (text / binary / graphics):\n");
  for (size_t i = 0; i < depackers.size(); i++) {
    std::printf("  %-16s %.1f / %.1f / %.1f\n", depackers[i].name.c_str(), median(text_speed[i]),
                median(binary_speed[i]), median(graphics_speed[i]));
  }
  for (size_t t = 0; t < depackers.size(); t++) {
    const std::string &turbo = depackers[t].name;
    const size_t at = turbo.find("_turbo");
    if (at == std::string::npos) continue;
    const std::string fast = turbo.substr(0, at) + "_fast";
    for (size_t f = 0; f < depackers.size(); f++) {
      if (depackers[f].name != fast) continue;
      size_t slower = 0;
      double worst = 0;
      for (const std::vector<double> &p : piece_speed) {
        if (p[t] > p[f]) slower++;
        worst = std::max(worst, p[t] / p[f]);
      }
      std::printf("%s is slower than %s on %zu of %zu pieces (largest ratio %.3f)\n", turbo.c_str(),
                  fast.c_str(), slower, piece_speed.size(), worst);
    }
  }
  std::printf(
      "the model of the depackers' code (brev_get_z80_cost) equals the emulator's count on "
      "%zu of %zu runs\n",
      model_exact, runs);
  std::printf(
      "median packed/original (forward): text %.3f, all %.3f; %zu text pieces, %zu in all\n",
      median(text_ratio), median(all_ratio), text_ratio.size(), all_ratio.size());
  return 0;
}
