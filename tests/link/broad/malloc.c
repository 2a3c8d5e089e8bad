// The library's heap: malloc, free and realloc.
#include <stdlib.h>
#include <string.h>

#include "row.h"

int main(void) {
  char *a = malloc(10);
  char *b = malloc(20);
  PUT(a != 0);
  PUT(b != 0 && b != a);
  strcpy(a, "heap");
  a = realloc(a, 30);
  PUT(a != 0);
  PUT(strcmp(a, "heap") == 0);
  free(b);
  free(a);
  a = malloc(5);
  PUT(a != 0);
  return 0;
}
