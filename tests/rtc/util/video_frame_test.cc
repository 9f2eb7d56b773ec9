// Public video frames: building from a record, wrapping internal frames and
// the getters' answers.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_video_frame.h"
#include "platform/gpu_device.h"
#include "rtc/util/video_frame/external_frame_memory.h"
#include "rtc/util/video_frame/video_frame_adapter.h"
#include "src/vexa/base/vx_external_memory.h"
#include "src/vexa/core/vx_video_frame.h"

namespace vedodado {
namespace {

using vexa::VXVideoFrame;

struct FrameDeleter {
  void operator()(IVideoFrame* frame) const {
    if (frame) frame->release();
  }
};
using FramePtr = std::unique_ptr<IVideoFrame, FrameDeleter>;

FramePtr Build(const VideoFrameBuildRecord& record) { return FramePtr(BuildVideoFrame(record)); }

const VideoFrameAdapter* AdapterOf(const FramePtr& frame) {
  return static_cast<const VideoFrameAdapter*>(frame.get());
}

// Application-side pixel storage of a raw-memory record.
struct Planes {
  std::array<std::vector<uint8_t>, 3> bytes;
  VideoFrameBuildRecord record;

  Planes(VideoPixelFormat format, int32_t width, int32_t height) {
    record.frame_type = kVideoFrameTypeRawMemory;
    record.pixel_format = format;
    record.width = width;
    record.height = height;
    const int32_t cw = (width + 1) / 2;
    const int32_t ch = (height + 1) / 2;
    std::array<std::pair<int32_t, int32_t>, 3> layout{};  // stride, rows
    switch (format) {
      case kVideoPixelFormatI420:
        layout = {{{width, height}, {cw, ch}, {cw, ch}}};
        break;
      case kVideoPixelFormatNV12:
      case kVideoPixelFormatNV21:
        layout = {{{width, height}, {2 * cw, ch}, {0, 0}}};
        break;
      default:
        layout = {{{4 * width, height}, {0, 0}, {0, 0}}};
        break;
    }
    for (int p = 0; p < 3; ++p) {
      if (layout[p].first == 0) continue;
      bytes[p].resize(static_cast<size_t>(layout[p].first) * layout[p].second);
      for (size_t i = 0; i < bytes[p].size(); ++i) bytes[p][i] = static_cast<uint8_t>(i * 7 + p);
      record.data[p] = bytes[p].data();
      record.linesize[p] = layout[p].first;
    }
  }
};

// Counts release-function calls and keeps the record each one saw.
struct ReleaseLog {
  static inline int calls = 0;
  static inline VideoFrameBuildRecord seen{};
  static inline const VideoFrameBuildRecord* seen_address = nullptr;
  static void Release(VideoFrameBuildRecord* record) {
    ++calls;
    seen = *record;
    seen_address = record;
  }
  ReleaseLog() {
    calls = 0;
    seen = {};
    seen_address = nullptr;
  }
};

// A reference-counted surface object as the application would pass one.
class FakeSurface : public platform::ComUnknown {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  unsigned long refs = 1;
};

TEST(BuildVideoFrame, RawMemoryFormatsGiveTheirPlanes) {
  struct Case {
    VideoPixelFormat format;
    int32_t internal_format;
    int32_t planes;
  };
  const Case cases[] = {
      {kVideoPixelFormatI420, vexa::kVXPixelI420, 3},
      {kVideoPixelFormatNV12, vexa::kVXPixelNV12, 2},
      {kVideoPixelFormatNV21, vexa::kVXPixelNV21, 2},
      {kVideoPixelFormatRGBA, vexa::kVXPixelRGBA, 1},
      {kVideoPixelFormatARGB, vexa::kVXPixelARGB, 1},
      {kVideoPixelFormatBGRA, vexa::kVXPixelBGRA, 1},
  };
  for (const Case& c : cases) {
    for (bool with_release : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "format " << c.format << " release " << with_release);
      ReleaseLog log;
      Planes app(c.format, 34, 18);
      if (with_release) app.record.release = &ReleaseLog::Release;
      FramePtr frame = Build(app.record);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->frameType(), kVideoFrameTypeRawMemory);
      EXPECT_EQ(frame->pixelFormat(), c.format);
      EXPECT_EQ(AdapterOf(frame)->frame()->pixel_format(), c.internal_format);
      EXPECT_EQ(frame->planeCount(), c.planes);
      EXPECT_EQ(frame->width(), 34);
      EXPECT_EQ(frame->height(), 18);
      for (int p = 0; p < c.planes; ++p) {
        const int32_t rows = p == 0 ? 18 : 9;
        const int32_t row_bytes = app.record.linesize[p];
        ASSERT_NE(frame->planeData(p), nullptr);
        if (with_release) {
          EXPECT_EQ(frame->planeData(p), app.record.data[p]);
          EXPECT_EQ(frame->planeStride(p), app.record.linesize[p]);
        } else {
          EXPECT_NE(frame->planeData(p), app.record.data[p]);
          EXPECT_GE(frame->planeStride(p), row_bytes);
        }
        for (int32_t r = 0; r < rows; ++r) {
          ASSERT_EQ(std::memcmp(frame->planeData(p) + r * frame->planeStride(p),
                                app.bytes[p].data() + r * row_bytes, row_bytes),
                    0)
              << "plane " << p << " row " << r;
        }
      }
      EXPECT_EQ(frame->planeData(c.planes == 3 ? 3 : c.planes), nullptr);
      frame.reset();
      EXPECT_EQ(ReleaseLog::calls, with_release ? 1 : 0);
    }
  }
}

