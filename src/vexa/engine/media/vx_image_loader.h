#pragma once

// Decodes one still picture held in memory (PNG, JPEG or GIF, raw bytes or
// base64 text) into a packed I420 or RGBA buffer of a requested size. A
// loader is made on the caller's stack for one picture and used by one
// thread; it keeps no reference to the caller's bytes after a call.
//
// Pictures larger than kMaxImageSide on a side or kMaxImagePixels in all, and
// requested outputs beyond the same limits, are refused from the file header,
// before any pixel is decoded.

#include <cstdint>

namespace vexa {

struct VXImageLoaderOptions {
  int32_t data_type = 1;      // 0 base64 text, 1 raw file bytes
  int32_t image_type = 0;     // 0 PNG, 1 JPEG, other GIF
  int32_t output_format = 0;  // 1 RGBA, other I420
  int32_t width = 0;          // 0: the picture's own
  int32_t height = 0;
  int32_t circled = 0;        // I420 direct path: mask outside the inscribed circle
  int32_t keep_ratio = 0;     // fit with black bars instead of stretching
};

class VXImageLoader {
 public:
  static constexpr int32_t kMaxImageSide = 16384;
  static constexpr int64_t kMaxImagePixels = 4096 * 4096;

  explicit VXImageLoader(const VXImageLoaderOptions& options);
  ~VXImageLoader();
  VXImageLoader(const VXImageLoader&) = delete;
  VXImageLoader& operator=(const VXImageLoader&) = delete;

  // 0 open, -1 not.
  int32_t open_decoder();
  // 0 with `*out_buffer` (new[]-allocated, the caller delete[]s it), its
  // length and the output size; -1 on failure, no buffer handed over.
  int32_t decode_with_data(const uint8_t* data, int32_t length, int32_t* out_width,
                           int32_t* out_height, uint8_t** out_buffer, int32_t* out_length,
                           uint8_t fill_y, uint8_t fill_u, uint8_t fill_v);
  void Close();

  int32_t state() const { return state_; }

 private:
  VXImageLoaderOptions options_;
  int32_t target_width_ = 0;
  int32_t target_height_ = 0;
  int32_t target_format_ = 0;  // FFmpeg pixel format
  int32_t state_ = -1;
};

}  // namespace vexa
