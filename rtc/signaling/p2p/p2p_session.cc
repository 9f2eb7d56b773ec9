#include "rtc/signaling/p2p/p2p_session.h"

#include <json/json.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>

#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/connection.h"
#include "p2p/base/connection_info.h"
#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/signaling/p2p/nat_probe/basic_nat_prober.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

constexpr int64_t kSessionNsPerMs = 1000000;
constexpr int32_t kEventP2PDirect = 40;
constexpr int32_t kEventInternalCustom = 41;
constexpr int32_t kEventReport = 42;
constexpr int32_t kEventConnectionControl = 43;
constexpr int32_t kEventOnInternalCustom = 44;
constexpr int32_t kDirUp = 0;
constexpr int32_t kDirDown = 1;
constexpr int32_t kDirDirect = 2;
constexpr const char kP2PTag[] = "Conn";

int64_t P2PSessionWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t P2PSessionSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ICE characters (RFC 8445: ALPHA / DIGIT / "+" / "/") from the CSPRNG.
std::string P2PSessionRandomIceText(size_t length) {
  static const char kIceChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes(length);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::string();
  std::string text;
  for (unsigned char b : bytes) text.push_back(kIceChars[b & 63]);
  return text;
}

std::string P2PSessionSha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  char buffer[3];
  for (unsigned char b : digest) {
    std::snprintf(buffer, sizeof(buffer), "%02x", b);
    hex += buffer;
  }
  return hex;
}

// One record of the direct path for the event reporter, through the
// connection layer's report sink.
void P2PSessionReport(const std::shared_ptr<EngineContext>& context, const char* operation,
                      int32_t event_id, std::vector<std::pair<std::string, std::string>> args) {
  ConnectionReport report;
  report.operation = operation;
  report.event_id = event_id;
  report.args = std::move(args);
  SendConnectionReport(context, report);
}

std::string P2PSessionTrim(const std::string& text) {
  const char* blanks = " \n\r\t";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

#if defined(CORVANE_TEST_HOOKS)
std::atomic<bool> g_p2p_allow_loopback{false};
std::atomic<double> g_p2p_packet_loss{0.0};

// A UDP socket that drops a share of what it sends: the scripted loss of
// the direct path in end-to-end tests.
class LossySocket : public rtc::AsyncPacketSocket {
 public:
  explicit LossySocket(rtc::AsyncPacketSocket* inner) : inner_(inner) {
    inner_->SignalReadPacket.connect(this, &LossySocket::OnRead);
    inner_->SignalSentPacket.connect(this, &LossySocket::OnSent);
    inner_->SignalReadyToSend.connect(this, &LossySocket::OnReady);
  }
  rtc::SocketAddress GetLocalAddress() const override { return inner_->GetLocalAddress(); }
  rtc::SocketAddress GetRemoteAddress() const override { return inner_->GetRemoteAddress(); }
  int Send(const void* pv, size_t cb, const rtc::PacketOptions& options) override {
    if (Drop()) return static_cast<int>(cb);
    return inner_->Send(pv, cb, options);
  }
  int SendTo(const void* pv, size_t cb, const rtc::SocketAddress& addr,
             const rtc::PacketOptions& options) override {
    if (Drop()) return static_cast<int>(cb);
    return inner_->SendTo(pv, cb, addr, options);
  }
  int Close() override { return inner_->Close(); }
  State GetState() const override { return inner_->GetState(); }
  int GetOption(rtc::Socket::Option opt, int* value) override {
    return inner_->GetOption(opt, value);
  }
  int SetOption(rtc::Socket::Option opt, int value) override {
    return inner_->SetOption(opt, value);
  }
  int GetError() const override { return inner_->GetError(); }
  void SetError(int error) override { inner_->SetError(error); }

 private:
  bool Drop() {
    const double loss = g_p2p_packet_loss.load();
    if (loss <= 0.0) return false;
    uint32_t word = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof(word)) != 1) return false;
    return static_cast<double>(word) / 4294967296.0 < loss;
  }
  void OnRead(rtc::AsyncPacketSocket*, const char* data, size_t size,
              const rtc::SocketAddress& remote, const int64_t& time) {
    SignalReadPacket(this, data, size, remote, time);
  }
  void OnSent(rtc::AsyncPacketSocket*, const rtc::SentPacket& packet) {
    SignalSentPacket(this, packet);
  }
  void OnReady(rtc::AsyncPacketSocket*) { SignalReadyToSend(this); }

  std::unique_ptr<rtc::AsyncPacketSocket> inner_;
};

class LossySocketFactory : public rtc::BasicPacketSocketFactory {
 public:
  using rtc::BasicPacketSocketFactory::BasicPacketSocketFactory;
  rtc::AsyncPacketSocket* CreateUdpSocket(const rtc::SocketAddress& address, uint16_t min_port,
                                          uint16_t max_port) override {
    rtc::AsyncPacketSocket* inner =
        rtc::BasicPacketSocketFactory::CreateUdpSocket(address, min_port, max_port);
    return inner ? new LossySocket(inner) : nullptr;
  }
};
#endif

}  // namespace

#if defined(CORVANE_TEST_HOOKS)
void P2PSession::AllowLoopbackForTesting(bool allow) { g_p2p_allow_loopback.store(allow); }
void P2PSession::SetPacketLossForTesting(double loss) { g_p2p_packet_loss.store(loss); }
#endif

std::unique_ptr<P2PSessionInterface> DefaultP2PSessionFactory::Create(
    const P2PSessionDeps& deps, const P2PSessionConfig& config) {
  if (deps.network_thread == nullptr || !deps.signaling_queue || deps.channel_factory == nullptr) {
    return nullptr;
  }
  return std::make_unique<P2PSession>(deps, config);
}

// ----- construction and destruction ----------------------------------------------------

P2PSession::P2PSession(const P2PSessionDeps& deps, const P2PSessionConfig& config)
    : engine_context_(deps.engine_context),
      network_thread_(deps.network_thread),
      queue_(deps.signaling_queue),
      network_manager_(deps.network_manager),
      channel_factory_(deps.channel_factory),
      kcp_session_(deps.kcp_session),
      config_(config),
      restart_task_id_(TaskQueue::NewTaskId()),
      negotiation_task_id_(TaskQueue::NewTaskId()),
      sfu_to_p2p_task_id_(TaskQueue::NewTaskId()),
      p2p_to_sfu_task_id_(TaskQueue::NewTaskId()) {
#if defined(CORVANE_TEST_HOOKS)
  socket_factory_ = std::make_unique<LossySocketFactory>(network_thread_);
#else
  socket_factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(network_thread_);
#endif
  RunOnNetwork([this] { InitPortAllocator(); });
  networks_signature_ = NetworksSignature();
  if (network_manager_ != nullptr) {
    network_manager_->SignalNetworksChanged.connect(this, &P2PSession::OnNetworksChangedSignal);
  }
}

P2PSession::~P2PSession() {
  if (queue_) queue_->CancelTask(restart_task_id_);
  Stop(kP2PStopUserCancel);
  sfu_channel_.reset();
  if (network_manager_ != nullptr) network_manager_->SignalNetworksChanged.disconnect(this);
  Invalidate();
  prober_.reset();
  RunOnNetwork([this] { port_allocator_.reset(); });
}

void P2PSession::InitPortAllocator() {
  cricket::ServerAddresses stun;
  for (const auto& [host, port] : config_.stun_servers) stun.insert(rtc::SocketAddress(host, port));
  port_allocator_ = std::make_unique<cricket::BasicPortAllocator>(network_manager_,
                                                                  socket_factory_.get(), stun);
  uint32_t flags = 0x100;
  if (config_.switch_config.p2p_enable_ipv6) {
    flags = 0x100 + 0x40 + 0x4000;
    if (!config_.switch_config.p2p_enable_cellular_ipv6) flags += 0x20000;
  }
  port_allocator_->set_flags(flags);
  if (config_.engine_switch) port_allocator_->set_candidate_filter(1);
#if defined(CORVANE_TEST_HOOKS)
  if (g_p2p_allow_loopback.load()) port_allocator_->AllowLoopbackNetworksForTesting();
#endif
  if (config_.local_start_port != 0 && config_.local_end_port >= config_.local_start_port) {
    port_allocator_->SetPortRange(config_.local_start_port, config_.local_end_port);
    VD_LOG_TAG(kLogInfo, kP2PTag) << "P2P connection start port: " << config_.local_start_port
                                  << " end port: " << config_.local_end_port;
  }
}

