// Modules whose file names cannot stand in a label as they are: each keeps its strings and
// statics apart.
#include "row.h"

const char *level_name(void);
const char *plus_name(void);
const char *first_name(void);
const char *under_name(void);

static const char *name = "main";

static void put_text(const char *text) {
  while (*text) PUT(*text++);
}

int main(void) {
  put_text(level_name());
  put_text(plus_name());
  put_text(first_name());
  put_text(under_name());
  put_text(name);
  return 0;
}
