#include "src/vexa/core/vx_video_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_external_memory.h"
#include "src/vexa/core/imgutils/vx_video_frame_helper_cpu.h"
#include "src/vexa/core/vx_video_frame_memory_pool.h"
#include "tests/vexa/core/frame_test_util.h"

namespace vexa {
namespace {

using test::At;

// Collects the error lines of the log hub.
class LogCapture {
 public:
  LogCapture() {
    vedodado::SetLogCallback([this](int32_t level, const std::string&,
                                    const vedodado::SourceLocation&, const std::string&,
                                    const std::string& text) {
      if (level != vedodado::kLogError) return;
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(text);
    });
  }
  ~LogCapture() { vedodado::SetLogCallback(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(VideoFrameMemoryTest, BlockSizesAndStrides) {
  struct Case {
    int32_t format, w, h, alignment;
    size_t size;
    int32_t stride0, stride1;
  };
  const Case cases[] = {
      {kVXPixelI420, 640, 480, 0, 460863, 640, 320},
      {kVXPixelI420, 642, 481, 0, 554559, 768, 384},
      {kVXPixelI420, 642, 481, 16, 15 + 481 * 672 + 2 * 241 * 336, 672, 336},
      {kVXPixelNV12, 641, 361, 0, 381631, 704, 704},
      {kVXPixelNV21, 641, 361, 0, 381631, 704, 704},
      {kVXPixelRGBA, 33, 100, 0, 19263, 192, 0},
      {kVXPixelRGB24, 33, 10, 0, 1343, 128, 0},
      {kVXPixelYUY2, 33, 10, 0, 63 + 10 * 128, 128, 0},
      {kVXTexture2D, 33, 10, 0, 0, 0, 0},  // no layout: an empty block
  };
  VXVideoFrameHelperCpu cpu;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.w << "x" << c.h);
    std::unique_ptr<VXMemory> block = cpu.create_memory(1, c.format, c.w, c.h, c.alignment, 0);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->byte_memory(), nullptr);
    EXPECT_EQ(block->byte_memory()->capacity(), c.size);
    EXPECT_EQ(block->byte_memory()->size(), c.size);

    VXPlaneLayout layout;
    ComputePlaneLayout(c.format, c.w, c.h, c.alignment, &layout);
    EXPECT_EQ(layout.stride[0], c.stride0);
    EXPECT_EQ(layout.stride[1], c.stride1);
  }
}

TEST(VideoFrameMemoryTest, FactoriesLayOutAlignedPlanes) {
  struct Case {
    int32_t format, w, h, planes;
  };
  const Case cases[] = {{kVXPixelI420, 642, 481, 3}, {kVXPixelNV12, 641, 361, 2},
                        {kVXPixelARGB, 33, 7, 1},   {kVXPixelRGB24, 33, 10, 1},
                        {kVXPixelYUY2, 34, 10, 1},  {kVXPixelNV21, 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto frame = VXVideoFrame::Create(c.w, c.h, c.format, kVXMemoryCpu);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->type(), 1u);
    EXPECT_EQ(frame->width(), c.w);
    EXPECT_EQ(frame->height(), c.h);
    EXPECT_EQ(frame->memory_kind(), 1);
    ASSERT_EQ(frame->memories().size(), 1u);
    const VXByteMemory* block = frame->first_memory()->byte_memory();
    const uint8_t* end = block->data() + block->size();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->plane_data(0)) % 64, 0u);
    for (int p = 0; p < 3; ++p) {
      if (p >= c.planes) {
        EXPECT_EQ(frame->plane_data(p), nullptr);
        continue;
      }
      EXPECT_EQ(frame->plane_stride(p) % 64, 0);
      // Every plane ends inside the block.
      const int rows = p == 0 ? c.h : (c.h + 1) / 2;
      EXPECT_LE(frame->plane_data(p) + static_cast<ptrdiff_t>(rows) * frame->plane_stride(p), end);
    }
    if (c.planes > 1) {
      EXPECT_EQ(frame->plane_data(1), frame->plane_data(0) + c.h * frame->plane_stride(0));
    }
    if (c.planes > 2) {
      EXPECT_EQ(frame->plane_data(2),
                frame->plane_data(1) + ((c.h + 1) / 2) * frame->plane_stride(1));
      EXPECT_EQ(frame->plane_stride(0) % 128, 0) << "luma rows aligned twice as wide";
    }
  }
  EXPECT_EQ(VXVideoFrame::CreateFormat1(8, 8)->pixel_format(), kVXPixelARGB);
  EXPECT_EQ(VXVideoFrame::CreateFormat4(8, 8)->pixel_format(), kVXPixelI420);
  EXPECT_EQ(VXVideoFrame::CreateFormat5(8, 8)->pixel_format(), kVXPixelNV12);

