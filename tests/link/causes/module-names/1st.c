/* Hands out its own string through a static pointer that other modules also call name. */
static const char *name = "first";
const char *first_name(void) { return name; }
