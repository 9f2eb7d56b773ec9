// One ICE candidate pair: a local candidate of a port and a remote candidate.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/base/connection_info.h"
#include "p2p/base/ice_transport_internal.h"
#include "p2p/base/port.h"
#include "webrtc/api/candidate.h"
#include "webrtc/p2p/base/stun_request.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace cricket {

class Connection;

// Byte counts over a sliding window of buckets.
class RateTracker {
 public:
  RateTracker(int64_t bucket_ms, size_t bucket_count);
  void AddSamples(int64_t count, int64_t now_ms);
  // Bytes per second over the whole window.
  double ComputeRate(int64_t now_ms) const;
  int64_t TotalSampleCount() const { return total_; }

 private:
  void Advance(int64_t now_ms);
  int64_t bucket_ms_;
  std::vector<int64_t> buckets_;
  int64_t bucket_start_ms_ = -1;
  size_t current_ = 0;
  int64_t total_ = 0;
  int64_t first_sample_ms_ = -1;
};

// Share of checks answered: checks older than `forget_ms` are forgotten,
// unanswered ones count as lost after `lost_ms`.
class PingLossEstimator {
 public:
  PingLossEstimator(int64_t lost_ms, int64_t forget_ms);
  void ExpectResponse(const std::string& id, int64_t sent_ms);
  void ReceivedResponse(const std::string& id, int64_t now_ms);
  void UpdateValues(int64_t now_ms);
  double get_response_rate() const { return response_rate_; }

 private:
  struct Entry {
    std::string id;
    int64_t sent_ms;
    bool answered;
  };
  int64_t lost_ms_;
  int64_t forget_ms_;
  std::deque<Entry> entries_;
  double response_rate_ = 1.0;
};

// Counts a packet of `size` bytes into `counters` (see PacketClass).
PacketClass ClassifyPacket(const uint8_t* data, size_t size, bool* marked);
void CountPacket(PacketClassCounters* counters, const uint8_t* data, size_t size);

// One check in flight.
class ConnectionRequest : public StunRequest {
 public:
  explicit ConnectionRequest(Connection* connection);
  void Prepare(StunMessage* request) override;
  void OnResponse(StunMessage* response) override;
  void OnErrorResponse(StunMessage* response) override;
  void OnTimeout() override;
  void OnSent() override;
  int resend_delay() override { return 60000; }

 private:
  Connection* connection_;
};

class Connection : public rtc::MessageHandler, public sigslot::has_slots<> {
 public:
  enum WriteState {
    STATE_WRITABLE = 0,
    STATE_WRITE_UNRELIABLE = 1,
    STATE_WRITE_INIT = 2,
    STATE_WRITE_TIMEOUT = 3,
  };

  struct SentPing {
    std::string id;
    int64_t sent_time;
    uint32_t nomination;
  };

  static constexpr int kDefaultRtt = 3000;
  static constexpr int kMinRtt = 100;
  static constexpr int kMaxRtt = 60000;
  static constexpr int kDeadConnectionReceiveTimeout = 30000;
  static constexpr int kDeadConnectionSendTimeout = 10000;
  static constexpr int kSendErrorEventInterval = 15000;

  ~Connection() override;

  uint32_t id() const { return id_; }
  virtual const Candidate& local_candidate() const;
  virtual const Candidate& remote_candidate() const { return remote_candidate_; }
  // Sends data; bytes sent or a negative error.
  virtual int Send(const void* data, size_t size, const rtc::PacketOptions& options) = 0;
  virtual int GetError() = 0;
  virtual void OnConnectionRequestResponse(ConnectionRequest* request, StunMessage* response);

