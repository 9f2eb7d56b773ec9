#pragma once

// The public video frame over an owned media-engine frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/rtc_video_frame.h"

namespace vexa {
class VXVideoFrame;
}

namespace vedodado {

// Public <-> internal pixel formats and the public frame type of a memory
// kind. Unmapped values answer -1 (to internal) or 0 (to public).
int32_t InternalPixelFormatOf(int32_t public_format);
int32_t PublicPixelFormatOf(int32_t internal_format);
int32_t PublicFrameTypeOfMemoryKind(int32_t memory_kind);

class VideoFrameAdapter final : public IVideoFrame {
 public:
  // Wraps an internal frame; type and format follow from it.
  explicit VideoFrameAdapter(std::unique_ptr<vexa::VXVideoFrame> frame);
  // An empty frame of the type and format; no internal frame when the type
  // is 6 or the format has no internal counterpart.
  VideoFrameAdapter(VideoFrameType type, VideoPixelFormat format);

  VideoFrameType frameType() const override { return type_; }
  VideoPixelFormat pixelFormat() const override { return format_; }
  bool isBlackFrame() const override;
  int64_t timestampMs() const override;
  int32_t width() const override;
  int32_t height() const override;
  int32_t rotation() const override;
  bool flip() const override;
  VideoColorSpace colorSpace() const override;
  int32_t planeCount() const override;
  uint8_t* planeData(int32_t plane_index) const override;
  int32_t planeStride(int32_t plane_index) const override;
  uint8_t* extraData(size_t* size) const override;
  uint8_t* supplementaryData(size_t* size) const override;
  void* hardwareSurface() const override;
  void* textureContext() const override;
  void textureMatrix(float matrix[16]) const override;
  uint32_t textureId() const override;
  IVideoFrame* shallowCopy() const override;
  void release() override;
  void convertToCpu() override;
  int32_t frameAttribute() const override;

  // The work of buildVideoFrame: false when the record is refused.
  bool Fill(const VideoFrameBuildRecord& record);
  // Hands the internal frame out; the public frame is left without one.
  std::unique_ptr<vexa::VXVideoFrame> ReleaseFrame();
  const vexa::VXVideoFrame* frame() const { return frame_.get(); }
  const VideoFrameBuildRecord& record() const { return record_; }

  using Bytes = std::shared_ptr<std::vector<uint8_t>>;
  void SetExtraData(Bytes data);
  void SetSupplementaryData(Bytes data);
  void SetTimestampMs(int64_t timestamp_ms);
  void SyncTypeAndFormat();

 private:
  ~VideoFrameAdapter() override;

  VideoFrameType type_ = kVideoFrameTypeRawMemory;
  VideoPixelFormat format_ = kVideoPixelFormatUnknown;
  VideoFrameBuildRecord record_{};
  std::unique_ptr<vexa::VXVideoFrame> frame_;
};

// buildVideoFrame: a new frame, or null (nothing kept) when the record is
// refused. Capture code calls this as the application calls the export.
IVideoFrame* BuildVideoFrame(const VideoFrameBuildRecord& record);

}  // namespace vedodado
