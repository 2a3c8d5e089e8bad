// Forward match insertion: during the first parse of a block, an offset met at a position is
// offered to the positions where the last matches of that position's arrivals began. If the
// bytes there match at the offset too, it goes into their match lists, so that a later parse
// can reach the position on a path that already carries this offset as its repeat offset, and
// then take the match here without paying for the offset. The offer recurses from each position
// it extends, up to depth 9.
//
// The visit cache (pos_scratch_b, one brev_match-shaped pair per block position) remembers the
// last (length, offset) offered to a position: a later offer of the same offset that is not
// longer is skipped, and once the bytes are verified the length is set to 0 so that every later
// offer of that offset is skipped.
#include <assert.h>
#include <string.h>

#include <algorithm>

#include "compress/brev_compress_internal.h"
#include "compress/brev_parse_internal.h"
#include "compress/brev_tuning.h"

namespace {

inline brev_match load_visit(const int32_t *cache, int index) {
  brev_match v;
  memcpy(&v, &cache[index], sizeof v);
  return v;
}

inline void store_visit(int32_t *cache, int index, int length, int offset) {
  const brev_match v = {(uint16_t)length, (uint16_t)offset};
  memcpy(&cache[index], &v, sizeof v);
}

}  // namespace

extern "C" void brev_insert_forward_match_v2(brev_compressor *compressor,
                                             const unsigned char *window, int pos, int match_offset,
                                             int start, int end, int depth) {
  static_assert(sizeof(brev_match) == sizeof(int32_t), "a visit-cache entry is one brev_match");
  // Offsets come from the match lists, which keep to the context's reach; this keeps the lists
  // so whatever the caller passes.
  if (match_offset > brev_reach_of(compressor)) return;
  const brev_arrival_row_v2<32> *const row =
      brev_arrival_row_at_v2<32>(compressor->arrivals, (size_t)(pos - start));
  const int32_t *const run_end = brev_run_end_table(compressor);
  int32_t *const cache = brev_visit_cache(compressor);

  for (int k = 0; k < BREV_ARRIVALS_PER_ROW && brev_slot_is_used_v2(row, k); k++) {
    const int rep = row->rep_offset[k];
    const int match_len = row->tail[k].rep_len;
    const int match_pos = row->tail[k].rep_pos;
    if (rep == 0 || rep == match_offset || match_len < 2 || match_offset >= match_pos ||
        match_pos + match_len > end)
      continue;
    assert(match_pos >= start && match_pos < pos);

    brev_match *const list =
        compressor->match_table + (size_t)(match_pos - start) * BREV_MATCHES_PER_POS_V2;
    if (list[BREV_MATCHES_PER_POS_V2 - 1].length != 0) continue;

    const int index = match_pos - start;
    const brev_match visit = load_visit(cache, index);
    if (visit.offset == match_offset && match_len >= visit.length) continue;
    store_visit(cache, index, match_len, match_offset);

    const unsigned char *const here = window + match_pos;
    const unsigned char *const there = here - match_offset;
    if (here[0] != there[0]) continue;
    // Both sides lie in runs of the same byte for this many bytes.
    const int overlap = std::min(run_end[match_pos - match_offset] - (match_pos - match_offset),
                                 run_end[match_pos] - match_pos);
    if (match_len > overlap &&
        memcmp(here + overlap, there + overlap, (size_t)(match_len - overlap)) != 0)
      continue;
    store_visit(cache, index, 0, match_offset);

    int free_entry = -1;
    for (int e = 0; e < BREV_MATCHES_PER_POS_V2; e++) {
      if (list[e].length <= 1) {
        free_entry = e;
        break;
      }
      if (list[e].offset == match_offset) break;
    }
    if (free_entry < 0) continue;

    const int limit = std::min(end - match_pos, BREV_V2_MEASURE_CAP);
    const int known = std::min(std::max(match_len, overlap), limit);
    const int length = brev_common_length_v2(here, there, known, limit);
    assert(length >= 2 && length <= BREV_V2_MEASURE_CAP);
    list[free_entry].length = (uint16_t)length;
    list[free_entry].offset = (uint16_t)match_offset;

    if (depth != BREV_V2_FORWARD_INSERT_MAX_DEPTH)
      brev_insert_forward_match_v2(compressor, window, match_pos, match_offset, start, end,
                                   depth + 1);
  }
}
