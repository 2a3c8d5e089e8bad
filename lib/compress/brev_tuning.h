// Internal to the format-2 compressor: the tuning limits that the block driver, the parser, the
// forward insertion, the reduction and the match finder share. Each limit lives here only, so
// that the parts which must agree on it cannot drift apart. The format's own boundaries (offset
// classes, length and literal-run classes) are in common/brev_layout_v2.h. C and C++; never
// installed.
#ifndef BREV_TUNING_H
#define BREV_TUNING_H

// Arrivals kept per position: 32 for a block shorter than 64 KiB, 9 for a full one, which is
// parsed once (the extra parses buy little on such blocks and cost three times the time).
#define BREV_V2_ARRIVALS_SMALL_BLOCK 32
#define BREV_V2_ARRIVALS_FULL_BLOCK 9
// The smallest level parses a block exactly (brev_exact_parse.cc) when history and block
// together hold at most this many bytes, and when the exact parse takes no more than the budget
// of candidate lengths (a block of long runs could take far more); otherwise with the arrival
// parser, all arrivals and passes.
#define BREV_V2_EXACT_WINDOW 16384
#define BREV_V2_EXACT_BUDGET 400000000
// The exact parse that also weighs a Z80 depacker's T-states weighs up to 24 ways at each length:
// its budget counts them, the repeat states that it scans and the states that it creates. Every
// block of z80_speed_bench stays within it (16 KiB of kennedy.xls: 2.5 seconds, 320 MB); 16 KiB
// of random text of two letters passes it after about ten seconds and 1 GB.
#define BREV_V2_EXACT_Z80_BUDGET 4000000000

// Level 5 parses every block once with this few.
#define BREV_V2_ARRIVALS_LEVEL_5 4

// From this length on the parser tries a match-list entry at its full length only. With the 9
// arrivals of a full block a position costs less to parse, so it affords more lengths. The match
// finder lists a second long candidate from the shorter limit on.
#define BREV_V2_LONG_MATCH 300
#define BREV_V2_LONG_MATCH_FULL_BLOCK 1000

// Lengths measured by the parser itself (repeat steps, forward insertion) stop here, and a list
// is read on after an entry this long only while the entries stay this long.
#define BREV_V2_MEASURE_CAP 1023

// In a refinement pass, repeat steps of lengths below this are weighed once per position; from
// it on they are weighed again for every entry that reaches them.
#define BREV_V2_REP_DONE_LIMIT 300

// The reduction joins two adjacent matches only when together they reach this length: below it,
// the second match's token and length cost less than the longer length field.
#define BREV_V2_MIN_JOINED_LENGTH 300

// Depth of the recursion of forward insertion, counted from 0.
#define BREV_V2_FORWARD_INSERT_MAX_DEPTH 9

#endif  // BREV_TUNING_H
