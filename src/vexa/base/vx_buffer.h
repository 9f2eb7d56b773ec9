#pragma once

// The media engine's buffer: one unit of media (raw or encoded video, raw or
// encoded audio, RTP or RTCP packet) with a time stamp, a meta record chosen
// by its type, shared memory blocks and integer-keyed timing marks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/vexa/base/vx_video_sei_data.h"

namespace vexa {

class VXByteMemory;
class VXVideoStreamMemory;

// Memory kinds.
enum VXMemoryKind : int32_t {
  kVXMemoryCpu = 1,
  kVXMemoryCpuAlt = 2,
  kVXMemoryClosure = 3,
  kVXMemoryD3D11Texture = 4,
  kVXMemoryD3D11Alt = 5,
  kVXMemoryCuda = 6,
  kVXMemoryCpuNoAlloc = 12,
};

// Reference-counted memory block of a buffer. Blocks are shared between
// buffers, frames and pools through std::shared_ptr; the bytes go when the
// last holder lets go.
class VXMemory {
 public:
  // Releases external bytes: (data, size, context).
  using ReleaseCallback = void (*)(void* data, uint64_t size, void* context);

  VXMemory() = default;
  VXMemory(const VXMemory&) = delete;
  VXMemory& operator=(const VXMemory&) = delete;
  virtual ~VXMemory() = default;

  virtual int32_t kind() const = 0;
  virtual const VXByteMemory* byte_memory() const { return nullptr; }
  virtual VXByteMemory* byte_memory() { return nullptr; }
  // Encoded-stream memory of the video nodes.
  virtual const VXVideoStreamMemory* video_stream_memory() const { return nullptr; }
  virtual VXVideoStreamMemory* video_stream_memory() { return nullptr; }

  bool owns() const { return owns_; }
  void set_owns(bool owns) { owns_ = owns; }
  void* release_context() const { return release_context_; }
  void set_release_context(void* context) { release_context_ = context; }
  ReleaseCallback release_callback() const { return release_callback_; }
  void set_release_callback(ReleaseCallback callback) { release_callback_ = callback; }

 protected:
  bool owns_ = false;
  void* release_context_ = nullptr;
  ReleaseCallback release_callback_ = nullptr;
};

// Plain CPU bytes (kind 1).
class VXByteMemory : public VXMemory {
 public:
  // Allocates `capacity` bytes without throwing; on failure data() is null
  // and capacity() 0.
  explicit VXByteMemory(size_t capacity);
  // Wraps caller bytes: capacity = size = length. With `owns` set the bytes
  // are released on destruction (through the release callback when one is
  // set, else with delete[]).
  VXByteMemory(uint8_t* data, size_t length, bool owns, void* release_context);
  ~VXByteMemory() override;

  int32_t kind() const override { return kVXMemoryCpu; }
  const VXByteMemory* byte_memory() const override { return this; }
  VXByteMemory* byte_memory() override { return this; }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  void set_size(size_t size) { size_ = size < capacity_ ? size : capacity_; }
  uint8_t value_at(size_t index) const { return data_[index]; }

  // Copies behind size(); false (nothing copied) when it would not fit.
  bool append(const uint8_t* bytes, size_t length);
  bool append(const VXByteMemory& other);
  // Same capacity, copy of the used bytes; null when allocation fails.
  std::unique_ptr<VXByteMemory> clone() const;
  // Hands the owned array to the caller (who frees it with delete[]); null
  // when the block does not own its bytes or is empty.
  uint8_t* detach();

 private:
  size_t capacity_ = 0;
  size_t size_ = 0;
  uint8_t* data_ = nullptr;
};

using VXMemoryRef = std::shared_ptr<VXMemory>;

// Buffer types.
enum VXBufferType : uint32_t {
  kVXBufferRawVideo = 1,
  kVXBufferEncodedVideo = 2,
  kVXBufferRawAudio = 3,
  kVXBufferEncodedAudio = 4,
  kVXBufferRtp = 5,
  kVXBufferRtcp = 6,
};

// Base of every meta record.
struct VXBufferMeta {
  virtual ~VXBufferMeta() = default;
  // A copy of the whole record, of its own class.
  virtual std::unique_ptr<VXBufferMeta> copy() const = 0;

  uint16_t meta_id = 0;
  uint16_t meta_sub_id = 0;
};

template <class Derived>
struct VXBufferMetaOf : VXBufferMeta {
  std::unique_ptr<VXBufferMeta> copy() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// Raw video frame (type 1).
struct VXVideoFrameMeta : VXBufferMetaOf<VXVideoFrameMeta> {
  explicit VXVideoFrameMeta(int32_t format = 0) : pixel_format(format) {}

