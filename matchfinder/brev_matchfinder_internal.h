// Internal to the match finder: the search tree that brev_sorter.cc allocates with the context
// and brev_matchfinder.cc walks, and the limits that size it. Shared with the unit tests; never
// installed.
#ifndef BREV_MATCHFINDER_INTERNAL_H
#define BREV_MATCHFINDER_INTERNAL_H

#include <stdint.h>

// A block holds at most 65,536 bytes and an offset reaches at most 65,535 bytes back, so no
// block position can see a window position older than this many bytes before the window's end.
// The finder indexes only that tail, which bounds its tree whatever window size a host chooses.
#define BREV_FINDER_MAX_INDEXED (65536 + 65535)

// Leaves of the largest tree: a power of two no smaller than BREV_FINDER_MAX_INDEXED.
#define BREV_FINDER_TREE_LEAVES 131072

// The longest length that a match-list entry states; longer matches are listed with it.
#define BREV_FINDER_MAX_LENGTH 0x7fff

// From this length on, the parser tries a candidate at its full length only (with 32 arrivals
// per position; with 9 from 1000 on), so a position whose longest match reaches it also gets
// a second long candidate at another offset (see brev_matchfinder.cc).
#define BREV_FINDER_LONG_MATCH 300

// A node of the tree over the suffix-array ranks of the indexed window, in one 32-bit word so
// that the tree (1 MiB) stays in cache as much as it can. Node 1 is the root, node v has
// children 2v and 2v + 1, and the leaves of a tree of P leaves are nodes P to 2P - 1, leaf P + k
// standing for rank k.
//   bits 0-16:  the newest position entered so far whose rank lies below the node, counted from
//               the first position indexed plus 1; 0 when none is entered yet.
//   bits 17-31: the smallest LCP value below the node, capped at 32,767, where the LCP value of
//               rank k is the common prefix length of the suffixes of ranks k - 1 and k (0 for
//               rank 0 and for unused leaves).
typedef uint32_t brev_finder_node;
#define BREV_FINDER_NEWEST_BITS 17
#define BREV_FINDER_NEWEST_MASK ((1u << BREV_FINDER_NEWEST_BITS) - 1)

#endif  // BREV_MATCHFINDER_INTERNAL_H