TEST(BuildVideoFrame, CopiedPlanesOutliveTheApplicationBuffers) {
  auto app = std::make_unique<Planes>(kVideoPixelFormatI420, 16, 16);
  const std::vector<uint8_t> expected_y = app->bytes[0];
  FramePtr frame = Build(app->record);
  ASSERT_NE(frame, nullptr);
  app.reset();  // the application frees its buffers once the build returns
  EXPECT_EQ(std::memcmp(frame->planeData(0), expected_y.data(), 16), 0);
  EXPECT_EQ(std::memcmp(frame->planeData(0) + 15 * frame->planeStride(0),
                        expected_y.data() + 15 * 16, 16),
            0);
}

TEST(BuildVideoFrame, HeaderFieldsAndOddSizes) {
  Planes app(kVideoPixelFormatI420, 641, 481);
  app.record.rotation = 90;
  app.record.flip = 7;
  app.record.color_space = kVideoColorSpaceBT709FullRange;
  app.record.timestamp_ms = 123456789;
  FramePtr frame = Build(app.record);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 640);
  EXPECT_EQ(frame->height(), 480);
  EXPECT_EQ(frame->rotation(), 90);
  EXPECT_TRUE(frame->flip());
  EXPECT_EQ(frame->colorSpace(), kVideoColorSpaceBT709FullRange);
  EXPECT_EQ(frame->timestampMs(), 123456789);
  EXPECT_EQ(AdapterOf(frame)->frame()->timestamp_us(), 123456789LL * 1000);

  app.record.flip = 0;
  app.record.timestamp_ms = INT64_MAX;  // saturates, no overflow
  FramePtr unflipped = Build(app.record);
  ASSERT_NE(unflipped, nullptr);
  EXPECT_FALSE(unflipped->flip());
  EXPECT_GT(unflipped->timestampMs(), 0);
}