  int32_t pixel_format;
  int32_t width = 0;
  int32_t height = 0;
  int64_t ntp_time_ms = 0;
  uint64_t rtp_timestamp = 0;  // 32 bits used
  int64_t time_b = 0;
  int32_t delay_ms = 0;
  int32_t render_timestamp = 0;
  int32_t delay_trend = 0;
  int32_t frame_type = 0;
  int32_t color_space = 0;
  int32_t rotation = 0;
  std::array<int32_t, 6> reserved_ints{};
  std::array<uint8_t*, 4> plane_data{};
  std::array<int32_t, 4> plane_stride{};
  std::array<int32_t, 3> extra_ints{};
  std::array<uint8_t, 4> flags{};
};

// Encoded video frame (type 2).
struct VXVideoStreamMeta : VXBufferMetaOf<VXVideoStreamMeta> {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rtp_timestamp = 0;
  int32_t delay_ms = 0;
  int64_t time_a = 0;
  int64_t time_b = 0;
  int64_t ntp_time_ms = 0;
  uint8_t codec = 0;
  uint8_t codec_flag = 0;
  bool encrypted = false;  // the frame's bytes were encrypted as a whole
  std::shared_ptr<void> descriptor;  // frame descriptor of the depacketizer
  int32_t frame_type = 0;
  int32_t rotation = 0;
  int32_t encoder_value = 0;
  // Values whose meaning belongs to the nodes that write them.
  uint8_t ext_u8_a = 0xFF;
  int32_t ext_i32_a = -1;
  uint8_t ext_u8_b = 0xFF;
  uint8_t ext_u8_c = 0xFF;
  int64_t ext_i64 = 0;
  int32_t ext_i32_b = 0;
  uint16_t ext_u16 = 0;
  uint8_t ext_u8_d = 0;
  std::vector<std::vector<uint8_t>> side_data;
  std::vector<uint8_t> side_bytes;
  int64_t tail_i64 = 0;
  int32_t tail_i32 = 0;
  // Sending side, written by the encoder and read by the packetizer.
  uint8_t sp_flag = 0;            // with frame type 5: a switching frame
  uint32_t composition_time = 0;  // 0: none
  uint8_t temporal_id = 255;      // frame-descriptor layers, 255 unset
  uint8_t layer_id = 255;
  uint8_t descriptor_bit15 = 0;
  uint8_t descriptor_frame_type = 0;  // the descriptor's kind of reference data
  uint64_t frame_number = 0;
  int64_t descriptor_number = 0;
  uint8_t timing_flags = 255;  // 255: no video timing
  std::array<uint16_t, 6> timing_deltas{};
  int64_t reference_time_ns = 0;
  // Receiving side, written by the video jitter buffer on release.
  uint8_t sei_format = 0;                    // codec standard the SEI was read with
  std::shared_ptr<VXVideoSeiData> sei_info;  // shared with the frame; null: not parsed
  int64_t arrival_stamp = 0;                 // earliest packet arrival of the frame
  uint8_t no_output = 0;                     // decode but do not output the picture
  int32_t content_type = 0;                  // the frame's content type
  uint32_t codec_header_value = 0;           // the video header's value, 0: none
};

// Raw audio frame (type 3): five values whose meaning belongs to their users.
struct VXAudioFrameMeta : VXBufferMetaOf<VXAudioFrameMeta> {
  std::array<int32_t, 5> values{};
};

// Encoded audio frame (type 4).
struct VXAudioStreamMeta : VXBufferMetaOf<VXAudioStreamMeta> {
  int32_t codec_id = 0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  int16_t small_value = 0;
  uint32_t rtp_timestamp = 0;
  std::array<uint8_t, 3> flags{};
  std::array<int32_t, 8> pairs{};
  int32_t pair_count = 0;
  int32_t frame_kind = 0;
  int32_t value = 0;
  int64_t value64 = 0;
  std::map<std::string, int64_t> codec_params;
  std::string name;
  uint8_t small_flag = 0;
  int32_t mode = 2;
  std::string stream_sync;  // stream-sync bytes, may be empty
};

// RTP packet (type 5).
struct VXRtpMeta : VXBufferMetaOf<VXRtpMeta> {
  struct ExtensionMapping {
    int32_t type = 0;
    int32_t id = 0;
  };
  struct Extension {
    uint8_t id = 0;
    uint8_t length = 0;
    uint16_t offset = 0;
  };

