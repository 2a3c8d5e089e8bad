/* What every row of the tables in causes/ and broad/ shares: the port that its results go out
 * through, which the emulated Z80 records. A row writes what it computes, the same from SDCC's
 * build and from quillport-link's. */
#ifndef LINK_ROW_H
#define LINK_ROW_H

__sfr __at(0x98) row_port;

#define PUT(x) (row_port = (unsigned char)(x))
#define PUT16(x)                      \
  do {                                \
    unsigned int put16_ = (x);        \
    PUT(put16_);                      \
    PUT(put16_ >> 8);                 \
  } while (0)
#define PUT32(x)                      \
  do {                                \
    unsigned long put32_ = (x);       \
    PUT16((unsigned int)put32_);      \
    PUT16((unsigned int)(put32_ >> 16)); \
  } while (0)

#endif
