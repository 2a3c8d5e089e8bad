// The C++ side of the consumer: the header in a C++ program, and the call that starts threads.
#include <brev.h>

#include <cstdio>
#include <vector>

// Compresses a generated buffer on two threads with flags 0, unpacks it, and exits 0 only if size,
// bytes and format version all agree.
int main() {
  std::vector<unsigned char> input(150000);
  // The product is shifted, then cut to its low 8 bits: i = 12 gives 144 >> 7 = 1.
  for (size_t i = 0; i < input.size(); i++) input[i] = static_cast<unsigned char>(i * i >> 7);
  std::vector<unsigned char> packed(brev_get_max_compressed_size_inmem(input.size()));
  const size_t packed_size = brev_compress_inmem_mt(input.data(), packed.data(), input.size(),
                                                    packed.size(), 0, 3, 2, 2, nullptr, nullptr);
  // Tested before packed_size is used as a length below.
  if (packed_size == static_cast<size_t>(-1)) return 1;
  std::vector<unsigned char> unpacked(input.size());
  // Starts at 0 so that the final test for 2 passes only if the decompressor stored it.
  int format_version = 0;
  const size_t unpacked_size = brev_decompress_inmem(packed.data(), unpacked.data(), packed_size,
                                                     unpacked.size(), 0, &format_version);
  std::printf("%zu -> %zu bytes, format %d\n", input.size(), packed_size, format_version);
  return unpacked_size == input.size() && unpacked == input && format_version == 2 ? 0 : 1;
}
