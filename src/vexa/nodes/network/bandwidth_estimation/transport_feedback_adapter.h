#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_time_history.h"

namespace vexa {

// One transport-wide feedback packet as plain values: the 24-bit reference
// time (64 ms units), the base sequence number, the number of packet statuses
// and the received packets with their receive deltas in 250 us ticks. The
// RTCP parser fills it.
struct TransportFeedbackRecord {
  struct Received {
    uint16_t sequence_number = 0;
    int16_t delta_ticks = 0;
  };
  uint32_t reference_time = 0;
  uint16_t base_sequence = 0;
  uint16_t packet_status_count = 0;
  std::vector<Received> received;
  // Filled by the receive side for the wire packet.
  uint32_t media_ssrc = 0;
  uint8_t feedback_sequence = 0;
};

struct SentPacketNotice {
  int64_t packet_id = -1;
  int64_t send_time_ms = -1;
  bool included_in_feedback = false;
  bool included_in_allocation = false;
  uint64_t size = 0;
};

struct VXSentPacket {
  int64_t send_time_us = kPlusInfinity;
  int64_t size = 0;
  int64_t prior_unacked_data = 0;
  PacingInfo pacing_info;
  int64_t sequence_number = 0;
  int64_t data_in_flight = 0;
  int32_t allocated_bitrate_bps = -1;
  uint16_t rtp_sequence_number = 0;
  uint64_t stream_key = 0;
  uint8_t media_type = 0;
};

struct PacketFeedbackResult {
  VXSentPacket sent;
  int64_t receive_time_us = kPlusInfinity;
};

struct TransportFeedbackReport {
  int64_t feedback_time_us = kPlusInfinity;
  int64_t last_acked_send_time_us = kPlusInfinity;
  int64_t data_in_flight = 0;
  int64_t prior_in_flight = 0;
  std::vector<PacketFeedbackResult> packet_results;
  std::vector<int64_t> sendless_arrival_times_us;
  int32_t delivery_rate_kbps = 0;
  float loss_ratio = 0;
  int32_t send_rate_kbps = 0;

  std::vector<PacketFeedbackResult> received_with_send_info() const;
};

// Maps transport-wide feedback to the packets the send path recorded.
class TransportFeedbackAdapter {
 public:
  explicit TransportFeedbackAdapter(bool long_history = false);
  virtual ~TransportFeedbackAdapter() = default;

  void add_packet(uint32_t ssrc, uint16_t transport_seq, uint64_t payload_size,
                  const PacingInfo& pacing_info, int64_t creation_time_us,
                  uint16_t rtp_sequence_number, uint64_t stream_key, uint8_t media_type);
  std::optional<VXSentPacket> process_sent_packet(const SentPacketNotice& notice);
  std::optional<TransportFeedbackReport> process_transport_feedback(
      const TransportFeedbackRecord& feedback, int64_t feedback_time_us);
  void remove_old_packets(int64_t now_ms);
  void clear_history();
  void set_long_history(bool on);
  void set_network_route(uint16_t local_id, uint16_t remote_id);
  size_t history_size();

 private:
  std::vector<SentPacketRecord> build_feedback_records(const TransportFeedbackRecord& feedback,
                                                       int64_t feedback_time_us);
  void update_delivery_rate(uint16_t seq, int64_t send_ms, int64_t arrival_ms);

  std::mutex lock_;
  SendTimeHistory history_;
  int64_t current_offset_ms_ = -1;
  int64_t last_timestamp_us_ = -1;
  std::vector<SentPacketRecord> last_feedback_vector_;
  uint16_t local_net_id_ = 0;
  uint16_t remote_net_id_ = 0;
  uint16_t last_fb_seq_ = 0;
  int64_t last_fb_arrival_ms_ = 0;
  int64_t last_fb_send_ms_ = 0;
  int32_t delivery_rate_kbps_ = 0;
  float loss_ratio_ = 0;
  int32_t send_rate_kbps_ = 0;
  bool long_history_;
};

}  // namespace vexa
