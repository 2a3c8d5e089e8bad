// A routine of the project's own in sdasz80's syntax, as game projects carry them (putchar.s,
// drawstring.s), linked as it is and called from C.
// row: expect: 48 69 21 03
#include "row.h"

void out_text(const char *text);
unsigned char out_count(void);

int main(void) {
  out_text("Hi");
  out_text("!");
  PUT(out_count());
  return 0;
}
