// ICE channel doubles: a channel that records what its owner asks of it
// (start, stop, settings, sent payloads) and lets a test raise the channel's
// events as the transport threads would, and a factory that makes one per
// node and keeps them for the test.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_message_codec.h"

namespace fakes {

class FakeIceChannel : public vedodado::ICEChannelInterface {
 public:
  FakeIceChannel(const vedodado::AccessNodeInfo& node, std::string id, int32_t srtp_profile)
      : node_(node), id_(std::move(id)), srtp_profile_(srtp_profile) {}

  int32_t Start() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++starts_;
    return 0;
  }
  int32_t Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++stops_;
    return 0;
  }
  void SetObserver(vedodado::ICEChannelObserver* observer) override { observer_ = observer; }
  void SetIceConfig(const vedodado::SignalingIceConfig& config, bool apply) override {
    std::lock_guard<std::mutex> lock(mu_);
    ice_configs_.push_back({config, apply});
  }
  void SetIceRole(int32_t) override {}
  void SetSctpConfig(const vedodado::SignalingSctpConfig& config) override {
    std::lock_guard<std::mutex> lock(mu_);
    sctp_configs_.push_back(config);
  }
  void SetKcpConfig(int32_t, int32_t, int32_t) override {}
  const vedodado::AccessNodeInfo& GetAccessNode() const override { return node_; }
  vedodado::AccessNodeInfo& GetAccessNode() override { return node_; }
  void SendPayload(std::unique_ptr<uint8_t[]> data, int32_t size, int32_t type,
                   vedodado::KcpSendCallback callback) override {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.push_back({std::string(reinterpret_cast<const char*>(data.get()), size), type});
    if (callback) callback(true, 10, 200);
  }
  std::string GetConnectionId() override { return id_; }
  std::shared_ptr<cricket::DtlsTransportInternal> GetDtlsTransport() override {
    std::lock_guard<std::mutex> lock(mu_);
    return dtls_;
  }
  void set_dtls_transport(std::shared_ptr<cricket::DtlsTransportInternal> dtls) {
    std::lock_guard<std::mutex> lock(mu_);
    dtls_ = std::move(dtls);
  }
  int32_t GetSecurityMode() override { return node_.sdes ? 2 : node_.srtp ? 1 : 0; }
  int32_t GetRttEstimate() override { return rtt_ms_; }
  std::string GetMessageKey() override {
    return srtp_profile_ == 8 && !node_.msg_key256.empty() ? node_.msg_key256 : node_.msg_key;
  }
  void OnNetworkChangeDetected(int32_t type) override {
    std::lock_guard<std::mutex> lock(mu_);
    network_changes_.push_back(type);
  }
  void SetProbeConnectParameter() override {}
  void SetConnectParameter() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++connect_parameters_;
  }
  void AddRemoteCandidate(const cricket::Candidate&) override {}
  vedodado::KcpDataChannel* GetKcpDataChannel() override { return nullptr; }
  void SetCellularEnhancement(const cricket::MultiLinkConfig& config) override {
    std::lock_guard<std::mutex> lock(mu_);
    enhancements_.push_back(config);
    effective_ = config;
  }
  cricket::MultiLinkConfig GetCellularEnhancement() override {
    std::lock_guard<std::mutex> lock(mu_);
    return effective_;
  }
  void SendRtmMessage(const std::shared_ptr<vedodado::RtmMessage>& message) override {
    std::lock_guard<std::mutex> lock(mu_);
    raw_rtm_.push_back(message);
  }
  void OnRtmPacket(const std::string& packet) override {
    std::lock_guard<std::mutex> lock(mu_);
    rtm_packets_.push_back(packet);
  }
  void SetRtmCallbacks(vedodado::RtmPacketSender sender,
                       vedodado::RtmMessageReceiver receiver) override {
    rtm_sender_ = std::move(sender);
    rtm_receiver_ = std::move(receiver);
  }

  // Events as the channel's threads raise them.
  void RaiseIce(vedodado::IceConnectionState state) { observer_->OnIceConnectionChange(id_, state); }
  void RaiseDataChannel(int32_t state) { observer_->OnDataChannelState(id_, state); }
  void RaiseDtls(int32_t state) { observer_->OnDtlsStateChange(id_, state); }
  void RaiseMultiLink(const cricket::MultiLinkConfig& config) {
    observer_->OnMultiLinkConfigChanged(id_, config);
  }
  void RaiseMultiLinkStatus(int32_t status) { observer_->OnMultiLinkStatusChanged(id_, status, ""); }
  // Frames the payload with the channel's key and delivers it.
  void Deliver(const vedodado::SignalingFrame& frame) {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    vedodado::SignalingMessageCodec codec;
    if (codec.Encode(frame, GetMessageKey(), bytes, size) != vedodado::kCodecOk) return;
    DeliverBytes(std::string(reinterpret_cast<const char*>(bytes.get()), size));
  }
  void DeliverBytes(const std::string& bytes) {
    observer_->OnDataChannelMessage(id_, rtc::CopyOnWriteBuffer(bytes.data(), bytes.size()));
  }
  // The sent payloads decoded with the channel's key.
  std::vector<vedodado::SignalingFrame> SentFrames() {
    std::vector<std::pair<std::string, int32_t>> sent;
    {
      std::lock_guard<std::mutex> lock(mu_);
      sent = sent_;
    }
    std::vector<vedodado::SignalingFrame> frames;
    vedodado::SignalingMessageCodec codec;
    for (const auto& [bytes, mode] : sent) {
      vedodado::SignalingFrame frame;
      if (codec.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       GetMessageKey(), frame) == vedodado::kCodecOk) {
        frames.push_back(frame);
      }
    }
    return frames;
  }
  std::vector<vedodado::SignalingFrame> SentOfType(const std::string& type) {
    std::vector<vedodado::SignalingFrame> out;
    for (const auto& frame : SentFrames()) {
      if (frame.type == type) out.push_back(frame);
    }
    return out;
  }
  std::vector<int32_t> SentModes() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<int32_t> modes;
    for (const auto& entry : sent_) modes.push_back(entry.second);
    return modes;
  }
  int starts() {
    std::lock_guard<std::mutex> lock(mu_);
    return starts_;
  }
  int connect_parameters() {
    std::lock_guard<std::mutex> lock(mu_);
    return connect_parameters_;
  }
  int stops() {
    std::lock_guard<std::mutex> lock(mu_);
    return stops_;
  }
  std::vector<std::pair<vedodado::SignalingIceConfig, bool>> ice_configs() {
    std::lock_guard<std::mutex> lock(mu_);
    return ice_configs_;
  }
  std::vector<vedodado::SignalingSctpConfig> sctp_configs() {
    std::lock_guard<std::mutex> lock(mu_);
    return sctp_configs_;
  }
  bool has_observer() const { return observer_ != nullptr; }
  std::vector<cricket::MultiLinkConfig> enhancements() {
    std::lock_guard<std::mutex> lock(mu_);
    return enhancements_;
  }
  std::vector<int32_t> network_changes() {
    std::lock_guard<std::mutex> lock(mu_);
    return network_changes_;
  }
  std::vector<std::string> rtm_packets() {
    std::lock_guard<std::mutex> lock(mu_);
    return rtm_packets_;
  }
  const vedodado::RtmPacketSender& rtm_sender() const { return rtm_sender_; }
  const vedodado::RtmMessageReceiver& rtm_receiver() const { return rtm_receiver_; }
  void set_rtt(int32_t rtt) { rtt_ms_ = rtt; }
  const std::string& id() const { return id_; }

 private:
  std::mutex mu_;
  vedodado::AccessNodeInfo node_;
  std::string id_;
  int32_t srtp_profile_;
  vedodado::ICEChannelObserver* observer_ = nullptr;
  int starts_ = 0;
  int stops_ = 0;
  int connect_parameters_ = 0;
  std::atomic<int32_t> rtt_ms_{0};
  std::vector<std::pair<std::string, int32_t>> sent_;
  std::vector<std::pair<vedodado::SignalingIceConfig, bool>> ice_configs_;
  std::vector<vedodado::SignalingSctpConfig> sctp_configs_;
  std::vector<cricket::MultiLinkConfig> enhancements_;
  cricket::MultiLinkConfig effective_;
  std::vector<int32_t> network_changes_;
  std::vector<std::string> rtm_packets_;
  std::vector<std::shared_ptr<vedodado::RtmMessage>> raw_rtm_;
  vedodado::RtmPacketSender rtm_sender_;
  vedodado::RtmMessageReceiver rtm_receiver_;
  std::shared_ptr<cricket::DtlsTransportInternal> dtls_;
};