  // Kinds whose helper cannot allocate make no frame.
  for (int32_t kind : {kVXMemoryClosure, kVXMemoryD3D11Texture, kVXMemoryD3D11Alt, kVXMemoryCuda}) {
    EXPECT_EQ(VXVideoFrame::Create(8, 8, kVXPixelI420, kind), nullptr) << kind;
  }

  auto texture = VXVideoFrame::CreateTexture(1280, 720, kVXTexture2D);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->pixel_format(), 3553);
  EXPECT_TRUE(texture->memories().empty());
  EXPECT_EQ(texture->memory_kind(), 1);
  EXPECT_NE(VXVideoFrame::CreateTexture(4, 4, kVXTextureExternal), nullptr);
  EXPECT_EQ(VXVideoFrame::CreateTexture(4, 4, 3552), nullptr);
}

TEST(VideoFrameTest, CropInPlace) {
  struct Case {
    int32_t x, y, w, h;
    bool ok;
    ptrdiff_t move0_rows, move0_bytes, move12_rows, move12_bytes;
  };
  const Case cases[] = {
      {3, 5, 10, 10, true, 4, 2, 2, 1},
      {0, 0, 20, 20, true, 0, 0, 0, 0},
      {4, 4, 16, 16, true, 4, 4, 2, 2},
      {11, 0, 10, 5, false, 0, 0, 0, 0},  // x + w = width + 1
      {0, 11, 5, 10, false, 0, 0, 0, 0},
      {-2, 0, 4, 4, false, 0, 0, 0, 0},
      {0, 0, -1, 4, false, 0, 0, 0, 0},   // as unsigned, far too wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    auto frame = VXVideoFrame::CreateFormat4(20, 20);
    uint8_t* p0 = frame->plane_data(0);
    uint8_t* p1 = frame->plane_data(1);
    uint8_t* p2 = frame->plane_data(2);
    const int s0 = frame->plane_stride(0), s1 = frame->plane_stride(1);
    EXPECT_EQ(frame->crop_in_place(c.x, c.y, c.w, c.h), c.ok);
    EXPECT_EQ(frame->plane_data(0), p0 + c.move0_rows * s0 + c.move0_bytes);
    EXPECT_EQ(frame->plane_data(1), p1 + c.move12_rows * s1 + c.move12_bytes);
    EXPECT_EQ(frame->plane_data(2), p2 + c.move12_rows * s1 + c.move12_bytes);
    EXPECT_EQ(frame->width(), c.ok ? c.w : 20);
    EXPECT_EQ(frame->height(), c.ok ? c.h : 20);
  }
}

TEST(VideoFrameTest, CropAndScaleKeepsRegionsOnlyWhenTheyFit) {
  struct Case {
    int32_t w, h, mode;
    bool keeps_region;
  };
  const Case cases[] = {
      {640, 360, 2, true},   // same aspect (r = 1.0)
      {640, 640, 2, false},  // r = 0.5625
      {640, 640, 1, true},   // stretching keeps coordinates meaningful
      {640, 640, 3, false},
      {660, 360, 0, true},   // r = 1.03: within the margin
  };
  auto source = VXVideoFrame::CreateFormat4(1280, 720);
  source->set_region_data(std::make_shared<std::vector<uint8_t>>(8, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.mode);
    auto scaled = source->crop_and_scale(c.w, c.h, c.mode, nullptr, 0);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width(), c.w);
    EXPECT_EQ(scaled->height(), c.h);
    EXPECT_EQ(scaled->region_data() != nullptr, c.keeps_region);
    EXPECT_NE(scaled->first_memory(), source->first_memory()) << "new pixel memory";
  }
}

TEST(VideoFrameTest, CropAndScaleFailures) {
  LogCapture log;
  auto source = VXVideoFrame::CreateFormat4(64, 48);
  EXPECT_EQ(source->crop_and_scale(32, 0, 0, nullptr, 0), nullptr);
  EXPECT_EQ(source->crop_and_scale(-4, 8, 0, nullptr, 0), nullptr);
  auto empty = VXVideoFrame::CreateFormat4(0, 48);
  EXPECT_EQ(empty->crop_and_scale(32, 24, 0, nullptr, 0), nullptr);
  EXPECT_TRUE(log.lines().empty()) << "refused requests are not logged";

  // NV21 sources cannot be cropped and scaled.
  auto nv21 = VXVideoFrame::Create(64, 48, kVXPixelNV21, kVXMemoryCpu);
  EXPECT_EQ(nv21->crop_and_scale(32, 24, 0, nullptr, 0), nullptr);
  // A pool with no free block.
  VXVideoFrameMemoryPool pool(1, 1, kVXMemoryCpu, kVXPixelI420, 32, 24);
  auto holder = VXVideoFrame::CreateFormat4(32, 24, &pool);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(source->crop_and_scale(32, 24, 0, &pool, 0), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"failed to crop and scale: 3",
                                                   "failed to alloc frame memory: 4"}));
}