// ----- helpers -----------------------------------------------------------------------------

void P2PSession::Post(std::function<void()> task) {
  if (queue_) queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, std::move(task)));
}

void P2PSession::PostDelayed(int64_t delay_ms, std::function<void()> task, int64_t task_id) {
  if (queue_) {
    queue_->PostDelayedTask(VD_FROM_HERE, delay_ms * kSessionNsPerMs,
                            MakeGuardedTask(this, std::move(task)), task_id);
  }
}

void P2PSession::RunOnNetwork(const std::function<void()>& body) {
  if (network_thread_ == nullptr || network_thread_->IsCurrent()) {
    body();
    return;
  }
  network_thread_->Invoke<void>(RTC_FROM_HERE, body);
}

std::string P2PSession::LogPrefix() const {
  return "[P2PSession(" + record_.p2p_session_id + ":" + record_.connection_id + ")] ";
}

std::string P2PSession::RestartSuffix() const {
  return "restart_times: " + std::to_string(restart_count_) +
         ", restart_reason: " + std::string(P2PRestartReasonName(restart_reason_));
}

bool P2PSession::IsSmoothSwitchEnabled() {
  return local_version_ > 1 && peer_version_ > 1 && config_.switch_config.p2p_enable_smooth_switch &&
         peer_smooth_switch_;
}

void P2PSession::SetSfuChannel(std::shared_ptr<ICEChannelInterface> channel) {
  sfu_channel_ = std::move(channel);
}

size_t P2PSession::cached_candidate_messages() const {
  size_t count = 0;
  for (const auto& entry : candidate_cache_) count += entry.second.size();
  return count;
}

cricket::IceTransportInternal* P2PSession::IceTransportOf(ICEChannelInterface* channel) {
  if (channel == nullptr) return nullptr;
  std::shared_ptr<cricket::DtlsTransportInternal> dtls = channel->GetDtlsTransport();
  return dtls ? dtls->get_ice_transport() : nullptr;
}

// ----- start and channel -------------------------------------------------------------------

void P2PSession::Start(const StartRecord& record) {
  if (!IsClosed()) return;
  stopped_by_user_ = false;
  start_time_ms_ = P2PSessionWallMs();
  stop_reason_ = kP2PStopUnknown;
  role_ = record.peer_user_id >= record.local_user_id ? kChannelIceControlled
                                                       : kChannelIceControlling;
  record_ = record;
  MaybeStartNatProbe();
  if (!deferred_channel_) ConnectChannel();
}

void P2PSession::ConnectChannel() {
  ReportNatProbeResults();
  SetState(kP2PStateNew);
  CreateIceChannel();
  ApplyCachedRemoteCandidates();
  ScheduleNegotiationTimeout(std::max<uint32_t>(config_.switch_config.p2p_negotiation_timeout,
                                                static_cast<uint32_t>(std::max(0, config_.ice.ice_timeout))));
}

void P2PSession::CreateIceChannel() {
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "enable P2P smoothly switching: "
                                << config_.switch_config.p2p_enable_smooth_switch
                                << " switch_p2p_by_network_quality: "
                                << config_.switch_config.switch_p2p_by_network_quality
                                << " switch_sfu_by_network_quality: "
                                << config_.switch_config.switch_sfu_by_network_quality
                                << " this: " << static_cast<const void*>(this);
  // Fresh random credentials for every attempt; the peer learns them from
  // the candidates of the first ICE-parameter message.
  local_ufrag_ = P2PSessionRandomIceText(8);
  local_pwd_ = P2PSessionRandomIceText(24);
  AccessNodeInfo node;
  node.ice_params.client_ice_ufrag = local_ufrag_;
  node.ice_params.client_ice_pwd = local_pwd_;
  node.msg_key = role_ == kChannelIceControlling ? local_pwd_ : std::string();
  node.sdes = false;
  // DTLS with the peer's pinned fingerprint, whatever the SDES setting.
  node.srtp = true;
  std::unique_ptr<ICEChannelInterface> made = channel_factory_->CreateChannel(
      engine_context_, port_allocator_.get(), network_thread_, queue_, kcp_session_, node,
      kKcpDataChannel, 1, false);
  if (!made) {
    VD_LOG_TAG(kLogError, kP2PTag) << LogPrefix() << "create p2p channel failed";
    return;
  }
  channel_ = std::shared_ptr<ICEChannelInterface>(std::move(made));
  UpdateSelectableChannel();
  channel_id_ = channel_->GetConnectionId();
  channel_->SetObserver(this);
  SignalingIceConfig ice = config_.ice;
  if (ice.p2p_socket_recv_buffer_size != 0) ice.socket_recv_buffer_size = ice.p2p_socket_recv_buffer_size;
  if (ice.p2p_socket_send_buffer_size != 0) ice.socket_send_buffer_size = ice.p2p_socket_send_buffer_size;
  if (ice.socket_recv_buffer_size == 0) ice.socket_recv_buffer_size = 524288;
  if (ice.socket_send_buffer_size == 0) ice.socket_send_buffer_size = 524288;
  channel_->SetIceConfig(ice, false);
  channel_->SetIceRole(role_);
  channel_->SetKcpConfig(static_cast<int32_t>(config_.kcp.p2p_kcp_rcv_timeout),
                         config_.kcp.p2p_rtm_rcv_timeout, config_.kcp.kcp_snd_max_trans);
  if (observer_) observer_->OnP2PChannelCreated(channel_);
  channel_->Start();
  RunOnNetwork([this] {
    cricket::IceTransportInternal* ice_transport = IceTransportOf(channel_.get());
    if (ice_transport != nullptr) {
      ice_transport->SignalRouteChange.connect(this, &P2PSession::OnNetworkRouteChanged);
    }
  });
}

void P2PSession::OnCandidateGathered(const std::string& connection_id,
                                     const cricket::Candidate& candidate) {
  cricket::Candidate copy = candidate;
  Post([this, connection_id, copy] { HandleCandidate(connection_id, copy); });
}

void P2PSession::HandleCandidate(const std::string& conn_id, cricket::Candidate candidate) {
  if (IsClosed()) return;
  if (!channel_ || conn_id != channel_id_) {
    VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix()
                                     << "Gather p2p candidate from previous ice connection, ignore it!";
    return;
  }
  candidate.set_username(local_ufrag_);
  candidate.set_password(local_pwd_);
  const std::string text = CandidateToText(candidate);
  if (candidate.address().family() == AF_INET6) {
    ipv6_candidate_ = true;
    if (first_local_candidate_) {
      SendControlMessage(kP2PControlIceParameters, {ReplaceBracketedAddress(text)});
    }
  }
  first_local_candidate_ = false;
  SendControlMessage(kP2PControlIceParameters, {text});
}

void P2PSession::ApplyCachedRemoteCandidates() {
  auto it = candidate_cache_.find(record_.connection_id + "_candidate_cache");
  if (it == candidate_cache_.end()) it = candidate_cache_.find(record_.p2p_session_id);
  if (it == candidate_cache_.end()) {
    VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix() << "Cached remote candidates for p2p connection "
                                     << record_.connection_id << " not found";
    return;
  }
  std::vector<std::string> texts;
  std::string fingerprint;
  for (const P2PControlMessage& message : it->second) {
    texts.insert(texts.end(), message.candidates.begin(), message.candidates.end());
    peer_version_ = message.version;
    if (!message.cert_fingerprint.empty()) fingerprint = message.cert_fingerprint;
  }
  candidate_cache_.erase(it);
  ApplyRemoteCandidates(texts, fingerprint);
}

