/* Drawing: 8 x 8 tiles into the bitmap of the ZX Spectrum screen, text into the text layer with
 * its colour in the screen's attributes, and the border through port 0xFE. */
#include "game.h"

__sfr __at(0xFE) border_port;
unsigned char __at(0x4000) screen[TITLE_SCR_SIZE];
unsigned char tiles[TILES_BIN_SIZE];
char text_layer[MAP_W * MAP_H];
unsigned char text_colour = 0x47; /* bright white on black */

/* Loop counters in static memory, faster on the Z80 than on the stack; level.c has its own. */
static unsigned char x, y;

void set_border(unsigned char colour) {
  border_port = colour & 7;
}

/* The address of the top pixel row of character cell (x, y). The bitmap holds three thirds of
 * eight character rows; inside a third, the eight pixel rows of a cell lie 256 bytes apart and
 * consecutive character rows 32 bytes apart. */
static unsigned char *cell(unsigned char cx, unsigned char cy) {
  return screen + ((unsigned int)(cy & 0x18) << 8) + (unsigned char)((cy & 7) << 5) + cx;
}

void draw_tile(unsigned char cx, unsigned char cy, unsigned char tile) {
  unsigned char *dst = cell(cx, cy);
  const unsigned char *src = tiles + ((unsigned int)tile << 3);
  for (y = 0; y < 8; y++) {
    *dst = *src++;
    dst += 256;
  }
}

/* Sprites are drawn with XOR, so that drawing one twice restores what was under it. */
void draw_sprite(unsigned char cx, unsigned char cy, unsigned char tile) {
  unsigned char *dst = cell(cx, cy);
  const unsigned char *src = tiles + ((unsigned int)tile << 3);
  for (y = 0; y < 8; y++) {
    *dst ^= *src++;
    dst += 256;
  }
}

/* Text ends at a NUL or a newline, and at the right edge. */
void put_text(unsigned char cx, unsigned char cy, const char *text) {
  unsigned int at = ((unsigned int)cy << 5) + cx;
  for (x = cx; *text != 0 && *text != '\n' && x < MAP_W; x++) {
    text_layer[at] = *text++;
    screen[SCREEN_BITMAP_SIZE + at] = text_colour;
    at++;
  }
}

void put_number(unsigned char cx, unsigned char cy, unsigned long value) {
  char digits[11];
  unsigned char n = sizeof digits - 1;
  digits[n] = 0;
  do {
    digits[--n] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put_text(cx, cy, digits + n);
}