TEST(VideoFrameTest, CropToFillCutsTheCentredPart) {
  // 1280x720 into 720x720: a 1:1 copy of the square starting at column 280.
  auto source = VXVideoFrame::CreateFormat4(1280, 720);
  test::PaintI420(
      *source, [](int x, int y) { return (x * 7 + y * 3) & 0xFF; },
      [](int x, int y) { return (x + 2 * y) & 0xFF; },
      [](int x, int y) { return (3 * x + y) & 0xFF; });
  auto square = source->crop_and_scale(720, 720, kVXScaleCropToFill, nullptr, 0);
  ASSERT_NE(square, nullptr);
  int mismatches = 0;
  for (int y = 0; y < 720; y += 7) {
    for (int x = 0; x < 720; x += 5) mismatches += *At(*square, 0, x, y) != *At(*source, 0, x + 280, y);
  }
  for (int y = 0; y < 360; y += 3) {
    for (int x = 0; x < 360; x += 3) {
      mismatches += *At(*square, 1, x, y) != *At(*source, 1, x + 140, y);
      mismatches += *At(*square, 2, x, y) != *At(*source, 2, x + 140, y);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(VideoFrameTest, FitPaintsBlackBorders) {
  auto source = VXVideoFrame::CreateFormat4(1280, 720);
  test::PaintI420(*source, [](int, int) { return 200; }, [](int, int) { return 50; },
                  [](int, int) { return 60; });
  for (int32_t filter : {0, 2, 6}) {
    SCOPED_TRACE(filter);
    auto fitted = source->crop_and_scale(720, 720, kVXScaleFit, nullptr, filter);
    ASSERT_NE(fitted, nullptr);
    // Content 720x405 from row 157 (chroma from row 78); black elsewhere.
    const struct {
      int plane, row;
      uint8_t value;
    } rows[] = {{0, 0, 16},    {0, 156, 16},  {0, 157, 200}, {0, 561, 200}, {0, 562, 16},
                {0, 719, 16},  {1, 0, 128},   {1, 77, 128},  {1, 78, 50},   {1, 280, 50},
                {1, 281, 128}, {1, 359, 128}, {2, 77, 128},  {2, 78, 60},   {2, 281, 128}};
    for (const auto& r : rows) {
      const int width = r.plane == 0 ? 720 : 360;
      for (int x = 0; x < width; x += 37) {
        ASSERT_EQ(*At(*fitted, r.plane, x, r.row), r.value)
            << "plane " << r.plane << " row " << r.row << " x " << x;
      }
    }
  }
}

// The colour of each half of a two-colour frame survives scaling in every
// format, mode and filter.
TEST(VideoFrameTest, ScalingKeepsColoursAndLayout) {
  struct Format {
    int32_t format;
    int bytes;  // packed bytes per pixel, 0 for planar
  };
  const Format formats[] = {{kVXPixelI420, 0}, {kVXPixelNV12, 0}, {kVXPixelARGB, 4},
                            {kVXPixelBGRA, 4}, {kVXPixelRGBA, 4}};
  const uint8_t left[4] = {10, 200, 30, 250};
  const uint8_t right[4] = {220, 40, 180, 5};
  for (const Format& f : formats) {
    auto source = VXVideoFrame::Create(64, 48, f.format, kVXMemoryCpu);
    ASSERT_NE(source, nullptr);
    if (f.format == kVXPixelI420) {
      test::PaintI420(
          *source, [&](int x, int) { return x < 32 ? left[0] : right[0]; },
          [&](int x, int) { return x < 16 ? left[1] : right[1]; },
          [&](int x, int) { return x < 16 ? left[2] : right[2]; });
    } else if (f.format == kVXPixelNV12) {
      test::PaintNV(
          *source, [&](int x, int) { return x < 32 ? left[0] : right[0]; },
          [&](int x, int) { return x < 16 ? left[1] : right[1]; },
          [&](int x, int) { return x < 16 ? left[2] : right[2]; });
    } else {
      test::PaintPacked(*source, 4, [&](int x, int, uint8_t* p) {
        std::memcpy(p, x < 32 ? left : right, 4);
      });
    }
    for (int32_t mode : {0, 1, 3}) {
      for (int32_t filter = 0; filter <= 8; ++filter) {
        SCOPED_TRACE(testing::Message() << "format " << f.format << " mode " << mode << " filter "
                                        << filter);
        auto scaled = source->crop_and_scale(32, 24, mode, nullptr, filter);
        ASSERT_NE(scaled, nullptr);
        ASSERT_EQ(scaled->pixel_format(), f.format);
        for (int y : {2, 12, 21}) {
          for (int side = 0; side < 2; ++side) {
            const uint8_t* want = side == 0 ? left : right;
            const int x = side == 0 ? 4 : 27;  // well inside each half
            if (f.bytes == 0) {
              EXPECT_NEAR(*At(*scaled, 0, x, y), want[0], 3);
              const int cx = x / 2, cy = y / 2;
              const uint8_t u = f.format == kVXPixelI420 ? *At(*scaled, 1, cx, cy)
                                                        : *At(*scaled, 1, 2 * cx, cy);
              const uint8_t v = f.format == kVXPixelI420 ? *At(*scaled, 2, cx, cy)
                                                        : *At(*scaled, 1, 2 * cx + 1, cy);
              EXPECT_NEAR(u, want[1], 3);
              EXPECT_NEAR(v, want[2], 3);
            } else {
              // libswscale's fast bilinear path on packed RGB is a little lossy.
              const int tolerance = filter == 4 ? 6 : 3;
              for (int b = 0; b < 4; ++b) {
                EXPECT_NEAR(At(*scaled, 0, 4 * x, y)[b], want[b], tolerance);
              }
            }
          }
        }
      }
    }
  }
}

TEST(VideoFrameHelperTest, RefusedScalingLeavesTheDestination) {
  VXVideoFrameHelperCpu cpu;
  auto source = VXVideoFrame::CreateFormat4(64, 36);
  auto dest = VXVideoFrame::CreateFormat4(32, 32);
  const int size = static_cast<int>(dest->first_memory()->byte_memory()->size());
  std::memset(dest->first_memory()->byte_memory()->data(), 0x55, size);
  for (int32_t filter : {9, -1, 100}) {
    EXPECT_EQ(cpu.crop_and_scale(dest.get(), *source, kVXScaleFit, filter), 3) << filter;
  }
  const uint8_t* bytes = dest->first_memory()->byte_memory()->data();
  int touched = 0;
  for (int i = 0; i < size; ++i) touched += bytes[i] != 0x55;
  EXPECT_EQ(touched, 0);

  // Destination without planes, of zero size, or of another format: 1.
  VXVideoFrame bare(kVXPixelI420);
  bare.set_width(32);
  bare.set_height(32);
  EXPECT_EQ(cpu.crop_and_scale(&bare, *source, 0, 0), 1);
  auto zero = VXVideoFrame::CreateFormat4(32, 32);
  zero->set_height(0);
  EXPECT_EQ(cpu.crop_and_scale(zero.get(), *source, 0, 0), 1);
  auto nv12 = VXVideoFrame::CreateFormat5(32, 32);
  EXPECT_EQ(cpu.crop_and_scale(nv12.get(), *source, 0, 0), 1);
  // Crop to fill of a format without a scaler.
  auto yuy2_src = VXVideoFrame::Create(64, 36, kVXPixelYUY2, kVXMemoryCpu);
  auto yuy2_dst = VXVideoFrame::Create(32, 18, kVXPixelYUY2, kVXMemoryCpu);
  EXPECT_EQ(cpu.crop_and_scale(yuy2_dst.get(), *yuy2_src, 0, 0), 3);
}

// Every supported source format converts a red picture into the same I420.
TEST(VideoFrameHelperTest, ConvertToI420) {
  // BT.601 limited range red.
  constexpr int kY = 82, kU = 90, kV = 240;
  struct Case {
    int32_t format;
    uint8_t pixel[4];  // memory order; for YUY2 one macropixel
  };
  const Case cases[] = {
      {kVXPixelARGB, {255, 255, 0, 0}}, {kVXPixelBGRA, {0, 0, 255, 255}},
      {kVXPixelRGBA, {255, 0, 0, 255}}, {kVXPixelRGB24, {255, 0, 0, 0}},
      {kVXPixelYUY2, {kY, kU, kY, kV}},  {kVXPixelNV12, {}},
      {kVXPixelNV21, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto source = VXVideoFrame::Create(34, 18, c.format, kVXMemoryCpu);
    ASSERT_NE(source, nullptr);
    switch (c.format) {
      case kVXPixelNV12:
      case kVXPixelNV21:
        test::PaintNV(
            *source, [](int, int) { return kY; }, [](int, int) { return kU; },
            [](int, int) { return kV; }, c.format == kVXPixelNV21);
        break;
      case kVXPixelYUY2:
        for (int y = 0; y < 18; ++y)
          for (int x = 0; x < 17; ++x) std::memcpy(At(*source, 0, 4 * x, y), c.pixel, 4);
        break;
      default: {
        const int bytes = c.format == kVXPixelRGB24 ? 3 : 4;
        test::PaintPacked(*source, bytes,
                          [&](int, int, uint8_t* p) { std::memcpy(p, c.pixel, bytes); });
      }
    }
    auto i420 = source->to_cpu_frame();
    ASSERT_NE(i420, nullptr);
    EXPECT_EQ(i420->pixel_format(), kVXPixelI420);
    EXPECT_NE(i420->first_memory(), source->first_memory());
    for (int y : {0, 9, 17}) {
      for (int x : {0, 16, 33}) {
        EXPECT_NEAR(*At(*i420, 0, x, y), kY, 2) << x << "," << y;
        EXPECT_NEAR(*At(*i420, 1, x / 2, y / 2), kU, 2) << x << "," << y;
        EXPECT_NEAR(*At(*i420, 2, x / 2, y / 2), kV, 2) << x << "," << y;
      }
    }
  }
}

TEST(VideoFrameHelperTest, ConvertBetweenI420AndNV12) {
  VXVideoFrameHelperCpu cpu;
  auto i420 = VXVideoFrame::CreateFormat4(33, 17);
  test::PaintI420(
      *i420, [](int x, int y) { return x + y; }, [](int x, int y) { return 100 + x + y; },
      [](int x, int y) { return 200 - x - y; });

  auto nv12 = VXVideoFrame::CreateFormat5(33, 17);
  ASSERT_EQ(cpu.convert(nv12.get(), *i420), 0);
  int mismatches = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) {
      mismatches += *At(*nv12, 1, 2 * x, y) != 100 + x + y;
      mismatches += *At(*nv12, 1, 2 * x + 1, y) != 200 - x - y;
    }
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) mismatches += *At(*nv12, 0, x, y) != x + y;
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(cpu.convert_from(*i420, nv12.get()), 0);

  // Same format: the destination shows the source's block, no copy.
  for (VXVideoFrame* same : {i420.get(), nv12.get()}) {
    VXVideoFrame dest(same->pixel_format());
    dest.set_width(33);
    dest.set_height(17);
    ASSERT_EQ(cpu.convert(&dest, *same), 0);
    EXPECT_EQ(dest.first_memory(), same->first_memory());
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(dest.plane_data(p), same->plane_data(p));
      EXPECT_EQ(dest.plane_stride(p), same->plane_stride(p));
    }
  }

  auto yuy2 = VXVideoFrame::Create(34, 18, kVXPixelYUY2, kVXMemoryCpu);
  auto nv12_even = VXVideoFrame::CreateFormat5(34, 18);
  EXPECT_EQ(cpu.convert(nv12_even.get(), *yuy2), 3) << "YUY2 into NV12";
  auto argb = VXVideoFrame::CreateFormat1(33, 17);
  EXPECT_EQ(cpu.convert(argb.get(), *i420), 3) << "packed destinations";
  auto small = VXVideoFrame::CreateFormat5(16, 16);
  EXPECT_EQ(cpu.convert(small.get(), *i420), 1) << "geometry must match";
}

// A CPU block reporting memory kind 2.
class AltCpuMemory : public VXByteMemory {
 public:
  explicit AltCpuMemory(size_t n) : VXByteMemory(n) { set_size(n); }
  int32_t kind() const override { return kVXMemoryCpuAlt; }
};

TEST(VideoFrameHelperTest, SourcesOutsideCpuMemory) {
  VXVideoFrameHelperCpu cpu;
  auto dest = VXVideoFrame::CreateFormat4(16, 16);

  VXVideoFrame alt(kVXPixelNV12);
  alt.set_width(16);
  alt.set_height(16);
  auto block = std::make_shared<AltCpuMemory>(1024);
  alt.replace_memory(block);
  EXPECT_EQ(alt.memory_kind(), 2);
  EXPECT_EQ(cpu.convert(dest.get(), alt), 3);

  // Closure memory has no helper; texture memory's helper cannot download.
  for (int32_t kind : {3, 4, 6}) {
    SCOPED_TRACE(kind);
    VXVideoFrame frame(kVXPixelNV12);
    frame.set_width(16);
    frame.set_height(16);
    if (kind == 3) frame.replace_memory(std::make_shared<VXClosureMemory>());
    if (kind == 4) frame.replace_memory(std::make_shared<VXTextureMemory>(nullptr, false, nullptr));
    if (kind == 6) frame.replace_memory(std::make_shared<VXCudaMemory>(0, 0, false, nullptr));
    EXPECT_EQ(frame.memory_kind(), kind);
    EXPECT_EQ(frame.to_cpu_frame(), nullptr);
    EXPECT_EQ(frame.deep_copy(), nullptr);
    EXPECT_EQ(frame.crop_and_scale(8, 8, 0, nullptr, 0), nullptr);
    EXPECT_NE(frame.allocate_memory(kind), 0);
  }
}

TEST(VideoFrameTest, ToCpuFrame) {
  auto i420 = VXVideoFrame::CreateFormat4(16, 16);
  auto same = i420->to_cpu_frame();
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->first_memory(), i420->first_memory()) << "already I420 in CPU memory";
  EXPECT_EQ(same->plane_data(0), i420->plane_data(0));

  auto nv12 = VXVideoFrame::CreateFormat5(16, 16);
  test::PaintNV(
      *nv12, [](int x, int) { return 20 + x; }, [](int, int y) { return 30 + y; },
      [](int x, int) { return 40 + x; });
  nv12->set_timestamp(777);
  auto converted = nv12->to_cpu_frame();
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->pixel_format(), kVXPixelI420);
  EXPECT_NE(converted->first_memory(), nv12->first_memory());
  EXPECT_EQ(converted->timestamp(), 777);
  EXPECT_EQ(*At(*converted, 0, 5, 3), 25);
  EXPECT_EQ(*At(*converted, 1, 2, 7), 37);
  EXPECT_EQ(*At(*converted, 2, 6, 1), 46);

  VXVideoFrameMemoryPool pool(0, 1, kVXMemoryCpu, kVXPixelI420, 16, 16);
  auto pooled = nv12->to_cpu_frame(&pool);
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(pool.count(), 1u) << "memory from the pool";
  EXPECT_EQ(nv12->to_cpu_frame(&pool), nullptr) << "pool exhausted";
}

