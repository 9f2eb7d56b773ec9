// A connection-manager double for the signaling manager: records what the
// manager hands it (messages with their closures, starts, stops, settings)
// in a state object the test shares with the factory, and lets the test call
// the manager back as the connection layer would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/connection_manager_interface.h"
#include "rtc/signaling/kcp/rtm_transport.h"

namespace fakes {

struct SentSignalingMessage {
  std::string name;
  std::string text;
  vedodado::SignalingAckCallback ack;
  int32_t channel = -1;
  vedodado::SignalingSendReportCallback report;
};

struct FakeConnectionState {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SentSignalingMessage> sent;
  std::string connection_id;
  int32_t rtt_ms = 0;
  bool restart_on_join = false;
  int created = 0;
  int destroyed = 0;
  int starts = 0;
  int stops = 0;
  int restart_checks = 0;
  std::vector<bool> cloud_proxy_changes;
  std::vector<vedodado::MultiLinkConfig> multi_link;
  std::vector<int32_t> network_types;
  vedodado::ConnectionManagerObserver* observer = nullptr;
  vedodado::ConfigInfoStore* store = nullptr;
  // The current channel's DTLS transport, handed out for connection_id.
  std::shared_ptr<cricket::DtlsTransportInternal> media_link;
  std::vector<std::string> media_link_requests;

  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
  }
  bool WaitSent(size_t count, int timeout_ms = 5000) {
    return WaitFor([&] { return sent.size() >= count; }, timeout_ms);
  }
  std::vector<SentSignalingMessage> Sent() {
    std::lock_guard<std::mutex> lock(mu);
    return sent;
  }
};

class FakeConnectionManager : public vedodado::ConnectionManagerInterface {
 public:
  explicit FakeConnectionManager(std::shared_ptr<FakeConnectionState> state)
      : state_(std::move(state)) {
    Update([](FakeConnectionState& s) { ++s.created; });
  }
  ~FakeConnectionManager() override {
    Update([](FakeConnectionState& s) {
      ++s.destroyed;
      s.observer = nullptr;
    });
  }

  void SetObserver(vedodado::ConnectionManagerObserver* observer) override {
    Update([observer](FakeConnectionState& s) { s.observer = observer; });
  }
  int32_t Start() override {
    Update([](FakeConnectionState& s) { ++s.starts; });
    return 0;
  }
  int32_t Stop() override {
    Update([](FakeConnectionState& s) { ++s.stops; });
    return 0;
  }
  void ChangeCloudProxy(bool enable) override {
    Update([enable](FakeConnectionState& s) { s.cloud_proxy_changes.push_back(enable); });
  }
  void SendSignalingMsg(const std::string& name, const std::string& text,
                        vedodado::SignalingAckCallback ack, int32_t channel,
                        vedodado::SignalingSendReportCallback report) override {
    Update([&](FakeConnectionState& s) {
      s.sent.push_back({name, text, std::move(ack), channel, std::move(report)});
    });
  }
  void SendRtmMsg(int32_t, int32_t, std::shared_ptr<vedodado::RtmMessage>) override {}
  std::string GetConnectionId() override {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->connection_id;
  }
  int32_t GetRttEstimate() override {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->rtt_ms;
  }
  bool ShouldRestart() override {
    bool owed = false;
    Update([&owed](FakeConnectionState& s) {
      ++s.restart_checks;
      owed = std::exchange(s.restart_on_join, false);
    });
    return owed;
  }
  void SetCellularEnhancement(const vedodado::MultiLinkConfig& config) override {
    Update([&config](FakeConnectionState& s) { s.multi_link.push_back(config); });
  }
  void OnNetworkChangeDetected(int32_t type) override {
    Update([type](FakeConnectionState& s) { s.network_types.push_back(type); });
  }
  int32_t GetSecurityMode() override { return 1; }
  std::unique_ptr<vedodado::ICEChannelInterface> CreateChannelToCurrentNode() override {
    return nullptr;
  }
  std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      const std::string& connection_id) override {
    std::shared_ptr<cricket::DtlsTransportInternal> link;
    Update([&](FakeConnectionState& s) {
      s.media_link_requests.push_back(connection_id);
      if (!connection_id.empty() && connection_id == s.connection_id) link = s.media_link;
    });
    return link;
  }

 private:
  template <typename F>
  void Update(F&& change) {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      change(*state_);
    }
    state_->cv.notify_all();
  }

  std::shared_ptr<FakeConnectionState> state_;
};

class FakeConnectionFactory : public vedodado::ConnectionManagerFactory {
 public:
  explicit FakeConnectionFactory(std::shared_ptr<FakeConnectionState> state)
      : state_(std::move(state)) {}
  std::unique_ptr<vedodado::ConnectionManagerInterface> Create(
      const vedodado::ConnectionManagerDeps& deps) override {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->store = deps.config_info_store;
    }
    return std::make_unique<FakeConnectionManager>(state_);
  }

 private:
  std::shared_ptr<FakeConnectionState> state_;
};

}  // namespace fakes
