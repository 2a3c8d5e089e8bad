// The function that every fuzz target defines and that libFuzzer, or the replay driver that
// CTest runs, calls once per input.
#ifndef BREV_FUZZ_TARGET_H
#define BREV_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif  // BREV_FUZZ_TARGET_H
