// quillport-tape's tapes: the bytes the ROM reads (headers, BASIC, checksums), the loading times,
// and the packed tape's start run on the emulated Z80 of tests/support as the ROM would run it:
// every block behind a header loaded where its header says, RANDOMIZE USR with the stack below
// CLEAR, and the ROM's LD-BYTES answered from the next block without a header. The program must
// then stand at its origin, the screen at 0x4000, and nothing else may have been written.
#include "quillport_tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/brev_test_support.h"
#include "tests/support/z80_emulator.h"

namespace {

using quillport_tape::bytes;

constexpr uint16_t kRomReturn = 0x0000;  // where the USR call returns to BASIC: a fault here

// Writes outside the ranges that the tape may load or the program may use are faults.
struct emulated_spectrum : z80emu::machine {
  std::vector<std::pair<unsigned, unsigned>> writable;  // [begin, end)
  std::string fault;

  void write(uint16_t a, uint8_t v) override {
    bool allowed = false;
    for (const auto &[begin, end] : writable) allowed = allowed || (a >= begin && a < end);
    if (!allowed && fault.empty()) fault = "wrote " + std::to_string(a);
    memory[a] = v;
  }
};

unsigned word(const bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8;
}

// The number after `token` in the BASIC line, read from its hidden five-byte form.
unsigned basic_number(const bytes &line, uint8_t token) {
  for (size_t i = 4; i + 6 < line.size(); i++) {
    if (line[i] != token) continue;
    size_t j = i + 1;
    while (line[j] != 0x0E) j++;
    return word(line, j + 3);
  }
  ADD_FAILURE() << "no token " << int(token);
  return 0;
}

struct loaded {
  bool reached_entry = false;
  std::string fault;
  bytes memory;
};

// Loads the tape as the ROM does and runs it until the program's entry.
loaded run_tape(const quillport_tape::tape &t, const quillport_tape::program &p) {
  emulated_spectrum s;
  const bytes basic(t.blocks[1].data.begin() + 1, t.blocks[1].data.end() - 1);
  EXPECT_EQ(t.blocks[0].data[1], 0);  // a program header
  const unsigned clear = basic_number(basic, 0xFD), usr = basic_number(basic, 0xC0);
  EXPECT_EQ(clear, t.clear);
  EXPECT_EQ(usr, t.usr);
  size_t next = 2;
  // The blocks behind headers, as LOAD "" CODE and LOAD "" SCREEN$ place them.
  while (next + 1 < t.blocks.size() && t.blocks[next].data[0] == 0x00) {
    const bytes &header = t.blocks[next].data;
    const bytes &data = t.blocks[next + 1].data;
    EXPECT_EQ(header[1], 3);
    EXPECT_EQ(word(header, 12), data.size() - 2);
    const unsigned at = word(header, 14);
    EXPECT_GT(at, clear);
    std::memcpy(s.memory + at, data.data() + 1, data.size() - 2);
    next += 2;
  }
  // Then the start may write the screen, the program's place and the stack below CLEAR.
  s.writable = {{quillport_tape::kScreenAddress,
                 quillport_tape::kScreenAddress + quillport_tape::kScreenSize},
                {p.origin, p.origin + static_cast<unsigned>(p.code.size())},
                {clear - 64, clear + 1}};
  s.reset();
  s.memory[clear - 1] = kRomReturn & 0xFF;  // as if BASIC's USR had called it
  s.memory[clear] = kRomReturn >> 8;
  s.set(z80emu::reg::sp, static_cast<uint16_t>(clear - 1));
  s.set(z80emu::reg::pc, static_cast<uint16_t>(usr));
  loaded result;
  while (s.tstates() < 50'000'000 && s.fault.empty()) {
    s.step();
    if (s.mid_instruction()) continue;
    const uint16_t pc = s.get(z80emu::reg::pc);
    if (pc == p.entry) {
      result.reached_entry = true;
      break;
    }
    if (pc == kRomReturn) {
      s.fault = "returned to BASIC";
    } else if (pc == quillport_tape::kLdBytes) {
      // LD-BYTES: A the flag, IX the address, DE the length, carry set to load.
      const uint16_t af = s.get(z80emu::reg::af);
      const uint16_t ix = s.get(z80emu::reg::ix);
      const uint16_t de = s.get(z80emu::reg::de);
      if (next >= t.blocks.size()) {
        s.fault = "LD-BYTES with no block left";
        break;
      }
      const bytes &data = t.blocks[next++].data;
      EXPECT_EQ(af >> 8, data[0]);
      EXPECT_TRUE(af & 1);
      EXPECT_EQ(de, data.size() - 2);
      EXPECT_GT(ix, clear);
      std::memcpy(s.memory + ix, data.data() + 1, data.size() - 2);
      s.set(z80emu::reg::af, static_cast<uint16_t>(af | 1));  // loaded
      const uint16_t sp = s.get(z80emu::reg::sp);
      s.set(z80emu::reg::pc, static_cast<uint16_t>(s.memory[sp] | s.memory[sp + 1] << 8));
      s.set(z80emu::reg::sp, static_cast<uint16_t>(sp + 2));
    }
  }
  EXPECT_EQ(next, t.blocks.size()) << "blocks left unread";
  result.fault = s.fault;
  result.memory.assign(s.memory, s.memory + 65536);
  return result;
}

// A program with code-like and text-like parts, which packs to about half.
bytes sample_program(size_t size) {
  return brev_test::generate(size, 60, 7);
}

TEST(TapeBlocks, HeadersBasicAndChecksumsAreWhatTheRomReads) {
  // A bytes header for 300 bytes at 0x7ED1, checked against the ROM's layout by hand.
  EXPECT_EQ(quillport_tape::header_block(3, "game", 300, 0x7ED1, 32768),
            (bytes{0x00, 0x03, 'g', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 0x2C, 0x01, 0xD1,
                   0x7E, 0x00, 0x80, 0x0F}));
  // 10 CLEAR 32767: LOAD ""CODE : RANDOMIZE USR 32768
  const bytes line = quillport_tape::basic_loader(32767, false, 32768);
  const bytes expected{0x00, 0x0A, 0x20, 0x00, 0xFD, '3',  '2',  '7',  '6',  '7',  0x0E, 0x00,
                       0x00, 0xFF, 0x7F, 0x00, ':',  0xEF, '"',  '"',  0xAF, ':',  0xF9, 0xC0,
                       '3',  '2',  '7',  '6',  '8',  0x0E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0D};
  EXPECT_EQ(line, expected);
  const bytes with_screen = quillport_tape::basic_loader(24575, true, 24576);
  const bytes load_screen{0xEF, '"', '"', 0xAA, ':'};
  EXPECT_NE(
      std::search(with_screen.begin(), with_screen.end(), load_screen.begin(), load_screen.end()),
      with_screen.end());
  EXPECT_EQ(quillport_tape::rom_block(0xFF, {0x01, 0x02, 0x80}),
            (bytes{0xFF, 0x01, 0x02, 0x80, 0x7C}));
}

TEST(TapeBlocks, TheTapFileIsEachBlockBehindItsLength) {
  quillport_tape::program p{sample_program(1000), 0x8000, 0x8010, 0x8000};
  quillport_tape::tape t;
  std::string why;
  ASSERT_TRUE(quillport_tape::make_plain_tape(p, {"sample", std::nullopt}, &t, &why)) << why;
  ASSERT_EQ(t.blocks.size(), 4u);
  bytes tap;
  ASSERT_TRUE(quillport_tape::write_tap(t.blocks, &tap, &why)) << why;
  bytes expected;
  for (const quillport_tape::block &b : t.blocks) {
    expected.push_back(static_cast<uint8_t>(b.data.size()));
    expected.push_back(static_cast<uint8_t>(b.data.size() >> 8));
    expected.insert(expected.end(), b.data.begin(), b.data.end());
  }
  EXPECT_EQ(tap, expected);
  EXPECT_EQ(t.blocks[3].data, quillport_tape::rom_block(0xFF, p.code));
}

TEST(TapeTimes, BlocksTakeTheRomsPilotSyncAndBits) {
  // Pilot pulses of 2168 T-states (8063 for a header, 3223 for data), syncs of 667 and 735, a
  // 0 bit two pulses of 855, a 1 bit two of 1710.
  const std::vector<quillport_tape::block> blocks{{"header", bytes(19, 0x00)},
                                                  {"data", bytes(100, 0xFF)}};
  const std::vector<uint64_t> t = quillport_tape::block_tstates(blocks);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], 8063u * 2168 + 667 + 735 + 19 * 8 * 1710);
  EXPECT_EQ(t[1], 3223u * 2168 + 667 + 735 + 100 * 8 * 3420);
  EXPECT_EQ(quillport_tape::tape_tstates(blocks), t[0] + t[1] + 3'500'000);
}