void P2PSession::ApplyRemoteCandidates(const std::vector<std::string>& texts,
                                       const std::string& fingerprint) {
  if (texts.empty()) return;
  if (state_ == kP2PStateNew) SetState(kP2PStateChecking);
  if (first_remote_candidates_ && channel_) {
    const cricket::Candidate first = ParseCandidateText(texts.front());
    if (first.protocol().empty()) return;
    // The peer's certificate is pinned from the same message; without it
    // the attempt cannot authenticate the peer and stays unconnected.
    if (fingerprint.empty()) {
      VD_LOG_TAG(kLogError, kP2PTag) << LogPrefix()
                                     << "Remote p2p candidates carry no certificate fingerprint, ignore them";
      return;
    }
    AccessNodeInfo& node = channel_->GetAccessNode();
    node.public_ips.clear();
    node.ice_params.server_ice_ufrag = first.username();
    node.ice_params.server_ice_pwd = first.password();
    node.msg_key = role_ == kChannelIceControlled ? node.ice_params.server_ice_pwd
                                                  : node.ice_params.client_ice_pwd;
    node.cert_fingerprint = fingerprint;
    channel_->SetConnectParameter();
    first_remote_candidates_ = false;
  }
  if (!channel_) return;
  for (const std::string& text : texts) {
    cricket::Candidate candidate = ParseCandidateText(text);
    if (candidate.protocol().empty()) continue;
    channel_->AddRemoteCandidate(candidate);
  }
}

void P2PSession::OnNetworkRouteChanged(cricket::IceTransportInternal* transport,
                                       const cricket::Candidate& candidate) {
  const cricket::Connection* selected = transport ? transport->selected_connection() : nullptr;
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P network route changed. new remote candidate: "
                                << MaskCandidateText(CandidateToText(candidate))
                                << ", new selected connection: "
                                << (selected ? selected->ToString() : std::string());
  Post([this] {
    if (IsSelected()) {
      VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "Not switch transport because p2p has been selected";
    } else if (selected_once_ && state_ == kP2PStateUnselected) {
      VD_LOG_TAG(kLogInfo, kP2PTag)
          << LogPrefix() << "Try to switch to P2P transport because p2p is connected butnot selected yet";
      StartSfuToP2PProbe();
      if (!QualitySwitchToP2PUsable()) SwitchToP2P();
    } else {
      VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "Not switch transport because p2p is connecting";
    }
  });
}

void P2PSession::OnNetworksChangedSignal() {
  Post([this] { OnNetworksChanged(); });
}

std::string P2PSession::NetworksSignature() {
  std::string signature;
  RunOnNetwork([this, &signature] {
    if (network_manager_ == nullptr) return;
    std::vector<const rtc::Network*> networks;
    network_manager_->GetNetworks(&networks);
    std::vector<std::string> entries;
    for (const rtc::Network* network : networks) {
      if (network == nullptr) continue;
      std::string entry = network->name() + "/";
      for (const rtc::IPAddress& ip : network->GetIPs()) entry += ip.ToString() + ",";
      entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) signature += entry + ";";
  });
  return signature;
}

void P2PSession::OnNetworksChanged() {
  // The manager also raises its signal when a new user starts it; only a
  // changed list of networks is a network change.
  std::string signature = NetworksSignature();
  if (signature == networks_signature_) return;
  networks_signature_ = std::move(signature);
  if (stopped_by_user_) return;
  nat_probe_needed_ = true;
  if (!IsSmoothSwitchEnabled()) {
    if (state_ == kP2PStateNew || state_ == kP2PStateChecking) return;
    if (!IsClosed() && CheckP2PNetworkFailed()) Stop(kP2PStopNetworkChanged);
    return;
  }
  if (IsClosed() || !smooth_on_network_change_) {
    OnRestartP2P(kP2PRestartNetworkChanged);
    return;
  }
  MaybeStartNatProbe();
  if (state_ == kP2PStateNew || state_ == kP2PStateChecking || !CheckP2PNetworkFailed()) return;
  if (IsSelected()) {
    SendControlMessage(kP2PControlChangeToSfu, {});
    ResetToSfu();
  } else if (QualitySwitchToP2PUsable()) {
    OnRestartP2P(kP2PRestartNetworkChanged);
  }
}

bool P2PSession::CheckP2PNetworkFailed() {
  bool failed = true;
  RunOnNetwork([this, &failed] {
    cricket::IceTransportInternal* ice = IceTransportOf(channel_.get());
    const cricket::Connection* selected = ice ? ice->selected_connection() : nullptr;
    if (selected == nullptr || selected->network() == nullptr || network_manager_ == nullptr) return;
    std::vector<const rtc::Network*> networks;
    network_manager_->GetNetworks(&networks);
    for (const rtc::Network* network : networks) {
      if (network == selected->network()) failed = false;
    }
  });
  return failed;
}

// ----- ICE state -----------------------------------------------------------------------------

void P2PSession::OnIceConnectionChange(const std::string& connection_id,
                                       IceConnectionState state) {
  Post([this, connection_id, state] { HandleIceConnectionChange(connection_id, state); });
}

void P2PSession::HandleIceConnectionChange(const std::string& conn_id, int32_t state) {
  if (IsClosed()) return;
  if (conn_id != channel_id_) {
    VD_LOG_TAG(kLogWarning, kP2PTag)
        << LogPrefix() << "Received connection state change from non-current ice connection, ignore it!";
    return;
  }
  if (state == kIceConnectionConnected) {
    OnIceConnected();
  } else if (state == kIceConnectionFailed) {
    LogConnectionStatus(kP2PStateFailed);
    Stop(kP2PStopIceFailed);
    if (IsSmoothSwitchEnabled()) OnRestartP2P(kP2PRestartIceFailed);
  } else {
    VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix() << "unintersting ice state change: " << state
                                     << ", conn: " << conn_id;
  }
}

void P2PSession::OnIceConnected() {
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P channel recv ice connected";
  if (state_ == kP2PStateSelected || state_ == kP2PStateConnected) return;
  if (selected_once_ && state_ == kP2PStateUnselected) {
    VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P ice connected after unselected!";
    StartSfuToP2PProbe();
    if (!QualitySwitchToP2PUsable()) SwitchToP2P();
    GatherRemoteCandidateType();
    return;
  }
  GatherRemoteCandidateType();
  SetState(kP2PStateConnected);
  if (role_ == kChannelIceControlling) {
    SendDirectMessage(kP2PDirectPing);
  } else if (ping_received_) {
    StartSfuToP2PProbe();
    SendDirectMessage(kP2PDirectPong);
    ping_received_ = false;
  }
}

void P2PSession::GatherRemoteCandidateType() {
  std::string type;
  RunOnNetwork([this, &type] {
    cricket::IceTransportInternal* ice = IceTransportOf(channel_.get());
    const cricket::Connection* selected = ice ? ice->selected_connection() : nullptr;
    if (selected != nullptr) type = selected->remote_candidate().type();
  });
  remote_candidate_type_ = type;
}

void P2PSession::OnConnectionCompositionChanged() {
  RunOnNetwork([this] {
    cricket::IceTransportInternal* ice = IceTransportOf(channel_.get());
    if (ice == nullptr) return;
    cricket::ConnectionInfos infos;
    cricket::CandidateStatsList candidates;
    if (!ice->GetStats(&infos, &candidates)) return;
    for (const cricket::ConnectionInfo& info : infos) {
      if (info.state != cricket::IceCandidatePairState::SUCCEEDED) continue;
      const int local = info.local_candidate.address().family();
      const int remote = info.remote_candidate.address().family();
      if (local == AF_INET6 && remote == AF_INET6) ipv6_pair_ = true;
      if (local == AF_INET && remote == AF_INET) ipv4_pair_ = true;
    }
  });
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P conn info support_ipv6: " << ipv6_candidate_
                                << " ipv6 conn:" << ipv6_pair_ << ",ipv4 conn:" << ipv4_pair_;
}

