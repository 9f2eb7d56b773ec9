#pragma once

// The raw video frame: a type-1 media buffer that knows its geometry (pixel
// format, size, planes, rotation, colour space) and carries attachments that
// travel with the pixels. Everything that depends on where the pixels live is
// done by the video-frame helper of the frame's memory kind.

#include <any>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "webrtc/api/video/color_space.h"

namespace vexa {

class VXVideoFrameHelper;
class VXVideoFrameMemoryPool;

// Pixel formats. Packed names give the byte order in memory.
enum VXPixelFormat : int32_t {
  kVXPixelARGB = 1,    // bytes A, R, G, B
  kVXPixelBGRA = 2,    // bytes B, G, R, A
  kVXPixelRGBA = 3,    // bytes R, G, B, A
  kVXPixelI420 = 4,
  kVXPixelNV12 = 5,
  kVXPixelNV21 = 6,
  kVXPixelRGB24 = 7,   // bytes R, G, B
  kVXPixelYUY2 = 10,   // bytes Y0, U, Y1, V
  kVXTexture2D = 3553,         // texture target, no pixel memory
  kVXTextureExternal = 36197,  // texture target, no pixel memory
};

// Crop-and-scale modes.
enum VXScaleMode : int32_t {
  kVXScaleCropToFill = 0,
  kVXScaleStretch = 1,
  kVXScaleCropToFillAlt = 2,
  kVXScaleFit = 3,
};

// Colour-space codes.
enum VXColorSpaceCode : int32_t {
  kVXColorSpaceUnknown = 0,
  kVXColorSpaceBT601Limited = 1,
  kVXColorSpaceBT601Full = 2,
  kVXColorSpaceBT709Limited = 3,
  kVXColorSpaceBT709Full = 4,
};

inline constexpr webrtc::ColorSpace kVXBT601LimitedColorSpace{
    webrtc::ColorSpace::PrimaryID::kSMPTE170M, webrtc::ColorSpace::TransferID::kSMPTE170M,
    webrtc::ColorSpace::MatrixID::kSMPTE170M, webrtc::ColorSpace::RangeID::kLimited};
inline constexpr webrtc::ColorSpace kVXBT709LimitedColorSpace{
    webrtc::ColorSpace::PrimaryID::kBT709, webrtc::ColorSpace::TransferID::kBT709,
    webrtc::ColorSpace::MatrixID::kBT709, webrtc::ColorSpace::RangeID::kLimited};

class VXVideoFrame : public VXBuffer {
 public:
  using Bytes = std::shared_ptr<std::vector<uint8_t>>;
  using Item = std::shared_ptr<void>;

  explicit VXVideoFrame(int32_t pixel_format);
  VXVideoFrame(const VXVideoFrame& other);
  VXVideoFrame& operator=(const VXVideoFrame& other);
  // Takes meta values, time stamp, memory, properties and attachments (the
  // source keeps a default meta record and empty attachments); attributes
  // and the helper are copied.
  VXVideoFrame(VXVideoFrame&& other) noexcept;
  VXVideoFrame& operator=(VXVideoFrame&& other) noexcept;
  ~VXVideoFrame() override;

  // Factories: null on failure. Memory comes from the helper of the memory
  // kind (CPU memory for the fixed-format ones), from `pool` when given.
  static std::unique_ptr<VXVideoFrame> CreateFormat1(int32_t width, int32_t height,
                                                     VXVideoFrameMemoryPool* pool = nullptr);
  static std::unique_ptr<VXVideoFrame> CreateFormat4(int32_t width, int32_t height,
                                                     VXVideoFrameMemoryPool* pool = nullptr);
  static std::unique_ptr<VXVideoFrame> CreateFormat5(int32_t width, int32_t height,
                                                     VXVideoFrameMemoryPool* pool = nullptr);
  static std::unique_ptr<VXVideoFrame> Create(int32_t width, int32_t height,
                                              int32_t pixel_format, int32_t memory_kind,
                                              VXVideoFrameMemoryPool* pool = nullptr);
  // A texture frame (target 3553 or 36197, else null) without memory.
  static std::unique_ptr<VXVideoFrame> CreateTexture(int32_t width, int32_t height,
                                                     int32_t texture_target);

  static int32_t PlaneCount(int32_t pixel_format);
  static webrtc::ColorSpace ColorSpaceFromCode(int32_t code);
  static int32_t CodeFromColorSpace(const webrtc::ColorSpace& color_space);

  // Like the copy constructor but without side items. Memory is shared.
  std::unique_ptr<VXVideoFrame> clone() const;

