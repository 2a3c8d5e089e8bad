// Its name maps as my-level.c's does: the two must still get names of their own.
static const char *name = "under";
const char *under_name(void) { return name; }
