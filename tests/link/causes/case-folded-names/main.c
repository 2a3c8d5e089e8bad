// row: expect: 43 40 0a 11 22 06
// Names that differ only in case, public and private, functions, variables and initial values:
// Rasm takes each pair as one label.
#include "row.h"

unsigned char accept(unsigned char x);
extern unsigned char ACCEPT;
extern const unsigned char SPRITE[3];
const unsigned char sprite[3] = {7, 8, 9};
unsigned char uc = 0x11;
unsigned char UC = 0x22;
static unsigned char count = 1;

unsigned char other(void);

int main(void) {
  PUT(accept(3));
  PUT(ACCEPT);
  PUT(SPRITE[0] + sprite[2]);
  PUT(uc);
  PUT(UC);
  PUT(count + other());
  return 0;
}
