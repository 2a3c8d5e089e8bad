// Unions over the bytes of wider types, pointer arithmetic and comparisons, a two-dimensional
// array, function pointers in a table, goto and a static local.
#include "row.h"

union word {
  unsigned int w;
  unsigned char b[2];
};

static unsigned char grid[4][5];

static unsigned char inc(unsigned char v) { return v + 1; }
static unsigned char dbl(unsigned char v) { return v * 2; }
static unsigned char (*const ops[])(unsigned char) = {inc, dbl, inc};

static unsigned char counter(void) {
  static unsigned char n = 10;
  return n++;
}

int main(void) {
  union word u;
  unsigned char i, j, v = 1;
  unsigned char *p;
  u.w = 0x1234;
  PUT(u.b[0]);
  PUT(u.b[1]);
  for (i = 0; i < 4; i++) {
    for (j = 0; j < 5; j++) grid[i][j] = i * 10 + j;
  }
  p = &grid[1][3];
  PUT(*p);
  PUT(p[4]);
  PUT(&grid[3][4] - p);
  PUT(p > &grid[0][0]);
  for (i = 0; i < sizeof ops / sizeof ops[0]; i++) v = ops[i](v);
  PUT(v);
  i = 0;
again:
  PUT(counter());
  if (++i < 3) goto again;
  return 0;
}
