// setjmp and longjmp out of nested calls.
#include <setjmp.h>

#include "row.h"

static jmp_buf back;
static unsigned char depth;

static void dive(unsigned char n) {
  depth++;
  if (n == 0) longjmp(back, 42);
  dive(n - 1);
}

int main(void) {
  int got = setjmp(back);
  if (got == 0) {
    PUT('s');
    dive(5);
    PUT('x');
  }
  PUT(got);
  PUT(depth);
  return 0;
}
