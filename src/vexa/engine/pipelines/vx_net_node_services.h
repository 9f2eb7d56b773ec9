#pragma once

// What the pipelines ask of the network nodes they create by factory name.
// A node of such a kind derives from VXNode and from its service here; the
// pipelines find the service with dynamic_cast and skip it when the node (or
// its factory) is absent.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

class VXRtpTransportInterface;
class VXReliableMessageObserver;
struct VXNetQoSFeedbackInfo;
struct VXNetReportBlock;
struct VXNetReceiveTimeInfo;

class VXNetTransportService {
 public:
  using SendOverCallback = std::function<void(bool, int64_t, int64_t)>;
  virtual ~VXNetTransportService() = default;
  virtual bool link_rtp_transport(VXRtpTransportInterface* transport, uint32_t pipeline_id) = 0;
  virtual bool unlink_rtp_transport(uint32_t pipeline_id) = 0;
  virtual bool update_rtp_transport(VXRtpTransportInterface* transport, uint32_t id) = 0;
  virtual void set_send_over_callback(SendOverCallback callback) = 0;
};

// Feedback the RTCP receive node reports and the congestion controller takes.
class VXNetCongestionFeedbackService {
 public:
  virtual ~VXNetCongestionFeedbackService() = default;
  virtual void on_send_over(bool sent, int64_t a, int64_t b) = 0;
  virtual void on_qos_feedback(const VXNetQoSFeedbackInfo& info, int64_t time_ms) = 0;
  virtual void on_nack(uint32_t sender_ssrc, uint32_t media_ssrc,
                       const std::vector<uint16_t>& sequence_numbers) = 0;
  virtual void on_rtcp_feedback(uint32_t a, uint32_t b, int64_t c) = 0;
  virtual void on_packet_loss_feedback(uint8_t a, uint8_t b, uint8_t c, int64_t time_ms,
                                       uint32_t d) = 0;
  virtual void on_report_blocks(std::list<VXNetReportBlock>&& blocks, int64_t a, int64_t time_ms,
                                uint32_t b) = 0;
  virtual void on_transport_feedback(const std::vector<uint8_t>& packet, int64_t receive_ms) = 0;
};

class VXNetRtcpRecvService {
 public:
  virtual ~VXNetRtcpRecvService() = default;
  virtual void set_qos_feedback_callback(
      std::function<void(const VXNetQoSFeedbackInfo&, int64_t)> callback) = 0;
  virtual void set_nack_callback(
      std::function<void(uint32_t, uint32_t, const std::vector<uint16_t>&)> callback) = 0;
  virtual void set_remb_callback(std::function<void(uint32_t, uint32_t, int64_t)> cb) = 0;
  virtual void set_loss_callback(
      std::function<void(uint8_t, uint8_t, uint8_t, int64_t, uint32_t)> callback) = 0;
  virtual void set_report_block_callback(
      std::function<void(std::list<VXNetReportBlock>&&, int64_t, int64_t, uint32_t)> callback) = 0;
  virtual void set_transport_feedback_callback(
      std::function<void(const std::vector<uint8_t>&, int64_t)> callback) = 0;
  virtual void set_receive_time_info_callback(
      std::function<void(uint32_t, const VXNetReceiveTimeInfo&)> callback) = 0;
  virtual void link_pipeline(uint32_t pipeline_id) = 0;
  virtual void unlink_pipeline(uint32_t pipeline_id) = 0;
};

class VXNetRtcpSendService {
 public:
  virtual ~VXNetRtcpSendService() = default;
  virtual void link_pipeline(uint32_t pipeline_id) = 0;
  virtual void unlink_pipeline(uint32_t pipeline_id, bool flush) = 0;
  virtual void on_receive_time_info(uint32_t ssrc, const VXNetReceiveTimeInfo& info) = 0;
};

class VXNetReliableMessageService {
 public:
  virtual ~VXNetReliableMessageService() = default;
  virtual void link_reliable_message_observer(std::shared_ptr<VXReliableMessageObserver> observer,
                                              uint32_t pipeline_id) = 0;
  virtual void unlink_reliable_message_observer(uint32_t pipeline_id) = 0;
};

class VXNetVideoJitterBufferService {
 public:
  virtual ~VXNetVideoJitterBufferService() = default;
  // Codec kinds: 3 H264, 4 H265 or QuillVC1, 0 other.
  virtual void register_payload_type(uint8_t payload_type, int32_t codec_kind,
                                     const std::map<std::string, std::string>& parameters) = 0;
};

}  // namespace vexa

namespace vexa {

// The video decode node's side of a parked track's re-activation.
class VXVideoDecodeSurfaceService {
 public:
  virtual ~VXVideoDecodeSurfaceService() = default;
  virtual void set_decoder_surface(void* surface) = 0;
};

}  // namespace vexa