  Port* port() const { return port_; }
  const rtc::Network* network() const { return port_->Network(); }
  uint64_t priority() const;
  uint16_t network_cost() const;
  WriteState write_state() const { return write_state_; }
  bool writable() const { return write_state_ == STATE_WRITABLE; }
  bool receiving() const { return receiving_; }
  bool connected() const { return connected_; }
  bool weak() const { return !(writable() && receiving() && connected()); }
  bool active() const { return write_state_ != STATE_WRITE_TIMEOUT; }
  bool pruned() const { return pruned_; }
  IceCandidatePairState state() const { return state_; }
  int rtt() const { return rtt_; }
  int rtt_samples() const { return rtt_samples_; }
  bool rtt_settled() const { return rtt_samples_ > 4; }
  bool is_stable(int64_t now) const { return rtt_settled() && !responses_overdue(now); }
  bool responses_overdue(int64_t now) const;
  bool is_dead(int64_t now) const;
  int64_t last_received() const;
  int64_t last_ping_sent() const { return last_ping_sent_; }
  int64_t last_ping_received() const { return last_ping_received_; }
  int64_t last_data_received() const { return last_data_received_; }
  int64_t last_ping_response_received() const { return last_ping_response_received_; }
  int64_t receiving_unchanged_since() const { return receiving_unchanged_since_; }
  int num_pings_sent() const { return pings_sent_; }
  int last_send_error() const { return last_send_error_; }
  const std::vector<SentPing>& pings_since_last_response() const {
    return pings_since_last_response_;
  }

  bool selected() const { return selected_; }
  void set_selected(bool selected) { selected_ = selected; }
  bool standby_link() const { return standby_link_; }
  void set_standby_link(bool v) { standby_link_ = v; }
  bool use_candidate_attr() const { return use_candidate_attr_; }
  void set_use_candidate_attr(bool v) { use_candidate_attr_ = v; }
  uint32_t nomination() const { return nomination_; }
  void set_nomination(uint32_t v) { nomination_ = v; }
  uint32_t acked_nomination() const { return acked_nomination_; }
  uint32_t remote_nomination() const { return remote_nomination_; }
  bool nominated() const { return acked_nomination_ || remote_nomination_; }
  bool should_renominate() const { return should_renominate_; }
  void clear_should_renominate() { should_renominate_ = false; }
  IceMode remote_ice_mode() const { return remote_ice_mode_; }
  void set_remote_ice_mode(IceMode mode) { remote_ice_mode_ = mode; }
  bool reported() const { return reported_; }
  void set_reported(bool v) { reported_ = v; }

  void set_receiving_timeout(std::optional<int> v) { receiving_timeout_ = v; }
  void set_unwritable_timeout(std::optional<int> v) { unwritable_timeout_ = v; }
  void set_unwritable_min_checks(std::optional<int> v) { unwritable_min_checks_ = v; }
  void set_inactive_timeout(std::optional<int> v) { inactive_timeout_ = v; }
  void set_ice_media_timeout(std::optional<int> v) { media_timeout_ = v; }
  void set_socket_recv_buffer(std::optional<int> v) { socket_recv_buffer_ = v; }
  void set_socket_send_buffer(std::optional<int> v) { socket_send_buffer_ = v; }
  int unwritable_timeout() const { return unwritable_timeout_.value_or(5000); }
  int unwritable_min_checks() const { return unwritable_min_checks_.value_or(5); }
  int inactive_timeout() const { return inactive_timeout_.value_or(6000); }
  int receiving_timeout() const { return receiving_timeout_.value_or(2500); }
  int media_timeout() const { return media_timeout_.value_or(0); }

  // Sends a check now.
  void Ping(int64_t now);
  void UpdateState(int64_t now);
  void Prune();
  void FailAndPrune();
  void FailAndDestroy();
  // Deletes the connection on the next turn of the port's thread.
  void Destroy();
  void HandleBindingRequest(StunMessage* msg);
  void OnReadPacket(const char* data, size_t size, int64_t packet_time_us);
  void OnReadyToSend();
  void ApplyRemoteIceParameters(const std::string& ufrag, const std::string& pwd,
                                uint32_t generation);
  void MaybeUpdatePeerReflexiveCandidate(const Candidate& new_candidate);
  // Re-reads the port's network cost.
  void OnPortNetworkCostChanged() { SignalStateChange(this); }

  std::string ToString() const;
  // The ids of the outstanding checks, at most `max`.
  std::string OutstandingChecksText(size_t max) const;

  ConnectionInfo stats();
  // Computed on first use and kept for the connection's life.
  const CandidatePairDescription& PairDescription() const;
  void CountSentPacket(const void* data, size_t size);
  void CountReceivedPacket(const void* data, size_t size);
  // Counters written by the port and the checks.
  ConnectionInfo* mutable_stats() { return &stats_; }

  void OnMessage(rtc::Message* msg) override;