TEST(VideoFrameTest, DeepCopy) {
  struct Case {
    int32_t format, w, h;
  };
  const Case cases[] = {{kVXPixelNV12, 33, 33}, {kVXPixelNV21, 20, 11}, {kVXPixelI420, 33, 17},
                        {kVXPixelARGB, 9, 5},   {kVXPixelRGBA, 9, 5},   {kVXPixelRGB24, 9, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto source = VXVideoFrame::Create(c.w, c.h, c.format, kVXMemoryCpu);
    VXByteMemory* block = source->first_memory()->byte_memory();
    for (size_t i = 0; i < block->size(); ++i) block->data()[i] = static_cast<uint8_t>(i * 31 + 7);
    source->set_rotation(90);

    auto copy = source->deep_copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->first_memory(), source->first_memory());
    EXPECT_EQ(copy->rotation(), 90);
    EXPECT_TRUE(test::SameVisiblePixels(*copy, *source));
    if (c.format == kVXPixelNV12) {
      // The last chroma row of an odd height is copied too.
      EXPECT_EQ(std::memcmp(At(*copy, 1, 0, 16), At(*source, 1, 0, 16), 34), 0);
    }
    *copy->plane_data(0) ^= 0xFF;
    EXPECT_FALSE(test::SameVisiblePixels(*copy, *source)) << "independent pixels";
  }
  auto yuy2 = VXVideoFrame::Create(8, 8, kVXPixelYUY2, kVXMemoryCpu);
  EXPECT_EQ(yuy2->deep_copy(), nullptr) << "no copy for YUY2";

  VXVideoFrameHelperCpu cpu;
  auto a = VXVideoFrame::CreateFormat4(16, 16);
  auto b = VXVideoFrame::CreateFormat4(8, 8);
  EXPECT_EQ(cpu.copy(b.get(), *a), 1) << "geometry must match";
  auto c = VXVideoFrame::CreateFormat5(16, 16);
  EXPECT_EQ(cpu.copy(c.get(), *a), 1) << "format must match";
}

