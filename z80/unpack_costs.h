// What each depacker of this folder spends on one command of a bare block, in T-states, counted
// instruction by instruction along the paths that its code takes. The library walks a block's
// commands and adds these up (brev_get_z80_cost), so that a build can choose its depacker before
// running one.
//
// Each function follows the code of its build, label by label; a sum such as "7 + 6 + 8 + 7"
// is the instructions of one straight stretch, named in the comment beside it. A changed
// depacker must change its function here: tests/z80 runs every build on the emulated Z80 and
// requires the emulator's count to equal the model's, block by block. The backward builds are
// the forward code with make_bwd.sh's changes; `backward` adds what those cost.
//
// A command reaches its function with the state of the nibble rule at its token (a nibble
// pending or not); the function knows which of its fields read a nibble, in the order of the
// stream, and so the state at each. The cost of a command runs from its token's fetch to the
// fetch of the next token; the last command's includes the depacker's RET.
#ifndef BREV_Z80_UNPACK_COSTS_H
#define BREV_Z80_UNPACK_COSTS_H

#include <stdint.h>

namespace brev_z80_costs {

// How a literal run or a match length is written after its token: within the token's field,
// with a nibble, a nibble and a byte, a nibble, a byte and 16 bits; or, for the length, the
// end-of-data marker.
enum class extension { none, nibble, byte, word, end };

struct command {
  unsigned token = 0;
  unsigned literals = 0;
  extension literal_ext = extension::none;
  unsigned length = 0;  // 0 for the end-of-data marker
  extension length_ext = extension::none;
};

// LDIR: 21 T-states for every byte but the last, 16 for that one (count at least 1).
constexpr uint64_t ldir(uint64_t count) {
  return 21 * count - 5;
}

// The depackers' sizes in bytes (the turbo builds from their page boundary on).
struct sizes {
  uint32_t forward;
  uint32_t backward;
};
inline constexpr sizes kSmallSize{137, 140};
inline constexpr sizes kFastSize{515, 530};
inline constexpr sizes kTurboSize{1801, 1811};

// ---- unpack_fwd_small.asm --------------------------------------------------------------------

inline constexpr uint64_t kSmallEntry = 11 + 4 + 4;  // push hl / or a / ex af,af'

namespace small_detail {

// bfs_nibble, its call excluded: pending (ex af,af' / jr c taken / and / ret) or fresh.
constexpr uint64_t nibble(bool &pending) {
  const uint64_t t = pending ? 4 + 12 + 7 + 10 : 4 + 7 + 7 + 4 + 4 + 7 + 6 + 4 * 4 + 7 + 10;
  pending = !pending;
  return t;
}

// bfs_znibble, its call excluded.
constexpr uint64_t znibble(bool &pending) {
  return 4 + 4 + 17 + nibble(pending) + 8 + 4 + 7 + 10;  // cpl ... call / rl b / rla / or / ret
}

// bfs_count, its call excluded; the end of data includes the two POPs and the RET of bfs_end.
constexpr uint64_t count(extension ext, bool &pending) {
  if (ext == extension::none) return 4 + 4 + 7 + 11;  // ld c,a / cp b / ld b,0 / ret c
  uint64_t t = 4 + 4 + 7 + 5 + 17 + nibble(pending) + 7;  // ... / call bfs_nibble / cp 15
  switch (ext) {
    case extension::nibble:
      return t + 12 + 4 + 4 + 11;  // jr nz taken / add a,c / ld c,a / ret nc
    case extension::byte:
      return t + 7 + 7 + 6 + 4 + 4 + 11;  // jr nz / add a,(hl) / inc hl / add a,c / ld c,a / ret
    case extension::word:  // ... ret nc not taken / dec a / jr nz / ld c,(hl) ... / ret
      return t + 7 + 7 + 6 + 4 + 4 + 5 + 4 + 7 + 7 + 6 + 7 + 6 + 10;
    default:  // ... dec a / jr nz taken / pop af / pop af / ret
      return t + 7 + 7 + 6 + 4 + 4 + 5 + 4 + 12 + 10 + 10 + 10;
  }
}

}  // namespace small_detail

constexpr uint64_t small_command(const command &c, bool pending, bool backward) {
  using namespace small_detail;
  uint64_t t = 7 + 6 + 8 + 7;  // bfs_token: ld a,(hl) / inc hl / ld ixh,a / and 0x18
  if ((c.token & 0x18) == 0) {
    t += 12;  // jr z taken
  } else {
    t += 7 + 3 * 4 + 7 + 17;  // jr z / rrca x 3 / ld b,3 / call bfs_count
    t += count(c.literal_ext, pending) + ldir(c.literals);
  }
  // bfs_byte on: ld b,a / ld c,(hl) / inc hl / (cpl / ld c,a) / pop af / push bc
  const uint64_t byte_field = 4 + 7 + 6 + (backward ? 4 + 4 : 0) + 10 + 11;
  t += 8 + 4;  // bfs_offset: ld a,ixh / add a,a
  switch (c.token >> 5) {
    case 0:
    case 1:  // jr c / add a,a / jr c / call / ld c,a / ld b,n / jr / pop af / push bc
      t += 7 + 4 + 7 + 17 + znibble(pending) + 4 + 7 + 12 + 10 + 11;
      break;
    case 2:
    case 3:  // jr c / add a,a / jr c taken / (cpl) / rlca / or / jr
      t += 7 + 4 + 12 + (backward ? 0 : 4) + 4 + 7 + 12 + byte_field;
      break;
    case 4:
    case 5:  // jr c taken / add a,a / jr c / call / sub 2 / jr
      t += 12 + 4 + 7 + 17 + znibble(pending) + 7 + 12 + byte_field;
      break;
    case 6:  // jr c taken / add a,a / jr c taken / add a,a / jr c / ld a,(hl) / inc hl / (cpl)
      t += 12 + 4 + 12 + 4 + 7 + 7 + 6 + (backward ? 4 : 0) + byte_field;
      break;
    default:  // the repeat offset: ... / jr c taken
      t += 12 + 4 + 12 + 4 + 12;
      break;
  }
  t += 8 + 7 + 7 + 7 + 17;  // bfs_length: ld a,ixh / and 7 / add a,2 / ld b,9 / call bfs_count
  t += count(c.length_ext, pending);
  if (c.length_ext != extension::end) {
    // ex (sp),hl / push hl / add hl,de / (inc hl) / ldir / pop hl / ex (sp),hl / jr bfs_token
    t += 19 + 11 + 11 + (backward ? 6 : 0) + ldir(c.length) + 10 + 19 + 12;
  }
  return t;
}

// ---- unpack_fwd_fast.asm ---------------------------------------------------------------------

inline constexpr uint64_t kFastEntry = 12;  // jr bff_token0

namespace fast_detail {

// bff_long_nibble, its call excluded.
constexpr uint64_t long_nibble(bool &pending) {
  const uint64_t t =
      pending ? 4 + 7 + 4 + 12 + 4 + 7 + 10 : 4 + 7 + 4 + 7 + 7 + 4 + 7 + 6 + 4 * 4 + 7 + 10;
  pending = !pending;
  return t;
}

// bff_long_znibble, its call excluded: call / add a,a / bit 5,b / jr nz (/ inc a) / or / ret.
constexpr uint64_t long_znibble(bool z, bool &pending) {
  return 17 + long_nibble(pending) + 4 + 8 + (z ? 12 : 7 + 4) + 7 + 10;
}

// The literals, from bff_literals to the jump to bff_match of the state after them.
constexpr uint64_t literals(const command &c, bool &pending) {
  const unsigned field = (c.token >> 3) & 3;
  uint64_t t = 7;  // cp 0x10
  if (field == 1) return t + 7 + 4 + 16 + 4 + 10;  // jr nc / ld a,b / ldi / ld b,a / jp
  t += 12;                                          // jr nc taken
  if (field == 2) return t + 7 + 4 + 16 + 16 + 4 + 10;
  t += 12;  // jr nz taken
  if (pending) {
    t += 4 + 7 + 7;  // ex af,af' / and / cp 15
  } else {
    t += 7 + 4 + 7 + 6 + 4 * 4 + 7 + 7;  // ld a,(hl) / ex / ld a,(hl) / inc hl / rrca x 4 / ...
  }
  pending = !pending;
  switch (c.literal_ext) {
    case extension::nibble:
      t += 7 + 7 + 4;  // jr z / add a,3 / ld c,a
      break;
    case extension::byte:  // jr z taken / ld a,(hl) / inc hl / add a,18 / ld c,a / jr nc taken
      t += 12 + 7 + 6 + 7 + 4 + 12;
      break;
    default:  // ... jr nc / ld a,b / ld c,(hl) / inc hl / ld b,(hl) / inc hl / jr
      return t + 12 + 7 + 6 + 7 + 4 + 7 + 4 + 7 + 6 + 7 + 6 + 12 + ldir(c.literals) + 4 + 10;
  }
  return t + 4 + 7 + ldir(c.literals) + 4 + 10;  // ld a,b / ld b,0 / ldir / ld b,a / jp
}

// From bff_long to the jump through IX: the offset of a match of 9 bytes or more, its length
// and its copy, or the end of data (whose RET ends the depacker).
constexpr uint64_t long_match(const command &c, bool &pending, bool backward) {
  const bool z = (c.token & 0x20) != 0;
  uint64_t t = 4 + 4;  // ld a,b / add a,a
  // bff_long_byte: ld iyh,a / ld a,(hl) / inc hl / (cpl) / ld iyl,a
  const uint64_t long_byte = 8 + 7 + 6 + (backward ? 4 : 0) + 8;
  switch (c.token >> 5) {
    case 0:
    case 1:  // jr c / add a,a / jr c / call / or 0xE0 (cpl) / ld iyl,a / ld iyh,n / jr
      t += 7 + 4 + 7 + 17 + long_znibble(z, pending) + (backward ? 4 : 7) + 8 + 11 + 12;
      break;
    case 2:
    case 3:  // jr c / add a,a / jr c taken / add a,a / sbc a,a (ld a,0) / add (rla) / jr
      t += 7 + 4 + 12 + 4 + 4 + 7 + 12 + long_byte;
      break;
    case 4:
    case 5:  // jr c taken / add a,a / jr c / call / sub 2 / (cpl) / jr
      t += 12 + 4 + 7 + 17 + long_znibble(z, pending) + 7 + (backward ? 4 : 0) + 12 + long_byte;
      break;
    case 6:  // jr c taken / add a,a / jr c taken / add a,a / jr c / ld a,(hl) / inc hl / (cpl)
      t += 12 + 4 + 12 + 4 + 7 + 7 + 6 + (backward ? 4 : 0) + long_byte;
      break;
    default:  // ... jr c taken
      t += 12 + 4 + 12 + 4 + 12;
      break;
  }
  // bff_long_length: call / ld ix,bff_token0 / dec c / jr nz (/ ld ix,bff_token1)
  t += 17 + long_nibble(pending) + 14 + 4 + (pending ? 7 + 14 : 12);
  t += 7 + 7;  // bff_long_state: ld b,0 / cp 15
  // bff_long_copy: push hl / push iy / pop hl / add hl,de / (inc hl) / ldir / pop hl / jp (ix)
  const uint64_t copy = 11 + 15 + 10 + 11 + (backward ? 6 : 0) + 10 + 8;
  switch (c.length_ext) {
    case extension::nibble:  // jr z / add a,9 / ld c,a
      return t + 7 + 7 + 4 + copy + ldir(c.length);
    case extension::byte:  // jr z taken / ld a,(hl) / inc hl / add a,24 / ld c,a / jr nc taken
      return t + 12 + 7 + 6 + 7 + 4 + 12 + copy + ldir(c.length);
    case extension::word:  // ... jr nc / dec a / ret nz / ld c,(hl) / ... / jr bff_long_copy
      return t + 12 + 7 + 6 + 7 + 4 + 7 + 4 + 5 + 7 + 6 + 7 + 6 + 12 + copy + ldir(c.length);
    default:  // ... jr nc / dec a / ret nz taken
      return t + 12 + 7 + 6 + 7 + 4 + 7 + 4 + 11;
  }
}

// From bff_match (A = B = token) to the token fetch that follows, for a match of 2 to 8 bytes.
constexpr uint64_t short_match(const command &c, bool &pending, bool backward) {
  const bool z = (c.token & 0x20) != 0;
  const bool was_pending = pending;
  uint64_t t = 4 + 7 + 7 + 4 + 4 + 4;  // inc a / and 7 / jr z / ld c,a / ld a,b / add a,a
  // bff_high: ld iyh,a / ld b,a / ld a,(hl) / inc hl / (cpl)
  const uint64_t high = 8 + 4 + 7 + 6 + (backward ? 4 : 0);
  // bff_low and bff_copy: ld iyl,a / push hl / ld h,b / ld l,a / add hl,de / (inc hl) / ld b,0 /
  // ldir / ldi / pop hl; the copy that leaves for "nothing pending" jumps back to bff_token0, the
  // other falls into bff_token1
  const uint64_t low = 8 + 11 + 4 + 4 + 11 + (backward ? 6 : 0) + 7 + ldir(c.length - 1) + 16 + 10;
  // a fresh offset nibble: ld a,(hl) / ex af,af' / ld a,(hl) / inc hl / rrca x 3 / and 0x1E
  const uint64_t fresh = 7 + 4 + 7 + 6 + 3 * 4 + 7;
  switch (c.token >> 5) {
    case 0:
    case 1:  // jp nc taken / jp p taken / add a,a / add a,a / jr c
      t += 10 + 10 + 4 + 4 + (z ? 12 : 7);
      // fresh or (ex af,af' / add a,a / and 0x1E), then or / ld b,n / ld iyh,b / jp bff_low
      t += (was_pending ? 4 + 4 + 7 : fresh) + 7 + 7 + 8 + 10;
      pending = !pending;
      t += low;
      break;
    case 2:
    case 3:  // jp nc taken / jp p / add a,a / add a,a / sbc (ld a,0) / add (rla) / jp bff_high
      t += 10 + 10 + 4 + 4 + (backward ? 7 + 4 : 4 + 7) + 10 + high + low;
      break;
    case 4:
    case 5:  // jp nc / jp m / add a,a / add a,a / jp c
      t += 10 + 10 + 4 + 4 + 10;
      // fresh or (ex af,af' / add a,a / and 0x1E), then add a,n / (cpl) / (jp bff_high)
      t += (was_pending ? 4 + 4 + 7 : fresh) + 7 + (backward ? 4 : 0) + (z ? 10 : 0);
      pending = !pending;
      t += high + low;
      break;
    case 6:  // jp nc / jp m taken / add a,a / add a,a / jr c / ld a,(hl) / inc hl / (cpl) / jp
      t += 10 + 10 + 4 + 4 + 7 + 7 + 6 + (backward ? 4 : 0) + 10 + high + low;
      break;
    default:  // ... jr c taken / push hl / push iy / pop hl / add hl,de / (inc hl) / jp bff_copy
      t += 10 + 10 + 4 + 4 + 12 + 11 + 15 + 10 + 11 + (backward ? 6 : 0) + 10;
      t += 7 + ldir(c.length - 1) + 16 + 10;
      break;
  }
  if (!pending) t += 10;  // jp bff_token0
  return t;
}

}  // namespace fast_detail

constexpr uint64_t fast_command(const command &c, bool pending, bool backward) {
  using namespace fast_detail;
  uint64_t t = 7 + 6 + 4 + 7;  // bff_token: ld a,(hl) / inc hl / ld b,a / and 0x18
  if ((c.token & 0x18) == 0) {
    t += 7 + 4;  // jr nz / ld a,b
  } else {
    t += 12 + literals(c, pending);  // jr nz taken
  }
  if ((c.token & 7) == 7) {
    // bff_match: inc a / and 7 / jr z taken, bff_long: ld c,n / jp bff_long
    return t + 4 + 7 + 12 + 7 + 10 + long_match(c, pending, backward);
  }
  return t + short_match(c, pending, backward);
}

// ---- unpack_fwd_turbo.asm --------------------------------------------------------------------

// push hl / ld ix,btf_handlers / ld iy,btf_cf / jp btf_cf_fetch
inline constexpr uint64_t kTurboEntry = 11 + 14 + 14 + 10;

namespace turbo_detail {

// The token fetch and dispatch: ld c,(hl) / inc hl / ld b,n / ld a,(bc) / ld ixl,a, then the
// token's chain entry from LEN: inc b (dec b) / ld a,(bc) / ld iyl,a, and jp (ix).
inline constexpr uint64_t kFetch = 7 + 6 + 7 + 7 + 8 + 4 + 7 + 8 + 8;
// The jump into the chain (or to the long path) that ends every handler: jp (iy).
inline constexpr uint64_t kChainJump = 8;
// The end of a chain: ex (sp),hl, before the next fetch.
inline constexpr uint64_t kChainEnd = 19;

// The handler of a token without literals, from its entry to the jump into the chain (or to the
// long path) through IY; reads the offset nibble of the 5- and 13-bit forms.
constexpr uint64_t offset_handler(unsigned mode, bool &pending, bool backward) {
  const bool was_pending = pending;
  // btf_short, and the same in btf_m0p / btf_m1p: add a,e (ld b,a / ld a,e / sub b) /
  // ex (sp),hl / ld l,a / ld a,d / adc a,0xFF / ld h,a / jp (iy)
  const uint64_t short_tail = (backward ? 4 + 4 + 4 : 4) + 19 + 4 + 4 + 7 + 4 + kChainJump;
  // the 13-bit forms' end: ld a,e / add a,(hl) / inc hl / ex (sp),hl / ld l,a / ld a,d /
  // adc a,b / ld h,a / jp (iy)
  const uint64_t byte_tail = 4 + 7 + 6 + 19 + 4 + 4 + 4 + 4 + kChainJump;
  switch (mode) {
    case 0:
    case 1:
      pending = !pending;
      if (!was_pending) {  // jp / ld a,(hl) / ex / ld a,(hl) / inc hl / inc iyh / rrca x 3 /
                           // or (/ dec a / jr btf_short: 00z only)
        return 10 + 7 + 4 + 7 + 6 + 8 + 3 * 4 + 7 + (mode == 1 ? 4 + 12 : 0) + short_tail;
      }
      return 4 + 8 + 4 + 7 + short_tail;  // ex af,af' / dec iyh / add a,a / or
    case 2:
    case 3:  // ld a,e / add a,(hl) / inc hl / ex (sp),hl / ld l,a / ld a,d / adc a,n / ld h,a
      return 4 + 7 + 6 + 19 + 4 + 4 + 7 + 4 + kChainJump;
    case 4:
    case 5:
      pending = !pending;
      if (!was_pending) {
        // ld c,(hl) / ld a,c / ex / inc hl / inc iyh / ld a,e / add a,(hl) / inc hl /
        // ex (sp),hl / ld l,a / ld b,n / ld a,(bc): the high byte from btf_nt / adc a,d
        // (ld b,a / ld a,d / sbc a,b) (/ dec a: 101) / ld h,a / jp (iy)
        return 7 + 4 + 4 + 6 + 8 + 4 + 7 + 6 + 19 + 4 + 7 + 7 + (backward ? 4 + 4 + 4 : 4) +
               (mode == 5 ? 4 : 0) + 4 + kChainJump;
      }
      return 4 + 8 + 4 + 7 + 7 + 4 + byte_tail;  // ex / dec iyh / add a,a / and / add / ld b,a
    case 6:  // ld b,(hl) / inc hl / ld a,e / add a,(hl) / inc hl / ex (sp),hl / ld l,a /
             // ld a,d / adc a,b / ld h,a
      return 7 + 6 + 4 + 7 + 6 + 19 + 4 + 4 + 4 + 4 + kChainJump;
    default:  // btf_rep0: ex (sp),hl
      return 19 + kChainJump;
  }
}

// The copy of a match, entered through IY with the source in HL and the stream on the stack, to
// the next fetch; or the end of data, whose RET ends the depacker.
constexpr uint64_t copy(const command &c, bool &pending) {
  if ((c.token & 7) != 7) return 16 * (uint64_t)c.length + kChainEnd;  // LDI x M
  const bool was_pending = pending;
  pending = !pending;
  if (!was_pending) {
    // btf_cf_long: pop bc / ld a,(bc) / inc bc / push bc / ld c,a / ex / ld b,n / ld a,(bc) /
    // inc iyh / cpl / add / ld iyl,a / jp (iy), into the chain or, for the nibble 15, to
    // btf_long15: jr btf_long_ext
    const uint64_t t = 10 + 7 + 6 + 11 + 4 + 4 + 7 + 7 + 8 + 4 + 7 + 8 + 8;
    if (c.length_ext != extension::nibble) return t + 12;
    return t + 16 * (uint64_t)c.length + kChainEnd;
  }
  // btf_cp_long: ex / dec iyh / add a,a / or / inc a / jp z (taken for the nibble 15)
  const uint64_t t = 4 + 8 + 4 + 7 + 4 + 10;
  if (c.length_ext != extension::nibble) return t;
  // cpl / add / ld iyl,a / jp (iy), then LDI x M
  return t + 4 + 7 + 8 + 8 + 16 * (uint64_t)c.length + kChainEnd;
}

// btf_long_ext, from the length nibble 15 on (HL the source, the stream on the stack).
constexpr uint64_t long_ext(const command &c) {
  // ex (sp),hl / ld a,(hl) / inc hl / add a,24 / ld c,a / ld b,0 / jr nc
  uint64_t t = 19 + 7 + 6 + 7 + 4 + 7;
  switch (c.length_ext) {
    case extension::byte:
      t += 12;
      break;
    case extension::word:  // jr nc / dec a / jr nz / ld c,(hl) / inc hl / ld b,(hl) / inc hl
      t += 7 + 4 + 7 + 7 + 6 + 7 + 6;
      break;
    default:  // jr nc / dec a / jr nz taken, btf_end: pop bc / ret
      return t + 7 + 4 + 12 + 10 + 10;
  }
  // btf_long_loop: ex (sp),hl / ld a,c / dec a / cpl / and 15 / add a,a / add / ld ixh,n /
  // ld ixl,a / jp (ix); then LDI x M with a jp pe after every 16, the first pass taking
  // ((M - 1) mod 16) + 1; then ld ixh,n / ld iyl,n / jp (iy) into the chain's end, ex (sp),hl
  t += 19 + 4 + 4 + 4 + 7 + 4 + 7 + 11 + 8 + 8;
  t += 16 * (uint64_t)c.length + 10 * (((uint64_t)c.length + 15) / 16);
  return t + 11 + 11 + 8 + kChainEnd;
}

// A run of 3 literals or more, read from its nibble and its extension, to the LDIR: ld b,0 /
// cp 15 / jr z / add a,3 / ld c,a; or the byte, or the 16 bits, in the paths of btf_lit3 (and
// btf_lit3r, whose 16 bits end in a jr to the copy).
constexpr uint64_t lit3_count(extension ext, bool repeat) {
  switch (ext) {
    case extension::nibble:
      return 7 + 7 + 7 + 7 + 4;
    case extension::byte:  // jr z taken / ld a,(hl) / inc hl / add a,18 / ld c,a / jr nc taken
      return 7 + 7 + 12 + 7 + 6 + 7 + 4 + 12;
    default:  // ... jr nc / ld c,(hl) / inc hl / ld b,(hl) / inc hl (/ jr btf_lit3r_copy)
      return 7 + 7 + 12 + 7 + 6 + 7 + 4 + 7 + 7 + 6 + 7 + 6 + (repeat ? 12 : 0);
  }
}

// Token 0xFF: 3 literals or more, then a repeat match of 9 bytes or more or the end, from the
// handler to the chain entry or to btf_long_ext.
constexpr uint64_t token_ff(const command &c, bool pending, bool backward) {
  uint64_t t = 0;
  // the repeat source moves on: ex (sp),hl / (or a) / add hl,bc (sbc hl,bc) / ex (sp),hl / ldir
  const uint64_t skip = 19 + (backward ? 4 + 15 : 11) + 19 + ldir(c.literals);
  if (!pending) {
    // btf_fff: ld a,(hl) / ex / ld a,(hl) / inc hl / rrca x 4 / and / ld b,0 / cp 15 / jr z
    t += 7 + 4 + 7 + 6 + 4 * 4 + 7 + 7 + 7;
    switch (c.literal_ext) {
      case extension::nibble:
        t += 7 + 7 + 4;
        break;
      case extension::byte:
        t += 12 + 7 + 6 + 7 + 4 + 12;
        break;
      default:
        t += 12 + 7 + 6 + 7 + 4 + 7 + 7 + 6 + 7 + 6 + 12;
        break;
    }
    t += skip + 4 + 7 + 10;  // ex af,af' / and / jp btf_ff_length
  } else {
    // btf_ffp: jp / ex af,af' / and / ld b,0 / cp 15 / jp z
    t += 10 + 4 + 7 + 7 + 7 + 10;
    switch (c.literal_ext) {
      case extension::nibble:
        t += 7 + 4;
        break;
      case extension::byte:  // ld a,(hl) / inc hl / add a,18 / ld c,a / jp nc
        t += 7 + 6 + 7 + 4 + 10;
        break;
      default:
        t += 7 + 6 + 7 + 4 + 10 + 7 + 6 + 7 + 6 + 10;
        break;
    }
    // ... / ld a,(hl) / ex / ld a,(hl) / inc hl / rrca x 4 / and / jp btf_ff_length
    t += skip + 7 + 4 + 7 + 6 + 4 * 4 + 7 + 10;
  }
  t += 19 + 7 + 10;  // btf_ff_length: ex (sp),hl / cp 15 / jp z
  if (c.length_ext == extension::nibble) {
    return t + 4 + 4 + 7 + 8 + 8 + 16 * (uint64_t)c.length + kChainEnd;
  }
  return t + long_ext(c);
}

}  // namespace turbo_detail

constexpr uint64_t turbo_command(const command &c, bool pending, bool backward) {
  using namespace turbo_detail;
  uint64_t t = kFetch;
  const unsigned mode = c.token >> 5;
  const unsigned field = (c.token >> 3) & 3;
  if (c.token == 0xFF) return t + token_ff(c, pending, backward);
  if (field == 3) {
    // btf_lit3f / btf_lit3p (btf_lit3rf / btf_lit3rp before a repeat match): jp, then ld a,c /
    // and / ld c,a / inc b (dec b) / ld a,(bc) / ld ixl,a, the handler of the token without
    // literals; and the run's nibble: ld a,(hl) / ex / ld a,(hl) / inc hl / inc iyh /
    // rrca x 4 / and / jr, or ex / dec iyh / and
    t += 10 + 4 + 7 + 4 + 4 + 7 + 8;
    t += pending ? 4 + 8 + 7 : 7 + 4 + 7 + 6 + 8 + 4 * 4 + 7 + 12;
    pending = !pending;
    t += lit3_count(c.literal_ext, mode == 7);
    // the repeat source moves on: ex (sp),hl / (or a) / add hl,bc (sbc hl,bc) / ex (sp),hl
    if (mode == 7) t += 19 + (backward ? 4 + 15 : 11) + 19;
    t += ldir(c.literals) + 8;  // ldir / jp (ix)
  } else if (field != 0) {
    t += 16 * (uint64_t)field;  // LDIs before the handler
    if (mode == 7) {
      // btf_rep1 / btf_rep2: ex (sp),hl / inc hl (x field) / jp (iy)
      t += 19 + 6 * field + kChainJump;
      return t + copy(c, pending) +
             (c.length_ext == extension::nibble || c.length_ext == extension::none ? 0
                                                                                     : long_ext(c));
    }
  }
  t += offset_handler(mode, pending, backward);
  t += copy(c, pending);
  if ((c.token & 7) == 7 && c.length_ext != extension::nibble) t += long_ext(c);
  return t;
}

}  // namespace brev_z80_costs

#endif  // BREV_Z80_UNPACK_COSTS_H
