#pragma once

// Public video frames: the frame object the engine hands to the application
// and the record from which the application builds one (buildVideoFrame).

#include <cstddef>
#include <cstdint>

#include "corvane/corvane_api.h"

namespace vedodado {

// Where the pixels of a frame live.
enum VideoFrameType : int32_t {
  kVideoFrameTypeRawMemory = 0,   // planes in CPU memory
  kVideoFrameTypeRawMemoryAlt = 1,  // second CPU layout; reported, never built
  kVideoFrameTypeGLTexture = 2,   // OpenGL texture (id, target, matrix, context)
  kVideoFrameTypeCuda = 3,        // CUDA device memory
  kVideoFrameTypeHwSurface = 4,   // reference-counted hardware surface object
  kVideoFrameTypeHwSurfaceAlt = 5,  // second surface kind; reported, never built
  kVideoFrameTypeNone = 6,        // no pixel storage; never built
};

enum VideoPixelFormat : int32_t {
  kVideoPixelFormatUnknown = 0,
  kVideoPixelFormatI420 = 1,
  kVideoPixelFormatNV12 = 2,
  kVideoPixelFormatNV21 = 3,
  kVideoPixelFormatRGB24 = 4,  // not supported: a build with it fails
  kVideoPixelFormatRGBA = 5,   // bytes R, G, B, A
  kVideoPixelFormatARGB = 6,   // bytes A, R, G, B
  kVideoPixelFormatBGRA = 7,   // bytes B, G, R, A
  kVideoPixelFormatTexture2D = 0x0DE1,
  kVideoPixelFormatTextureOES = 0x8D65,
};

enum VideoColorSpace : int32_t {
  kVideoColorSpaceUnknown = 0,
  kVideoColorSpaceBT601LimitedRange = 1,
  kVideoColorSpaceBT601FullRange = 2,
  kVideoColorSpaceBT709LimitedRange = 3,
  kVideoColorSpaceBT709FullRange = 4,
};

// Filled by the application for buildVideoFrame. The layout is fixed.
struct VideoFrameBuildRecord {
  VideoFrameType frame_type = kVideoFrameTypeRawMemory;
  VideoPixelFormat pixel_format = kVideoPixelFormatUnknown;
  VideoColorSpace color_space = kVideoColorSpaceUnknown;
  // Planes of the pixel format (I420: Y, U, V; NV12/NV21: Y, UV; packed: one).
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t linesize[4] = {0, 0, 0, 0};  // bytes per row of each plane
  // Two blocks of bytes copied into the frame; the record's blocks are not kept.
  uint8_t* extra_data = nullptr;
  int32_t extra_data_size = 0;
  uint8_t* supplementary_data = nullptr;
  int32_t supplementary_data_size = 0;
  // Handed with a CUDA buffer to its memory and to the release function.
  int32_t hw_value = 0;
  int32_t width = 0;   // rounded down to an even value
  int32_t height = 0;  // rounded down to an even value
  int32_t rotation = 0;  // degrees
  int32_t flip = 0;      // nonzero: flipped
  void* hw_buffer = nullptr;   // CUDA device pointer or hardware surface object
  void* hw_context = nullptr;  // context of hw_buffer
  int64_t timestamp_ms = 0;
  void* texture_context = nullptr;
  float texture_matrix[16] = {};
  uint32_t texture_id = 0;
  // With a release function the frame uses the application's storage without
  // copying it and calls this once, with the engine's copy of the record,
  // when the engine lets go of the storage (on any engine thread). Without
  // one, raw-memory planes are copied during the build and hardware buffers
  // become the engine's to free.
  void (*release)(VideoFrameBuildRecord* record) = nullptr;
};

static_assert(offsetof(VideoFrameBuildRecord, data) == 16);
static_assert(offsetof(VideoFrameBuildRecord, linesize) == 48);
static_assert(offsetof(VideoFrameBuildRecord, extra_data) == 64);
static_assert(offsetof(VideoFrameBuildRecord, supplementary_data) == 80);
static_assert(offsetof(VideoFrameBuildRecord, hw_value) == 92);
static_assert(offsetof(VideoFrameBuildRecord, hw_buffer) == 112);
static_assert(offsetof(VideoFrameBuildRecord, timestamp_ms) == 128);
static_assert(offsetof(VideoFrameBuildRecord, texture_matrix) == 144);
static_assert(offsetof(VideoFrameBuildRecord, texture_id) == 208);
static_assert(offsetof(VideoFrameBuildRecord, release) == 216);
static_assert(sizeof(VideoFrameBuildRecord) == 224);

// A video frame. One thread uses a frame at a time; release() destroys it.
// A frame whose pixel storage was taken away answers the defaults noted.
class IVideoFrame {
 public:
  virtual VideoFrameType frameType() const = 0;
  virtual VideoPixelFormat pixelFormat() const = 0;
  // True for a black 16 x 16 frame.
  virtual bool isBlackFrame() const = 0;
  virtual int64_t timestampMs() const = 0;                 // 0
  virtual int32_t width() const = 0;                       // 0
  virtual int32_t height() const = 0;                      // 0
  virtual int32_t rotation() const = 0;                    // 0
  virtual bool flip() const = 0;                           // false
  virtual VideoColorSpace colorSpace() const = 0;          // unknown
  virtual int32_t planeCount() const = 0;                  // 3
  // Planes 0..3; other indices answer null / 0.
  virtual uint8_t* planeData(int32_t plane_index) const = 0;
  virtual int32_t planeStride(int32_t plane_index) const = 0;
  // The attached blocks; null and 0 when there is none or it is empty.
  virtual uint8_t* extraData(size_t* size) const = 0;
  virtual uint8_t* supplementaryData(size_t* size) const = 0;
  // Hardware surface frames: the surface object; else null.
  virtual void* hardwareSurface() const = 0;
  // Texture frames: context, matrix and id; else null, untouched and 0.
  virtual void* textureContext() const = 0;
  virtual void textureMatrix(float matrix[16]) const = 0;
  virtual uint32_t textureId() const = 0;
  // A new frame sharing this one's pixel storage.
  virtual IVideoFrame* shallowCopy() const = 0;
  virtual void release() = 0;
  // Turns the frame into an I420 raw-memory frame (downloading when needed).
  virtual void convertToCpu() = 0;
  // Frame attribute set by the engine; 3 when there is none.
  virtual int32_t frameAttribute() const = 0;

 protected:
  virtual ~IVideoFrame() = default;
};

}  // namespace vedodado

// Builds a frame from `record`; null when the record is refused (type not
// 0, 2, 3 or 4; pixel format without support; missing hardware buffer; bad
// raw-memory planes, sizes or strides; negative block sizes).
CORVANE_EXTERN_C_API vedodado::IVideoFrame* buildVideoFrame(
    const vedodado::VideoFrameBuildRecord& record);