TEST(VideoFrameTest, FillBlackAndClear) {
  auto i420 = VXVideoFrame::CreateFormat4(33, 17);
  i420->fill_black();
  auto nv12 = VXVideoFrame::CreateFormat5(33, 17);
  nv12->fill_black();
  int wrong = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) wrong += (*At(*i420, 0, x, y) != 16) + (*At(*nv12, 0, x, y) != 16);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) {
      wrong += (*At(*i420, 1, x, y) != 128) + (*At(*i420, 2, x, y) != 128);
      wrong += (*At(*nv12, 1, 2 * x, y) != 128) + (*At(*nv12, 1, 2 * x + 1, y) != 128);
    }
  EXPECT_EQ(wrong, 0);

  auto argb = VXVideoFrame::CreateFormat1(4, 4);
  std::memset(argb->plane_data(0), 0x77, 4 * 4);
  argb->fill_black();
  EXPECT_EQ(*At(*argb, 0, 0, 0), 0x77) << "packed formats are left as they are";

  i420->clear_to_zero();
  nv12->clear_to_zero();
  for (int y = 0; y < 17; ++y) wrong += (*At(*i420, 0, 32, y) != 0) + (*At(*nv12, 0, 32, y) != 0);
  for (int y = 0; y < 9; ++y) wrong += (*At(*i420, 2, 16, y) != 0) + (*At(*nv12, 1, 33, y) != 0);
  EXPECT_EQ(wrong, 0);
  VXVideoFrame texture(kVXTexture2D);
  texture.set_height(4);
  texture.clear_to_zero();  // no planes: nothing to write
  texture.fill_black();
}

