/*
 * Writes and reads 8-bit RGB pixels as PNG files through libpng's simplified API.
 */
#include <png.h>

#include <cstring>

#include "tests/support/zx48.h"

namespace spectrum {

// `rgb` must hold width * height * 3 bytes, its rows packed without padding.
bool write_png(const std::string &path, const std::vector<uint8_t> &rgb, int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// On failure `*width` and `*height` stay untouched.
std::optional<std::vector<uint8_t>> read_png(const std::string &path, int *width, int *height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  // Must follow the header read, which sets the file's own format, and precede PNG_IMAGE_SIZE,
  // which depends on it: 2 by 2 pixels give 12 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}

}  // namespace spectrum
