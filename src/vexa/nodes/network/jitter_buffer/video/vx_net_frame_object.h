#pragma once

// One assembled video frame on the receive side: the packet buffer builds it
// from a run of packets, the reference finder sets its identity and
// references, the frame buffer orders and releases it, and the node hands its
// bitstream to the decoder. Owned by one thread at a time and passed on by
// unique ownership; no lock of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_video_sei_data.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_video_sei_utils.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

namespace vexa {

class VXNetEncodedImage {
 public:
  uint32_t encoded_width_ = 0;
  uint32_t encoded_height_ = 0;
  int64_t ntp_time_ms_ = 0;
  int64_t capture_time_ms_ = 0;
  int32_t frame_type_ = 4;  // 3 key, 4 delta
  int32_t rotation_ = 0;
  int32_t content_type_ = 0;
  bool complete_ = false;
  int64_t reserved_ = -1;
  int32_t playout_delay_min_ms_ = -1;
  int32_t playout_delay_max_ms_ = -1;
  uint8_t timing_flags_ = 255;  // 255: no timing
  // Encode start, encode finish, packetization finish, pacer exit, network
  // timestamp, second network timestamp, receive start, receive finish.
  std::array<int64_t, 8> timing_ms_{};
  std::unique_ptr<uint8_t[]> buffer_;
  size_t length_ = 0;
  size_t capacity_ = 0;
  uint32_t rtp_timestamp_ = 0;
  int32_t spatial_index_ = -1;
  uint32_t extra_value_ = 0;
};

class VXNetVCMEncodedFrame : public VXNetEncodedImage {
 public:
  VXNetVCMEncodedFrame() = default;
  ~VXNetVCMEncodedFrame();
  VXNetVCMEncodedFrame(const VXNetVCMEncodedFrame&) = delete;
  VXNetVCMEncodedFrame& operator=(const VXNetVCMEncodedFrame&) = delete;

  // Capacity of at least size + 8; a smaller buffer is replaced without
  // copying. The length becomes `size`.
  void AllocateBitstream(size_t size);
  // Grows to size + padding (8 for H.264 and QuillVC1, 0 otherwise), keeping
  // the old bytes; the length is left to the caller.
  void GrowBitstream(size_t size);
  // Resets the frame and hands its buffer over (null when none).
  std::unique_ptr<uint8_t[]> ReleaseBitstream();

  const uint8_t* data() const { return buffer_.get(); }
  uint8_t* mutable_data() { return buffer_.get(); }
  size_t size() const { return length_; }
  size_t capacity() const { return capacity_; }

  int64_t render_time_ms_ = -1;
  uint8_t payload_type_ = 0;
  int32_t codec_ = 0;  // 3 H.264, 4 QuillVC1, 0 others
  int32_t codec_extra_ = 0;
  bool rotation_set_ = false;

 protected:
  void Reset();
};

namespace video_coding {

class PacketBuffer;

struct VXNetVideoLayerFrameId {
  int64_t picture_id = -1;
  uint8_t spatial_layer = 0;

  bool operator==(const VXNetVideoLayerFrameId& o) const {
    return picture_id == o.picture_id && spatial_layer == o.spatial_layer;
  }
  bool operator!=(const VXNetVideoLayerFrameId& o) const { return !(*this == o); }
  bool operator<(const VXNetVideoLayerFrameId& o) const {
    if (picture_id != o.picture_id) return picture_id < o.picture_id;
    return spatial_layer < o.spatial_layer;
  }
};

using LivePacketBuffers = std::array<const PacketBuffer*, 4>;

class VXNetEncodedFrame : public VXNetVCMEncodedFrame {
 public:
  static constexpr size_t kMaxFrameReferences = 5;