TEST(VideoFrameTest, CopiesCloneAndMove) {
  auto frame = VXVideoFrame::CreateFormat4(16, 8);
  frame->set_timestamp(5000);
  frame->set_property(VXFourCC("vdec"), 9);
  frame->set_rotation(270);
  frame->set_color_space(3);
  frame->set_ntp_time_ms(123);
  frame->set_rtp_timestamp(0xFFFFFFFEu);
  frame->set_render_timestamp(4);
  frame->set_delay_ms(2);
  frame->set_delay_trend(2);
  frame->set_frame_type(1);
  frame->set_time_b(8);
  frame->set_source_flag(1);
  frame->set_extra_data(std::make_shared<std::vector<uint8_t>>(3, 7));
  frame->set_side_object(std::make_shared<int>(4));
  frame->set_side_items({std::make_shared<int>(1), std::make_shared<int>(2),
                         std::make_shared<int>(3)});
  frame->set_attribute(0, int32_t{5});
  auto helper = std::make_shared<VXVideoFrameHelperCpu>();
  frame->set_helper(helper);

  VXVideoFrame copy(*frame);
  EXPECT_EQ(copy.side_items().size(), 3u);
  auto clone = frame->clone();
  EXPECT_TRUE(clone->side_items().empty()) << "clones carry no side items";

  for (const VXVideoFrame* f : {&copy, clone.get()}) {
    EXPECT_EQ(f->timestamp_us(), 5);
    int64_t mark = 0;
    EXPECT_TRUE(f->get_property(VXFourCC("vdec"), &mark));
    EXPECT_EQ(mark, 9);
    EXPECT_EQ(f->rotation(), 270);
    EXPECT_EQ(f->color_space(), 3);
    EXPECT_EQ(f->ntp_time_ms(), 123);
    EXPECT_EQ(f->rtp_timestamp(), 0xFFFFFFFEu);
    EXPECT_EQ(f->render_timestamp(), 4);
    EXPECT_EQ(f->delay_ms(), 2);
    EXPECT_EQ(f->delay_trend(), 2);
    EXPECT_EQ(f->frame_type(), 1);
    EXPECT_EQ(f->time_b(), 8);
    EXPECT_EQ(f->source_flag(), 1);
    EXPECT_EQ(f->extra_data(), frame->extra_data());
    EXPECT_EQ(f->side_object(), frame->side_object());
    EXPECT_EQ(f->helper(), helper);
    EXPECT_EQ(f->first_memory(), frame->first_memory()) << "pixels shared";
    EXPECT_EQ(f->plane_data(1), frame->plane_data(1));
    ASSERT_NE(f->find_attribute(0), nullptr);
    EXPECT_EQ(std::any_cast<int32_t>(*f->find_attribute(0)), 5);
  }
  // Attribute values are cloned; the meta record is the frame's own.
  frame->set_attribute(0, int32_t{6});
  frame->set_width(2);
  EXPECT_EQ(std::any_cast<int32_t>(*copy.find_attribute(0)), 5);
  EXPECT_EQ(copy.width(), 16);
  EXPECT_EQ(copy.find_attribute(1), nullptr);

  VXVideoFrame moved(std::move(copy));
  EXPECT_EQ(moved.rotation(), 270);
  EXPECT_EQ(moved.side_items().size(), 3u);
  EXPECT_EQ(moved.first_memory(), frame->first_memory());
  // NOLINTBEGIN(bugprone-use-after-move)
  EXPECT_EQ(copy.pixel_format(), kVXPixelI420) << "the source stays a frame of its format";
  EXPECT_EQ(copy.rotation(), 0);
  EXPECT_TRUE(copy.memories().empty());
  EXPECT_TRUE(copy.side_items().empty());
  EXPECT_EQ(copy.extra_data(), nullptr);
  EXPECT_NE(copy.find_attribute(0), nullptr) << "attributes are copied, not taken";
  EXPECT_EQ(copy.helper(), helper);
  // NOLINTEND(bugprone-use-after-move)

  VXVideoFrame assigned(kVXPixelNV12);
  assigned = *frame;
  EXPECT_EQ(assigned.pixel_format(), kVXPixelI420);
  EXPECT_EQ(assigned.width(), 2);
}

