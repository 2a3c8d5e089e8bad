// Variable arguments of mixed widths, read with stdarg.h.
#include <stdarg.h>

#include "row.h"

// Each value follows a character that picks the width to read: 'l' takes a long, anything else an
// int. The first call gives 1000 + 70000 - 5 = 70995.
static long sum(unsigned char count, ...) {
  va_list args;
  long total = 0;
  va_start(args, count);
  while (count--) {
    const char kind = (char)va_arg(args, int);
    if (kind == 'l') {
      total += va_arg(args, long);
    } else {
      total += va_arg(args, int);
    }
  }
  va_end(args);
  return total;
}

int main(void) {
  PUT32((unsigned long)sum(3, 'i', 1000, 'l', 70000L, 'i', -5));
  PUT32((unsigned long)sum(0));
  return 0;
}