// ----- state, restart, stop ------------------------------------------------------------------

void P2PSession::SetState(int32_t state) {
  LogConnectionStatus(state);
  state_ = state;
  UpdateSelectableChannel();
}

void P2PSession::ScheduleNegotiationTimeout(uint32_t extra_ms) {
  const std::string connection_id = record_.connection_id;
  const int64_t delay =
      int64_t{extra_ms} + config_.switch_config.sfu2p2p_probe_network_period + 1000;
  PostDelayed(delay, [this, connection_id] { OnNegotiationTimeout(connection_id); },
              negotiation_task_id_);
}

void P2PSession::OnNegotiationTimeout(const std::string& connection_id) {
  if (connection_id != record_.connection_id || IsSelected()) return;
  if (IsSmoothSwitchEnabled()) {
    OnRestartP2P(kP2PRestartSelectTimeout);
  } else {
    Stop(kP2PStopSelectTimeout);
  }
}

void P2PSession::Stop(int32_t reason) {
  if (reason == kP2PStopUserCancel) {
    if (queue_) queue_->CancelTask(restart_task_id_);
    stopped_by_user_ = true;
  } else if (reason == kP2PStopPeerLeave) {
    peer_smooth_switch_ = peer_switch_p2p_ = peer_switch_sfu_ = false;
  }
  if (IsClosed()) return;
  ReportStopStatus(reason);
  if (reason == kP2PStopBadNetwork && IsSelected() && IsSmoothSwitchEnabled()) {
    SendControlMessage(kP2PControlChangeToSfu, {});
  }
  if (prober_ && !(mapping_known_ && filter_known_)) prober_->Stop();
  stop_reason_ = reason;
  if (!((reason == kP2PStopStartP2P || reason == kP2PStopPeerRestart) && !IsSelected())) {
    LogConnectClosed(selected_once_);
  }
  if (observer_) observer_->OnP2PSessionStopped(reason);
  CloseChannel();
  P2PSessionReport(engine_context_, "SetCommonP2pSessionId", 0, {{"value", ""}});
}

void P2PSession::ReportStopStatus(int32_t reason) {
  switch (reason) {
    case kP2PStopIceFailed:
      SendReportMessage("P2PFail", "IceFailed", 10002);
      break;
    case kP2PStopWrongEncryption:
      SendReportMessage("P2PFail", "P2PFail", 10001);
      break;
    case kP2PStopSelectTimeout:
      SendReportMessage("P2PFail", "P2PFail", 10003);
      break;
    case kP2PStopBadNetwork:
    case kP2PStopStartFailed:
      SendReportMessage("P2PFail", "P2PFail", 10005);
      break;
    case kP2PStopUserCancel:
    case kP2PStopStartP2P:
    case kP2PStopStopP2P:
    case kP2PStopPeerLeave:
    case kP2PStopNetworkChanged:
    case kP2PStopPeerRestart:
      SendReportMessage("P2PStop", "P2PStop", 0);
      break;
    default:
      SendReportMessage("P2PFail", "P2PFail", 0);
      break;
  }
}

void P2PSession::CloseChannel() {
  if (queue_) {
    queue_->CancelTask(negotiation_task_id_);
    queue_->CancelTask(sfu_to_p2p_task_id_);
    queue_->CancelTask(p2p_to_sfu_task_id_);
  }
  SetState(kP2PStateClosing);
  if (channel_) {
    std::shared_ptr<ICEChannelInterface> channel = std::move(channel_);
    channel_.reset();
    UpdateSelectableChannel();
    RunOnNetwork([this, &channel] {
      cricket::IceTransportInternal* ice = IceTransportOf(channel.get());
      if (ice != nullptr) ice->SignalRouteChange.disconnect(this);
    });
    channel->SetObserver(nullptr);
    channel->Stop();
  }
  channel_id_.clear();
  SetState(kP2PStateClosed);
  first_remote_candidates_ = true;
  first_local_candidate_ = true;
  peer_sfu_ = P2PLinkStats{1000, 1.0, 11};
  peer_p2p_ = P2PLinkStats{0, 0.0, 1};
  selectable_ = ping_received_ = false;
  UpdateSelectableChannel();
  ipv6_candidate_ = ipv6_pair_ = ipv4_pair_ = false;
  deferred_channel_ = selected_once_ = false;
  selected_total_ms_ = 0;
  smooth_on_network_change_ = false;
  remote_candidate_type_.clear();
  local_ufrag_.clear();
  local_pwd_.clear();
}

void P2PSession::OnRestartP2P(int32_t reason) {
  if (stopped_by_user_) return;
  if (!IsClosed()) {
    int32_t stop = kP2PStopUnknown;
    if (reason == kP2PRestartIceFailed) stop = kP2PStopIceFailed;
    if (reason == kP2PRestartNetworkChanged) stop = kP2PStopNetworkChanged;
    if (reason == kP2PRestartSelectTimeout) stop = kP2PStopSelectTimeout;
    if (reason == kP2PRestartPeerRequest) stop = kP2PStopPeerRestart;
    if (reason == kP2PRestartStartFailed) stop = kP2PStopStartFailed;
    Stop(stop);
  }
  if (restart_count_ > config_.switch_config.p2p_max_restart_times &&
      reason != kP2PRestartNetworkChanged) {
    VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix()
                                     << "P2P Restart bails out, reason: reach max restart times";
    return;
  }
  VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix() << "P2P Restart connecting, reason: "
                                   << P2PRestartReasonName(reason);
  if (reason == kP2PRestartPeerRequest) {
    NewConnectionId(reason);
    LogSignaling(kEventConnectionControl, kP2PSigStartP2P, "", 0, kDirDown);
    Start(record_);
    return;
  }
  const std::string session_id = record_.p2p_session_id;
  const std::string connection_id = record_.connection_id;
  PostDelayed(restart_delay_ms_,
              [this, session_id, connection_id, reason] {
                if (session_id != record_.p2p_session_id ||
                    connection_id != record_.connection_id) {
                  return;
                }
                if (restart_delay_ms_ < 2000) restart_delay_ms_ *= 2;
                NewConnectionId(reason);
                SendControlMessage(kP2PControlTryRestart, {});
                LogSignaling(kEventConnectionControl, kP2PSigStartP2P, "", 0, kDirDown);
                Start(record_);
              },
              restart_task_id_);
}

void P2PSession::NewConnectionId(int32_t reason) {
  restart_count_ += 1;
  restart_reason_ = reason;
  record_.connection_id =
      P2PSessionSha256Hex(record_.p2p_session_id + std::to_string(restart_count_));
  P2PSessionReport(engine_context_, "SetCommonP2pSessionId", 0,
                   {{"value", record_.connection_id}});
}

void P2PSession::ResetToSfu() {
  if (queue_) {
    queue_->CancelTask(sfu_to_p2p_task_id_);
    queue_->CancelTask(p2p_to_sfu_task_id_);
  }
  windows_.Clear();
  weak_mode_ = false;
  weak_start_ms_ = 0;
  if (observer_) observer_->OnSwitchToSfuRequest();
  if (queue_) queue_->CancelTask(negotiation_task_id_);
  ScheduleNegotiationTimeout(config_.switch_config.p2p_negotiation_timeout);
}

// ----- messages --------------------------------------------------------------------------------

void P2PSession::SendDirectMessage(int32_t kind) {
  P2PDirectMessage m;
  m.type = kind;
  m.user_id = record_.local_user_id;
  m.app_id = engine_context_ ? engine_context_->GetAppId() : std::string();
  m.p2p_session_id = record_.p2p_session_id;
  m.p2p_connection_id = record_.connection_id;
  m.ice_role = static_cast<uint32_t>(role_);
  m.enable_sdes = config_.secure;
  m.enable_smooth_switch = config_.switch_config.p2p_enable_smooth_switch;
  m.switch_p2p_by_quality = config_.switch_config.switch_p2p_by_network_quality;
  m.switch_sfu_by_quality = config_.switch_config.switch_sfu_by_network_quality;
  m.sfu = local_sfu_;
  m.p2p = local_p2p_;
  const std::string text = WriteDirectMessage(m);
  LogSignaling(kEventP2PDirect, P2PDirectSendName(kind), text, 0, kDirDirect);
  SignalingFrame header;
  header.kind = 0;
  SendP2PMessage(text, "p2pDirectMessage", 3, header);
}

