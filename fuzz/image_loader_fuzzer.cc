// Any bytes as a PNG, JPEG or GIF file, raw or base64, to any output size and
// format: never a crash, a success always hands over a buffer of exactly the
// announced size, and a failure never hands one over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/vexa/engine/media/vx_image_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // First byte: image type (bits 0-1), base64 (bit 2), RGBA (bit 3), circle
  // (bit 4), keep ratio (bit 5); next two bytes: output width and height in
  // steps of 8 (0 keeps the picture's size).
  const uint8_t mode = data[0];
  vexa::VXImageLoaderOptions options;
  options.image_type = mode & 3;
  options.data_type = (mode & 4) ? 0 : 1;
  options.output_format = (mode & 8) ? 1 : 0;
  options.circled = (mode >> 4) & 1;
  options.keep_ratio = (mode >> 5) & 1;
  options.width = data[1] * 8;
  options.height = data[2] * 8;
  vexa::VXImageLoader loader(options);
  int32_t width = 0;
  int32_t height = 0;
  int32_t length = 0;
  uint8_t* buffer = nullptr;
  const int32_t result = loader.decode_with_data(data + 3, static_cast<int32_t>(size - 3), &width,
                                                 &height, &buffer, &length, 16, 128, 128);
  if (result != 0) {
    if (buffer) std::abort();
    return 0;
  }
  if (!buffer || width <= 0 || height <= 0) std::abort();
  const int64_t want = options.output_format == 1 ? int64_t{width} * height * 4
                                                  : int64_t{width} * height * 3 / 2;
  if (length != want) std::abort();
  // Touch the last byte so the sanitizer checks the announced size.
  volatile uint8_t last = buffer[length - 1];
  (void)last;
  delete[] buffer;
  return 0;
}