  // Meta record accessors.
  const VXVideoFrameMeta& header() const { return *video_frame_meta(); }
  VXVideoFrameMeta& header() { return *video_frame_meta(); }
  int32_t width() const { return header().width; }
  void set_width(int32_t v) { header().width = v; }
  int32_t height() const { return header().height; }
  void set_height(int32_t v) { header().height = v; }
  int32_t pixel_format() const { return header().pixel_format; }
  void set_pixel_format(int32_t v) { header().pixel_format = v; }
  int32_t rotation() const { return header().rotation; }
  void set_rotation(int32_t v) { header().rotation = v; }
  // Planes 0..2; other indices read null / 0 and are not written.
  uint8_t* plane_data(int index) const;
  void set_plane_data(int index, uint8_t* data);
  int32_t plane_stride(int index) const;
  void set_plane_stride(int index, int32_t stride);
  int32_t color_space() const { return header().color_space; }
  void set_color_space(int32_t v) { header().color_space = v; }
  int64_t ntp_time_ms() const { return header().ntp_time_ms; }
  void set_ntp_time_ms(int64_t v) { header().ntp_time_ms = v; }
  uint32_t rtp_timestamp() const { return static_cast<uint32_t>(header().rtp_timestamp); }
  void set_rtp_timestamp(uint32_t v) { header().rtp_timestamp = v; }
  int64_t time_b() const { return header().time_b; }
  void set_time_b(int64_t v) { header().time_b = v; }
  int32_t delay_ms() const { return header().delay_ms; }
  void set_delay_ms(int32_t v) { header().delay_ms = v; }
  int32_t render_timestamp() const { return header().render_timestamp; }
  void set_render_timestamp(int32_t v) { header().render_timestamp = v; }
  int32_t delay_trend() const { return header().delay_trend; }
  void set_delay_trend(int32_t v) { header().delay_trend = v; }
  int32_t frame_type() const { return header().frame_type; }
  void set_frame_type(int32_t v) { header().frame_type = v; }
  int64_t timestamp_us() const { return timestamp() / 1000; }

  // Attachments.
  Bytes extra_data() const { return extra_data_; }
  void set_extra_data(Bytes v) { extra_data_ = std::move(v); }
  std::vector<Item> side_items() const { return side_items_; }
  void set_side_items(std::vector<Item> v) { side_items_ = std::move(v); }
  Bytes region_data() const { return region_data_; }
  void set_region_data(Bytes v) { region_data_ = std::move(v); }
  Item side_object() const { return side_object_; }
  void set_side_object(Item v) { side_object_ = std::move(v); }
  uint8_t source_flag() const { return source_flag_; }
  void set_source_flag(uint8_t v) { source_flag_ = v; }
  void set_attribute(int32_t key, std::any value) { attributes_[key] = std::move(value); }
  const std::any* find_attribute(int32_t key) const;
  std::shared_ptr<const VXVideoFrameHelper> helper() const { return helper_; }
  void set_helper(std::shared_ptr<const VXVideoFrameHelper> helper) { helper_ = std::move(helper); }

  // 1 without memory or with an empty first block, else the first block's kind.
  int32_t memory_kind() const;

  // Fills the frame with memory of `memory_kind` (non-zero on failure).
  int allocate_memory(int32_t memory_kind, VXVideoFrameMemoryPool* pool = nullptr);
  // Moves the plane pointers of an I420 frame onto a sub-rectangle (origin
  // rounded down to even); false, nothing changed, when it does not fit.
  bool crop_in_place(int32_t x, int32_t y, int32_t w, int32_t h);
  std::unique_ptr<VXVideoFrame> crop_and_scale(int32_t width, int32_t height, int32_t mode,
                                               VXVideoFrameMemoryPool* pool, int32_t filter);
  std::unique_ptr<VXVideoFrame> deep_copy(VXVideoFrameMemoryPool* pool = nullptr) const;
  // An I420 frame in CPU memory (a clone when this one already is).
  std::unique_ptr<VXVideoFrame> to_cpu_frame(VXVideoFrameMemoryPool* pool = nullptr) const;
  void fill_black();
  void clear_to_zero();

 private:
  // The frame's own helper, else the one of its memory kind.
  const VXVideoFrameHelper* effective_helper() const;

  Bytes extra_data_;
  std::vector<Item> side_items_;
  Bytes region_data_;
  Item side_object_;
  uint8_t source_flag_ = 0;
  std::unordered_map<int32_t, std::any> attributes_;
  std::shared_ptr<const VXVideoFrameHelper> helper_;
};

}  // namespace vexa