  virtual ~VXNetEncodedFrame() = default;
  virtual int64_t ReceivedTime() const = 0;
  virtual int64_t FirstPacketReceivedTime() const = 0;
  virtual int64_t RenderTime() const { return render_time_ms_; }
  virtual int64_t PacketArrivalStamp() const = 0;
  virtual bool WasRetransmitted() const { return false; }
  virtual bool ValidatePacketBuffer(const LivePacketBuffers& live) {
    (void)live;
    return true;
  }
  virtual uint16_t stream_event_session_id() const = 0;
  virtual uint16_t local_stream_event_session_id() const = 0;
  // Sequence number of the frame's last packet and the video header of its
  // first one; frames not built from packets answer 0 and none.
  virtual uint16_t last_seq_num() const { return 0; }
  virtual std::shared_ptr<RTPVideoHeader> GetRtpVideoHeader() const { return nullptr; }

  bool is_keyframe() const { return num_references == 0; }

  VXNetVideoLayerFrameId id;
  size_t num_references = 0;
  std::array<int64_t, kMaxFrameReferences> references{};
  bool inter_layer_predicted = false;
  bool ltr_acked = false;  // acknowledged during an LTR recovery
  bool render_skip = false;  // passed over by frame pacing; render skips it
  bool is_last_spatial_layer = true;
  int32_t times_nacked = 0;
  uint32_t composition_time_ms = 0;
  int64_t estimated_capture_time_ms = 0;
  uint8_t sei_format = 2;
  std::shared_ptr<VXVideoSeiData> sei_data = std::make_shared<VXVideoSeiData>();
  int32_t sps_width = 0;
  int32_t sps_height = 0;
};

class VXNetRtpFrameObject : public VXNetEncodedFrame {
 public:
  // Built from packets `first_seq_num`..`last_seq_num` that `packet_buffer`
  // holds (the caller holds its lock); copies their payloads.
  VXNetRtpFrameObject(PacketBuffer* packet_buffer, uint16_t first_seq_num, uint16_t last_seq_num,
                      uint16_t last_rtp_seq_num, size_t frame_size, int32_t times_nacked,
                      int64_t first_packet_received_time, int64_t last_packet_received_time,
                      int64_t packet_arrival_stamp, int32_t sps_width, int32_t sps_height);
  // Returns the packets to the packet buffer while it is still set.
  ~VXNetRtpFrameObject() override;

  int64_t ReceivedTime() const override { return last_packet_received_time_; }
  int64_t FirstPacketReceivedTime() const override { return first_packet_received_time_; }
  int64_t PacketArrivalStamp() const override { return packet_arrival_stamp_; }
  bool WasRetransmitted() const override { return times_nacked > 0; }
  // True when the frame's packet buffer is one of `live`; otherwise forgets
  // it, so that destruction no longer touches it.
  bool ValidatePacketBuffer(const LivePacketBuffers& live) override;
  uint16_t stream_event_session_id() const override { return stream_event_session_id_; }
  uint16_t local_stream_event_session_id() const override {
    return local_stream_event_session_id_;
  }

  uint16_t first_seq_num() const { return first_seq_num_; }
  uint16_t last_seq_num() const override { return last_seq_num_; }
  uint16_t last_rtp_seq_num() const { return last_rtp_seq_num_; }
  int32_t frame_type() const { return frame_type_rtp_; }
  int32_t codec_type() const { return codec_type_; }
  std::shared_ptr<RTPVideoHeader> GetRtpVideoHeader() const override { return rtp_video_header_; }
  const PacketBuffer* packet_buffer() const { return packet_buffer_; }

 private:
  PacketBuffer* packet_buffer_;
  int32_t frame_type_rtp_ = 4;
  int32_t codec_type_ = 0;
  uint16_t first_seq_num_;
  uint16_t last_seq_num_;
  uint16_t last_rtp_seq_num_;
  int64_t first_packet_received_time_;
  int64_t last_packet_received_time_;
  int64_t packet_arrival_stamp_;
  std::shared_ptr<RTPVideoHeader> rtp_video_header_;
  uint16_t stream_event_session_id_ = 0;
  uint16_t local_stream_event_session_id_ = 0;
};

}  // namespace video_coding
}  // namespace vexa
