// In-memory decompression throughput of framed brev streams, side by side with lz4
// (LZ4_decompress_safe on streams of the default level and of level 12, LZ4_compress_HC), zstd
// and memcpy on the same files, all measured in one run.
//
//   bench_decompress [--seconds S] [file ...]
//
// Without files it reads the Canterbury and Calgary corpora, in their text and binary sets. A
// file named on the command line goes to the text set when under a quarter of its bytes are
// neither printable ASCII nor white space (the corpus's text files have none, but for the escape
// sequences of calgary/trans; its binary files have a half or more). Each codec's figure is the
// best of several timed rounds (decompressed megabytes per second); the ratios compare brev with
// the peers of the same run, so that machine load affects them all alike. The brev streams come
// from brev_compress_inmem; while that is unavailable (it returns -1), a greedy hash-chain parse
// in this file writes them through the test encoder, and the table says so.
#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "brev.h"
#include "tests/lib/decompress/v2_command_encoder.h"
#include "tests/support/brev_test_support.h"

namespace {

using brev_test::bytes;
using clock_type = std::chrono::steady_clock;

// This is one less than the 65,536 bytes of history, so a match cannot start a full block back.
constexpr size_t kMaxOffset = 65535;

// Text files of the corpus: the speed goal is stated on them.
const char *const kTextFiles[] = {
    "canterbury/alice29.txt",  "canterbury/asyoulik.txt", "canterbury/cp.html",
    "canterbury/fields.c",     "canterbury/grammar.lsp",  "canterbury/lcet10.txt",
    "canterbury/plrabn12.txt", "canterbury/xargs.1",      "calgary/bib",
    "calgary/book1",           "calgary/book2",           "calgary/news",
    "calgary/paper1",          "calgary/paper2",          "calgary/progc",
    "calgary/progl",           "calgary/progp",           "calgary/trans"};
const char *const kBinaryFiles[] = {"canterbury/kennedy.xls", "canterbury/ptt5",
                                    "canterbury/sum",         "calgary/geo",
                                    "calgary/obj2",           "calgary/pic"};

// A greedy parse: at each position the longest match among the last 32 positions with the same
// three-byte hash, within 65,535 bytes, in the block or its 65,536-byte history.
std::vector<brev_test::v2_command> greedy_commands(const bytes &data, size_t start, size_t end) {
  constexpr int kHashBits = 15;
  constexpr int kDepth = 32;
  const size_t base = start > BREV_BLOCK_SIZE ? start - BREV_BLOCK_SIZE : 0;
  std::vector<int32_t> head(1u << kHashBits, -1);
  std::vector<int32_t> prev(end - base, -1);
  auto hash = [&](size_t p) {
    const uint32_t v = data[p] | data[p + 1] << 8 | data[p + 2] << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t p) {
    if (p + 3 > end) return;
    const uint32_t h = hash(p);
    prev[p - base] = head[h];
    head[h] = (int32_t)(p - base);
  };
  for (size_t p = base; p < start; p++) insert(p);

  std::vector<brev_test::v2_command> commands;
  brev_test::v2_command current;
  size_t p = start;
  while (p < end) {
    size_t best_len = 0;
    size_t best_off = 0;
    if (p + 3 <= end) {
      int32_t q = head[hash(p)];
      for (int depth = 0; q >= 0 && depth < kDepth; depth++, q = prev[(size_t)q]) {
        const size_t cand = base + (size_t)q;
        const size_t off = p - cand;
        if (off > kMaxOffset) break;
        size_t len = 0;
        const size_t limit = std::min<size_t>(end - p, 65535);
        while (len < limit && data[cand + len] == data[p + len]) len++;
        if (len > best_len) {
          best_len = len;
          best_off = off;
        }
      }
    }
    if (best_len >= 3 && current.literals.size() < 65535) {
      current.offset = (int)best_off;
      current.length = (int)best_len;
      commands.push_back(std::move(current));
      current = {};
      for (size_t i = 0; i < best_len; i++) insert(p + i);
      p += best_len;
    } else {
      current.literals.push_back(data[p]);
      insert(p);
      p++;
    }
  }
  commands.push_back(std::move(current));
  return commands;
}

bytes greedy_stream(const bytes &data) {
  std::vector<brev_test::stream_block> blocks;
  for (size_t start = 0; start < data.size(); start += BREV_BLOCK_SIZE) {
    const size_t end = std::min(data.size(), start + BREV_BLOCK_SIZE);
    const auto commands = greedy_commands(data, start, end);
    bytes block;
    if (commands.back().literals.size() <= 65535)
      block = brev_test::encode_v2_block(commands, false);
    if (block.empty() || block.size() >= end - start) {
      blocks.push_back(
          {bytes(data.begin() + (std::ptrdiff_t)start, data.begin() + (std::ptrdiff_t)end), true});
    } else {
      blocks.push_back({std::move(block), false});
    }
  }
  return brev_test::frame_stream(blocks);
}

// Best time of each call, in seconds. The calls take turns, round after round, for about
// `seconds` in all, so that a change in machine load reaches every codec alike.
std::vector<double> best_times(const std::vector<std::function<void()>> &calls, double seconds) {
  std::vector<double> best(calls.size(), 1e30);
  const auto until = clock_type::now() + std::chrono::duration<double>(seconds);
  int rounds = 0;
  do {
    for (size_t i = 0; i < calls.size(); i++) {
      const auto t0 = clock_type::now();
      calls[i]();
      best[i] = std::min(best[i], std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    rounds++;
  } while (clock_type::now() < until || rounds < 5);
  return best;
}

bool looks_like_text(const bytes &data) {
  size_t other = 0;
  for (const unsigned char c : data) {
    const bool text = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    other += !text;
  }
  return other * 4 < data.size();
}

struct bench_row {
  std::string name;
  bool text;
  size_t size, brev_size, lz4_size, lz4hc_size, zstd_size;
  double brev_t, lz4_t, lz4hc_t, zstd_t, memcpy_t;
};

double mbps(size_t size, double t) {
  return (double)size / t / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = 1.0;
  std::vector<std::pair<std::string, bool>> files;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      files.push_back({argv[i], false});  // classed by its content once read
    }
  }
  const bool corpus_sets = files.empty();
  if (corpus_sets) {
    for (const char *f : kTextFiles)
      files.push_back({std::string(BREV_CORPUS_DIR) + "/" + f, true});
    for (const char *f : kBinaryFiles)
      files.push_back({std::string(BREV_CORPUS_DIR) + "/" + f, false});
  }

  std::vector<bench_row> rows;
  bool used_greedy = false;
  ZSTD_DCtx *dctx = ZSTD_createDCtx();
  for (const auto &[path, listed_text] : files) {
    const bytes data = brev_test::read_file(path);
    if (data.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      continue;
    }
    const bool text = corpus_sets ? listed_text : looks_like_text(data);
    bytes input(data);
    bytes stream(brev_get_max_compressed_size_inmem(data.size()));
    size_t packed =
        brev_compress_inmem(input.data(), stream.data(), input.size(), stream.size(), 0, 3, 2);
    if (packed == (size_t)-1) {
      stream = greedy_stream(data);
      used_greedy = true;
    } else {
      stream.resize(packed);
    }
    bytes out(data.size());
    int version = 0;
    if (brev_decompress_inmem(stream.data(), out.data(), stream.size(), out.size(), 0, &version) !=
            data.size() ||
        out != data) {
      std::fprintf(stderr, "brev round trip failed on %s\n", path.c_str());
      return 1;
    }

    bytes lz4(LZ4_compressBound((int)data.size()));
    lz4.resize(LZ4_compress_default((const char *)data.data(), (char *)lz4.data(), (int)data.size(),
                                    (int)lz4.size()));
    bytes lz4hc(LZ4_compressBound((int)data.size()));
    lz4hc.resize(LZ4_compress_HC((const char *)data.data(), (char *)lz4hc.data(), (int)data.size(),
                                 (int)lz4hc.size(), 12));
    bytes zst(ZSTD_compressBound(data.size()));
    zst.resize(ZSTD_compress(zst.data(), zst.size(), data.data(), data.size(), 3));

    bench_row r{std::filesystem::path(path).filename().string(),
                text,
                data.size(),
                stream.size(),
                lz4.size(),
                lz4hc.size(),
                zst.size(),
                0,
                0,
                0,
                0,
                0};
    const std::vector<double> t = best_times(
        {[&] {
           brev_decompress_inmem(stream.data(), out.data(), stream.size(), out.size(), 0, &version);
         },
         [&] {
           LZ4_decompress_safe((const char *)lz4.data(), (char *)out.data(), (int)lz4.size(),
                               (int)out.size());
         },
         [&] {
           LZ4_decompress_safe((const char *)lz4hc.data(), (char *)out.data(), (int)lz4hc.size(),
                               (int)out.size());
         },
         [&] { ZSTD_decompressDCtx(dctx, out.data(), out.size(), zst.data(), zst.size()); },
         [&] { std::memcpy(out.data(), data.data(), data.size()); }},
        seconds);
    r.brev_t = t[0];
    r.lz4_t = t[1];
    r.lz4hc_t = t[2];
    r.zstd_t = t[3];
    r.memcpy_t = t[4];
    rows.push_back(r);
  }
  ZSTD_freeDCtx(dctx);

  std::printf("brev streams: %s\n",
              used_greedy ? "greedy parse of this benchmark (the compressor is not available)"
                          : "brev_compress_inmem");
  std::printf("%-14s %9s | %6s %6s %6s %6s | %7s %7s %7s %7s %7s | %8s %8s %8s\n", "file", "bytes",
              "brev%", "lz4%", "lz4-12", "zstd%", "brev", "lz4", "lz4-12", "zstd", "memcpy", "/lz4",
              "/lz4-12", "/memcpy");
  std::printf("%-14s %9s | %27s | %39s | %26s\n", "", "", "compressed size", "decompression MB/s",
              "brev's speed ratios");
  for (int pass = 0; pass < 2; pass++) {
    size_t total = 0;
    double bt = 0, lt = 0, ht = 0, zt = 0, mt = 0;
    size_t bs = 0, ls = 0, hs = 0, zs = 0;
    for (const bench_row &r : rows) {
      if (r.text != (pass == 0)) continue;
      std::printf(
          "%-14s %9zu | %5.1f%% %5.1f%% %5.1f%% %5.1f%% | %7.0f %7.0f %7.0f %7.0f %7.0f | "
          "%8.3f %8.3f %8.3f\n",
          r.name.c_str(), r.size, 100.0 * r.brev_size / r.size, 100.0 * r.lz4_size / r.size,
          100.0 * r.lz4hc_size / r.size, 100.0 * r.zstd_size / r.size, mbps(r.size, r.brev_t),
          mbps(r.size, r.lz4_t), mbps(r.size, r.lz4hc_t), mbps(r.size, r.zstd_t),
          mbps(r.size, r.memcpy_t), r.lz4_t / r.brev_t, r.lz4hc_t / r.brev_t,
          r.memcpy_t / r.brev_t);
      total += r.size;
      bs += r.brev_size;
      ls += r.lz4_size;
      hs += r.lz4hc_size;
      zs += r.zstd_size;
      bt += r.brev_t;
      lt += r.lz4_t;
      ht += r.lz4hc_t;
      zt += r.zstd_t;
      mt += r.memcpy_t;
    }
    if (total == 0) continue;
    std::printf(
        "%-14s %9zu | %5.1f%% %5.1f%% %5.1f%% %5.1f%% | %7.0f %7.0f %7.0f %7.0f %7.0f | "
        "%8.3f %8.3f %8.3f\n\n",
        pass == 0 ? "ALL TEXT" : "ALL BINARY", total, 100.0 * bs / total, 100.0 * ls / total,
        100.0 * hs / total, 100.0 * zs / total, mbps(total, bt), mbps(total, lt), mbps(total, ht),
        mbps(total, zt), mbps(total, mt), lt / bt, ht / bt, mt / bt);
  }
  return 0;
}