TEST(BuildVideoFrame, ReleaseFunctionRunsOnceWithACopyAfterTheLastHolder) {
  ReleaseLog log;
  Planes app(kVideoPixelFormatNV12, 32, 16);
  app.record.release = &ReleaseLog::Release;
  app.record.hw_value = 41;
  app.record.timestamp_ms = 77;
  FramePtr frame = Build(app.record);
  ASSERT_NE(frame, nullptr);
  FramePtr copy(frame->shallowCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->planeData(0), frame->planeData(0));
  frame.reset();
  EXPECT_EQ(ReleaseLog::calls, 0);  // the copy still holds the memory

  // The engine takes the internal frame into its pipeline.
  std::unique_ptr<VXVideoFrame> in_pipeline =
      const_cast<VideoFrameAdapter*>(AdapterOf(copy))->ReleaseFrame();
  ASSERT_NE(in_pipeline, nullptr);
  EXPECT_EQ(copy->width(), 0);
  copy.reset();
  EXPECT_EQ(ReleaseLog::calls, 0);
  in_pipeline.reset();
  ASSERT_EQ(ReleaseLog::calls, 1);
  EXPECT_NE(ReleaseLog::seen_address, &app.record);
  EXPECT_EQ(std::memcmp(&ReleaseLog::seen, &app.record, sizeof(app.record)), 0);
}

TEST(BuildVideoFrame, TextureFramesAnswerTheRecordsTextureValues) {
  for (VideoPixelFormat target : {kVideoPixelFormatTexture2D, kVideoPixelFormatTextureOES}) {
    SCOPED_TRACE(target);
    ReleaseLog log;
    VideoFrameBuildRecord record;
    record.frame_type = kVideoFrameTypeGLTexture;
    record.pixel_format = target;
    record.width = 320;
    record.height = 240;
    record.rotation = 180;
    record.texture_id = 9;
    int context_object = 0;
    record.texture_context = &context_object;
    for (int i = 0; i < 16; ++i) record.texture_matrix[i] = static_cast<float>(i) * 0.5f;
    record.release = &ReleaseLog::Release;
    FramePtr frame = Build(record);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameType(), kVideoFrameTypeGLTexture);
    EXPECT_EQ(frame->pixelFormat(), target);
    EXPECT_EQ(frame->textureId(), 9u);
    EXPECT_EQ(frame->textureContext(), &context_object);
    float matrix[16] = {};
    frame->textureMatrix(matrix);
    EXPECT_EQ(std::memcmp(matrix, record.texture_matrix, sizeof(matrix)), 0);
    EXPECT_EQ(frame->hardwareSurface(), nullptr);

    const auto* texture = dynamic_cast<const VXExternalTextureMemory*>(
        AdapterOf(frame)->frame()->memory_at(0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->kind(), vexa::kVXMemoryClosure);
    EXPECT_EQ(texture->texture_target(), target);
    EXPECT_EQ(texture->width(), 320);
    EXPECT_EQ(texture->rotation(), 180);

    // A shallow copy shares the texture and keeps the source's type.
    FramePtr copy(frame->shallowCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->frameType(), kVideoFrameTypeGLTexture);
    EXPECT_EQ(copy->pixelFormat(), target);
    EXPECT_EQ(copy->textureId(), 9u);
    frame.reset();
    copy.reset();
    EXPECT_EQ(ReleaseLog::calls, 1);
  }
}

TEST(BuildVideoFrame, TextureOfAPixelFormatHasNoTarget) {
  VideoFrameBuildRecord record;
  record.frame_type = kVideoFrameTypeGLTexture;
  record.pixel_format = kVideoPixelFormatI420;
  record.width = 16;
  record.height = 16;
  FramePtr frame = Build(record);
  ASSERT_NE(frame, nullptr);
  const auto* texture = dynamic_cast<const VXExternalTextureMemory*>(
      AdapterOf(frame)->frame()->memory_at(0));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->texture_target(), 0);
  EXPECT_FALSE(frame->isBlackFrame());  // no plain-memory form to read
}