  uint32_t ssrc = 0;
  uint8_t payload_type = 0xFF;  // 0xFF: unset
  uint16_t sequence_number = 0;
  int32_t value_a = -1;
  uint32_t rtp_timestamp = 0;
  int32_t media_type = 0;
  int32_t packet_type = 0;
  uint8_t flag_a = 1;
  uint8_t flag_b = 1;
  int64_t value_b = -1;
  int32_t value_c = 0;
  uint8_t first_flag = 0;
  uint8_t last_flag = 0;
  std::shared_ptr<void> attachment;
  int64_t arrival_time_ms = 0;
  uint8_t is_key = 0;  // the packet belongs to a key frame
  uint8_t is_sp = 0;   // the packet belongs to a switching frame
  int64_t packet_id = -1;    // the transport's id of the packet, -1 none
  int64_t reference_time_ns = 0;  // the video frame's reference time
  uint32_t pipeline_id = 0;  // the sub-pipeline that sends or receives it
  std::vector<ExtensionMapping> extension_map;
  size_t extensions_size = 0;
  std::vector<Extension> extensions;
  size_t payload_size = 0;
  size_t payload_offset = 0;
  size_t capacity = 0;
  uint8_t priority_mark = 0;  // the frame's priority mark; 2 or more is protected like a key frame
};

// RTCP packet (type 6).
struct VXRtcpMeta : VXBufferMetaOf<VXRtcpMeta> {
  std::unordered_set<int32_t> stream_ids;
  int64_t value = 0;
};

// Property key from a four-character code, big-endian ("vcap" = 0x76636170).
constexpr int32_t VXFourCC(const char (&code)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

class VXBuffer {
 public:
  using PropertyMap = std::unordered_map<int32_t, int64_t>;

  // Meta record of the class the type selects (null for other types).
  static std::unique_ptr<VXBufferMeta> MetaForType(uint32_t type);

  explicit VXBuffer(uint32_t type);
  VXBuffer(VXBuffer&& other) noexcept;
  VXBuffer& operator=(VXBuffer&& other) noexcept;
  virtual ~VXBuffer();

  // Same type, time stamp, properties and (shared) memory list; the meta
  // record is a fresh one with defaults.
  std::unique_ptr<VXBuffer> clone() const;

  int64_t timestamp() const { return timestamp_; }
  void set_timestamp(int64_t ns) { timestamp_ = ns; }
  void set_timestamp_us(int64_t us) { timestamp_ = us * 1000; }
  uint32_t type() const { return type_; }

  // Typed meta records: null unless the buffer is of the matching type.
  const VXVideoFrameMeta* video_frame_meta() const;
  VXVideoFrameMeta* video_frame_meta();
  const VXVideoStreamMeta* video_stream_meta() const;
  VXVideoStreamMeta* video_stream_meta();
  const VXAudioFrameMeta* audio_frame_meta() const;
  VXAudioFrameMeta* audio_frame_meta();
  const VXAudioStreamMeta* audio_stream_meta() const;
  VXAudioStreamMeta* audio_stream_meta();
  const VXRtpMeta* rtp_meta() const;
  VXRtpMeta* rtp_meta();
  const VXRtcpMeta* rtcp_meta() const;
  VXRtcpMeta* rtcp_meta();
  const VXBufferMeta* meta() const { return meta_.get(); }
  VXBufferMeta* meta() { return meta_.get(); }

  // Base tags of the record; 0 / no effect for a buffer without one.
  uint16_t meta_id() const { return meta_ ? meta_->meta_id : 0; }
  void set_meta_id(uint16_t id) { if (meta_) meta_->meta_id = id; }
  uint16_t meta_sub_id() const { return meta_ ? meta_->meta_sub_id : 0; }
  void set_meta_sub_id(uint16_t id) { if (meta_) meta_->meta_sub_id = id; }

  // Memory blocks.
  const std::vector<VXMemoryRef>& memories() const { return memories_; }
  size_t memory_count() const { return memories_.size(); }
  // The block at `index`; null when the index is out of range or the slot empty.
  VXMemory* memory_at(size_t index) const;
  // The shared reference at `index`; empty when out of range.
  VXMemoryRef memory_slot(size_t index) const;
  VXMemoryRef first_memory() const { return memory_slot(0); }
  void add_memory(VXMemoryRef memory) { memories_.push_back(std::move(memory)); }
  void attach_memory(std::unique_ptr<VXMemory> memory);
  std::vector<VXMemoryRef> take_memories();
  // Drops every block, then appends `memory` (even when empty).
  void replace_memory(VXMemoryRef memory);

  // Properties (timing marks keyed by four-character codes).
  bool get_property(int32_t key, int64_t* value) const;
  void set_property(int32_t key, int64_t value) { properties_[key] = value; }
  PropertyMap properties() const { return properties_; }
  void set_properties(const PropertyMap& properties) { properties_ = properties; }

 protected:
  // Full copy including the meta record's values (used by the video frame).
  VXBuffer(const VXBuffer& other);
  VXBuffer& operator=(const VXBuffer& other);
  void set_meta(std::unique_ptr<VXBufferMeta> meta) { meta_ = std::move(meta); }

 private:
  int64_t timestamp_ = 0;
  uint32_t type_;
  std::unique_ptr<VXBufferMeta> meta_;
  std::vector<VXMemoryRef> memories_;
  PropertyMap properties_;
};

}  // namespace vexa
