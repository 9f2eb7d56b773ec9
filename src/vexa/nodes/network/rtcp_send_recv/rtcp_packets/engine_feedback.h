#pragma once

// The engine's own feedback formats in the standard feedback packet types:
// first-RTP feedback, "MLOS" and "PLOS" loss reports, frame
// acknowledgements and the received-only QoS feedback (little-endian body).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

class FirstRtpFb : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 19;
  void SetIsVideo(bool video) { is_video_ = video ? 1 : 0; }
  uint8_t is_video() const { return is_video_; }
  uint8_t reserved8() const { return reserved8_; }
  uint16_t reserved16() const { return reserved16_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 16; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  uint8_t reserved8_ = 0;
  uint8_t is_video_ = 0;
  uint16_t reserved16_ = 0;
};

class Mlos : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 8;
  void SetMaxLoss(uint32_t value) { max_loss_ = value; }
  uint32_t max_loss() const { return max_loss_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 20; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  uint32_t max_loss_ = 0;
};

class PktLoss : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 9;
  void SetValues(uint8_t v1, uint8_t v2, uint8_t v3, uint16_t v4, uint16_t v5) {
    plos_value1_ = v1;
    plos_value2_ = v2;
    plos_value3_ = v3;
    plos_value4_ = v4;
    plos_value5_ = v5;
  }
  uint8_t plos_value1() const { return plos_value1_; }
  uint8_t plos_value2() const { return plos_value2_; }
  uint8_t plos_value3() const { return plos_value3_; }
  uint16_t plos_value4() const { return plos_value4_; }
  uint16_t plos_value5() const { return plos_value5_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 24; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  uint8_t plos_value1_ = 0;
  uint8_t plos_value2_ = 0;
  uint8_t plos_value3_ = 0;
  uint16_t plos_value4_ = 0;
  uint16_t plos_value5_ = 0;
};

class FrameAck : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 12;
  static constexpr size_t kMaxAcks = 20;

  // Adds the 12-bit values, sorts, removes duplicates, keeps the 20 largest.
  bool SetAckList(const std::vector<uint16_t>& list);
  void AddAck(uint16_t value);
  void SetAckState(uint8_t state) { ack_state_ = state & 3; }
  void SetStateFlag0(bool flag) { state_flag0_ = flag; }
  void SetStateFlag1(bool flag) { state_flag1_ = flag; }
  void SetStateFlag2(bool flag) { state_flag2_ = flag; }
  void SetLastRtpSeq(uint16_t seq) {
    last_rtp_seq_ = seq;
    has_last_rtp_seq_ = true;
  }

  const std::vector<uint16_t>& ack_list() const { return ack_list_; }
  uint8_t ack_state() const { return ack_state_; }
  bool state_flag0() const { return state_flag0_; }
  bool state_flag1() const { return state_flag1_; }
  bool state_flag2() const { return state_flag2_; }
  bool has_last_rtp_seq() const { return has_last_rtp_seq_; }
  uint16_t last_rtp_seq() const { return last_rtp_seq_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  std::vector<uint16_t> ack_list_;
  uint8_t ack_state_ = 0;
  bool state_flag0_ = false;
  bool state_flag1_ = false;
  bool state_flag2_ = false;
  bool has_last_rtp_seq_ = false;
  uint16_t last_rtp_seq_ = 0;
};

struct VXNetQoSFeedbackInfo {
  int32_t sender_ssrc = 0;
  int32_t media_ssrc = 0;
  int32_t qos_value1 = 0;
  int32_t qos_value2 = 0;
  int32_t qos_value3 = 0;
  int32_t qos_value4 = 0;
  int32_t qos_value5 = 0;
  int32_t qos_value6 = 0;
  int32_t qos_value7 = 0;
  int32_t qos_value8 = 0;
  // Zero on the wire side; the QoS feedback observer keeps the arrival time
  // (ms, low and high word) and the stream id of its copies here.
  int32_t spare_time_low = 0;
  int32_t spare_time_high = 0;
  int32_t media_target_bitrate_kbps = 0;
  int32_t spare_stream_id = 0;
};

// Received only: Create always fails.
class QoSFeedbackPub : public Rtpfb {
 public:
  static constexpr uint8_t kSenderFormat = 17;
  static constexpr uint8_t kSubscriberFormat = 18;

  bool Parse(const CommonHeader& header);
  VXNetQoSFeedbackInfo Info() const { return info_; }
  size_t BlockLength() const override { return 5; }
  bool Create(uint8_t*, size_t*, size_t, const PacketReadyCallback&) const override {
    return false;
  }

 private:
  VXNetQoSFeedbackInfo info_;
};

}  // namespace vexa