void P2PSession::SendP2PMessage(const std::string& payload, const std::string& type,
                                int32_t value, const SignalingFrame& header) {
  if (!channel_) return;
  SignalingFrame frame = header;
  if (header.kind == 0) {
    frame = SignalingFrame();
    frame.kind = 4;
    frame.compressed = false;
    frame.encrypted = type != "p2pDirectMessage" && config_.secure;
  }
  frame.type = type;
  frame.payload = payload;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  const int32_t code = codec_.Encode(frame, channel_->GetMessageKey(), bytes, size);
  if (code != kCodecOk) {
    VD_LOG_TAG(kLogError, kP2PTag) << LogPrefix()
                                   << "Process send p2p message failed!, error code: " << code;
    return;
  }
  channel_->SendPayload(std::move(bytes), static_cast<int32_t>(size), value, nullptr);
}

void P2PSession::OnDataChannelMessage(const std::string& connection_id,
                                      const rtc::CopyOnWriteBuffer& payload) {
  std::string bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
  Post([this, connection_id, bytes] { HandleDataChannelMessage(connection_id, bytes); });
}

void P2PSession::HandleDataChannelMessage(const std::string& conn_id, const std::string& bytes) {
  if (IsClosed()) return;
  if (!channel_ || conn_id != channel_id_) {
    VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix()
                                     << "Received p2p message from previous ice connection, ignore it!";
    return;
  }
  SignalingFrame frame;
  const int32_t code = codec_.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     channel_->GetMessageKey(), frame);
  if (code != kCodecOk) {
    VD_LOG_TAG(kLogError, kP2PTag) << LogPrefix()
                                   << "Process received p2p message failed!, error code: " << code;
    return;
  }
  if (frame.type == "p2pDirectMessage") {
    OnP2PDirectMessage(frame);
  } else if (observer_) {
    observer_->OnP2PMessage(frame, frame.payload);
  }
}

void P2PSession::OnP2PDirectMessage(const SignalingFrame& frame) {
  if (IsClosed()) return;
  Json::Value json;
  if (!signaling::ParseJson(frame.payload, json) || !json.isObject()) {
    VD_LOG_TAG(kLogError, kP2PTag) << LogPrefix() << "Parse received p2p json message failed!";
    return;
  }
  P2PDirectMessage m;
  if (!ReadDirectMessage(frame.payload, m)) return;
  const bool belongs =
      m.p2p_connection_id == record_.connection_id ||
      (m.p2p_connection_id.empty() && m.p2p_session_id == record_.p2p_session_id);
  const std::string text = signaling::CompactText(json);
  LogSignaling(kEventP2PDirect, P2PDirectRecvName(m.type), text, belongs ? 0 : 10000, kDirDirect);
  if (!belongs) return;
  if (m.enable_smooth_switch) peer_smooth_switch_ = true;
  if (m.switch_p2p_by_quality) peer_switch_p2p_ = true;
  if (m.switch_sfu_by_quality) peer_switch_sfu_ = true;
  if (peer_version_ != 1 && m.enable_sdes != config_.secure) Stop(kP2PStopWrongEncryption);
  switch (m.type) {
    case kP2PDirectPing:
      if (state_ == kP2PStateConnected) {
        StartSfuToP2PProbe();
        SendDirectMessage(kP2PDirectPong);
      } else {
        ping_received_ = true;
      }
      break;
    case kP2PDirectPong:
      StartSfuToP2PProbe();
      if (!QualitySwitchToP2PUsable()) SwitchToP2P();
      break;
    case kP2PDirectNotifyChange:
      OnDirectMessageRecvNotifyChange();
      break;
    case kP2PDirectLinkQuality:
      peer_sfu_ = m.sfu;
      peer_p2p_ = m.p2p;
      if (!IsSelected()) {
        windows_.peer_sfu.push_back(m.sfu.quality);
        windows_.peer_p2p.push_back(m.p2p.quality);
      }
      break;
    case kP2PDirectStartNetworkProbe:
      if ((state_ == kP2PStateConnected || state_ == kP2PStateUnselected) &&
          role_ == kChannelIceControlled) {
        if (queue_) {
          queue_->CancelTask(negotiation_task_id_);
          queue_->CancelTask(sfu_to_p2p_task_id_);
        }
        if (state_ == kP2PStateConnected) SetState(kP2PStateUnselected);
        StartSfuToP2PProbe();
        ScheduleNegotiationTimeout(0);
      }
      break;
    default:
      break;
  }
}

void P2PSession::OnDirectMessageRecvNotifyChange() {
  if (IsSelected()) {
    notify_while_selected_ = true;
    return;
  }
  if ((state_ == kP2PStateConnected && role_ == kChannelIceControlled) ||
      (selected_once_ && state_ == kP2PStateUnselected)) {
    VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P recv notify change";
    selectable_ = true;
    UpdateSelectableChannel();
    if (observer_) observer_->OnSwitchToP2PRequest();
  }
}

void P2PSession::SendControlMessage(int32_t kind, const std::vector<std::string>& candidates) {
  P2PControlMessage m;
  m.user_id = record_.local_user_id;
  m.app_id = engine_context_ ? engine_context_->GetAppId() : std::string();
  m.message_type = kind;
  m.room_id = record_.room_id;
  if (!record_.peer_user_id.empty()) m.peer_user_ids.push_back(record_.peer_user_id);
  m.p2p_session_id = record_.p2p_session_id;
  m.p2p_connection_id = record_.connection_id;
  m.version = local_version_;
  m.enable_sdes = config_.secure;
  m.smooth_on_network_change = config_.switch_config.enable_smooth_on_network_change;
  m.enable_smooth_switch = config_.switch_config.p2p_enable_smooth_switch;
  m.switch_p2p_by_quality = config_.switch_config.switch_p2p_by_network_quality;
  m.switch_sfu_by_quality = config_.switch_config.switch_sfu_by_network_quality;
  m.candidates = candidates;
  if (kind == kP2PControlIceParameters && channel_) {
    std::shared_ptr<cricket::DtlsTransportInternal> dtls = channel_->GetDtlsTransport();
    rtc::scoped_refptr<rtc::RTCCertificate> certificate =
        dtls ? dtls->get_local_certificate() : nullptr;
    if (certificate) {
      std::unique_ptr<rtc::SSLFingerprint> fingerprint =
          rtc::SSLFingerprint::CreateFromCertificate(*certificate);
      if (fingerprint) m.cert_fingerprint = fingerprint->GetRfc4572Fingerprint();
    }
  }
  const std::string text = WriteControlMessage(m);
  LogSignaling(kEventInternalCustom, P2PControlSendName(kind), text, 0, kDirUp);
  if (observer_) observer_->SendServerSignalingMessage("internalCustomMessage", text, nullptr);
}

void P2PSession::SendReportMessage(const std::string& status, const std::string& detail,
                                   int32_t code) {
  const std::string text =
      WriteReportMessage(record_.local_user_id,
                         engine_context_ ? engine_context_->GetAppId() : std::string(),
                         record_.room_id, status, detail);
  int32_t type = kP2PSigStartP2P;
  if (status == "P2PSuccess") type = kP2PSigSuccess;
  if (status == "P2PFail") type = kP2PSigFail;
  if (status == "P2PStop") type = kP2PSigStop;
  LogSignaling(kEventReport, type, text, code, kDirUp);
  if (observer_) observer_->SendServerSignalingMessage("reportMessage", text, nullptr);
}

