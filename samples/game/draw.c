/* Drawing: 8 x 8 tiles into the bitmap of the screen (ZX Spectrum layout) and text into the text
 * layer. */
#include "game.h"

/* The address of the top pixel row of character cell (x, y). The bitmap holds three thirds of
 * eight character rows; inside a third, the eight pixel rows of a cell lie 256 bytes apart and
 * consecutive character rows 32 bytes apart. */
static unsigned char *draw_cell(unsigned char x, unsigned char y) {
  return screen + ((unsigned int)(y & 0x18) << 8) + (unsigned char)((y & 7) << 5) + x;
}

void draw_tile(unsigned char x, unsigned char y, unsigned char tile) {
  unsigned char *dst = draw_cell(x, y);
  const unsigned char *src = tiles + ((unsigned int)tile << 3);
  unsigned char row;
  for (row = 0; row < 8; row++) {
    *dst = *src++;
    dst += 256;
  }
}

/* Sprites are drawn with XOR, so that drawing one twice restores what was under it. */
void draw_sprite(unsigned char x, unsigned char y, unsigned char tile) {
  unsigned char *dst = draw_cell(x, y);
  const unsigned char *src = tiles + ((unsigned int)tile << 3);
  unsigned char row;
  for (row = 0; row < 8; row++) {
    *dst ^= *src++;
    dst += 256;
  }
}

/* Text ends at a NUL or a newline, and at the right edge. */
void put_text(unsigned char x, unsigned char y, const char *text) {
  char *dst = text_layer + ((unsigned int)y << 5) + x;
  while (*text != 0 && *text != '\n' && x < MAP_W) {
    *dst++ = *text++;
    x++;
  }
}
