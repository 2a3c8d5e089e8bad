// What SDCC's library gives a program besides arithmetic: string.h, stdlib.h's conversions and
// sorting, sprintf.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "row.h"

static int by_value(const void *a, const void *b) {
  // The values span -300 to 1000, so the difference stays within 1300 and cannot overflow a 16-bit
  // int.
  return *(const int *)a - *(const int *)b;
}

static void put_text(const char *text) {
  while (*text) PUT(*text++);
}

int main(void) {
  char buffer[40];
  int values[6] = {42, -7, 1000, 0, 13, -300};
  unsigned char i;
  strcpy(buffer, "hello");
  strcat(buffer, ", world");
  PUT(strlen(buffer));
  PUT(strcmp(buffer, "hello") > 0);
  PUT(strchr(buffer, 'w') - buffer);
  memset(buffer + 3, '*', 2);
  // The ranges overlap, which memmove allows and memcpy does not: "hel**, world" becomes
  // "hhel**,world", the comma landing on the space.
  memmove(buffer + 1, buffer, 6);
  put_text(buffer);
  PUT16(atoi("-1234"));
  PUT16(abs(-77));
  qsort(values, 6, sizeof values[0], by_value);
  for (i = 0; i < 6; i++) PUT16(values[i]);
  sprintf(buffer, "%d|%u|%x|%s|%c", -42, 65000u, 0xBEEF, "ok", 'z');
  put_text(buffer);
  return 0;
}
