// quillport: translates the Z80 assembler that SDCC writes into source that Rasm accepts.
//   quillport <unused> <input.asm> <output.asm>
#include "quillport_driver.h"

int main(int argc, char **argv) {
  return quillport::quillport_main(argc, argv);
}
