#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_time_history.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa {

class VXRtpTransportInterface;

// Where finished feedback leaves the receive side.
class TransportFeedbackSenderInterface {
 public:
  virtual ~TransportFeedbackSenderInterface() = default;
  virtual bool send_transport_feedback(const TransportFeedbackRecord& packet) = 0;
};

// Records the arrival of every packet with a transport-wide sequence number
// and reports the arrivals back to the sender at an interval.
class RemoteEstimatorProxy {
 public:
  // Limits of one feedback packet: at most 1450 bytes on the wire, with
  // receive deltas in signed 16-bit 250 us ticks.
  static constexpr size_t kMaxFeedbackBytes = 1450;

  explicit RemoteEstimatorProxy(const VXClock* clock);
  // A proxy shared on `transport` holds its feedback while pipelines are
  // still waiting to register with the transport.
  RemoteEstimatorProxy(const VXClock* clock, VXRtpTransportInterface* transport);

  void incoming_packet(int64_t arrival_time_ms, uint64_t packet_size, uint32_t ssrc,
                       std::optional<uint16_t> transport_seq, bool update_media_ssrc,
                       TransportFeedbackSenderInterface* feedback_sender);
  void set_low_bandwidth_mode(int64_t now_ms, bool low_bandwidth);
  void on_bitrate_changed(int64_t bitrate_bps);
  int64_t time_until_next_process();
  bool build_feedback_packet(TransportFeedbackRecord* packet);
  float interval_factor();
  void reset();

  void add_user(uint32_t pipeline_id) { users_.insert(pipeline_id); }
  void remove_user(uint32_t pipeline_id) { users_.erase(pipeline_id); }
  bool has_no_users() const { return users_.empty(); }

  static void set_feedback_interval_defaults(int32_t interval_ms, float factor);

  int64_t jump_count();
  size_t recorded_count();

 private:
  int64_t now_ms() const { return clock_->now() / 1000000; }
  void reset_locked();
  void on_packet_arrival(uint16_t seq, int64_t arrival_time_ms);
  bool build_locked(TransportFeedbackRecord* packet);
  void send_periodic_feedbacks(TransportFeedbackSenderInterface* sender);

  bool transport_waiting() const;

  const VXClock* clock_;
  VXRtpTransportInterface* transport_ = nullptr;
  int64_t last_process_time_ms_;
  std::recursive_mutex lock_;
  uint32_t media_ssrc_ = 0;
  uint8_t feedback_packet_count_ = 0;
  SequenceNumberUnwrapper unwrapper_;
  int64_t window_start_seq_ = -1;
  std::map<int64_t, int64_t> packet_arrival_times_;
  int64_t send_interval_ms_;
  std::set<uint32_t> users_;
  int64_t jump_count_ = 0;
  float interval_factor_ = 1.0f;
  int64_t low_bandwidth_since_ms_ = -1;
};

}  // namespace vexa
