// quillport: translates the Z80 assembler that SDCC writes into source that Rasm accepts.
//   quillport <unused> <input.asm> <output.asm>
#include "quill_driver.h"

int main(int argc, char **argv) {
  return quill::quillport_main(argc, argv);
}
