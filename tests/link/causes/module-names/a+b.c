/* Returns "plus" by way of a static name, which must not resolve to another module's. */
static const char *name = "plus";
const char *plus_name(void) { return name; }