TEST(TapeMap, ReadsOriginEndAndEntryAndSkipsTheRest) {
  const std::string map =
      "; a first line of another kind\r\n"
      "quillport-link map of game.asm\n\n"
      "part                                     start   end      bytes\n"
      "start-up                                 0x6000  0x6036      54\n"
      "code 4084 bytes (0x6000 to 0x6FF4): start-up and set-up 54, modules 3502\n"
      "stack from 0x0000 down\n\nsymbols\n0x6000  qpl_start\n0x600E  qpl_end\n";
  const quillport_tape::map_facts facts = quillport_tape::read_map(map);
  EXPECT_EQ(facts.origin, 0x6000u);
  EXPECT_EQ(facts.end, 0x6FF4u);
  EXPECT_EQ(facts.entry, 0x6000u);
  EXPECT_FALSE(quillport_tape::read_map("not a map\n").origin);
}

// Every layout of the packed tape: backward below the program, forward above it when there is no
// room below, each with and without a loading screen.
TEST(TapePacked, TheStartUnpacksTheProgramInPlaceAndRunsIt) {
  struct layout {
    unsigned origin;
    size_t size;
    bool screen;
    const char *direction;
  };
  const bytes screen = brev_test::generate(quillport_tape::kScreenSize, 80, 3);
  for (const layout &l :
       {layout{0x8000, 12000, true, "backward"}, layout{0x8000, 12000, false, "backward"},
        layout{0x5E40, 9000, true, "forward"}, layout{0x5E40, 9000, false, "forward"}}) {
    SCOPED_TRACE(std::string(l.direction) + (l.screen ? " with a screen" : " without one"));
    quillport_tape::program p{sample_program(l.size), l.origin, l.origin + 7, l.origin};
    quillport_tape::tape t;
    std::string why;
    const quillport_tape::tape_options options{
        "packed", l.screen ? std::optional<bytes>(screen) : std::nullopt};
    ASSERT_TRUE(quillport_tape::make_packed_tape(p, options, &t, &why)) << why;
    EXPECT_NE(t.layout.find(l.direction), std::string::npos) << t.layout;
    EXPECT_EQ(t.blocks.size(), l.screen ? 5u : 4u);
    const loaded run = run_tape(t, p);
    EXPECT_EQ(run.fault, "");
    ASSERT_TRUE(run.reached_entry);
    EXPECT_TRUE(std::equal(p.code.begin(), p.code.end(), run.memory.begin() + p.origin));
    if (l.screen) {
      EXPECT_TRUE(std::equal(screen.begin(), screen.end(), run.memory.begin() + 0x4000));
    }
    quillport_tape::tape plain;
    ASSERT_TRUE(quillport_tape::make_plain_tape(p, options, &plain, &why));
    EXPECT_LT(quillport_tape::tape_tstates(t.blocks), quillport_tape::tape_tstates(plain.blocks));
  }
}