void P2PSession::OnSignalingPush(const SignalingFrame& frame, const Json::Value& json) {
  if (frame.type == "connectionControlMessage") {
    OnConnectionControlMessage(json);
  } else if (frame.type == "onInternalCustomMessage") {
    OnInternalCustomMessage(json);
  }
}

void P2PSession::OnInternalCustomMessage(const Json::Value& json) {
  P2PControlMessage m;
  ReadControlMessage(json, m);
  if (m.message_type > 2) return;
  const bool match = m.p2p_session_id == record_.p2p_session_id;
  LogSignaling(kEventOnInternalCustom, m.message_type < 0 ? -1 : P2PControlRecvName(m.message_type),
               m.text, match ? 0 : 10000, kDirDown);
  if (!match) return;
  if (m.smooth_on_network_change) {
    smooth_on_network_change_ = config_.switch_config.enable_smooth_on_network_change;
  }
  peer_version_ = m.version;
  if (m.enable_smooth_switch) peer_smooth_switch_ = true;
  if (m.switch_p2p_by_quality) peer_switch_p2p_ = true;
  if (m.switch_sfu_by_quality) peer_switch_sfu_ = true;
  switch (m.message_type) {
    case kP2PControlChangeToSfu:
      if (IsSelected() && !notify_while_selected_) {
        ResetToSfu();
      } else {
        notify_while_selected_ = false;
      }
      break;
    case kP2PControlTryRestart:
      OnRestartP2P(kP2PRestartPeerRequest);
      break;
    case kP2PControlIceParameters:
      if (IsClosed()) {
        const std::string key = m.p2p_connection_id.empty()
                                    ? m.p2p_session_id
                                    : m.p2p_connection_id + "_candidate_cache";
        candidate_cache_[key].push_back(m);
      } else if (m.p2p_connection_id == record_.connection_id || m.p2p_connection_id.empty()) {
        ApplyRemoteCandidates(m.candidates, m.cert_fingerprint);
      } else {
        VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix()
                                      << "Receive remote p2p candidate from wrong connection: "
                                      << m.p2p_connection_id
                                      << ", current: " << record_.connection_id;
      }
      break;
    default:
      break;
  }
}

void P2PSession::OnConnectionControlMessage(const Json::Value& json) {
  P2PConnectionOrder order;
  ReadConnectionOrder(json, order);
  if (order.order == 1) {
    if (observer_) observer_->OnP2PStarted(order.text);
    if (order.p2p_session_id == record_.p2p_session_id) {
      LogSignaling(kEventConnectionControl, kP2PSigStartP2P, order.text, 10004, kDirDown);
      return;
    }
    if (!IsClosed()) Stop(kP2PStopStartP2P);
    restart_count_ = 0;
    restart_delay_ms_ = 300;
    restart_reason_ = kP2PRestartUnknown;
    P2PSessionReport(engine_context_, "SetCommonP2pSessionId", 0,
                     {{"value", order.p2p_session_id}});
    LogSignaling(kEventConnectionControl, kP2PSigStartP2P, order.text, 0, kDirDown);
    StartRecord record;
    record.p2p_session_id = order.p2p_session_id;
    record.connection_id = order.p2p_session_id;
    record.room_id = order.room_id;
    record.local_user_id = order.user_id;
    record.peer_user_id = order.peer_user_id;
    record.rtc_session_id = order.session_id;
    Start(record);
  } else if (order.order == 2) {
    stopped_by_user_ = true;
    if (observer_) observer_->OnP2PStopRequested();
    if (order.user_id == record_.local_user_id && order.peer_user_id == record_.peer_user_id) {
      LogSignaling(kEventConnectionControl, kP2PSigStopP2P, order.text, 0, kDirDown);
      Stop(kP2PStopStopP2P);
    } else {
      LogSignaling(kEventOnInternalCustom, kP2PSigStopP2P, order.text, 10000, kDirDown);
    }
  }
}

// ----- scoring and switching --------------------------------------------------------------------

int32_t P2PSession::NegotiatedVersion() const {
  if (local_version_ <= 1 || peer_version_ <= 1) return 1;
  if (local_version_ < 3 || peer_version_ < 3) return 2;
  return 3;
}

bool P2PSession::QualitySwitchToP2PUsable() const {
  return local_version_ >= 2 && peer_version_ >= 2 &&
         config_.switch_config.switch_p2p_by_network_quality && peer_switch_p2p_;
}

bool P2PSession::ReadLinkStats(ICEChannelInterface* channel, P2PLinkStats& stats) {
  bool found = false;
  RunOnNetwork([this, channel, &stats, &found] {
    cricket::IceTransportInternal* ice = IceTransportOf(channel);
    if (ice == nullptr) return;
    cricket::ConnectionInfos infos;
    cricket::CandidateStatsList candidates;
    if (!ice->GetStats(&infos, &candidates)) return;
    for (const cricket::ConnectionInfo& info : infos) {
      if (!info.best_connection) continue;
      stats.rtt = static_cast<uint32_t>(info.rtt);
      stats.lost = info.check_loss_rate;
      found = true;
      return;
    }
  });
  return found;
}

