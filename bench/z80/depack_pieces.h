// The corpus pieces that the depackers' speed is measured on and the groups their medians are
// taken over. z80_depack_bench prints the figures that the READMEs show, and a test in tests/z80
// recomputes them from the library's model of the depackers' code: both read them from here, so
// that the documented figures and the test's can never be over different pieces.
#ifndef BREV_BENCH_Z80_DEPACK_PIECES_H
#define BREV_BENCH_Z80_DEPACK_PIECES_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace brev_z80_bench {

// Pieces of 24 KiB: about what a game unpacks at once into a 48 KiB machine.
constexpr size_t kPieceSize = 24576;
// Pieces taken from each corpus file, spread over it, in the run that the READMEs quote.
constexpr size_t kDocumentedPiecesPerFile = 4;

enum class piece_group { text, binary, graphics, other };

// Text: prose, markup and source code, for the speed goal. Binary: executables, object files, a
// spreadsheet and numeric data. Graphics: black-and-white bitmaps (fax pages), the nearest the
// corpus has to game graphics. The artificial files belong to none.
inline piece_group group_of(const std::string &file) {
  for (const char *text : {"calgary/bib",
                           "calgary/book1",
                           "calgary/book2",
                           "calgary/news",
                           "calgary/paper1",
                           "calgary/paper2",
                           "calgary/paper3",
                           "calgary/paper4",
                           "calgary/paper5",
                           "calgary/paper6",
                           "calgary/progc",
                           "calgary/progl",
                           "calgary/progp",
                           "calgary/trans",
                           "canterbury/alice29.txt",
                           "canterbury/asyoulik.txt",
                           "canterbury/cp.html",
                           "canterbury/fields.c",
                           "canterbury/grammar.lsp",
                           "canterbury/lcet10.txt",
                           "canterbury/plrabn12.txt",
                           "canterbury/xargs.1"}) {
    if (file == text) return piece_group::text;
  }
  for (const char *binary : {"calgary/geo", "calgary/obj1", "calgary/obj2",
                             "canterbury/kennedy.xls", "canterbury/sum"}) {
    if (file == binary) return piece_group::binary;
  }
  if (file == "calgary/pic" || file == "canterbury/ptt5") return piece_group::graphics;
  return piece_group::other;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace brev_z80_bench

#endif  // BREV_BENCH_Z80_DEPACK_PIECES_H
