// row: expect: 02 03 05 06 34 12 09
// __at on a const table and on an initialised variable: SDCC places the table at its address
// in the binary, and the variables' addresses are given their values by the start-up code (one
// below the binary's start: a variable takes no room in it).
#include "row.h"

const unsigned char __at(0xA000) table[] = {1, 2, 3};
unsigned char __at(0xA010) level = 5;
unsigned char __at(0x7000) below = 9;
const unsigned int __at(0xA020) word = 0x1234;

int main(void) {
  PUT(table[1]);
  PUT(*(const unsigned char *)0xA002);
  PUT(level);
  level++;
  PUT(*(unsigned char *)0xA010);
  PUT16(word);
  PUT(below);
  return 0;
}