void P2PSession::GetStatsAndCalculateQuality() {
  if (local_version_ < 2 || peer_version_ < 2) return;
  ReadLinkStats(channel_.get(), local_p2p_);
  local_p2p_.quality = QualityFromLossAndRtt(local_p2p_.lost, local_p2p_.rtt);
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P Stats: { local: " << local_p2p_.ToString()
                                << ", remote: " << peer_p2p_.ToString() << " }";
  ReadLinkStats(sfu_channel_.get(), local_sfu_);
  const double sfu_loss = 1.0 - (1.0 - config_.switch_config.sfu_lost) * (1.0 - local_sfu_.lost) *
                                    (1.0 - peer_sfu_.lost);
  local_sfu_.quality = QualityFromLossAndRtt(
      sfu_loss, config_.switch_config.sfu_rtt_relay + peer_sfu_.rtt + local_sfu_.rtt);
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << " SFU Stats: { local: " << local_sfu_.ToString()
                                << ", remote: " << peer_sfu_.ToString() << " }";
}

void P2PSession::SetTransportProbing(bool on, uint32_t interval_ms) {
  RunOnNetwork([this, on, interval_ms] {
    for (ICEChannelInterface* channel : {channel_.get(), sfu_channel_.get()}) {
      if (cricket::IceTransportInternal* ice = IceTransportOf(channel)) {
        ice->SetPingIntervalOverride(on, static_cast<int>(interval_ms));
      }
    }
  });
}

void P2PSession::StartSfuToP2PProbe() {
  if (!(local_version_ > 1 && peer_version_ > 1 &&
        config_.switch_config.switch_p2p_by_network_quality && peer_switch_p2p_)) {
    return;
  }
  probe_start_ms_ = P2PSessionSteadyMs();
  const uint32_t interval = config_.switch_config.sfu2p2p_probe_network_interval;
  SetTransportProbing(true, interval);
  windows_.Clear();
  PostDelayed(interval, [this, interval] { OnSfuToP2PProbeTick(interval); }, sfu_to_p2p_task_id_);
}

void P2PSession::OnSfuToP2PProbeTick(uint32_t interval_ms) {
  if (!channel_ || !sfu_channel_ || IsSelected()) {
    if (local_version_ >= 2 && peer_version_ >= 2) SetTransportProbing(false, 0);
    return;
  }
  GetStatsAndCalculateQuality();
  const uint32_t n = config_.switch_config.normal_network_quality_level;
  if (role_ == kChannelIceControlling) {
    windows_.ticks += 1;
    windows_.local_p2p.push_back(local_p2p_.quality);
    windows_.local_sfu.push_back(local_sfu_.quality);
    if (!IsP2PBetter(static_cast<uint32_t>(local_p2p_.quality),
                     static_cast<uint32_t>(local_sfu_.quality),
                     static_cast<uint32_t>(peer_p2p_.quality),
                     static_cast<uint32_t>(peer_sfu_.quality), n)) {
      windows_.bad_ticks.push_back(windows_.ticks);
    }
  }
  if (P2PSessionSteadyMs() - probe_start_ms_ <
      static_cast<int64_t>(config_.switch_config.sfu2p2p_probe_network_period)) {
    SendDirectMessage(kP2PDirectLinkQuality);
    PostDelayed(interval_ms, [this, interval_ms] { OnSfuToP2PProbeTick(interval_ms); },
                sfu_to_p2p_task_id_);
    return;
  }
  if (NegotiatedVersion() > 1) SetTransportProbing(false, 0);
  if (role_ != kChannelIceControlling && !(selected_once_ && state_ == kP2PStateUnselected)) {
    return;
  }
  Post([this] { MaybeSwitchToP2P(); });
}

void P2PSession::MaybeSwitchToP2P() {
  const uint32_t n = config_.switch_config.normal_network_quality_level;
  const int32_t p = AggregateQuality(windows_.local_p2p);
  const int32_t s = AggregateQuality(windows_.local_sfu);
  const int32_t pr = AggregateQuality(windows_.peer_p2p);
  const int32_t sr = AggregateQuality(windows_.peer_sfu);
  const bool do_switch =
      IsP2PBetter(static_cast<uint32_t>(p), static_cast<uint32_t>(s), static_cast<uint32_t>(pr),
                  static_cast<uint32_t>(sr), n) &&
      IsSwitchStable(windows_.bad_ticks, windows_.ticks,
                     config_.switch_config.sfu2p2p_switch_weak_threshold);
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "network probe: switch_to_p2p=" << do_switch
                                << ", quality_info: " << windows_.ToString();
  if (do_switch) {
    SwitchToP2P();
  } else if (local_version_ > 2 && peer_version_ > 2) {
    if (queue_) queue_->CancelTask(negotiation_task_id_);
    if (state_ == kP2PStateConnected) SetState(kP2PStateUnselected);
    SendDirectMessage(kP2PDirectStartNetworkProbe);
    StartSfuToP2PProbe();
    ScheduleNegotiationTimeout(0);
  } else {
    OnRestartP2P(kP2PRestartStartFailed);
  }
}

void P2PSession::SwitchToP2P() {
  if (!((state_ == kP2PStateConnected && role_ == kChannelIceControlling) ||
        (selected_once_ && state_ == kP2PStateUnselected))) {
    return;
  }
  selectable_ = true;
  UpdateSelectableChannel();
  SendDirectMessage(kP2PDirectNotifyChange);
  if (observer_) observer_->OnSwitchToP2PRequest();
}

bool P2PSession::SwitchTransport(int32_t path) {
  if (IsClosed() || !channel_ || !sfu_channel_) return false;
  if (path == 1) {
    if (IsSelected()) return false;
    if (!NotifyJsepSwitchTransport(sfu_channel_.get(), channel_.get(), 1)) return false;
    OnTransportSwitched(true);
    return true;
  }
  if (path == 2) {
    if (!IsSelected()) return false;
    if (!NotifyJsepSwitchTransport(channel_.get(), sfu_channel_.get(), 2)) return false;
    OnTransportSwitched(false);
    return true;
  }
  return false;
}

bool P2PSession::NotifyJsepSwitchTransport(ICEChannelInterface* from, ICEChannelInterface* to,
                                           int32_t kind) {
  if (from == nullptr || to == nullptr) return false;
  bool done = false;
  RunOnNetwork([from, to, kind, &done] {
    std::shared_ptr<cricket::DtlsTransportInternal> source = from->GetDtlsTransport();
    std::shared_ptr<cricket::DtlsTransportInternal> target = to->GetDtlsTransport();
    if (!source || !target || !source->writable()) return;
    source->SwitchDtlsTransport(target);
    if (!target->writable()) return;
    target->notify_rtp_transport_switched(kind);
    done = true;
  });
  return done;
}

std::shared_ptr<cricket::DtlsTransportInternal> P2PSession::TrySelectP2PTransport() {
  std::shared_ptr<ICEChannelInterface> channel;
  {
    std::lock_guard<std::mutex> lock(selectable_mutex_);
    channel = selectable_channel_;
  }
  if (!channel) return nullptr;
  Post([this] {
    if (!channel_ || IsSelected()) return;
    RunOnNetwork([this] {
      if (std::shared_ptr<cricket::DtlsTransportInternal> dtls = channel_->GetDtlsTransport()) {
        dtls->notify_rtp_transport_switched(1);
      }
    });
    OnTransportSwitched(true);
  });
  return channel->GetDtlsTransport();
}

void P2PSession::UpdateSelectableChannel() {
  std::shared_ptr<ICEChannelInterface> channel = !IsClosed() && selectable_ ? channel_ : nullptr;
  std::lock_guard<std::mutex> lock(selectable_mutex_);
  selectable_channel_ = std::move(channel);
}

void P2PSession::OnTransportSwitched(bool to_p2p) {
  if (to_p2p) {
    restart_delay_ms_ = 300;
    SendReportMessage("P2PSuccess", "P2PSuccess", 0);
    SetState(kP2PStateSelected);
    selected_once_ = true;
    selected_since_ms_ = P2PSessionWallMs();
    StartP2PToSfuProbe();
    return;
  }
  SendReportMessage("P2PStop", "P2PStop", 0);
  SetState(kP2PStateUnselected);
  selected_total_ms_ += P2PSessionWallMs() - selected_since_ms_;
  selected_since_ms_ = 0;
}

void P2PSession::StartP2PToSfuProbe() {
  if (!(local_version_ > 1 && peer_version_ > 1 &&
        config_.switch_config.switch_sfu_by_network_quality && peer_switch_sfu_)) {
    return;
  }
  SetTransportProbing(false, 0);
  windows_.Clear();
  weak_mode_ = false;
  weak_start_ms_ = 0;
  const uint32_t interval = config_.switch_config.p2p2sfu_normal_network_probe_interval;
  PostDelayed(interval, [this, interval] { OnP2PToSfuProbeTick(interval); }, p2p_to_sfu_task_id_);
}

void P2PSession::OnP2PToSfuProbeTick(uint32_t interval_ms) {
  if (!channel_ || !sfu_channel_ || !IsSelected()) {
    if (local_version_ >= 2 && peer_version_ >= 2) SetTransportProbing(false, 0);
    return;
  }
  GetStatsAndCalculateQuality();
  const int32_t n = static_cast<int32_t>(config_.switch_config.normal_network_quality_level);
  const int32_t p = local_p2p_.quality;
  const int32_t s = local_sfu_.quality;
  uint32_t interval = interval_ms;
  if (!weak_mode_ && p > n && p > s + 1) {
    weak_mode_ = true;
    weak_start_ms_ = P2PSessionSteadyMs();
    interval = config_.switch_config.p2p2sfu_weak_network_probe_interval;
    if (NegotiatedVersion() > 1) SetTransportProbing(true, interval);
  }
  if (weak_mode_) {
    windows_.local_p2p.push_back(p);
    windows_.local_sfu.push_back(s);
    if (P2PSessionSteadyMs() - weak_start_ms_ >=
        static_cast<int64_t>(config_.switch_config.p2p2sfu_network_probe_period)) {
      if (NegotiatedVersion() > 1) SetTransportProbing(false, 0);
      Post([this] { MaybeSwitchToSfu(); });
      return;
    }
  }
  SendDirectMessage(kP2PDirectLinkQuality);
  PostDelayed(interval, [this, interval] { OnP2PToSfuProbeTick(interval); }, p2p_to_sfu_task_id_);
}

void P2PSession::MaybeSwitchToSfu() {
  const int32_t n = static_cast<int32_t>(config_.switch_config.normal_network_quality_level);
  const int32_t p = AggregateQuality(windows_.local_p2p);
  const int32_t s = AggregateQuality(windows_.local_sfu);
  const bool do_switch = p > n && p > s + 1;
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "network probe: switch_to_sfu=" << do_switch
                                << ", quality_info: " << windows_.ToString();
  if (do_switch) {
    Stop(kP2PStopBadNetwork);
  } else {
    StartP2PToSfuProbe();
  }
}

// ----- NAT probing and reports ------------------------------------------------------------------

nat_probe::NatProbeConfig P2PSession::BuildNatProbeConfig(
    const std::set<std::pair<std::string, int32_t>>& stun_servers, uint16_t start_port,
    uint16_t end_port, uint32_t timeout_ms) {
  nat_probe::NatProbeConfig config;
  for (const auto& [host, port] : stun_servers) {
    if (config.server.ips[0].empty()) {
      config.server.ips[0] = host;
    } else if (config.server.ips[1].empty() && host != config.server.ips[0]) {
      config.server.ips[1] = host;
    }
    const uint16_t p = static_cast<uint16_t>(port);
    if (config.server.ports[0] == 0) {
      config.server.ports[0] = p;
    } else if (config.server.ports[1] == 0 && p != config.server.ports[0]) {
      config.server.ports[1] = p;
    }
  }
  if (config.server.ips[0].empty() || config.server.ips[1].empty() ||
      config.server.ports[0] == 0 || config.server.ports[1] == 0) {
    return nat_probe::NatProbeConfig();
  }
  config.min_port = start_port;
  config.max_port = end_port;
  config.unused = 2;
  config.probe_timeout_ms = static_cast<int32_t>(timeout_ms);
  return config;
}

bool P2PSession::InitNatProber() {
  const nat_probe::NatProbeConfig config =
      BuildNatProbeConfig(config_.stun_servers, config_.local_start_port, config_.local_end_port,
                          config_.switch_config.nat_probe_timeout);
  if (config.probe_timeout_ms == 0) {
    VD_LOG_TAG(kLogWarning, kP2PTag) << LogPrefix()
                                     << " initialize nat prober failed: nat probe config is invalid";
    return false;
  }
  if (!prober_) {
    nat_probe::NatProberFactory factory;
    prober_ = factory.Create(queue_, network_thread_, network_manager_, socket_factory_.get());
  }
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << " initialize nat prober, config: "
                                << config.ToString();
  prober_->SetConfig(config);
  prober_->SetObserver(this);
  return true;
}

void P2PSession::MaybeStartNatProbe() {
  if (!config_.switch_config.enable_nat_probe || !nat_probe_needed_ || !InitNatProber()) return;
  if (!(mapping_known_ && filter_known_)) prober_->Stop();
  if (config_.local_start_port != 0 && config_.local_start_port == config_.local_end_port) {
    deferred_channel_ = true;
  }
  nat_probe_needed_ = false;
  mapping_known_ = filter_known_ = false;
  Post([this] {
    if (prober_) prober_->Start();
  });
}

void P2PSession::OnMappingProbeSuccess(const nat_probe::NatProbeResult& result) {
  if (mapping_known_ && filter_known_) return;
  mapping_result_ = result;
  mapping_known_ = true;
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "nat mapping probe finished, mapping type: "
                                << nat_probe::NatBehaviorName(result.type);
  CheckNatProbeComplete();
}

void P2PSession::OnFilterProbeSuccess(const nat_probe::NatProbeResult& result) {
  filter_result_ = result;
  filter_known_ = true;
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "nat filter probe finished, filter type: "
                                << nat_probe::NatBehaviorName(result.type);
  CheckNatProbeComplete();
}

void P2PSession::CheckNatProbeComplete() {
  if (!(mapping_known_ && filter_known_)) return;
  Post([this] {
    if (prober_) prober_->Stop();
    if (deferred_channel_) {
      deferred_channel_ = false;
      ConnectChannel();
    } else {
      ReportNatProbeResults();
    }
  });
}

void P2PSession::OnProbeError(const std::string& reason) {
  VD_LOG_TAG(kLogError, kP2PTag) << LogPrefix() << " nat probe failed for " << reason;
  Post([this] {
    if (prober_) prober_->Stop();
  });
}

void P2PSession::ReportNatProbeResults() {
  if (!(mapping_known_ && filter_known_) || !prober_) return;
  P2PSessionReport(
      engine_context_, "ReportP2pNatProbeEvent", 76,
      {{"maping_type", std::to_string(nat_probe::NatBehaviorReportCode(mapping_result_.type))},
       {"filter_type", std::to_string(nat_probe::NatBehaviorReportCode(filter_result_.type))},
       {"maping_probe_addr", mapping_result_.local_address.ToString()},
       {"filter_probe_addr", filter_result_.local_address.ToString()},
       {"p2p_connection_id", record_.connection_id}});
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P nat probe result: { maping_type: "
                                << nat_probe::NatBehaviorReportCode(mapping_result_.type)
                                << ", filter_type: "
                                << nat_probe::NatBehaviorReportCode(filter_result_.type)
                                << ", maping_probe_addr: " << mapping_result_.local_address.ToString()
                                << ", filter_probe_addr: " << filter_result_.local_address.ToString()
                                << ", p2p_connection_id: " << record_.connection_id << " }";
}

P2PReportCommon P2PSession::ReportCommon() const {
  P2PReportCommon common;
  common.reconnect_times = restart_count_;
  common.reconnect_reason = restart_reason_;
  common.stop_reason = stop_reason_;
  common.p2p_session_id = record_.p2p_session_id;
  common.rtc_session_id = record_.rtc_session_id;
  return common;
}

void P2PSession::LogSignaling(int32_t event, int32_t type, const std::string& message,
                              int64_t result, int32_t direction) {
  // Candidate texts carry ICE passwords: reports and logs get them masked.
  const std::string masked = MaskCandidatesInText(message);
  SignalingReport report;
  report.key = record_.room_id;
  report.code = static_cast<int32_t>(result);
  report.message = masked;
  report.signaling_type = event;
  report.texts[0] = P2PSignalingTypeName(type);
  report.numbers[0] = direction;
  report.numbers[1] = static_cast<int32_t>(P2PSessionWallMs() - start_time_ms_);
  ReportRtcSignaling(engine_context_, report);
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P signaling message: { signaling_event: "
                                << event << ", signaling_type: " << P2PSignalingTypeName(type)
                                << ", message: " << P2PSessionTrim(masked) << " }, "
                                << RestartSuffix();
}

void P2PSession::LogConnectionStatus(int32_t state) {
  const bool probe_info =
      state == kP2PStateSelected || state == kP2PStateUnselected ||
      (state == kP2PStateClosed &&
       (stop_reason_ == kP2PStopBadNetwork || stop_reason_ == kP2PStopStartFailed));
  const std::string report = WriteStatusReport(ReportCommon(), probe_info ? NetworkProbeInfo() : "");
  P2PSessionReport(engine_context_, "ReportP2pConnectionStatus", 57,
                   {{"peer_user_id", record_.peer_user_id},
                    {"status", std::to_string(state)},
                    {"elapsed", std::to_string(P2PSessionWallMs() - start_time_ms_)},
                    {"message", report},
                    {"remote_candidate_type",
                     std::to_string(RemoteCandidateTypeCode(remote_candidate_type_))}});
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P connection state changed to: "
                                << P2PStateName(state) << ", " << RestartSuffix();
}

void P2PSession::LogConnectClosed(bool selected_once) {
  uint64_t selected_time = 0;
  if (selected_once && IsSelected() && selected_since_ms_ != 0) {
    selected_time = static_cast<uint64_t>(P2PSessionWallMs() - selected_since_ms_);
  } else if (selected_once) {
    selected_time = static_cast<uint64_t>(selected_total_ms_);
  }
  const std::string report =
      WriteClosedReport(ReportCommon(), selected_time, ipv6_candidate_, ipv6_pair_, ipv4_pair_);
  P2PSessionReport(engine_context_, "ReportP2pConnectClosed", 58,
                   {{"selected", selected_once ? "1" : "0"}, {"message", report}});
  VD_LOG_TAG(kLogInfo, kP2PTag) << LogPrefix() << "P2P connection closed, selected: "
                                << selected_once << ", stop_reason: "
                                << P2PStopReasonName(stop_reason_) << ", " << RestartSuffix();
}

}  // namespace vedodado
