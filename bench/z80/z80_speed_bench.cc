// What --z80-speed trades: for each depacker tier and several weights, the packed size and the
// T-states of that tier's depacker (brev_get_z80_cost, the model that tests/z80 holds to the
// emulator) over the sample game's assets and over game-like corpus pieces (the binaries, the
// text and the bitmaps, cut to 24 KiB pieces), beside the figures without the option.
//
//   z80_speed_bench [pieces per file; default 1]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

struct input_set {
  const char *name;
  std::vector<bytes> pieces;
};

std::vector<bytes> pieces_of(const char *file, size_t count) {
  const bytes data = brev_test::corpus_file(file);
  std::vector<bytes> pieces;
  const size_t piece = 24576;
  const size_t total = (data.size() + piece - 1) / piece;
  for (size_t k = 0; k < count && k < total; k++) {
    // One piece is the middle one (the first of a bitmap is often blank); more spread out.
    const size_t index = count == 1 ? total / 2 : k * (total - 1) / (count - 1);
    const size_t begin = index * piece;
    pieces.emplace_back(data.begin() + (std::ptrdiff_t)begin,
                        data.begin() + (std::ptrdiff_t)std::min(data.size(), begin + piece));
  }
  return pieces;
}

struct totals {
  size_t packed = 0;
  uint64_t tstates = 0;
  size_t original = 0;
};

totals measure(const std::vector<bytes> &pieces, uint32_t flags, int build) {
  totals t;
  for (const bytes &data : pieces) {
    brev_options options{};
    options.flags = BREV_FLAG_BARE_BLOCK | flags;
    bytes packed(data.size() + 6);
    const size_t size = brev_compress_inmem_ex(data.data(), packed.data(), data.size(),
                                               packed.size(), &options, nullptr);
    brev_z80_cost cost{};
    if (size == (size_t)-1 ||
        brev_is_error(brev_get_z80_cost(packed.data(), size, 0, build, &cost))) {
      std::fprintf(stderr, "compression failed\n");
      std::exit(1);
    }
    t.packed += size;
    t.tstates += cost.tstates;
    t.original += data.size();
  }
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  const size_t count = argc > 1 ? (size_t)std::strtoul(argv[1], nullptr, 10) : 1;
  std::vector<input_set> sets(4);
  sets[0].name = "sample assets";
  const std::string assets = std::string(BREV_SOURCE_DIR) + "/samples/game/assets";
  for (const std::string &name : brev_test::file_names(assets)) {
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0)
      sets[0].pieces.push_back(brev_test::read_file(assets + "/" + name));
  }
  sets[1].name = "binaries";
  for (const char *f : {"calgary/geo", "calgary/obj1", "calgary/obj2", "canterbury/kennedy.xls",
                        "canterbury/sum"}) {
    for (bytes &p : pieces_of(f, count)) sets[1].pieces.push_back(std::move(p));
  }
  sets[2].name = "text";
  for (const char *f : {"calgary/book1", "calgary/paper1", "calgary/progc",
                        "canterbury/alice29.txt", "canterbury/cp.html"}) {
    for (bytes &p : pieces_of(f, count)) sets[2].pieces.push_back(std::move(p));
  }
  sets[3].name = "bitmaps";
  for (const char *f : {"calgary/pic", "canterbury/ptt5"}) {
    for (bytes &p : pieces_of(f, count)) sets[3].pieces.push_back(std::move(p));
  }

  const char *tiers[] = {"small", "fast", "turbo"};
  std::printf("%-14s %-6s %6s %9s %12s %7s %9s %9s\n", "set", "tier", "weight", "packed",
              "T-states", "T/byte", "size", "T-states");
  for (const input_set &set : sets) {
    for (int build = BREV_Z80_SMALL; build <= BREV_Z80_TURBO; build++) {
      const totals base = measure(set.pieces, 0, build);
      for (int weight : {0, 10, 20, 30, 40, 60, 100}) {
        const totals t =
            weight == 0 ? base : measure(set.pieces, BREV_FLAG_Z80_SPEED(build, weight), build);
        std::printf("%-14s %-6s %6d %9zu %12llu %7.2f %+8.1f%% %+8.1f%%\n", set.name, tiers[build],
                    weight, t.packed, (unsigned long long)t.tstates,
                    (double)t.tstates / (double)t.original,
                    100.0 * ((double)t.packed / (double)base.packed - 1),
                    100.0 * ((double)t.tstates / (double)base.tstates - 1));
      }
    }
  }
  return 0;
}
