/* Returns "level" through a private pointer, distinct from the same-named one in my_level.c. */
static const char *name = "level";
const char *level_name(void) { return name; }