TEST(TapeRefusals, ProgramsThatCannotLoadSoAreRefusedWithTheReason) {
  struct refusal {
    quillport_tape::program p;
    quillport_tape::tape_options options;
    bool packed;
    const char *reason;
  };
  const bytes small(100, 0xC9);
  const std::vector<refusal> cases{
      {{small, 0x5000, 0x5000, 0}, {"low", {}}, false, "must lie between"},
      {{small, 0xFFD0, 0xFFD0, 0}, {"high", {}}, false, "must lie between"},
      {{small, 0x8000, 0x9000, 0}, {"entry", {}}, false, "lies outside"},
      {{small, 0x8000, 0x8000, 0}, {"a name too long", {}}, false, "1 to 10 characters"},
      {{small, 0x8000, 0x8000, 0}, {"screen", bytes(6000)}, false, "6912 bytes"},
      {{brev_test::random_bytes(0xA1C0, 1), 0x5E00, 0x5E00, 0},
       {"full", {}},
       true,
       "no room for the packed program"},
  };
  for (const refusal &r : cases) {
    SCOPED_TRACE(r.reason);
    quillport_tape::tape t;
    std::string why;
    const bool made = r.packed ? quillport_tape::make_packed_tape(r.p, r.options, &t, &why)
                               : quillport_tape::make_plain_tape(r.p, r.options, &t, &why);
    EXPECT_FALSE(made) << t.layout;
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
  }
}

TEST(TapeSnapshot, HoldsTheProgramAndStartsAtItsEntry) {
  quillport_tape::program p{sample_program(3000), 0x8000, 0x8123, 0x8000};
  const bytes screen(quillport_tape::kScreenSize, 0x55);
  bytes sna;
  std::string why;
  ASSERT_TRUE(quillport_tape::write_sna(p, screen, &sna, &why)) << why;
  ASSERT_EQ(sna.size(), 27u + 0xC000);
  const unsigned sp = word(sna, 23);
  EXPECT_EQ(sp, 0x8000u - 2);
  EXPECT_EQ(word(sna, 27 + sp - 0x4000), 0x8123u);  // the program counter, which RETN pops
  EXPECT_EQ(word(sna, 15), 0x5C3Au);                // IY for the ROM
  EXPECT_EQ(sna[19] & 4, 0);                        // interrupts off
  EXPECT_EQ(sna[25], 1);                            // IM 1
  EXPECT_TRUE(std::equal(p.code.begin(), p.code.end(), sna.begin() + 27 + 0x4000));
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), sna.begin() + 27));
  // The program counter may not land inside the program.
  p.stack = 0x8010;
  EXPECT_FALSE(quillport_tape::write_sna(p, std::nullopt, &sna, &why));
}

}  // namespace
