// row: expect-fail: a module name holding '-', '+' or a leading digit breaks its labels
static const char *name = "level";
const char *level_name(void) { return name; }
