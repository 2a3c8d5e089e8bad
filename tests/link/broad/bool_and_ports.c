// _Bool, a port read through __sfr (the emulated machine's ports read 0xFF) and a 16-bit port
// through __sfr __banked, with const data shared through a header-like extern.
#include <stdbool.h>

#include "row.h"

__sfr __at(0x1F) joystick;
__sfr __banked __at(0xFEFE) keys;

static bool odd(unsigned char v) { return v & 1; }

int main(void) {
  bool flags[4];
  unsigned char i, n = 0;
  for (i = 0; i < 4; i++) flags[i] = odd(i * 3);
  for (i = 0; i < 4; i++) n = (unsigned char)(n << 1 | flags[i]);
  PUT(n);
  PUT(sizeof(bool));
  PUT(joystick);
  PUT(keys);
  PUT((bool)256);
  return 0;
}
