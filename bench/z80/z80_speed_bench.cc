// What --z80-speed trades: for each depacker tier and a sweep of weights, the packed size and the
// T-states of that tier's depacker (brev_get_z80_cost, the model that tests/z80 holds to the
// emulator) on game data: the sample game's assets, its program (game.bin), and pieces of 4, 8
// and 16 KiB of the corpus binaries and text. Three parses side by side:
//   default  the default level, no weight: the reference of the percentages;
//   speed    the default level's arrival parse with the weight (--z80-speed TIER:WEIGHT);
//   exact    the smallest level with the weight (--best --z80-speed TIER:WEIGHT): every block
//            that fits the exact parse gets the least bits + weight x T-states / 1000 that the
//            format allows (weight 0 is --best itself).
// Then, per set and tier, the T-states that each reaches within +1% of the default size, and a
// floor that no parse of these blocks can go below there: a block's exact optimum at a weight w
// bounds bits + w x T / 1000 from below for every parse of it, so with the size capped the
// T-states cannot fall below (sum of optima - the capped bits) x 1000 / w, for every w.
//
//   z80_speed_bench [threads; default 8]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "brev.h"
#include "tests/support/brev_test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

struct input_set {
  std::string name;
  std::vector<bytes> pieces;
};

// Pieces of 4, 8 and 16 KiB, from a quarter, the middle and three quarters into the file.
void add_pieces(input_set &set, const char *file) {
  const bytes data = brev_test::corpus_file(file);
  const size_t sizes[] = {4096, 8192, 16384};
  for (int k = 0; k < 3; k++) {
    const size_t size = std::min(sizes[k], data.size());
    const size_t begin = (data.size() - size) * (size_t)(k + 1) / 4;
    set.pieces.emplace_back(data.begin() + (std::ptrdiff_t)begin,
                            data.begin() + (std::ptrdiff_t)(begin + size));
  }
}

struct totals {
  size_t packed = 0;
  uint64_t tstates = 0;
  size_t original = 0;
  size_t blocks = 0;
};

size_t threads = 8;

totals measure(const std::vector<bytes> &pieces, uint32_t flags, int build) {
  std::vector<size_t> sizes(pieces.size());
  std::vector<uint64_t> tstates(pieces.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next++) < pieces.size();) {
      const bytes &data = pieces[k];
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
      sizes[k] = size;
      tstates[k] = cost.tstates;
    }
  };
  std::vector<std::thread> pool;
  for (size_t k = 0; k < threads; k++) pool.emplace_back(work);
  for (std::thread &t : pool) t.join();
  totals t;
  for (size_t k = 0; k < pieces.size(); k++) {
    t.packed += sizes[k];
    t.tstates += tstates[k];
    t.original += pieces[k].size();
    t.blocks++;
  }
  return t;
}

struct point {
  double size, tstates;  // in % against the default
};

