/*
 * Turns a machine-code program into the blocks of a ZX Spectrum tape, plain or packed, and into
 * TAP and SNA files. The tape makers check their input and settle the addresses first, because the
 * BASIC line that opens the tape holds two of them. The code blocks follow in the order in which
 * the loading side asks for them. A packed tape also carries a short start in Z80 code and a
 * depacker moved to its final address, whose output may overlap its packed input. Blocks stay as
 * flag, content and checksum until libspectrum times them or writes them.
 */
#include "quillport_tape.h"

#include <brev.h>
#include <libspectrum.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "quillport_tape_bwd_small.h"
#include "quillport_tape_fwd_small.h"

namespace quillport_tape {

namespace {

// One past the last address, so an end may equal it: a program at 0xFF00 with 0x100 bytes just
// fits.
constexpr unsigned kTop = 0x10000;
// Goes both into the BASIC line and into its header, which must agree for the program to run by
// itself. basic_loader writes the line number's high byte as 0, so the value must stay below 256.
constexpr unsigned kAutostartLine = 10;
constexpr uint8_t kErrorTapeLoading = 0x1A;  // RST 8's code for "R Tape loading error"

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Returns false so that a caller can record the reason and leave in one statement; `why` must not
// be null.
bool fail(std::string *why, const std::string &text) {
  *why = text;
  return false;
}

// Byte by byte: GCC 12 warns wrongly on vector::insert of an initializer list.
void append(bytes &out, std::initializer_list<uint8_t> list) {
  for (uint8_t b : list) out.push_back(b);
}

// Low byte first, as the Z80 stores words: 0x8000 becomes 00 80. Bits above the sixteenth are
// dropped.
void put16(bytes &out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A number in a BASIC line: its digits, then 0x0E and the five-byte form the ROM computes with
// (the small-integer form: 0, sign 0, the value, 0).
void put_number(bytes &line, unsigned value) {
  // 32767 gives the five digits, then 0E 00 00 FF 7F 00. The value must fit in 16 bits, or the
  // digits and the hidden form would disagree.
  for (char c : std::to_string(value)) line.push_back(static_cast<uint8_t>(c));
  append(line, {0x0E, 0x00, 0x00});
  put16(line, value);
  line.push_back(0x00);
}

// The routines the start calls: each copied where the start puts it, its own addresses moved.
struct routine {
  const unsigned char *code;
  size_t size;
  // Offsets into the code of the 16-bit words that hold addresses within the routine itself.
  const unsigned short *addresses;
  size_t address_count;
  // Offset of the routine's entry from its first byte, not an absolute address.
  unsigned entry;
};
constexpr routine kBackward{k_bwd_small_code, sizeof k_bwd_small_code, k_bwd_small_addresses,
                            sizeof k_bwd_small_addresses / sizeof *k_bwd_small_addresses,
                            k_bwd_small_entry};
constexpr routine kForward{k_fwd_small_code, sizeof k_fwd_small_code, k_fwd_small_addresses,
                           sizeof k_fwd_small_addresses / sizeof *k_fwd_small_addresses,
                           k_fwd_small_entry};

// Copies the routine and adds `at` to each listed word, so the shared constant code stays as it
// was and can be placed again elsewhere. A word of 0x0012 placed at 0x8000 becomes 0x8012.
bytes place(const routine &r, unsigned at) {
  bytes out(r.code, r.code + r.size);
  for (size_t i = 0; i < r.address_count; i++) {
    const unsigned offset = r.addresses[i];
    const unsigned value = (out[offset] | out[offset + 1] << 8) + at;
    out[offset] = static_cast<uint8_t>(value);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  return out;
}

// The few instructions of the start, assembled here.
struct z80_code {
  bytes out;
  void ld_hl(unsigned v) { op(0x21, v); }
  void ld_de(unsigned v) { op(0x11, v); }
  void ld_ix(unsigned v) {
    out.push_back(0xDD);
    op(0x21, v);
  }
  void call(unsigned v) { op(0xCD, v); }
  void jp(unsigned v) { op(0xC3, v); }
  // LD A,0xFF / SCF / CALL LD-BYTES / JR C,+2 / RST 8 / DB error: the data block of length
  // `length` at `at`, or BASIC's "R Tape loading error" as LOAD reports it.
  void load(unsigned at, unsigned length) {
    // IX takes the destination and DE the length, as the ROM's LD-BYTES expects them. A holds the
    // flag byte wanted, which must match the 0xFF given to rom_block, and the carry set by SCF
    // asks for loading instead of verifying.
    ld_ix(at);
    ld_de(length);
    append(out, {0x3E, 0xFF, 0x37});
    call(kLdBytes);
    // LD-BYTES returns with carry set on success, and the jump then skips exactly the two bytes of
    // RST 8 and its error code. Adding an instruction between them means changing the +2.
    append(out, {0x38, 0x02, 0xCF, kErrorTapeLoading});
  }
  void op(uint8_t code, unsigned v) {
    out.push_back(code);
    put16(out, v);
  }
};

// Packs `input` for a depacker that runs forward, or backward from the last byte, and reports how
// far apart the ends of block and output must lie for unpacking in place. On failure `packed`
// still has its scratch size and must not be used.
bool pack(const bytes &input, bool backward, bytes *packed, unsigned *safe_distance,
          std::string *why) {
  packed->assign(input.size() + 6, 0);
  brev_options options{};
  options.flags = BREV_FLAG_BARE_BLOCK | (backward ? BREV_FLAG_REVERSE : 0);
  brev_summary summary{};
  const size_t size = brev_compress_inmem_ex(input.data(), packed->data(), input.size(),
                                             packed->size(), &options, &summary);
  if (size == static_cast<size_t>(-1)) return fail(why, "brev could not pack the program");
  packed->resize(size);
  // The depacker reads the whole block, so its lead over the reader at the end, the output's
  // size less the block's, is a distance it must keep too.
  const long lead = static_cast<long>(input.size()) - static_cast<long>(size);
  *safe_distance = static_cast<unsigned>(std::max<long>({summary.safe_distance, lead, 0}));
  return true;
}

// Checks what both tape makers rely on: a name that fits the header's ten characters, a full-size
// screen if there is one, and an entry inside a program that is not empty. With these, origin - 1
// and end - 1 are valid addresses later on.
bool check_common(const program &p, const tape_options &options, std::string *why) {
  if (options.name.empty() || options.name.size() > 10) {
    return fail(why, "the tape's name must have 1 to 10 characters, not '" + options.name + "'");
  }
  for (char c : options.name) {
    // Bytes above 0x7E are refused whether char is signed or not: as negative values they fall
    // under the first test.
    if (c < 0x20 || c > 0x7E) return fail(why, "the tape's name must be printable ASCII");
  }
  if (options.screen && options.screen->size() != kScreenSize) {
    return fail(why,
                "a loading screen has 6912 bytes, not " + std::to_string(options.screen->size()));
  }
  if (p.code.empty()) return fail(why, "the program is empty");
  if (p.origin < kLowestAddress || p.origin + p.code.size() > kTop) {
    return fail(why, "the program (" + hex(p.origin) + " to " +
                         hex(static_cast<unsigned>(p.origin + p.code.size())) +
                         ") must lie between " + hex(kLowestAddress) +
                         ", above BASIC's loader, and the top of memory");
  }
  // The end is exclusive, so an entry equal to origin + size is refused.
  if (p.entry < p.origin || p.entry >= p.origin + p.code.size()) {
    return fail(why, "the entry " + hex(p.entry) + " lies outside the program");
  }
  return true;
}

std::string quoted(const std::string &name) {
  return "\"" + name + "\"";
}

// Reads t->clear and t->usr, so both must be set before the call. It must also come before any
// add_bytes, since the BASIC line is what loads the blocks after it.
void add_basic(tape *t, const tape_options &options, bool screen) {
  const bytes program = basic_loader(t->clear, screen, t->usr);
  const auto length = static_cast<unsigned>(program.size());
  t->blocks.push_back({"program header " + quoted(options.name),
                       header_block(0, options.name, length, kAutostartLine, length)});
  t->blocks.push_back({"BASIC loader", rom_block(0xFF, program)});
}

void add_bytes(tape *t, const tape_options &options, const std::string &what, unsigned at,
               const bytes &content) {
  // Type 3 is a CODE block. Its header carries the load address, which is why the BASIC line can
  // say LOAD "" CODE without one.
  t->blocks.push_back(
      {"bytes header " + quoted(options.name),
       header_block(3, options.name, static_cast<unsigned>(content.size()), at, 32768)});
  t->blocks.push_back({what, rom_block(0xFF, content)});
}

}  // namespace

// Picks the code range and the address of qpl_start out of a map's text. Lines of other shapes are
// skipped, a later match replaces an earlier one, and a fact that is not found keeps the default
// of map_facts, so callers have to check for that.
map_facts read_map(const std::string &text) {
  map_facts facts;
  static const std::regex code(R"(^code [0-9]+ bytes \(0x([0-9A-Fa-f]+) to 0x([0-9A-Fa-f]+)\))");
  static const std::regex start(R"(^0x([0-9A-Fa-f]+) +qpl_start\s*$)");
  std::istringstream lines(text);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    // getline removes only the line feed, so a map with CR LF line ends would leave the carriage
    // return behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_search(line, m, code)) {
      facts.origin = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
      facts.end = static_cast<unsigned>(std::stoul(m[2], nullptr, 16));
    } else if (std::regex_search(line, m, start)) {
      facts.entry = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
    }
  }
  return facts;
}

bytes basic_loader(unsigned clear, bool screen, unsigned usr) {
  constexpr uint8_t kClear = 0xFD, kLoad = 0xEF, kCode = 0xAF, kScreen = 0xAA, kRandomize = 0xF9,
                    kUsr = 0xC0;
  bytes text{kClear};
  put_number(text, clear);
  text.push_back(':');
  if (screen) append(text, {kLoad, '"', '"', kScreen, ':'});
  append(text, {kLoad, '"', '"', kCode, ':', kRandomize, kUsr});
  put_number(text, usr);
  text.push_back(0x0D);
  bytes line{0x00, static_cast<uint8_t>(kAutostartLine)};  // the line number, high byte first
  // Unlike the line number, the length is stored low byte first. It counts the text with its
  // closing 0x0D, but not these four bytes.
  put16(line, static_cast<unsigned>(text.size()));
  line.insert(line.end(), text.begin(), text.end());
  return line;
}

// The checksum is the XOR of flag and content, so a whole block XORs to 0: flag 0xFF with the
// single byte 0x01 ends in 0xFE.
bytes rom_block(uint8_t flag, const bytes &content) {
  bytes out;
  out.reserve(content.size() + 2);
  out.push_back(flag);
  for (uint8_t b : content) out.push_back(b);
  uint8_t sum = 0;
  for (uint8_t b : out) sum ^= b;
  out.push_back(sum);
  return out;
}

// One type byte, ten for the name and three words make 17 bytes, or 19 with flag and checksum.
// Short names are padded with spaces and longer ones cut at ten characters.
bytes header_block(uint8_t type, const std::string &name, unsigned length, unsigned param1,
                   unsigned param2) {
  bytes header{type};
  for (size_t i = 0; i < 10; i++) {
    header.push_back(static_cast<uint8_t>(i < name.size() ? name[i] : ' '));
  }
  put16(header, length);
  put16(header, param1);
  put16(header, param2);
  return rom_block(0x00, header);
}

// Loads the program straight to its origin, with nothing left to move. `out` is written only on
// success.
bool make_plain_tape(const program &p, const tape_options &options, tape *out, std::string *why) {
  if (!check_common(p, options, why)) return false;
  tape t;
  // CLEAR names the last byte BASIC may use, so the program's first byte is just out of its reach.
  t.clear = p.origin - 1;
  t.usr = p.entry;
  add_basic(&t, options, options.screen.has_value());
  if (options.screen) add_bytes(&t, options, "loading screen", kScreenAddress, *options.screen);
  add_bytes(&t, options, "program", p.origin, p.code);
  t.layout = "program at " + hex(p.origin) + ", run at " + hex(p.entry);
  *out = std::move(t);
  return true;
}

// Tries the backward layout first, with the start below the program, and turns to the forward one,
// with the start above it, when the first does not fit. A failure to pack ends the attempt at
// once. The start unpacks the screen if there is one, fetches the packed program, unpacks it and
// jumps to the entry.
bool make_packed_tape(const program &p, const tape_options &options, tape *out, std::string *why) {
  if (!check_common(p, options, why)) return false;
  const unsigned origin = p.origin;
  const unsigned end = origin + static_cast<unsigned>(p.code.size());
  const bool screen = options.screen.has_value();

  for (bool backward : {true, false}) {
    const routine &depacker = backward ? kBackward : kForward;
    bytes packed, packed_screen;
    unsigned distance = 0, screen_distance = 0;
    if (!pack(p.code, backward, &packed, &distance, why)) return false;
    if (screen && !pack(*options.screen, backward, &packed_screen, &screen_distance, why)) {
      return false;
    }
    const auto c = static_cast<unsigned>(packed.size());
    // Zero without a screen, since packed_screen is then empty.
    const auto ps = static_cast<unsigned>(packed_screen.size());
    // The start's length does not depend on the addresses in it: assembled once to measure.
    auto assemble = [&](unsigned depacker_at, unsigned packed_at, unsigned screen_at) {
      z80_code z;
      const unsigned call = depacker_at + depacker.entry;
      if (screen) {
        // The backward depacker begins at the last byte of both its input and its output, the
        // forward one at the first.
        z.ld_hl(backward ? screen_at + ps - 1 : screen_at);
        z.ld_de(backward ? kScreenAddress + kScreenSize - 1 : kScreenAddress);
        z.call(call);
        // The screen is unpacked before this load, so it is on show while the rest of the tape
        // plays.
        z.load(packed_at, c);
      }
      z.ld_hl(backward ? packed_at + c - 1 : packed_at);
      z.ld_de(backward ? end - 1 : origin);
      z.call(call);
      z.jp(p.entry);
      return z.out;
    };
    // Every instruction has a fixed length, so zeros serve as addresses here: 12 bytes without a
    // screen, 38 with one.
    const auto start_size = static_cast<unsigned>(assemble(0, 0, 0).size());
    const auto code_size = start_size + static_cast<unsigned>(depacker.size);

    // Where the packed program lies: it ends `distance` bytes before the end of the output
    // (backward) or starts `distance` bytes after its start (forward), and the code block with
    // the start sits next to it, outside the output.
    const long packed_at =
        backward ? static_cast<long>(end) - distance - c : static_cast<long>(origin) + distance;
    long block_at;  // the code block: the start, the depacker, then the packed screen
    if (backward) {
      block_at = packed_at - code_size - (screen ? ps : 0);
    } else {
      block_at = packed_at + c;
    }
    const long block_end = block_at + code_size + (screen ? ps : 0);
    // The range covers the code block, the packed program and the output, as any of them may reach
    // furthest. Signed values matter here, because block_at can fall below zero.
    const long lowest = std::min<long>({block_at, packed_at, origin});
    const long highest = std::max<long>({block_end, packed_at + c, end});
    if (lowest < static_cast<long>(kLowestAddress) || highest > static_cast<long>(kTop)) {
      if (backward) continue;  // try forward, above the program
      return fail(why, "no room for the packed program: it needs " + std::to_string(c) +
                           " bytes and " + std::to_string(code_size) +
                           " for its start around the program, between " + hex(kLowestAddress) +
                           " and the top of memory");
    }
    const auto start = static_cast<unsigned>(block_at);
    const unsigned depacker_at = start + start_size;
    const unsigned screen_at = depacker_at + static_cast<unsigned>(depacker.size);
    const auto at = static_cast<unsigned>(packed_at);

    bytes code = assemble(depacker_at, at, screen_at);
    const bytes placed = place(depacker, depacker_at);
    code.insert(code.end(), placed.begin(), placed.end());
    tape t;
    // The start's calls use the stack that CLEAR set up, so it must lie below the lowest byte that
    // is loaded or unpacked.
    t.clear = static_cast<unsigned>(lowest) - 1;
    t.start_size = code_size;
    t.packed_size = c;
    t.packed_screen_size = ps;
    const std::string direction = backward ? "backward" : "forward";
    if (screen) {
      code.insert(code.end(), packed_screen.begin(), packed_screen.end());
      t.usr = start;
      add_basic(&t, options, false);
      add_bytes(&t, options, "start, depacker and packed screen", start, code);
      // Needs no header because the start reads it with LD-BYTES, knowing its address and length.
      // It must directly follow the code block on the tape.
      t.blocks.push_back({"packed program (no header)", rom_block(0xFF, packed)});
    } else if (backward) {
      code.insert(code.end(), packed.begin(), packed.end());
      t.usr = start;
      add_basic(&t, options, false);
      add_bytes(&t, options, "start, depacker and packed program", start, code);
    } else {
      // Going forward, the packed program lies below the start, so it comes first in the joint
      // block; the block loads at `at`, while USR still calls `start`.
      bytes block = packed;
      block.insert(block.end(), code.begin(), code.end());
      t.usr = start;
      add_basic(&t, options, false);
      add_bytes(&t, options, "packed program, start and depacker", at, block);
    }
    t.layout = "packed program at " + hex(at) + " (" + std::to_string(c) + " bytes, " + direction +
               ", safe distance " + std::to_string(distance) + "), start at " + hex(start) + " (" +
               std::to_string(code_size) + " bytes with its depacker), " + "unpacked to " +
               hex(origin) + ", run at " + hex(p.entry);
    *out = std::move(t);
    return true;
  }
  return fail(why, "no room for the packed program");
}

namespace {

// Frees the tape on every way out of a function, early returns included.
struct tape_handle {
  libspectrum_tape *tape = nullptr;
  ~tape_handle() {
    if (tape) libspectrum_tape_free(tape);
  }
};

// Builds a libspectrum tape of ROM-speed blocks with `pause` milliseconds after each. The tape
// goes into the handle at once, so the caller's handle releases it.
bool build_tape(const std::vector<block> &blocks, unsigned pause, tape_handle *h) {
  if (libspectrum_init() != LIBSPECTRUM_ERROR_NONE) return false;
  h->tape = libspectrum_tape_alloc();
  for (const block &b : blocks) {
    libspectrum_tape_block *rom = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
    // The block takes over this buffer and frees it with the tape, so it must come from
    // libspectrum's own allocator and cannot point into `b`.
    auto *data = static_cast<libspectrum_byte *>(libspectrum_malloc(b.data.size()));
    std::memcpy(data, b.data.data(), b.data.size());
    libspectrum_tape_block_set_data_length(rom, b.data.size());
    libspectrum_tape_block_set_data(rom, data);
    libspectrum_tape_block_set_pause(rom, pause);
    libspectrum_tape_block_set_pause_tstates(
        rom, pause * static_cast<unsigned>(kTstatesPerSecond / 1000));
    libspectrum_tape_append_block(h->tape, rom);
  }
  return true;
}

}  // namespace

// Plays the tape edge by edge and returns the length of each block in T-states, without pauses.
// The result is shorter than `blocks` if libspectrum fails on the way, and empty if the tape
// cannot be built.
std::vector<uint64_t> block_tstates(const std::vector<block> &blocks) {
  std::vector<uint64_t> times;
  tape_handle h;
  if (!build_tape(blocks, 0, &h) ||
      libspectrum_tape_nth_block(h.tape, 0) != LIBSPECTRUM_ERROR_NONE) {
    return times;
  }
  uint64_t sum = 0;
  while (times.size() < blocks.size()) {
    libspectrum_dword tstates = 0;
    int flags = 0;
    if (libspectrum_tape_get_next_edge(&tstates, &flags, h.tape) != LIBSPECTRUM_ERROR_NONE) break;
    sum += tstates;
    // The flag comes with the edge that ends a block, so that edge is added before the sum is
    // stored.
    if (flags & LIBSPECTRUM_TAPE_FLAGS_BLOCK) {
      times.push_back(sum);
      sum = 0;
    }
  }
  return times;
}

uint64_t tape_tstates(const std::vector<block> &blocks) {
  uint64_t total = 0;
  for (uint64_t t : block_tstates(blocks)) total += t;
  // Pauses count only between blocks: four blocks have three. The test for an empty list keeps
  // size() - 1 from wrapping round.
  if (!blocks.empty()) {
    total += (blocks.size() - 1) * static_cast<uint64_t>(kPauseMilliseconds) *
             static_cast<uint64_t>(kTstatesPerSecond / 1000);
  }
  return total;
}

bool write_tap(const std::vector<block> &blocks, bytes *out, std::string *why) {
  tape_handle h;
  if (!build_tape(blocks, kPauseMilliseconds, &h)) return fail(why, "libspectrum did not start");
  libspectrum_byte *buffer = nullptr;
  size_t length = 0;
  // A null buffer with length 0 has libspectrum allocate the output, which is copied and then
  // given back to its own allocator.
  if (libspectrum_tape_write(&buffer, &length, h.tape, LIBSPECTRUM_ID_TAPE_TAP) !=
      LIBSPECTRUM_ERROR_NONE) {
    return fail(why, "libspectrum could not write the tape");
  }
  out->assign(buffer, buffer + length);
  libspectrum_free(buffer);
  return true;
}

// Writes a 48K snapshot with the program already in memory, so no loader is involved. The program
// may start as low as the screen, lower than a tape allows.
bool write_sna(const program &p, const std::optional<bytes> &screen, bytes *out, std::string *why) {
  const unsigned end = p.origin + static_cast<unsigned>(p.code.size());
  if (p.code.empty() || p.origin < kScreenAddress || end > kTop) {
    return fail(why, "a snapshot holds a program between " + hex(kScreenAddress) +
                         " and the top of memory");
  }
  // The snapshot keeps the program counter on the stack, in the two bytes below SP.
  const unsigned pushed = (p.stack - 2) & 0xFFFF;
  if (pushed < kScreenAddress + (screen ? kScreenSize : 0) ||
      (pushed + 2 > p.origin && pushed < end)) {
    return fail(why, "the snapshot's stack (" + hex(p.stack) +
                         ") must leave two bytes below it for the program counter, outside "
                         "the program and the screen");
  }
  if (libspectrum_init() != LIBSPECTRUM_ERROR_NONE) return fail(why, "libspectrum did not start");
  bytes ram(0xC000, 0);
  if (screen) std::copy(screen->begin(), screen->end(), ram.begin());
  // Copied after the screen, so where the two overlap the program's bytes win.
  std::copy(p.code.begin(), p.code.end(), ram.begin() + (p.origin - kScreenAddress));
  libspectrum_snap *snap = libspectrum_snap_alloc();
  libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_48);
  // The 48K's RAM as the 128K's pages 5, 2 and 0, each owned by the snapshot once set.
  const int pages[3] = {5, 2, 0};
  for (int i = 0; i < 3; i++) {
    auto *page = static_cast<libspectrum_byte *>(libspectrum_malloc(0x4000));
    std::memcpy(page, ram.data() + i * 0x4000, 0x4000);
    libspectrum_snap_set_pages(snap, pages[i], page);
  }
  libspectrum_snap_set_pc(snap, static_cast<libspectrum_word>(p.entry));
  libspectrum_snap_set_sp(snap, static_cast<libspectrum_word>(p.stack));
  libspectrum_snap_set_iy(snap, 0x5C3A);
  libspectrum_snap_set_i(snap, 0x3F);
  libspectrum_snap_set_im(snap, 1);
  libspectrum_snap_set_iff1(snap, 0);
  libspectrum_snap_set_iff2(snap, 0);
  libspectrum_snap_set_out_ula(snap, 7);
  libspectrum_byte *buffer = nullptr;
  size_t length = 0;
  int flags = 0;
  const libspectrum_error error = libspectrum_snap_write(&buffer, &length, &flags, snap,
                                                         LIBSPECTRUM_ID_SNAPSHOT_SNA, nullptr, 0);
  // Freed before the error is looked at, so both outcomes release it; the written buffer is
  // separate.
  libspectrum_snap_free(snap);
  if (error != LIBSPECTRUM_ERROR_NONE) return fail(why, "libspectrum could not write the snapshot");
  out->assign(buffer, buffer + length);
  libspectrum_free(buffer);
  return true;
}

}  // namespace quillport_tape