  sigslot::signal1<Connection*> SignalStateChange;
  sigslot::signal2<Connection*, int> SignalCheckError;
  sigslot::signal2<Connection*, int> SignalSendError;
  sigslot::signal1<Connection*> SignalDestroyed;
  sigslot::signal4<Connection*, const char*, size_t, int64_t> SignalReadPacket;
  sigslot::signal1<Connection*> SignalReadyToSend;
  sigslot::signal3<Connection*, int, int> SignalIceMediaStateChanged;
  sigslot::signal1<Connection*> SignalNominated;

 protected:
  Connection(Port* port, size_t index, const Candidate& candidate);

  void set_write_state(WriteState state);
  void set_connected(bool connected);
  void set_state(IceCandidatePairState state);
  // Counts a failed data send and raises SignalSendError at most every 15 s.
  void OnSendFailed(int error);
  void OnSendSucceeded(size_t bytes);

  Port* port_;
  ConnectionInfo stats_;
  RateTracker recv_rate_tracker_;
  RateTracker send_rate_tracker_;
  int last_send_error_ = 0;

 private:
  friend class ConnectionRequest;

  void set_receiving(int64_t now);
  void OnSendStunPacket(const void* data, size_t size, StunRequest* req);
  void OnCheckSent(ConnectionRequest* request);
  void OnCheckErrorResponse(ConnectionRequest* request, StunMessage* response);
  void OnCheckTimeout(ConnectionRequest* request);
  void OnCheckSucceeded(int rtt, const std::string& id);
  void UpdateLocalCandidateFromResponse(ConnectionRequest* request, StunMessage* response);
  void ReportPingEvent(uint32_t kind, const std::string& transaction_id, bool has_id,
                       uint32_t nomination);

  uint32_t id_;
  size_t local_candidate_index_;
  Candidate remote_candidate_;
  int64_t last_send_error_event_ms_ = 0;
  WriteState write_state_ = STATE_WRITE_INIT;
  bool receiving_ = false;
  bool connected_ = true;
  bool pruned_ = false;
  bool selected_ = false;
  bool media_alive_armed_ = false;
  bool should_renominate_ = false;
  bool use_candidate_attr_ = false;
  uint32_t nomination_ = 0;
  uint32_t acked_nomination_ = 0;
  uint32_t remote_nomination_ = 0;
  IceMode remote_ice_mode_ = ICEMODE_FULL;
  StunRequestManager requests_;
  int rtt_ = kDefaultRtt;
  int rtt_samples_ = 0;
  uint64_t total_round_trip_time_ms_ = 0;
  std::optional<uint32_t> current_round_trip_time_ms_;
  int64_t last_ping_sent_ = 0;
  int64_t last_ping_received_ = 0;
  int64_t last_data_received_ = 0;
  int64_t last_ping_response_received_ = 0;
  int64_t receiving_unchanged_since_ = 0;
  std::vector<SentPing> pings_since_last_response_;
  PingLossEstimator loss_estimator_;
  std::optional<int> unwritable_timeout_;
  std::optional<int> unwritable_min_checks_;
  std::optional<int> inactive_timeout_;
  std::optional<int> media_timeout_;
  std::optional<int> socket_recv_buffer_;
  std::optional<int> socket_send_buffer_;
  bool reported_ = false;
  mutable std::optional<CandidatePairDescription> pair_description_;
  bool standby_link_ = false;
  IceCandidatePairState state_ = IceCandidatePairState::WAITING;
  std::optional<int> receiving_timeout_;
  int64_t time_created_ms_;
  int pings_sent_ = 0;
  int64_t consecutive_check_send_failures_ = 0;
  bool destroy_posted_ = false;
  bool first_rtp_sent_logged_ = false;
  bool first_rtcp_sent_logged_ = false;
  bool first_rtp_recv_logged_ = false;
  bool first_rtcp_recv_logged_ = false;
  int ping_events_sent_ = 0;
  int ping_events_received_ = 0;
};

// A connection that sends through its port.
class ProxyConnection : public Connection {
 public:
  ProxyConnection(Port* port, size_t index, const Candidate& remote_candidate);
  int Send(const void* data, size_t size, const rtc::PacketOptions& options) override;
  int GetError() override { return error_; }

 private:
  int error_ = 0;
};

}  // namespace cricket
