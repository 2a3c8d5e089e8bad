// The two checks of the sample game's tape that need more than a shell, for emulator_test.sh:
//
//   sample_tape_check blocks TAPE.wav OUTDIR
//     reads the tape back from its sound, as tape2wav plays it (8-bit mono WAV), the way the
//     ROM's loader does: a pilot tone, two sync pulses, then each bit as two pulses, short for 0
//     and long for 1. Writes each block (flag, content, checksum) to OUTDIR/block_N.bin, prints
//     its length, whether its checksum holds, and how long it played; fails on a bad checksum.
//
//   sample_tape_check frame FRAME.png REFERENCE.png
//     compares the Spectrum's screen in a frame that fuse recorded (320 x 240, the border
//     around) with the 256 x 192 reference, pixel for pixel. Emulators differ in the levels of
//     the colours (fuse's normal level is not the one of our pictures), so each channel is
//     compared as off, normal or bright.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/zx48.h"

namespace {

using bytes = std::vector<uint8_t>;

int fail(const std::string &why) {
  std::fprintf(stderr, "sample_tape_check: %s\n", why.c_str());
  return 1;
}

// Pulse lengths of the ROM's loader in T-states at 3.5 MHz, and how far a pulse read from the
// sound may stray from them.
constexpr double kTstatesPerSecond = 3.5e6;
constexpr double kPilot = 2168, kZero = 855, kOne = 1710;
constexpr double kSyncBoth = 667 + 735;

bool near(double value, double target) {
  return value > target * 0.75 && value < target * 1.25;
}

int read_blocks(const std::string &wav_path, const std::string &folder) {
  std::ifstream file(wav_path, std::ios::binary);
  const bytes wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (wav.size() < 44 || std::string(wav.begin(), wav.begin() + 4) != "RIFF") {
    return fail("not a WAV file: " + wav_path);
  }
  const uint32_t rate =
      wav[24] | wav[25] << 8 | wav[26] << 16 | static_cast<uint32_t>(wav[27]) << 24;
  if (wav[22] != 1 || wav[34] != 8) return fail("not 8-bit mono: " + wav_path);
  // The lengths of the runs at one level, in T-states: each is one pulse.
  std::vector<double> pulses;
  size_t run = 0;
  bool level = wav[44] >= 128;
  for (size_t i = 44; i < wav.size(); i++) {
    const bool now = wav[i] >= 128;
    if (now != level) {
      pulses.push_back(static_cast<double>(run) * kTstatesPerSecond / rate);
      run = 0;
      level = now;
    }
    run++;
  }
  pulses.push_back(static_cast<double>(run) * kTstatesPerSecond / rate);

  int count = 0;
  bool all_good = true;
  size_t i = 0;
  while (i < pulses.size()) {
    // A pilot tone: a few hundred pulses of 2168 at least, then the two syncs.
    size_t pilot = 0;
    const size_t pilot_start = i;
    while (i < pulses.size() && near(pulses[i], kPilot)) {
      pilot++;
      i++;
    }
    if (pilot < 256 || i + 1 >= pulses.size() || !near(pulses[i] + pulses[i + 1], kSyncBoth)) {
      if (pilot == 0) i++;
      continue;
    }
    i += 2;
    bytes block;
    uint8_t byte = 0;
    int bits = 0;
    while (i + 1 < pulses.size()) {
      const double both = pulses[i] + pulses[i + 1];
      int bit;
      if (near(both, 2 * kZero)) {
        bit = 0;
      } else if (near(both, 2 * kOne)) {
        bit = 1;
      } else {
        break;
      }
      i += 2;
      byte = static_cast<uint8_t>(byte << 1 | bit);
      if (++bits == 8) {
        block.push_back(byte);
        byte = 0;
        bits = 0;
      }
    }
    double tstates = 0;
    for (size_t k = pilot_start; k < i; k++) tstates += pulses[k];
    uint8_t sum = 0;
    for (uint8_t b : block) sum ^= b;
    const bool good = !block.empty() && sum == 0 && bits == 0;
    all_good = all_good && good;
    const std::string path = folder + "/block_" + std::to_string(count) + ".bin";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(block.data()),
              static_cast<std::streamsize>(block.size()));
    std::printf("block %d: %zu bytes, flag 0x%02X, checksum %s, %.2f s\n", count, block.size(),
                block.empty() ? 0 : block[0], good ? "good" : "BAD", tstates / kTstatesPerSecond);
    count++;
  }
  if (count == 0) return fail("no block found in " + wav_path);
  return all_good ? 0 : fail("a block read back wrongly");
}

int level(uint8_t value) {
  return value == 0 ? 0 : value >= 0xF0 ? 2 : 1;
}

int compare_frame(const std::string &frame_path, const std::string &reference_path) {
  int fw = 0, fh = 0, rw = 0, rh = 0;
  const auto frame = spectrum::read_png(frame_path, &fw, &fh);
  const auto reference = spectrum::read_png(reference_path, &rw, &rh);
  if (!frame || !reference) return fail("cannot read " + frame_path + " or " + reference_path);
  if (rw != spectrum::kScreenWidth || rh != spectrum::kScreenHeight || fw < rw || fh < rh) {
    return fail("unexpected picture sizes");
  }
  const int left = (fw - rw) / 2, top = (fh - rh) / 2;
  for (int y = 0; y < rh; y++) {
    for (int x = 0; x < rw; x++) {
      for (int c = 0; c < 3; c++) {
        const uint8_t seen = (*frame)[((y + top) * fw + x + left) * 3 + c];
        const uint8_t wanted = (*reference)[(y * rw + x) * 3 + c];
        if (level(seen) != level(wanted)) {
          char text[96];
          std::snprintf(text, sizeof text, "the screen differs first at pixel (%d, %d)", x, y);
          return fail(text);
        }
      }
    }
  }
  std::printf("the screen in %s equals %s, pixel for pixel\n", frame_path.c_str(),
              reference_path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "blocks") return read_blocks(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "frame") return compare_frame(argv[2], argv[3]);
  return fail("usage: sample_tape_check blocks TAPE.wav OUTDIR | frame FRAME.png REFERENCE.png");
}
