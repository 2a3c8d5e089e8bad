/* A start-up of the program's own, in C, for a link with --no-startup: quillport-link provides
 * quillport_init(), which gives the variables their initial values and clears the rest. The
 * stack is the one the machine starts with. */
void quillport_init(void);
int main(void);

void boot(void) {
  quillport_init();
  main();
  __asm__("halt");
}
