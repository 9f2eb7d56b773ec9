// Small still pictures made in memory for the image loader's tests: a test
// pattern encoded as PNG, JPEG or GIF, and helpers that damage a file.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace corvane_test {

// RGBA rows: the left half pure red, the right half pure blue.
inline std::vector<uint8_t> HalfRedHalfBlue(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
      const bool left = x < w / 2;
      p[0] = left ? 255 : 0;
      p[1] = 0;
      p[2] = left ? 0 : 255;
      p[3] = 255;
    }
  }
  return px;
}

inline std::string EncodePng(int w, int h) {
  const std::vector<uint8_t> px = HalfRedHalfBlue(w, h);
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

inline std::string EncodeJpeg(int w, int h) {
  const std::vector<uint8_t> px = HalfRedHalfBlue(w, h);
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&info, &mem, &mem_size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(px.data()) + static_cast<size_t>(info.next_scanline) * w * 4;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(mem), mem_size);
  jpeg_destroy_compress(&info);
  std::free(mem);
  return out;
}

inline int GifFixtureWrite(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes),
                                                    static_cast<size_t>(count));
  return count;
}

// Two colours, red (index 0) and blue (index 1).
inline std::string EncodeGif(int w, int h, bool interlaced = false) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifFixtureWrite, &error);
  if (!gif) return {};
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr);
  std::vector<GifPixelType> row(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) row[x] = x < w / 2 ? 0 : 1;
  // Interlaced files carry rows in pass order; every row is the same here.
  for (int y = 0; y < h; ++y) EGifPutLine(gif, row.data(), w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

inline void PutBigEndian32(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// A PNG whose header claims another size (with a valid header CRC).
inline std::string PngWithHeaderSize(std::string png, uint32_t w, uint32_t h) {
  // Signature (8), length (4), "IHDR" (4), then width and height.
  PutBigEndian32(png, 16, w);
  PutBigEndian32(png, 20, h);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  PutBigEndian32(png, 29, static_cast<uint32_t>(crc));
  return png;
}

// A JPEG whose frame header claims another size.
inline std::string JpegWithHeaderSize(std::string jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto b = static_cast<uint8_t>(jpeg[i + 1]);
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && (b == 0xC0 || b == 0xC1 || b == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(h >> 8);
      jpeg[i + 6] = static_cast<char>(h);
      jpeg[i + 7] = static_cast<char>(w >> 8);
      jpeg[i + 8] = static_cast<char>(w);
      return jpeg;
    }
  }
  return {};
}

// A GIF whose first image descriptor claims another size.
inline std::string GifWithImageSize(std::string gif, uint16_t w, uint16_t h) {
  for (size_t i = 13; i + 9 < gif.size(); ++i) {
    if (gif[i] == ',') {  // image separator
      gif[i + 5] = static_cast<char>(w);
      gif[i + 6] = static_cast<char>(w >> 8);
      gif[i + 7] = static_cast<char>(h);
      gif[i + 8] = static_cast<char>(h >> 8);
      return gif;
    }
  }
  return {};
}

}  // namespace corvane_test
