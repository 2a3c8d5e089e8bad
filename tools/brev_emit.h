// A packed block as source text, for builds that do not INCBIN a binary file: assembler DB
// lines under a label (pasmo, Rasm and sdasz80 after the usual conversion) or a C array (SDCC),
// named like the figures of --figures so that both go together.
#ifndef BREV_TOOLS_EMIT_H
#define BREV_TOOLS_EMIT_H

#include <cstddef>
#include <string>

// The forms that --emit names; a command may ask for several.
enum brev_emit_form : unsigned { kEmitAsm = 1, kEmitC = 2 };

// The form that `name` (asm or c) stands for, 0 for any other.
unsigned brev_emit_form_of(const std::string &name);

// NAME: then the bytes as DB lines, 16 a line.
std::string brev_emit_asm(const std::string &name, const std::string &packed_as,
                          const unsigned char *bytes, size_t size);

// const unsigned char NAME[size] = { ... };
std::string brev_emit_c(const std::string &name, const std::string &packed_as,
                        const unsigned char *bytes, size_t size);

#endif  // BREV_TOOLS_EMIT_H
