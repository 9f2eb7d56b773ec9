// An ICE transport double for the DTLS tests: two linked instances carry
// packets to each other as posted messages of one rtc::Thread, the way a
// socket would. Writability, receiving state and the round-trip estimate
// are set by the test; every sent packet is recorded with its options.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "p2p/base/ice_transport_internal.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace corvane_test {

class InMemoryIceTransport : public cricket::IceTransportInternal {
 public:
  struct Sent {
    std::vector<uint8_t> data;
    int32_t media_kind;
    int flags;
  };
  using Filter = std::function<bool(const std::vector<uint8_t>&)>;

  InMemoryIceTransport(std::string name, int component, rtc::Thread* thread,
                       std::shared_ptr<int> in_flight = std::make_shared<int>(0))
      : name_(std::move(name)), component_(component), thread_(thread),
        in_flight_(std::move(in_flight)) {}
  ~InMemoryIceTransport() override { *alive_ = false; }

  static void Link(InMemoryIceTransport* a, InMemoryIceTransport* b) {
    a->peer_ = b;
    a->peer_alive_ = b->alive_;
    b->peer_ = a;
    b->peer_alive_ = a->alive_;
    b->in_flight_ = a->in_flight_;
  }

  void SetWritable(bool writable) {
    if (writable_ == writable) return;
    writable_ = writable;
    SignalWritableState(this);
  }
  void SetReceiving(bool receiving) {
    if (receiving_ == receiving) return;
    receiving_ = receiving;
    SignalReceivingState(this);
  }
  void set_rtt(std::optional<int> rtt) { rtt_ = rtt; }
  void set_strong_writable(bool strong) { strong_writable_ = strong; }
  // Packets for which `drop` answers true are lost on the way.
  void set_drop(Filter drop) { drop_ = std::move(drop); }
  // Raises a received packet now, as if it came from the network.
  void ReceiveNow(const std::vector<uint8_t>& packet) {
    const int64_t now = rtc::TimeMicros();
    SignalReadPacket(this, reinterpret_cast<const char*>(packet.data()), packet.size(), now, 0);
  }

  const std::vector<Sent>& sent() const { return sent_; }
  const std::shared_ptr<int>& in_flight() const { return in_flight_; }
  int last_option_value() const { return last_option_value_; }

  // rtc::PacketTransportInternal
  const std::string& transport_name() const override { return name_; }
  bool writable() const override { return writable_; }
  bool receiving() const override { return receiving_; }
  int SendPacket(const char* data, size_t len, const rtc::PacketOptions& options,
                 int flags) override {
    if (!writable_) {
      error_ = 10057;
      return -1;
    }
    std::vector<uint8_t> packet(reinterpret_cast<const uint8_t*>(data),
                                reinterpret_cast<const uint8_t*>(data) + len);
    sent_.push_back({packet, options.media_kind, flags});
    SignalSentPacket(this, rtc::SentPacket(options.packet_id, rtc::TimeMillis()));
    if ((drop_ && drop_(packet)) || !peer_) return static_cast<int>(len);
    ++*in_flight_;
    std::weak_ptr<bool> peer_alive = peer_alive_;
    InMemoryIceTransport* peer = peer_;
    std::shared_ptr<int> in_flight = in_flight_;
    thread_->PostTask([peer_alive, peer, packet, in_flight] {
      --*in_flight;
      if (!peer_alive.expired()) peer->ReceiveNow(packet);
    });
    return static_cast<int>(len);
  }
  int SetOption(rtc::Socket::Option, int value) override {
    last_option_value_ = value;
    return 0;
  }
  int GetError() override { return error_; }
  std::optional<rtc::NetworkRoute> network_route() const override { return route_; }

  // cricket::IceTransportInternal
  cricket::IceTransportState GetState() const override {
    return writable_ ? cricket::IceTransportState::STATE_COMPLETED
                     : cricket::IceTransportState::STATE_CONNECTING;
  }
  webrtc::IceTransportState GetIceTransportState() const override {
    return writable_ ? webrtc::IceTransportState::kConnected
                     : webrtc::IceTransportState::kChecking;
  }
  int component() const override { return component_; }
  cricket::IceRole GetIceRole() const override { return role_; }
  void SetIceRole(cricket::IceRole role) override { role_ = role; }
  void SetIceTiebreaker(uint64_t) override {}
  void SetIceParameters(const cricket::IceParameters&) override {}
  void SetRemoteIceParameters(const cricket::IceParameters&) override {}
  void SetRemoteIceMode(cricket::IceMode) override {}
  void SetIceConfig(const cricket::IceConfig&) override {}
  void SetPingIntervalOverride(bool enabled, int interval_ms) override {
    std::lock_guard<std::mutex> lock(probing_mu_);
    probing_.emplace_back(enabled, interval_ms);
  }
  // Every SetPingIntervalOverride call: (enabled, interval ms).
  std::vector<std::pair<bool, int>> probing_calls() const {
    std::lock_guard<std::mutex> lock(probing_mu_);
    return probing_;
  }
  void MaybeStartGathering() override {}
  void AddRemoteCandidate(const cricket::Candidate&) override {}
  void RemoveRemoteCandidate(const cricket::Candidate&) override {}
  void RemoveAllRemoteCandidates() override {}
  cricket::IceGatheringState gathering_state() const override {
    return cricket::kIceGatheringComplete;
  }
  bool GetStats(cricket::ConnectionInfos*, cricket::CandidateStatsList*) override {
    return true;
  }
  std::optional<int> GetRttEstimate() override { return rtt_; }
  const cricket::Connection* selected_connection() const override { return nullptr; }
  bool strong_writable() const override { return strong_writable_; }
  void SetMultiLinkConfig(const cricket::MultiLinkConfig& config) override {
    multi_link_ = config;
  }
  cricket::MultiLinkConfig GetMultiLinkConfig() const override { return multi_link_; }

 private:
  std::string name_;
  int component_;
  rtc::Thread* thread_;
  std::shared_ptr<int> in_flight_;
  InMemoryIceTransport* peer_ = nullptr;
  std::weak_ptr<bool> peer_alive_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool writable_ = false;
  bool receiving_ = false;
  bool strong_writable_ = false;
  std::optional<int> rtt_;
  std::optional<rtc::NetworkRoute> route_;
  cricket::IceRole role_ = cricket::ICEROLE_UNKNOWN;
  cricket::MultiLinkConfig multi_link_;
  Filter drop_;
  int error_ = 0;
  int last_option_value_ = 0;
  std::vector<Sent> sent_;
  mutable std::mutex probing_mu_;
  std::vector<std::pair<bool, int>> probing_;
};

}  // namespace corvane_test
