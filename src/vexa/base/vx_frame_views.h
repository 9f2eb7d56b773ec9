#pragma once

// Views that own one media buffer and read and write its meta record in the
// units of the public frame objects (time in microseconds). Each view caches
// the data pointer and size of the buffer's first memory block.

#include <cstdint>
#include <memory>

#include "src/vexa/base/vx_buffer.h"

namespace vexa {

template <uint32_t kType, class Meta>
class VXBufferView {
 public:
  VXBufferView() : buffer_(std::make_unique<VXBuffer>(kType)) {}
  explicit VXBufferView(std::unique_ptr<VXBuffer> buffer) : buffer_(std::move(buffer)) {
    refresh_cache();
  }
  VXBufferView(VXBufferView&& other) noexcept
      : buffer_(std::move(other.buffer_)), data_(other.data_), size_(other.size_) {}
  VXBufferView& operator=(VXBufferView&& other) noexcept {
    if (this != &other) {
      buffer_ = std::move(other.buffer_);
      data_ = other.data_;
      size_ = other.size_;
    }
    return *this;
  }
  VXBufferView(const VXBufferView&) = delete;
  VXBufferView& operator=(const VXBufferView&) = delete;
  ~VXBufferView() = default;

  bool has_buffer() const { return buffer_ != nullptr; }
  const VXBuffer* buffer() const { return buffer_.get(); }
  std::unique_ptr<VXBuffer> release_buffer() { return std::move(buffer_); }

  VXMemoryRef first_memory() const { return buffer_ ? buffer_->first_memory() : VXMemoryRef(); }

  // Replaces the buffer's memory by `memory` (none when empty) and refreshes
  // the cached data and size.
  void set_memory(VXMemoryRef memory) {
    if (!buffer_) return;
    buffer_->take_memories();
    data_ = nullptr;
    size_ = 0;
    if (memory) {
      buffer_->add_memory(memory);
      cache_from(memory.get());
    }
  }

  uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

  int64_t timestamp_us() const { return buffer_ ? buffer_->timestamp() / 1000 : 0; }
  void set_timestamp_us(uint64_t us) {
    if (buffer_) buffer_->set_timestamp(static_cast<int64_t>(us * 1000));
  }

  // The meta record; null when the view holds no buffer or the buffer is not
  // of the view's type.
  Meta* meta() const {
    if (!buffer_ || buffer_->type() != kType) return nullptr;
    return static_cast<Meta*>(buffer_->meta());
  }

 protected:
  void refresh_cache() {
    data_ = nullptr;
    size_ = 0;
    if (buffer_) cache_from(buffer_->memory_at(0));
  }

 private:
  void cache_from(VXMemory* memory) {
    VXByteMemory* bytes = memory ? memory->byte_memory() : nullptr;
    if (bytes) {
      data_ = bytes->data();
      size_ = bytes->size();
    }
  }

  std::unique_ptr<VXBuffer> buffer_;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// Encoded video (buffer type 2).
class VXEncodedVideoView : public VXBufferView<kVXBufferEncodedVideo, VXVideoStreamMeta> {
 public:
  using VXBufferView::VXBufferView;

  // A view of a clone of `source`'s buffer (shared memory blocks) carrying a
  // full copy of its meta record; stored into `*out`.
  static void clone(const VXEncodedVideoView& source, std::unique_ptr<VXEncodedVideoView>* out);

  uint8_t codec() const { return meta() ? meta()->codec : 0; }
  void set_codec(uint8_t v) { if (meta()) meta()->codec = v; }
  int32_t width() const { return meta() ? meta()->width : 0; }
  void set_width(int32_t v) { if (meta()) meta()->width = v; }
  int32_t height() const { return meta() ? meta()->height : 0; }
  void set_height(int32_t v) { if (meta()) meta()->height = v; }
  int32_t frame_type() const { return meta() ? meta()->frame_type : 0; }
  void set_frame_type(int32_t v) { if (meta()) meta()->frame_type = v; }
  int32_t rotation() const { return meta() ? meta()->rotation : 0; }
  void set_rotation(int32_t v) { if (meta()) meta()->rotation = v; }
  uint32_t rtp_timestamp() const { return meta() ? meta()->rtp_timestamp : 0; }
  void set_rtp_timestamp(uint32_t v) { if (meta()) meta()->rtp_timestamp = v; }
  // The delay is kept in whole milliseconds.
  int64_t delay_us() const {
    return meta() ? static_cast<int64_t>(static_cast<uint32_t>(meta()->delay_ms)) * 1000 : 0;
  }
  void set_delay_us(int64_t us) { if (meta()) meta()->delay_ms = static_cast<int32_t>(us / 1000); }
};

// Raw audio (buffer type 3).
class VXAudioFrameView : public VXBufferView<kVXBufferRawAudio, VXAudioFrameMeta> {
 public:
  using VXBufferView::VXBufferView;

  int32_t value_a() const { return value(1); }
  void set_value_a(int32_t v) { set_value(1, v); }
  int32_t value_b() const { return value(2); }
  void set_value_b(int32_t v) { set_value(2, v); }
  int32_t value_c() const { return value(3); }
  void set_value_c(int32_t v) { set_value(3, v); }
  // Only the lowest 8 bits of the fifth value are read back.
  uint8_t value_d_low() const { return static_cast<uint8_t>(value(4) & 0xFF); }
  void set_value_d(int32_t v) { set_value(4, v); }

 private:
  int32_t value(int i) const { return meta() ? meta()->values[i] : 0; }
  void set_value(int i, int32_t v) { if (meta()) meta()->values[i] = v; }
};

// Encoded audio (buffer type 4).
class VXEncodedAudioView : public VXBufferView<kVXBufferEncodedAudio, VXAudioStreamMeta> {
 public:
  using VXBufferView::VXBufferView;

  int32_t codec_id() const { return meta() ? meta()->codec_id : 0; }
  void set_codec_id(int32_t v) { if (meta()) meta()->codec_id = v; }
  int32_t sample_rate() const { return meta() ? meta()->sample_rate : 0; }
  void set_sample_rate(int32_t v) { if (meta()) meta()->sample_rate = v; }
  int32_t channels() const { return meta() ? meta()->channels : 0; }
  void set_channels(int32_t v) { if (meta()) meta()->channels = v; }
  uint32_t rtp_timestamp() const { return meta() ? meta()->rtp_timestamp : 0; }
  void set_rtp_timestamp(uint32_t v) { if (meta()) meta()->rtp_timestamp = v; }
};

}  // namespace vexa