// The least T-states (in %) that a curve reaches within +1% size, between its measured points.
double at_one_percent(const std::vector<point> &curve) {
  double best = 0;
  for (size_t k = 0; k < curve.size(); k++) {
    if (curve[k].size <= 1.0) best = std::min(best, curve[k].tstates);
    if (k + 1 < curve.size()) {
      const point &a = curve[k], &b = curve[k + 1];
      if ((a.size - 1.0) * (b.size - 1.0) < 0) {
        const double f = (1.0 - a.size) / (b.size - a.size);
        best = std::min(best, a.tstates + f * (b.tstates - a.tstates));
      }
    }
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) threads = std::max<size_t>(1, std::strtoul(argv[1], nullptr, 10));
  std::vector<input_set> sets(4);
  sets[0].name = "sample assets";
  const std::string assets = std::string(BREV_SOURCE_DIR) + "/samples/game/assets";
  for (const std::string &name : brev_test::file_names(assets)) {
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0)
      sets[0].pieces.push_back(brev_test::read_file(assets + "/" + name));
  }
  sets[1].name = "game.bin";
  if (auto game = brev_test::read_file_if_readable(BREV_GAME_BIN)) {
    sets[1].pieces.push_back(*game);
  } else {
    std::printf("(no %s: the sample game is not built)\n", BREV_GAME_BIN);
  }
  sets[2].name = "binaries";
  for (const char *f : {"calgary/geo", "calgary/obj1", "calgary/obj2", "canterbury/kennedy.xls",
                        "canterbury/sum"}) {
    add_pieces(sets[2], f);
  }
  sets[3].name = "text";
  for (const char *f : {"calgary/book1", "calgary/paper1", "calgary/progc",
                        "canterbury/alice29.txt", "canterbury/cp.html"}) {
    add_pieces(sets[3], f);
  }
  const size_t parts = sets.size();
  sets.push_back({"all", {}});  // the sum of the others, measured through them

  // Totals per set, tier, parse (0 default, 1 speed, 2 exact) and weight, measured once.
  std::map<std::tuple<size_t, int, int, int>, totals> measured;
  std::function<totals(size_t, int, int, int)> get = [&](size_t set, int build, int parse,
                                                         int weight) {
    const auto key = std::make_tuple(set, build, parse, parse == 0 ? 0 : weight);
    if (auto found = measured.find(key); found != measured.end()) return found->second;
    totals t;
    if (set == parts) {
      for (size_t k = 0; k < parts; k++) {
        const totals part = get(k, build, parse, weight);
        t.packed += part.packed;
        t.tstates += part.tstates;
        t.original += part.original;
        t.blocks += part.blocks;
      }
    } else {
      const uint32_t flags =
          parse == 0   ? 0
          : parse == 1 ? BREV_FLAG_Z80_SPEED(build, weight)
                       : BREV_FLAG_LEVEL(BREV_LEVEL_MAX) | BREV_FLAG_Z80_SPEED(build, weight);
      t = measure(sets[set].pieces, flags, build);
    }
    measured[key] = t;
    return t;
  };

  const char *tiers[] = {"small", "fast", "turbo"};
  const char *parses[] = {"default", "speed", "exact"};
  const std::vector<int> sweep = {0, 5, 10, 15, 20, 30, 40, 60, 100, 150, 255};
  std::printf("%-14s %-6s %-8s %6s %9s %12s %7s %9s %9s\n", "set", "tier", "parse", "weight",
              "packed", "T-states", "T/byte", "size", "T-states");
  std::vector<std::string> summary;
  for (size_t set = 0; set < sets.size(); set++) {
    if (set < parts && sets[set].pieces.empty()) continue;
    for (int build = BREV_Z80_SMALL; build <= BREV_Z80_TURBO; build++) {
      const totals base = get(set, build, 0, 0);
      auto at = [&](int parse, int weight) {
        const totals t = get(set, build, parse, weight);
        return point{100.0 * ((double)t.packed / (double)base.packed - 1),
                     100.0 * ((double)t.tstates / (double)base.tstates - 1)};
      };
      std::printf("%-14s %-6s %-8s %6d %9zu %12llu %7.2f %+8.2f%% %+8.2f%%\n",
                  sets[set].name.c_str(), tiers[build], parses[0], 0, base.packed,
                  (unsigned long long)base.tstates, (double)base.tstates / (double)base.original,
                  0.0, 0.0);
      double reached[3] = {0, 0, 0};
      double floor = -100;
      const double capped_bits = 8.0 * (double)base.packed * 1.01;
      for (int parse : {1, 2}) {
        // The sweep, then the weights between the last within +1% and the first past it, by
        // halves (the size grows with the weight).
        std::vector<int> weights = sweep;
        int low = 0, high = 0;
        for (int weight : sweep) {
          if (at(parse, weight).size <= 1.0)
            low = std::max(low, weight);
          else if (high == 0 || weight < high)
            high = weight;
        }
        while (high > low + 1) {
          const int middle = (low + high) / 2;
          weights.push_back(middle);
          if (at(parse, middle).size <= 1.0)
            low = middle;
          else
            high = middle;
        }
        std::sort(weights.begin(), weights.end());
        std::vector<point> curve;
        if (parse == 1) curve.push_back({0, 0});
        for (int weight : weights) {
          if (parse == 1 && weight == 0) continue;
          const totals t = get(set, build, parse, weight);
          const point p = at(parse, weight);
          curve.push_back(p);
          std::printf("%-14s %-6s %-8s %6d %9zu %12llu %7.2f %+8.2f%% %+8.2f%%\n",
                      sets[set].name.c_str(), tiers[build], parses[parse], weight, t.packed,
                      (unsigned long long)t.tstates, (double)t.tstates / (double)t.original, p.size,
                      p.tstates);
          if (parse != 2 || weight == 0) continue;
          // Each block's bits are at least 8 x its bytes - 4 (a last half byte of padding).
          const double optimum =
              8.0 * (double)t.packed - 4.0 * (double)t.blocks + weight * (double)t.tstates / 1000;
          floor = std::max(
              floor, 100.0 * ((optimum - capped_bits) * 1000 / weight / (double)base.tstates - 1));
        }
        reached[parse] = at_one_percent(curve);
      }
      char line[200];
      std::snprintf(line, sizeof line,
                    "%-14s %-6s  at +1%% size: speed %+6.2f%% T, exact %+6.2f%% T; no parse "
                    "below %+6.2f%% T",
                    sets[set].name.c_str(), tiers[build], reached[1], reached[2], floor);
      summary.push_back(line);
    }
  }
  std::printf("\n");
  for (const std::string &line : summary) std::printf("%s\n", line.c_str());
  return 0;
}
