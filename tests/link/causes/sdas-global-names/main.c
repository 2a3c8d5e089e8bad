// Names that sdasz80 makes global without .globl, written in inline assembler: a label with a
// double colon and an equate with a double equals sign, each used from another module.
// row: expect: 2a 34 12
#include "row.h"

unsigned char answer(void);
unsigned int magic_value(void);

int main(void) {
  PUT(answer());
  PUT16(magic_value());
  return 0;
}
