// The rules of the command statistics, for the context that counts them and for the
// whole-buffer calls that add up the counts of several contexts: a minimum of -1 means that
// nothing has been counted yet, and totals and counts wrap instead of overflowing (they grow
// over every block since init).
#ifndef BREV_STATS_INTERNAL_H
#define BREV_STATS_INTERNAL_H

#include <stdint.h>

#include <algorithm>

#include "brev.h"

inline constexpr brev_stats kBrevInitialStats = {-1, 0, 0, -1, 0, 0, 0, -1, 0, 0,
                                                 -1, 0, 0, -1, 0, 0, 0, 0,  0, 0};

inline void brev_stat_min(int32_t &counter, int32_t value) {
  if (value != -1 && (counter == -1 || value < counter)) counter = value;
}

inline void brev_stat_max(int32_t &counter, int32_t value) {
  counter = std::max(counter, value);
}

inline void brev_stat_add(int32_t &counter, int32_t value) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(value));
}

// Adds the counts of from into into, as if into's context had written from's commands too.
inline void brev_stats_add(brev_stats &into, const brev_stats &from) {
  brev_stat_min(into.literal_min, from.literal_min);
  brev_stat_max(into.literal_max, from.literal_max);
  brev_stat_add(into.literal_total, from.literal_total);
  brev_stat_min(into.offset_min, from.offset_min);
  brev_stat_max(into.offset_max, from.offset_max);
  brev_stat_add(into.repeat_offset_count, from.repeat_offset_count);
  brev_stat_add(into.offset_total, from.offset_total);
  brev_stat_min(into.match_len_min, from.match_len_min);
  brev_stat_max(into.match_len_max, from.match_len_max);
  brev_stat_add(into.match_len_total, from.match_len_total);
  brev_stat_min(into.offset1_len_min, from.offset1_len_min);
  brev_stat_max(into.offset1_len_max, from.offset1_len_max);
  brev_stat_add(into.offset1_len_total, from.offset1_len_total);
  brev_stat_min(into.offset2_len_min, from.offset2_len_min);
  brev_stat_max(into.offset2_len_max, from.offset2_len_max);
  brev_stat_add(into.offset2_len_total, from.offset2_len_total);
  brev_stat_add(into.literal_command_count, from.literal_command_count);
  brev_stat_add(into.match_command_count, from.match_command_count);
  brev_stat_add(into.offset1_match_count, from.offset1_match_count);
  brev_stat_add(into.offset2_match_count, from.offset2_match_count);
}

#endif  // BREV_STATS_INTERNAL_H
