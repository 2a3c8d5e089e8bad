/*
 * Keeps bit 7 of a number (0x1C5 gives 0x80) and writes a byte followed by 't'.
 */
#include "row.h"

unsigned char café = 0xC3;

unsigned char lwr_0x80(unsigned x) {
  return x & 0x80;
}

void draw_str_at(unsigned char x) {
  const char *text = "at";
  PUT(x);
  PUT(text[1]);
}
