#pragma once

// The receive chain's recovery stage, between the network transport and the
// jitter buffer: restores retransmitted packets, strips RED through the
// RS-FEC receiver, puts what FEC rebuilt in front of the batch, drops the
// repair stream's own packets and announces the stream's first packets.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/nodes/network/fec/vx_net_rs_fec_receiver.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

struct VXTrackStreamInfo;
struct VXPipelineInfo;

class VXPacketRecoveryNode : public VXNode {
 public:
  static constexpr int32_t kNotPlaying = 1001;
  static constexpr int32_t kNothingLeft = 1003;
  static constexpr int32_t kMsgFirstPacket = 1007;
  static constexpr int32_t kMsgFirstPacketEvent = 1009;
  static constexpr int32_t kMsgFecNack = 1010;
  static constexpr int32_t kMsgPipelineLink = 10;
  static constexpr int32_t kMsgRtcpReset = 1016;
  static constexpr int32_t kMsgEngineConfig = 4000;
  static constexpr int64_t kPurgeIntervalMs = 200;

  // `clock` null: the steady clock. `nack_maker` null: FEC receivers run
  // without a repair-stream NACK generator.
  explicit VXPacketRecoveryNode(std::shared_ptr<VXClock> clock = nullptr,
                                VXNetFecNackGeneratorMaker nack_maker = nullptr);
  ~VXPacketRecoveryNode() override;

  bool handle_message(const VXMessage& message) override;
  void on_queued_message(std::unique_ptr<VXMessage> message) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override;

  bool has_fec_receiver() const;
  // Whether the FEC receiver requests missing repair packets (false without one).
  bool fec_nack_enabled() const;

 private:
  struct RtxTable {
    std::map<uint8_t, uint8_t> payload_types;  // RTX -> media
    std::map<uint32_t, uint32_t> ssrcs;        // RTX -> media
  };

  void CreateFecReceiverLocked();
  // Tells both loss trackers of the stream whether FEC protects it.
  void TellLossTrackersFecLocked(bool fec_on);
  std::unique_ptr<VXNetRSFecReceiver> MakeFecReceiverLocked(const RsFecExtensionIds& ids,
                                                            bool nack);
  // The packet restored from its retransmission, unchanged, or null (dropped).
  std::unique_ptr<VXBuffer> RestoreRtxLocked(std::unique_ptr<VXBuffer> buffer);
  std::vector<std::unique_ptr<VXBuffer>> FecStepLocked(VXBufferBatch* batch);
  void SendFirstPacketNotices();
  void SendFecNack(const std::vector<uint16_t>* list);
  // Sends, outside lock_, the NACK lists the FEC receiver produced under it.
  void SendPendingFecNacks();
  // Purge and RTT hand-over, at most every 200 ms.
  void PeriodicLocked();
  // Receive statistics of one arriving packet (after RTX restoration, before FEC).
  void AccountArrival(const VXBuffer& buffer);
  // Interarrival jitter of the media packets released downstream.
  void UpdateJitter(const std::vector<std::unique_ptr<VXBuffer>>& released);

  mutable std::recursive_mutex lock_;
  std::unique_ptr<RtxTable> rtx_;
  std::unique_ptr<VXNetFecReceiver> fec_receiver_;
  uint8_t red_payload_type_ = 0;
  VXTrackStreamInfo* track_ = nullptr;
  VXPipelineInfo* pipeline_info_ = nullptr;
  uint32_t fec_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
  uint8_t fec_payload_type_ = 255;
  int32_t fec_mode_ = 0;
  uint64_t batch_counter_ = 0;
  std::shared_ptr<VXClock> clock_;
  int64_t last_purge_ms_ = 0;
  int64_t last_arrival_ms_ = 0;  // pushing thread only
  // Audio streams: RTP clock rate (Hz) by payload type, under lock_.
  std::map<uint8_t, int32_t> clock_rates_;
  VXNetFecNackGeneratorMaker nack_maker_;
  // Repair-stream NACK lists waiting to be sent, under lock_.
  std::vector<std::vector<uint16_t>> pending_fec_nacks_;
};

class VXPacketRecoveryNodeFactory : public VXNodeFactory {
 public:
  explicit VXPacketRecoveryNodeFactory(VXNetFecNackGeneratorMaker nack_maker = nullptr)
      : nack_maker_(std::move(nack_maker)) {}
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;

 private:
  VXNetFecNackGeneratorMaker nack_maker_;
};

}  // namespace vexa
