// The high byte of an address plus an offset: pasmo must not take the high byte of the address
// alone.
#include "row.h"

struct s {
  unsigned char id;
  void (*f)(char);
} tab[2];

int main(void) {
  struct s *d = tab;
  int n = 0;
  while (d < tab + 2) {
    n++;
    ++d;
  }
  PUT(n);
  return n;
}