struct FakeChannelRegistry {
  std::mutex mu;
  std::vector<std::shared_ptr<FakeIceChannel>> channels;
  std::vector<int32_t> srtp_profiles;
  std::vector<bool> multi_link_flags;
  int next_id = 0;

  std::vector<std::shared_ptr<FakeIceChannel>> All() {
    std::lock_guard<std::mutex> lock(mu);
    return channels;
  }
};

// The channel handed out is owned by the manager; the registry keeps a
// second handle through a forwarding wrapper so tests can reach it.
class FakeChannelFactory : public vedodado::ICEChannelFactory {
 public:
  explicit FakeChannelFactory(std::shared_ptr<FakeChannelRegistry> registry)
      : registry_(std::move(registry)) {}
  std::unique_ptr<vedodado::ICEChannelInterface> CreateChannel(
      std::shared_ptr<vedodado::EngineContext>, cricket::PortAllocator*, rtc::Thread*,
      std::shared_ptr<vedodado::TaskQueue>, vedodado::KcpSession*,
      const vedodado::AccessNodeInfo& node, int32_t, int32_t srtp_profile,
      bool multi_link_message) override;

 private:
  std::shared_ptr<FakeChannelRegistry> registry_;
};

// Forwards every call to the shared channel the registry keeps.
class SharedIceChannel : public vedodado::ICEChannelInterface {
 public:
  explicit SharedIceChannel(std::shared_ptr<FakeIceChannel> inner) : inner_(std::move(inner)) {}
  int32_t Start() override { return inner_->Start(); }
  int32_t Stop() override { return inner_->Stop(); }
  void SetObserver(vedodado::ICEChannelObserver* o) override { inner_->SetObserver(o); }
  void SetIceConfig(const vedodado::SignalingIceConfig& c, bool a) override {
    inner_->SetIceConfig(c, a);
  }
  void SetIceRole(int32_t r) override { inner_->SetIceRole(r); }
  void SetSctpConfig(const vedodado::SignalingSctpConfig& c) override { inner_->SetSctpConfig(c); }
  void SetKcpConfig(int32_t a, int32_t b, int32_t c) override { inner_->SetKcpConfig(a, b, c); }
  const vedodado::AccessNodeInfo& GetAccessNode() const override {
    return static_cast<const FakeIceChannel&>(*inner_).GetAccessNode();
  }
  vedodado::AccessNodeInfo& GetAccessNode() override { return inner_->GetAccessNode(); }
  void SendPayload(std::unique_ptr<uint8_t[]> d, int32_t s, int32_t t,
                   vedodado::KcpSendCallback cb) override {
    inner_->SendPayload(std::move(d), s, t, std::move(cb));
  }
  std::string GetConnectionId() override { return inner_->GetConnectionId(); }
  std::shared_ptr<cricket::DtlsTransportInternal> GetDtlsTransport() override {
    return inner_->GetDtlsTransport();
  }
  int32_t GetSecurityMode() override { return inner_->GetSecurityMode(); }
  int32_t GetRttEstimate() override { return inner_->GetRttEstimate(); }
  std::string GetMessageKey() override { return inner_->GetMessageKey(); }
  void OnNetworkChangeDetected(int32_t t) override { inner_->OnNetworkChangeDetected(t); }
  void SetProbeConnectParameter() override { inner_->SetProbeConnectParameter(); }
  void SetConnectParameter() override { inner_->SetConnectParameter(); }
  void AddRemoteCandidate(const cricket::Candidate& c) override { inner_->AddRemoteCandidate(c); }
  vedodado::KcpDataChannel* GetKcpDataChannel() override { return inner_->GetKcpDataChannel(); }
  void SetCellularEnhancement(const cricket::MultiLinkConfig& c) override {
    inner_->SetCellularEnhancement(c);
  }
  cricket::MultiLinkConfig GetCellularEnhancement() override {
    return inner_->GetCellularEnhancement();
  }
  void SendRtmMessage(const std::shared_ptr<vedodado::RtmMessage>& m) override {
    inner_->SendRtmMessage(m);
  }
  void OnRtmPacket(const std::string& p) override { inner_->OnRtmPacket(p); }
  void SetRtmCallbacks(vedodado::RtmPacketSender s, vedodado::RtmMessageReceiver r) override {
    inner_->SetRtmCallbacks(std::move(s), std::move(r));
  }

 private:
  std::shared_ptr<FakeIceChannel> inner_;
};

inline std::unique_ptr<vedodado::ICEChannelInterface> FakeChannelFactory::CreateChannel(
    std::shared_ptr<vedodado::EngineContext>, cricket::PortAllocator*, rtc::Thread*,
    std::shared_ptr<vedodado::TaskQueue>, vedodado::KcpSession*,
    const vedodado::AccessNodeInfo& node, int32_t, int32_t srtp_profile,
    bool multi_link_message) {
  std::lock_guard<std::mutex> lock(registry_->mu);
  auto channel = std::make_shared<FakeIceChannel>(
      node, "conn-" + std::to_string(registry_->next_id++), srtp_profile);
  registry_->channels.push_back(channel);
  registry_->srtp_profiles.push_back(srtp_profile);
  registry_->multi_link_flags.push_back(multi_link_message);
  return std::make_unique<SharedIceChannel>(channel);
}

}  // namespace fakes