TEST(BuildVideoFrame, SurfaceFramesBorrowOrOwnTheSurface) {
  for (bool with_release : {true, false}) {
    SCOPED_TRACE(with_release);
    ReleaseLog log;
    FakeSurface surface;
    VideoFrameBuildRecord record;
    record.frame_type = kVideoFrameTypeHwSurface;
    record.pixel_format = kVideoPixelFormatNV12;
    record.width = 64;
    record.height = 32;
    record.hw_buffer = static_cast<platform::ComUnknown*>(&surface);
    if (with_release) record.release = &ReleaseLog::Release;
    FramePtr frame = Build(record);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameType(), kVideoFrameTypeHwSurface);
    EXPECT_EQ(frame->hardwareSurface(), record.hw_buffer);
    EXPECT_EQ(frame->textureId(), 0u);
    EXPECT_EQ(AdapterOf(frame)->frame()->memory_kind(), vexa::kVXMemoryD3D11Texture);
    frame.reset();
    // Borrowed: the application's function runs, the reference stays.
    // Owned: the engine drops the one reference it was given.
    EXPECT_EQ(ReleaseLog::calls, with_release ? 1 : 0);
    EXPECT_EQ(surface.refs, with_release ? 1u : 0u);
  }
}

TEST(BuildVideoFrame, CudaFramesCarryDevicePointerAndValue) {
  for (bool with_release : {true, false}) {
    SCOPED_TRACE(with_release);
    ReleaseLog log;
    VideoFrameBuildRecord record;
    record.frame_type = kVideoFrameTypeCuda;
    record.pixel_format = kVideoPixelFormatNV12;
    record.width = 64;
    record.height = 32;
    record.hw_buffer = reinterpret_cast<void*>(uintptr_t{0x7000});
    record.hw_value = 12;
    record.hw_context = nullptr;  // no device here: an owned block frees nothing
    if (with_release) record.release = &ReleaseLog::Release;
    FramePtr frame = Build(record);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameType(), kVideoFrameTypeCuda);
    const auto* cuda =
        dynamic_cast<const vexa::VXCudaMemory*>(AdapterOf(frame)->frame()->memory_at(0));
    ASSERT_NE(cuda, nullptr);
    EXPECT_EQ(cuda->device_ptr(), 0x7000u);
    EXPECT_EQ(cuda->size(), 12u);
    EXPECT_EQ(cuda->owns(), !with_release);
    frame.reset();
    EXPECT_EQ(ReleaseLog::calls, with_release ? 1 : 0);
  }
}