TEST(VideoFrameTest, ColorSpaceCodes) {
  using CS = webrtc::ColorSpace;
  struct Case {
    int32_t code;
    CS::PrimaryID primaries;
    CS::TransferID transfer;
    CS::MatrixID matrix;
    CS::RangeID range;
    int32_t back;
  };
  const Case cases[] = {
      {0, CS::PrimaryID::kUnspecified, CS::TransferID::kUnspecified, CS::MatrixID::kUnspecified,
       CS::RangeID::kInvalid, 0},
      {1, CS::PrimaryID::kSMPTE170M, CS::TransferID::kSMPTE170M, CS::MatrixID::kSMPTE170M,
       CS::RangeID::kLimited, 1},
      {2, CS::PrimaryID::kSMPTE170M, CS::TransferID::kSMPTE170M, CS::MatrixID::kSMPTE170M,
       CS::RangeID::kFull, 2},
      {3, CS::PrimaryID::kBT709, CS::TransferID::kBT709, CS::MatrixID::kBT709,
       CS::RangeID::kLimited, 3},
      {4, CS::PrimaryID::kBT709, CS::TransferID::kBT709, CS::MatrixID::kBT709, CS::RangeID::kFull,
       4},
      {9, CS::PrimaryID::kUnspecified, CS::TransferID::kUnspecified, CS::MatrixID::kUnspecified,
       CS::RangeID::kInvalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const CS cs = VXVideoFrame::ColorSpaceFromCode(c.code);
    EXPECT_EQ(cs.primaries(), c.primaries);
    EXPECT_EQ(cs.transfer(), c.transfer);
    EXPECT_EQ(cs.matrix(), c.matrix);
    EXPECT_EQ(cs.range(), c.range);
    EXPECT_EQ(VXVideoFrame::CodeFromColorSpace(cs), c.back);
  }
  EXPECT_EQ(VXVideoFrame::ColorSpaceFromCode(1), kVXBT601LimitedColorSpace);
  EXPECT_EQ(VXVideoFrame::ColorSpaceFromCode(3), kVXBT709LimitedColorSpace);
  // Mixed or other descriptions have no code.
  EXPECT_EQ(VXVideoFrame::CodeFromColorSpace(CS(CS::PrimaryID::kSMPTE170M,
                                                CS::TransferID::kSMPTE170M, CS::MatrixID::kBT709,
                                                CS::RangeID::kLimited)),
            0);
  EXPECT_EQ(VXVideoFrame::CodeFromColorSpace(CS(CS::PrimaryID::kBT709, CS::TransferID::kBT709,
                                                CS::MatrixID::kBT709, CS::RangeID::kDerived)),
            0);
}

TEST(VideoFrameHelperTest, LookupAndDeviceHelpers) {
  EXPECT_EQ(GetVideoFrameHelper(3), nullptr);
  for (int32_t kind : {1, 2, 12, 0, 99}) {
    EXPECT_NE(dynamic_cast<const VXVideoFrameHelperCpu*>(GetVideoFrameHelper(kind)), nullptr)
        << kind;
  }
  EXPECT_NE(dynamic_cast<const VXVideoFrameHelperD3D11*>(GetVideoFrameHelper(4)), nullptr);
  EXPECT_NE(dynamic_cast<const VXVideoFrameHelperD3D11*>(GetVideoFrameHelper(5)), nullptr);
  EXPECT_NE(dynamic_cast<const VXVideoFrameHelperCuda*>(GetVideoFrameHelper(6)), nullptr);
  EXPECT_EQ(GetVideoFrameHelper(1), GetVideoFrameHelper(2)) << "one shared helper";

  auto cpu_frame = VXVideoFrame::CreateFormat4(16, 16);
  auto nv12 = VXVideoFrame::CreateFormat5(16, 16);
  for (int32_t kind : {4, 6}) {
    SCOPED_TRACE(kind);
    const VXVideoFrameHelper* device = GetVideoFrameHelper(kind);
    VXVideoFrame frame(kVXPixelI420);
    EXPECT_EQ(device->allocate_frame_memory(&frame, kind, nullptr), 3);
    EXPECT_EQ(device->create_memory(kind, kVXPixelI420, 16, 16, 0, 0), nullptr);
    EXPECT_EQ(device->copy(cpu_frame.get(), *cpu_frame), 3);
    EXPECT_EQ(device->convert(cpu_frame.get(), *nv12), 3);
    EXPECT_EQ(device->crop_and_scale(cpu_frame.get(), *cpu_frame, 0, 0), 3);
    device->fill_black(cpu_frame.get());
  }
}

}  // namespace
}  // namespace vexa
