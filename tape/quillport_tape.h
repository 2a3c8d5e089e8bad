// quillport-tape: a program as ZX Spectrum players get it, a .tap tape image that loads with
// LOAD "" (a BASIC loader, a loading screen, the code, each behind its header), and a 48K .sna
// snapshot of the same program.
//
// The packed tape loads fewer bytes: its code block holds a small start, a brev depacker and the
// packed loading screen; the start unpacks the screen, loads the packed program from a block
// without a header (through the ROM's own loader, LD-BYTES at 0x0556, as LOAD does), unpacks it
// in place at its origin and jumps to its entry. Without a screen the program is packed into the
// code block itself. The packed program sits at the safe distance from its output, below it for
// the backward depacker (preferred: the memory above the program is left alone), above it for the
// forward one when there is no room below.
#ifndef QUILLPORT_TAPE_H
#define QUILLPORT_TAPE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillport_tape {

using bytes = std::vector<uint8_t>;

// The lowest address that code on a tape may occupy or unpack into: BASIC's loader, its
// variables and the ROM's machine stack (below RAMTOP, which CLEAR sets) lie below.
constexpr unsigned kLowestAddress = 0x5E00;
constexpr unsigned kScreenAddress = 0x4000;
constexpr unsigned kScreenSize = 6912;
constexpr unsigned kLdBytes = 0x0556;          // the ROM's LD-BYTES
constexpr double kTstatesPerSecond = 3.5e6;    // the 48K Spectrum's clock
constexpr unsigned kPauseMilliseconds = 1000;  // between two blocks, as .tap files assume

// What the link's map (quillport-link's OUT.map) says of a program. Read tolerantly: lines that
// are not understood are skipped.
struct map_facts {
  std::optional<unsigned> origin, end;
  std::optional<unsigned> entry;  // qpl_start, the start-up
};
map_facts read_map(const std::string &text);

struct program {
  bytes code;  // what runs at origin
  unsigned origin = 0;
  unsigned entry = 0;
  unsigned stack = 0;  // the snapshot's stack pointer: the program counter is pushed below it
};

// One block of a tape as the ROM reads it: the flag byte, the content and the checksum.
struct block {
  std::string what;  // for the listing: "program header \"game\"", ...
  bytes data;
};

struct tape {
  std::vector<block> blocks;
  unsigned clear = 0;        // CLEAR of the BASIC loader
  unsigned usr = 0;          // RANDOMIZE USR of the BASIC loader
  std::string layout;        // one line: where the pieces go
  unsigned start_size = 0;   // packed: the start and its depacker, in bytes
  unsigned packed_size = 0;  // packed: the program as packed
  unsigned packed_screen_size = 0;
};

struct tape_options {
  std::string name;             // up to 10 printable characters
  std::optional<bytes> screen;  // 6912 bytes for 0x4000
};

// The tape that LOAD "" loads and runs: `10 CLEAR c: LOAD ""SCREEN$ : LOAD ""CODE : RANDOMIZE
// USR e`, then each block behind its header. false with a reason when the program cannot be
// loaded so (below kLowestAddress, past the top of memory, a wrong name or screen).
bool make_plain_tape(const program &p, const tape_options &options, tape *out, std::string *why);
// The packed tape described above.
bool make_packed_tape(const program &p, const tape_options &options, tape *out, std::string *why);

// The BASIC line `10 CLEAR clear: [LOAD ""SCREEN$ :] LOAD ""CODE : RANDOMIZE USR usr` as the
// ROM stores it (line number, length, tokens, numbers with their hidden binary form).
bytes basic_loader(unsigned clear, bool screen, unsigned usr);
// A block with its flag and checksum around the content.
bytes rom_block(uint8_t flag, const bytes &content);
// A header block: type 0 (program: param1 the line that runs, param2 its length) or 3 (bytes:
// param1 the address).
bytes header_block(uint8_t type, const std::string &name, unsigned length, unsigned param1,
                   unsigned param2);

// T-states of each block at the ROM's standard timings (pilot, sync pulses, bits and the pulse
// that closes the block, no pause), as the Spectrum's tape emulation plays them.
std::vector<uint64_t> block_tstates(const std::vector<block> &blocks);
// The whole tape: every block, with kPauseMilliseconds between two of them.
uint64_t tape_tstates(const std::vector<block> &blocks);

// The .tap file of the blocks, and a 48K .sna snapshot of the program (interrupts off, IM 1,
// IY = 0x5C3A, the screen when given), both written through libspectrum. false with a reason.
bool write_tap(const std::vector<block> &blocks, bytes *out, std::string *why);
bool write_sna(const program &p, const std::optional<bytes> &screen, bytes *out, std::string *why);

}  // namespace quillport_tape

#endif  // QUILLPORT_TAPE_H
