#pragma once

// Turns encoded audio and video frames into the RTP packets of one outgoing
// stream: sequence numbers, time stamps, SSRC/CSRCs, payload type and the
// header extensions written at send time. Later stages fill abs-send-time,
// the transmission offset and the transport-wide sequence number into the
// zeroed placeholders reserved here.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {

struct VXTrackStreamInfo;
struct VXPipelineInfo;
struct VXVideoSendInfo;
struct VXVideoEncodeInfo;
struct VXAudioSendInfo;

// Buffer properties of the packets the node emits.
inline constexpr int32_t kVXPropEncodeTime = VXFourCC("venc");
inline constexpr int32_t kVXPropAudioEncodeTime = VXFourCC("aenc");
inline constexpr int32_t kVXPropPacketizedTime = VXFourCC("nens");
inline constexpr int32_t kVXPropSendPriority = VXFourCC("nprt");
// Input properties: when the encoder took the video frame in, and when the
// audio frame was captured (ns).
inline constexpr int32_t kVXPropEncoderInputTime = VXFourCC("vxin");
inline constexpr int32_t kVXPropAudioCaptureTime = VXFourCC("aCAP");

// Message the node sends on every video key frame: key 3 pipeline id, key 4
// stream index.
inline constexpr int32_t kVXMsgKeyFrameSent = 1001;

class VXNetPacketPacketizerNode : public VXNode {
 public:
  explicit VXNetPacketPacketizerNode(const VXNetPacketPacketizerNodeConfig& config);
  ~VXNetPacketPacketizerNode() override;

  VXOutputPort* request_new_output_port(const VXPortProperties& properties) override;
  void remove_output_port(VXOutputPort* port) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;

  static constexpr int32_t kNotPlaying = 1001;
  static constexpr int32_t kNoPackets = 1002;
  static constexpr int32_t kPacketBudget = 1188;
  static constexpr int32_t kOverheadBudget = 1156;
  static constexpr int32_t kMaxSplitUnit = 900;
  static constexpr int32_t kMaxPlayoutDelayMs = 40949;

  // Seen by tests: the last sequence number handed out and the payload limits
  // of the last video frame.
  uint16_t sequence_counter() const { return sequence_; }
  const PayloadSizeLimits& last_limits() const { return last_limits_; }
  int32_t single_nal_unit_mode() const { return single_nal_unit_mode_; }

 private:
  enum Role { kFirst, kMiddle, kLast, kSingle };

  std::vector<std::unique_ptr<VXBuffer>> PacketizeVideo(const VXBuffer& frame);
  std::vector<std::unique_ptr<VXBuffer>> PacketizeAudio(const VXBuffer& frame);
  std::unique_ptr<VXNetRtpPacket> BaseVideoOrAudioPacket(bool video);
  void AddTemplateExtensions(VXNetRtpPacket& packet, Role role, const VXBuffer& frame,
                             bool key, bool send_rotation);
  FrameMarkingInfo FrameInfo(const VXVideoStreamMeta& meta, Role role,
                             uint8_t temporal_pattern) const;
  // Writes the layer counters into the packet's frame-marking element.
  void RewriteFrameMarking(VXNetRtpPacket& packet);
  std::unique_ptr<VXBuffer> Finish(VXNetRtpPacket& packet, const VXBuffer& frame, bool video);
  int64_t NowMs() const { return clock_->now() / 1000000; }
  // Per-stream statistics in the track and pipeline records.
  void RecordFrameInterval();
  void RecordFrameSent(uint32_t timestamp, int64_t encode_ms, uint8_t payload_type);
  void RecordEncodeDelay(const VXBuffer& frame, int32_t encoded_key, int32_t input_key);
  void RecordPacketCount(size_t packets);
  void RecordOverhead(int64_t payload_total, int64_t frame_size);
  void RecordSyncInfo(size_t bytes);

  VXNetPacketPacketizerNodeConfig switches_;
  std::shared_ptr<VXClock> clock_;
  const int32_t stream_index_;
  VXOutputPort* output_ = nullptr;

  VXTrackStreamInfo* track_ = nullptr;
  VXPipelineInfo* pipeline_info_ = nullptr;
  VXVideoSendInfo* video_send_ = nullptr;
  VXVideoEncodeInfo* video_encode_ = nullptr;
  VXAudioSendInfo* audio_send_ = nullptr;
  bool is_video_ = false;
  uint32_t ssrc_ = 0;
  std::vector<uint32_t> csrcs_;
  uint8_t video_payload_type_ = 255;
  VXRtpExtensionMap extensions_;
  std::string mid_;
  std::string rid_;

  std::mt19937 random_;
  uint16_t sequence_ = 0;
  int32_t last_content_type_ = 0;
  int32_t content_type_count_ = 0;
  int32_t last_rotation_ = 0;
  int32_t single_nal_unit_mode_ = 0;
  PayloadSizeLimits last_limits_;
  bool descriptor_latch_ = false;
  uint8_t temporal_pattern_ = 2;
  bool marking_counters_set_ = false;
  uint16_t base_layer_counter_ = 0;
  uint16_t lower_layers_counter_ = 0;
  uint16_t all_layers_counter_ = 0;
  int64_t last_push_ms_ = 0;
};

class VXNetPacketPacketizerNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

// NAL units of an Annex-B frame (3- or 4-byte start codes); a frame without
// start codes is one unit.
std::vector<NalUnitSpan> AnnexBNalUnits(const uint8_t* data, size_t size);

}  // namespace vexa
