/* Runs the link test program on the host and prints what it wrote to the port, as hexadecimal
 * pairs, 32 to a line: the format of the expected output that the Z80 runner reads. */
#include <stdio.h>
#include <stdlib.h>

short program_main(void);

static unsigned char output[65536];
static size_t written;

volatile unsigned char *host_port(void) {
  if (written == sizeof output) {
    fprintf(stderr, "program_host: output overflow\n");
    exit(1);
  }
  return &output[written++];
}

int main(void) {
  program_main();
  for (size_t i = 0; i < written; ++i) {
    printf("%02x%c", output[i], i % 32 == 31 || i + 1 == written ? '\n' : ' ');
  }
  return 0;
}
