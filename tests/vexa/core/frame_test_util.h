#pragma once

// Pixel access helpers for video-frame tests.

#include <cstdint>
#include <cstring>

#include "src/vexa/core/vx_video_frame.h"

namespace vexa::test {

inline uint8_t* At(const VXVideoFrame& f, int plane, int x_bytes, int y) {
  return f.plane_data(plane) + static_cast<ptrdiff_t>(y) * f.plane_stride(plane) + x_bytes;
}

// Writes an I420 frame from per-pixel functions of (x, y).
template <class FY, class FU, class FV>
void PaintI420(VXVideoFrame& f, FY fy, FU fu, FV fv) {
  const int w = f.width(), h = f.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *At(f, 0, x, y) = static_cast<uint8_t>(fy(x, y));
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      *At(f, 1, x, y) = static_cast<uint8_t>(fu(x, y));
      *At(f, 2, x, y) = static_cast<uint8_t>(fv(x, y));
    }
}

// Writes an NV12 (or NV21 with `vu`) frame.
template <class FY, class FU, class FV>
void PaintNV(VXVideoFrame& f, FY fy, FU fu, FV fv, bool vu = false) {
  const int w = f.width(), h = f.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *At(f, 0, x, y) = static_cast<uint8_t>(fy(x, y));
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      *At(f, 1, 2 * x + (vu ? 1 : 0), y) = static_cast<uint8_t>(fu(x, y));
      *At(f, 1, 2 * x + (vu ? 0 : 1), y) = static_cast<uint8_t>(fv(x, y));
    }
}

// Writes a packed frame, `bytes` per pixel, from a function returning the
// pixel's bytes in memory order.
template <class F>
void PaintPacked(VXVideoFrame& f, int bytes, F pixel) {
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      uint8_t p[4] = {};
      pixel(x, y, p);
      std::memcpy(At(f, 0, bytes * x, y), p, bytes);
    }
}

// Bytes per row of plane 0 and rows per plane for comparisons.
inline bool SameVisiblePixels(const VXVideoFrame& a, const VXVideoFrame& b) {
  const int w = a.width(), h = a.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
  struct Plane {
    int row_bytes, rows;
  } planes[3] = {};
  int count = 1;
  switch (a.pixel_format()) {
    case kVXPixelI420: planes[0] = {w, h}; planes[1] = planes[2] = {cw, ch}; count = 3; break;
    case kVXPixelNV12:
    case kVXPixelNV21: planes[0] = {w, h}; planes[1] = {2 * cw, ch}; count = 2; break;
    case kVXPixelRGB24: planes[0] = {3 * w, h}; break;
    case kVXPixelYUY2: planes[0] = {2 * w, h}; break;
    default: planes[0] = {4 * w, h}; break;
  }
  for (int p = 0; p < count; ++p)
    for (int y = 0; y < planes[p].rows; ++y)
      if (std::memcmp(At(a, p, 0, y), At(b, p, 0, y), planes[p].row_bytes) != 0) return false;
  return true;
}

}  // namespace vexa::test
