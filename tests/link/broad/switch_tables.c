// switch statements dense enough for a jump table, sparse ones, and one on a long.
#include "row.h"

static unsigned char dense(unsigned char v) {
  switch (v) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    case 3: return 44;
    case 4: return 55;
    case 5: return 66;
    case 6: return 77;
    case 7: return 88;
    default: return 99;
  }
}

static int sparse(int v) {
  switch (v) {
    case -300: return 1;
    case 7: return 2;
    case 1000: return 3;
    case 30000: return 4;
    default: return 5;
  }
}

static unsigned char wide(long v) {
  switch (v) {
    // The low 16 bits of this label are zero, so comparing them alone would confuse it with 0.
    case 0x10000L: return 'a';
    case -1L: return 'b';
    default: return 'c';
  }
}

int main(void) {
  unsigned char i;
  // Values 8 and 9 lie past the last case and take the default, 99.
  for (i = 0; i < 10; i++) PUT(dense(i));
  PUT(sparse(-300));
  PUT(sparse(1000));
  PUT(sparse(30000));
  // One above the label 7, so it matches no case and gives 5.
  PUT(sparse(8));
  PUT(wide(0x10000L));
  PUT(wide(-1L));
  PUT(wide(2));
  return 0;
}