TEST(BuildVideoFrame, RefusedRecordsGiveNullAndKeepNothing) {
  struct Case {
    const char* name;
    void (*change)(VideoFrameBuildRecord&);
  };
  const Case cases[] = {
      {"type 1", [](VideoFrameBuildRecord& r) { r.frame_type = kVideoFrameTypeRawMemoryAlt; }},
      {"type 5", [](VideoFrameBuildRecord& r) { r.frame_type = kVideoFrameTypeHwSurfaceAlt; }},
      {"type 6", [](VideoFrameBuildRecord& r) { r.frame_type = kVideoFrameTypeNone; }},
      {"type 9", [](VideoFrameBuildRecord& r) { r.frame_type = static_cast<VideoFrameType>(9); }},
      {"type -1",
       [](VideoFrameBuildRecord& r) { r.frame_type = static_cast<VideoFrameType>(-1); }},
      {"format 4", [](VideoFrameBuildRecord& r) { r.pixel_format = kVideoPixelFormatRGB24; }},
      {"format 0", [](VideoFrameBuildRecord& r) { r.pixel_format = kVideoPixelFormatUnknown; }},
      {"format 99",
       [](VideoFrameBuildRecord& r) { r.pixel_format = static_cast<VideoPixelFormat>(99); }},
      {"raw texture target",
       [](VideoFrameBuildRecord& r) { r.pixel_format = kVideoPixelFormatTexture2D; }},
      {"null Y", [](VideoFrameBuildRecord& r) { r.data[0] = nullptr; }},
      {"null U", [](VideoFrameBuildRecord& r) { r.data[1] = nullptr; }},
      {"null V", [](VideoFrameBuildRecord& r) { r.data[2] = nullptr; }},
      {"zero width", [](VideoFrameBuildRecord& r) { r.width = 0; }},
      {"width 1", [](VideoFrameBuildRecord& r) { r.width = 1; }},
      {"negative height", [](VideoFrameBuildRecord& r) { r.height = -16; }},
      {"Y stride short", [](VideoFrameBuildRecord& r) { r.linesize[0] = 15; }},
      {"V stride negative", [](VideoFrameBuildRecord& r) { r.linesize[2] = -8; }},
      {"huge frame",
       [](VideoFrameBuildRecord& r) {
         r.width = 1 << 30;
         r.height = 1 << 30;
         r.linesize[0] = 1 << 30;
         r.linesize[1] = r.linesize[2] = 1 << 29;
       }},
      {"negative extra size", [](VideoFrameBuildRecord& r) { r.extra_data_size = -1; }},
      {"negative supplementary size",
       [](VideoFrameBuildRecord& r) { r.supplementary_data_size = -4; }},
      {"CUDA without handle",
       [](VideoFrameBuildRecord& r) {
         r.frame_type = kVideoFrameTypeCuda;
         r.hw_buffer = nullptr;
       }},
      {"surface without handle",
       [](VideoFrameBuildRecord& r) {
         r.frame_type = kVideoFrameTypeHwSurface;
         r.hw_buffer = nullptr;
       }},
      {"format 4 texture",
       [](VideoFrameBuildRecord& r) {
         r.frame_type = kVideoFrameTypeGLTexture;
         r.pixel_format = kVideoPixelFormatRGB24;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseLog log;
    Planes app(kVideoPixelFormatI420, 16, 16);
    app.record.release = &ReleaseLog::Release;
    ASSERT_NE(Build(app.record), nullptr);  // the unchanged record builds
    EXPECT_EQ(ReleaseLog::calls, 1);
    c.change(app.record);
    EXPECT_EQ(Build(app.record), nullptr);
    EXPECT_EQ(ReleaseLog::calls, 1);  // the refused storage stays the application's
    app.record.release = nullptr;
    EXPECT_EQ(Build(app.record), nullptr);
  }
}

TEST(BuildVideoFrame, AttachedBlocksAreCopied) {
  Planes app(kVideoPixelFormatI420, 16, 16);
  std::vector<uint8_t> extra = {1, 2, 3};
  std::vector<uint8_t> supplementary = {9, 8, 7, 6, 5};
  app.record.extra_data = extra.data();
  app.record.extra_data_size = 3;
  app.record.supplementary_data = supplementary.data();
  app.record.supplementary_data_size = 5;
  FramePtr frame = Build(app.record);
  ASSERT_NE(frame, nullptr);
  extra.assign(3, 0);
  supplementary.assign(5, 0);
  size_t size = 0;
  const uint8_t* got = frame->extraData(&size);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(got, got + size), (std::vector<uint8_t>{1, 2, 3}));
  got = frame->supplementaryData(&size);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(got, got + size), (std::vector<uint8_t>{9, 8, 7, 6, 5}));

  // Size 0 with a pointer: empty blocks, answered as none.
  app.record.extra_data_size = 0;
  app.record.supplementary_data_size = 0;
  FramePtr empty = Build(app.record);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(AdapterOf(empty)->frame()->extra_data(), nullptr);
  EXPECT_TRUE(AdapterOf(empty)->frame()->extra_data()->empty());
  size = 99;
  EXPECT_EQ(empty->extraData(&size), nullptr);
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(empty->supplementaryData(&size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(VideoFrameAdapter, BlackFrameDetection) {
  struct Case {
    const char* name;
    int32_t size;
    void (*paint)(Planes&);
    bool black;
  };
  const auto black = [](Planes& p) {
    std::memset(p.bytes[0].data(), 0, p.bytes[0].size());
    std::memset(p.bytes[1].data(), 0x80, p.bytes[1].size());
    std::memset(p.bytes[2].data(), 0x80, p.bytes[2].size());
  };
  static decltype(black) paint_black = black;
  const Case cases[] = {
      {"black 16x16", 16, [](Planes& p) { paint_black(p); }, true},
      {"black 32x32", 32, [](Planes& p) { paint_black(p); }, false},
      {"U rows 0x7F and 0x81", 16,
       [](Planes& p) {
         paint_black(p);
         std::memset(p.bytes[1].data() + 8, 0x7F, 8);
         std::memset(p.bytes[1].data() + 40, 0x81, 8);
       },
       false},
      {"last V byte", 16,
       [](Planes& p) {
         paint_black(p);
         p.bytes[2].back() = 0x81;
       },
       false},
      {"one Y pixel", 16,
       [](Planes& p) {
         paint_black(p);
         p.bytes[0][255] = 1;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planes app(kVideoPixelFormatI420, c.size, c.size);
    c.paint(app);
    FramePtr frame = Build(app.record);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->isBlackFrame(), c.black);
  }
}

// A memory block answering a chosen kind.
class KindMemory : public vexa::VXMemory {
 public:
  explicit KindMemory(int32_t kind) : kind_(kind) {}
  int32_t kind() const override { return kind_; }

 private:
  int32_t kind_;
};

TEST(VideoFrameAdapter, WrappedFramesTakeTypeAndFormatFromTheFrame) {
  struct Case {
    int32_t memory_kind;  // 0: no memory
    VideoFrameType type;
  };
  const Case kinds[] = {
      {0, kVideoFrameTypeRawMemory},
      {vexa::kVXMemoryCpu, kVideoFrameTypeRawMemory},
      {vexa::kVXMemoryCpuAlt, kVideoFrameTypeRawMemoryAlt},
      {vexa::kVXMemoryClosure, kVideoFrameTypeGLTexture},
      {vexa::kVXMemoryD3D11Texture, kVideoFrameTypeHwSurface},
      {vexa::kVXMemoryD3D11Alt, kVideoFrameTypeHwSurfaceAlt},
      {vexa::kVXMemoryCuda, kVideoFrameTypeRawMemory},
      {vexa::kVXMemoryCpuNoAlloc, kVideoFrameTypeNone},
  };
  for (const Case& c : kinds) {
    SCOPED_TRACE(c.memory_kind);
    auto frame = std::make_unique<VXVideoFrame>(vexa::kVXPixelNV21);
    if (c.memory_kind != 0) frame->add_memory(std::make_shared<KindMemory>(c.memory_kind));
    FramePtr wrapped(new VideoFrameAdapter(std::move(frame)));
    EXPECT_EQ(wrapped->frameType(), c.type);
    EXPECT_EQ(wrapped->pixelFormat(), kVideoPixelFormatNV21);
  }

  struct Format {
    int32_t internal;
    VideoPixelFormat public_format;
  };
  const Format formats[] = {
      {vexa::kVXPixelI420, kVideoPixelFormatI420},
      {vexa::kVXPixelNV12, kVideoPixelFormatNV12},
      {vexa::kVXPixelNV21, kVideoPixelFormatNV21},
      {vexa::kVXPixelRGBA, kVideoPixelFormatRGBA},
      {vexa::kVXPixelARGB, kVideoPixelFormatARGB},
      {vexa::kVXPixelBGRA, kVideoPixelFormatBGRA},
      {vexa::kVXTexture2D, kVideoPixelFormatTexture2D},
      {vexa::kVXTextureExternal, kVideoPixelFormatTextureOES},
      {vexa::kVXPixelRGB24, kVideoPixelFormatUnknown},
      {vexa::kVXPixelYUY2, kVideoPixelFormatUnknown},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.internal);
    FramePtr wrapped(new VideoFrameAdapter(std::make_unique<VXVideoFrame>(f.internal)));
    EXPECT_EQ(wrapped->pixelFormat(), f.public_format);
    if (f.public_format != kVideoPixelFormatUnknown) {
      EXPECT_EQ(InternalPixelFormatOf(f.public_format), f.internal);
    }
  }
}

TEST(VideoFrameAdapter, FrameWithoutInternalFrameAnswersDefaults) {
  // Type 6 and an unmapped format make no internal frame; ReleaseFrame
  // leaves a built frame without one.
  FramePtr none(new VideoFrameAdapter(kVideoFrameTypeNone, kVideoPixelFormatI420));
  FramePtr unmapped(new VideoFrameAdapter(kVideoFrameTypeRawMemory, kVideoPixelFormatRGB24));
  Planes app(kVideoPixelFormatI420, 16, 16);
  app.record.timestamp_ms = 5;
  FramePtr taken = Build(app.record);
  ASSERT_NE(taken, nullptr);
  ASSERT_NE(const_cast<VideoFrameAdapter*>(AdapterOf(taken))->ReleaseFrame(), nullptr);

  for (IVideoFrame* frame : {none.get(), unmapped.get(), taken.get()}) {
    EXPECT_EQ(static_cast<VideoFrameAdapter*>(frame)->frame(), nullptr);
    EXPECT_EQ(frame->planeCount(), 3);
    EXPECT_EQ(frame->frameAttribute(), 3);
    EXPECT_EQ(frame->width(), 0);
    EXPECT_EQ(frame->timestampMs(), 0);
    EXPECT_EQ(frame->planeData(0), nullptr);
    EXPECT_EQ(frame->planeStride(0), 0);
    EXPECT_FALSE(frame->isBlackFrame());
    float matrix[16];
    std::fill(std::begin(matrix), std::end(matrix), 2.5f);
    frame->textureMatrix(matrix);
    EXPECT_EQ(matrix[15], 2.5f);
    FramePtr copy(frame->shallowCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->frameType(), frame->frameType());
    EXPECT_EQ(copy->pixelFormat(), frame->pixelFormat());
  }
  EXPECT_EQ(none->pixelFormat(), kVideoPixelFormatI420);
  EXPECT_EQ(taken->frameType(), kVideoFrameTypeRawMemory);
}

TEST(VideoFrameAdapter, AttributeSettersAndPlaneIndexBounds) {
  auto internal = VXVideoFrame::CreateFormat4(16, 16);
  ASSERT_NE(internal, nullptr);
  internal->set_attribute(0, int32_t{1});
  auto* adapter = new VideoFrameAdapter(std::move(internal));
  FramePtr frame(adapter);
  EXPECT_EQ(frame->frameAttribute(), 1);
  adapter->SetTimestampMs(-40);
  EXPECT_EQ(frame->timestampMs(), -40);
  adapter->SetSupplementaryData(std::make_shared<std::vector<uint8_t>>(2, 4));
  size_t size = 0;
  ASSERT_NE(frame->supplementaryData(&size), nullptr);
  EXPECT_EQ(size, 2u);
  for (int32_t index : {-1, 4, 100}) {
    EXPECT_EQ(frame->planeData(index), nullptr);
    EXPECT_EQ(frame->planeStride(index), 0);
  }
}

TEST(VideoFrameAdapter, ConvertToCpuGivesAnI420RawFrame) {
  Planes app(kVideoPixelFormatNV12, 16, 16);
  std::memset(app.bytes[0].data(), 0, app.bytes[0].size());
  std::memset(app.bytes[1].data(), 0x80, app.bytes[1].size());
  FramePtr frame = Build(app.record);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isBlackFrame());  // read through an I420 conversion
  frame->convertToCpu();
  EXPECT_EQ(frame->pixelFormat(), kVideoPixelFormatI420);
  EXPECT_EQ(frame->frameType(), kVideoFrameTypeRawMemory);
  EXPECT_EQ(frame->planeCount(), 3);
  EXPECT_TRUE(frame->isBlackFrame());

  // A texture has no plain-memory form here: the frame is left without one.
  VideoFrameBuildRecord texture;
  texture.frame_type = kVideoFrameTypeGLTexture;
  texture.pixel_format = kVideoPixelFormatTexture2D;
  texture.width = 16;
  texture.height = 16;
  FramePtr gl = Build(texture);
  ASSERT_NE(gl, nullptr);
  gl->convertToCpu();
  EXPECT_EQ(AdapterOf(gl)->frame(), nullptr);
  EXPECT_EQ(gl->pixelFormat(), kVideoPixelFormatUnknown);
}

}  // namespace
}  // namespace vedodado
