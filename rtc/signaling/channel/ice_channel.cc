#include "rtc/signaling/channel/ice_channel.h"

#include <netdb.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "p2p/base/port_allocator.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/util/base64.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/ssl_identity.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace vedodado {
namespace {

constexpr char kIceChannelTag[] = "Conn";
constexpr uint32_t kDefaultNodePriority = 0x7EFFFFFF;
constexpr uint32_t kTcpPriorityPenalty = 20;
constexpr uint32_t kNat64PriorityPenalty = 10;
constexpr int32_t kStunErrorCode = 10007;
constexpr int32_t kSocketSendErrorCode = 10008;
constexpr int64_t kSlowResolveMs = 100;
constexpr int32_t kSctpPort = 5000;

uint32_t RandomWord() {
  uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1) value = 0;
  return value;
}

uint64_t RandomTiebreaker() {
  uint64_t value = 0;
  while (value == 0) {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1) break;
  }
  return value;
}

std::vector<uint8_t> Decode(const std::string& text) {
  const std::string bytes = Base64DecodeStrict(text);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Fit(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char* MultiLinkStatusName(int status) {
  switch (status) {
    case 1:
      return "CONNECTED";
    case 2:
      return "DISCONNECTED";
    case 3:
      return "PAIR_CHANGED";
    default:
      return "UNKNONW";
  }
}

}  // namespace

ICEChannel::ICEChannel(std::shared_ptr<EngineContext> engine_context,
                       cricket::PortAllocator* port_allocator, rtc::Thread* network_thread,
                       std::shared_ptr<TaskQueue> signaling_queue, KcpSession* kcp_session,
                       const AccessNodeInfo& node, int32_t data_channel_type,
                       int32_t srtp_profile,
                       std::unique_ptr<ICEChannelTransportFactory> transport_factory,
                       bool multi_link_message)
    : port_allocator_(port_allocator),
      network_thread_(network_thread),
      signaling_queue_(std::move(signaling_queue)),
      kcp_session_(kcp_session),
      node_(node),
      data_channel_type_(data_channel_type),
      srtp_profile_(srtp_profile),
      transport_factory_(std::move(transport_factory)),
      engine_context_(std::move(engine_context)) {
  connection_id_ = MakeConnectionId(node_, data_channel_type_, srtp_profile_, multi_link_message);
  node_.ice_params.server_ice_ufrag = connection_id_;
  if (!transport_factory_) transport_factory_ = std::make_unique<ICEChannelTransportFactory>();
  rtm_transport_1_ = std::make_unique<RtmTransport>(
      1, [this](const uint8_t* d, int32_t n, int32_t mode) { OnRtmOutput(d, n, mode); }, false,
      true);
  rtm_transport_2_ = std::make_unique<RtmTransport>(
      2, [this](const uint8_t* d, int32_t n, int32_t mode) { OnRtmOutput(d, n, mode); }, false,
      false);
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "ICEChannel created, connection_id: " << connection_id_
                             << ", data_channel_type: " << data_channel_type_
                             << ", srtp_profile: " << srtp_profile_;
}

ICEChannel::~ICEChannel() {
  Stop();
  Invalidate();
  rtm_transport_2_.reset();
  rtm_transport_1_.reset();
}

std::string ICEChannel::MakeConnectionId(const AccessNodeInfo& node, int32_t data_channel_type,
                                         int32_t srtp_profile, bool multi_link_message) {
  std::string record = "PREC";
  std::string ufrag = Base64DecodeStrict(node.ice_params.server_ice_ufrag);
  ufrag.resize(8, '\0');
  record += ufrag;
  const uint32_t word = static_cast<uint32_t>(rtc::TimeMicros()) ^ RandomWord();
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  auto option = [&record](uint8_t key, uint8_t value) {
    record.push_back(static_cast<char>(key));
    record.push_back(static_cast<char>(value));
  };
  if (node.sdes) {
    option(kConnIdOptionSdes, 1);
  } else {
    option(kConnIdOptionSrtp, node.srtp ? 1 : 0);
  }
  option(kConnIdOptionKcp, data_channel_type == kKcpDataChannel ? 1 : 0);
  if (multi_link_message) option(kConnIdOptionMultiLinkMessage, 1);
  if (node.sdes && srtp_profile != 1) {
    option(kConnIdOptionSrtpProfile, static_cast<uint8_t>(srtp_profile));
  }
  return Base64Encode(record);
}

ICEChannel::SdesKeys ICEChannel::MakeSdesKeys(const AccessNodeInfo& node,
                                              const std::string& connection_id,
                                              int32_t ice_role, int32_t srtp_profile) {
  const std::vector<uint8_t> client_pwd = Decode(node.ice_params.client_ice_pwd);
  const std::vector<uint8_t> server_pwd = Decode(node.ice_params.server_ice_pwd);
  const std::vector<uint8_t> conn = Decode(connection_id);
  SdesKeys keys;
  if (ice_role != kChannelIceRoleUnset) {
    keys.crypto_suite = 1;
    const std::vector<uint8_t> client_key = Fit(client_pwd, 16);
    const std::vector<uint8_t> server_key = Fit(server_pwd, 16);
    keys.send_key = Concat(client_key, Fit(server_key, 14));
    keys.recv_key = Concat(server_key, Fit(client_key, 14));
    return keys;
  }
  switch (srtp_profile) {
    case 1:
      keys.crypto_suite = 1;
      keys.send_key = Concat(Fit(client_pwd, 16), Fit(conn, 14));
      keys.recv_key = Concat(Fit(server_pwd, 16), Fit(conn, 14));
      break;
    case 7:
    case 8: {
      const size_t key_length = srtp_profile == 7 ? 16 : 32;
      keys.crypto_suite = srtp_profile;
      keys.send_key = Concat(Fit(Concat(client_pwd, server_pwd), key_length),
                             Fit(Decode(node.ice_params.client_ice_ufrag), 12));
      keys.recv_key = Concat(Fit(Concat(server_pwd, client_pwd), key_length), Fit(conn, 12));
      break;
    }
    default:
      break;
  }
  return keys;
}

cricket::IceConfig ICEChannel::BuildIceConfig(const SignalingIceConfig& settings) {
  cricket::IceConfig config;
  auto positive = [](int32_t value) -> std::optional<int> {
    if (value > 0) return value;
    return std::nullopt;
  };
  config.ice_inactive_timeout = positive(settings.ice_timeout);
  config.ice_media_timeout = positive(settings.media_timeout);
  config.unreliable_as_writable = settings.unreliable_as_writable;
  config.ice_switch_fast_when_net_changed = settings.ice_switch_fast_when_net_changed;
  config.stable_writable_connection_ping_interval = positive(
      settings.robust_mode ? settings.robust_stable_ping_interval : settings.stable_ping_interval);
  config.weak_or_stabilizing_writable_connection_ping_interval =
      positive(settings.robust_mode ? settings.robust_stablizing_ping_internval
                                    : settings.stabilizing_ping_interval);
  config.socket_recv_buffer = positive(settings.socket_recv_buffer_size);
  config.socket_send_buffer = positive(settings.socket_send_buffer_size);
  if (settings.continual_gathering_policy == 0 || settings.continual_gathering_policy == 1) {
    config.continual_gathering_policy =
        static_cast<cricket::ContinualGatheringPolicy>(settings.continual_gathering_policy);
  }
  if (settings.renominate_when_prflx_change == 0 || settings.renominate_when_prflx_change == 1) {
    config.renominate_when_prflx_change = settings.renominate_when_prflx_change == 1;
  }
  return config;
}

int32_t ICEChannel::Start() {
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Start, connection_id: " << connection_id_;
  started_ = true;
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { CreateTransport_n(); });
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { SetLocalParameter_n(); });
  InitDatachannel();
  return 0;
}

int32_t ICEChannel::Stop() {
  if (!started_) return 0;
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Stop, connection_id: " << connection_id_;
  started_ = false;
  UninitDatachannel();
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { DestroyTransport_n(); });
  return 0;
}

void ICEChannel::SetObserver(ICEChannelObserver* observer) { observer_ = observer; }

void ICEChannel::SetIceConfig(const SignalingIceConfig& config, bool apply) {
  ice_settings_ = config;
  if (!apply || network_thread_ == nullptr || ice_transport_ == nullptr) return;
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    if (ice_transport_ != nullptr) ice_transport_->SetIceConfig(BuildIceConfig(ice_settings_));
  });
}

void ICEChannel::SetIceRole(int32_t role) { ice_role_ = role; }

void ICEChannel::SetSctpConfig(const SignalingSctpConfig& config) { sctp_settings_ = config; }

void ICEChannel::SetKcpConfig(int32_t kcp_rcv_timeout, int32_t rtm_rcv_timeout,
                              int32_t kcp_max_trans) {
  kcp_rcv_timeout_ = kcp_rcv_timeout;
  rtm_rcv_timeout_ = rtm_rcv_timeout;
  kcp_max_trans_ = kcp_max_trans;
}

std::shared_ptr<cricket::DtlsTransportInternal> ICEChannel::GetDtlsTransport() {
  return dtls_transport_;
}

int32_t ICEChannel::GetSecurityMode() {
  if (node_.sdes) return kChannelSecuritySdes;
  return node_.srtp ? kChannelSecurityDtls : kChannelSecurityNone;
}

int32_t ICEChannel::GetRttEstimate() {
  if (network_thread_ == nullptr || ice_transport_ == nullptr) return 0;
  return network_thread_->Invoke<int32_t>(RTC_FROM_HERE, [this]() -> int32_t {
    if (ice_transport_ == nullptr) return 0;
    return ice_transport_->GetRttEstimate().value_or(0);
  });
}

std::string ICEChannel::GetMessageKey() {
  if (srtp_profile_ == 8 && !node_.msg_key256.empty()) return node_.msg_key256;
  return node_.msg_key;
}

void ICEChannel::OnNetworkChangeDetected(int32_t type) {
  if (network_thread_ == nullptr || ice_transport_ == nullptr) return;
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this, type] {
    if (ice_transport_ != nullptr) ice_transport_->OnNetworkChangeDetected(type);
  });
}

void ICEChannel::SetProbeConnectParameter() {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { ConnectRemote_n(true); });
}

void ICEChannel::SetConnectParameter() {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { ConnectRemote_n(false); });
}

void ICEChannel::AddRemoteCandidate(const cricket::Candidate& candidate) {
  if (!dtls_transport_) return;
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this, &candidate] {
    if (ice_transport_ != nullptr) ice_transport_->AddRemoteCandidate(candidate);
  });
}

KcpDataChannel* ICEChannel::GetKcpDataChannel() { return kcp_data_channel_.get(); }

void ICEChannel::SetCellularEnhancement(const cricket::MultiLinkConfig& config) {
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "SetCellularEnhancement, config: " << config.ToJson()
                             << ", connection_id: " << connection_id_;
  if (network_thread_ == nullptr || ice_transport_ == nullptr) return;
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this, &config] {
    if (ice_transport_ != nullptr) ice_transport_->SetMultiLinkConfig(config);
  });
}

cricket::MultiLinkConfig ICEChannel::GetCellularEnhancement() {
  if (network_thread_ == nullptr || ice_transport_ == nullptr) return cricket::MultiLinkConfig();
  return network_thread_->Invoke<cricket::MultiLinkConfig>(RTC_FROM_HERE, [this] {
    return ice_transport_ != nullptr ? ice_transport_->GetMultiLinkConfig()
                                     : cricket::MultiLinkConfig();
  });
}

// ---------------------------------------------------------------------------
// Network thread

void ICEChannel::CreateTransport_n() {
  std::unique_ptr<cricket::IceTransportInternal> ice =
      transport_factory_->CreateIceTransport("audio", 1, port_allocator_);
  if (!ice) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Create ice transport failed, connection_id: "
                                << connection_id_;
    return;
  }
  ice_transport_ = ice.get();
  ice_transport_->SetIceConfig(BuildIceConfig(ice_settings_));
  std::unique_ptr<cricket::DtlsTransportInternal> dtls =
      transport_factory_->CreateDtlsTransport(std::move(ice));
  if (!dtls) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Create dtls transport failed, connection_id: "
                                << connection_id_;
    ice_transport_ = nullptr;
    return;
  }
  // Holders of GetDtlsTransport may drop the last reference on any thread;
  // the transport, its ICE transport and their sockets belong to the network
  // thread, so they are deleted there.
  rtc::Thread* network = network_thread_;
  dtls_transport_ = std::shared_ptr<cricket::DtlsTransportInternal>(
      dtls.release(), [network](cricket::DtlsTransportInternal* transport) {
        if (network == nullptr || network->IsCurrent()) {
          delete transport;
          return;
        }
        bool deleted = false;
        network->Invoke<void>(RTC_FROM_HERE, [transport, &deleted] {
          delete transport;
          deleted = true;
        });
        // A network thread that has quit runs nothing more.
        if (!deleted) delete transport;
      });
  dtls_transport_->SignalWritableState.connect(this, &ICEChannel::OnTransportSignal_n);
  dtls_transport_->SignalReceivingState.connect(this, &ICEChannel::OnTransportSignal_n);
  dtls_transport_->dtls_state_event.connect(this, &ICEChannel::OnDtlsHandshakeState);
  dtls_transport_->handshake_error_event.connect(this, &ICEChannel::OnDtlsHandshakeError);
  ice_transport_->SignalGatheringState.connect(this, &ICEChannel::OnIceSignal_n);
  ice_transport_->SignalStateChanged.connect(this, &ICEChannel::OnIceSignal_n);
  ice_transport_->SignalIceTransportStateChanged.connect(this, &ICEChannel::OnIceSignal_n);
  ice_transport_->SignalCandidateGathered.connect(this, &ICEChannel::OnCandidateGathered_n);
  ice_transport_->SignalCandidatesRemoved.connect(this, &ICEChannel::OnCandidatesRemoved_n);
  ice_transport_->SignalCheckError.connect(this, &ICEChannel::OnStunError_n);
  ice_transport_->SignalSendError.connect(this, &ICEChannel::OnSocketSendError_n);
  ice_transport_->SignalRoleConflict.connect(this, &ICEChannel::OnRoleConflict_n);
  ice_transport_->SignalMultiLinkConfigChanged.connect(
      this, &ICEChannel::OnTransportMultiLinkConfigChanged_n);
  ice_transport_->SignalMultiLinkStatusChanged.connect(
      this, &ICEChannel::OnTransportMultiLinkStatusChanged_n);
}

void ICEChannel::DestroyTransport_n() {
  if (ice_transport_ != nullptr) {
    ice_transport_->SignalGatheringState.disconnect(this);
    ice_transport_->SignalStateChanged.disconnect(this);
    ice_transport_->SignalIceTransportStateChanged.disconnect(this);
    ice_transport_->SignalCandidateGathered.disconnect(this);
    ice_transport_->SignalCandidatesRemoved.disconnect(this);
    ice_transport_->SignalCheckError.disconnect(this);
    ice_transport_->SignalSendError.disconnect(this);
    ice_transport_->SignalRoleConflict.disconnect(this);
    ice_transport_->SignalMultiLinkConfigChanged.disconnect(this);
    ice_transport_->SignalMultiLinkStatusChanged.disconnect(this);
  }
  ice_transport_ = nullptr;
  if (!dtls_transport_) return;
  // A holder of GetDtlsTransport may keep the transport: it no longer
  // reaches this channel.
  dtls_transport_->SignalWritableState.disconnect(this);
  dtls_transport_->SignalReceivingState.disconnect(this);
  dtls_transport_->dtls_state_event.disconnect(this);
  dtls_transport_->handshake_error_event.disconnect(this);
  dtls_transport_.reset();
  transport_state_ = 0;
}

void ICEChannel::SetLocalParameter_n() {
  if (!dtls_transport_ || ice_transport_ == nullptr) return;
  const int32_t role = ice_role_ == kChannelIceRoleUnset ? kChannelIceControlling : ice_role_;
  ice_transport_->SetIceRole(role == kChannelIceControlled ? cricket::ICEROLE_CONTROLLED
                                                           : cricket::ICEROLE_CONTROLLING);
  ice_transport_->SetIceTiebreaker(RandomTiebreaker());
  ice_transport_->SetIceParameters(cricket::IceParameters(
      node_.ice_params.client_ice_ufrag, node_.ice_params.client_ice_pwd, true));
  if (!node_.sdes && node_.srtp) {
    rtc::scoped_refptr<rtc::RTCCertificate> certificate =
        rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("corvane"));
    if (certificate) {
      // A peer channel (role given) takes the DTLS client side when it
      // controls ICE; a channel to an access node is always the server.
      dtls_transport_->set_dtls_role(ice_role_ == kChannelIceControlling ? rtc::SSL_CLIENT
                                                                         : rtc::SSL_SERVER);
      dtls_transport_->set_local_certificate(certificate);
    } else {
      VD_LOG_TAG(kLogError, kIceChannelTag) << "Generate certificate failed, connection_id: "
                                  << connection_id_;
    }
  } else {
    // The node's record asks for no DTLS: packets pass ICE directly.
    dtls_transport_->set_dtls_inactive(true);
  }
  ice_transport_->MaybeStartGathering();
}

void ICEChannel::ConnectRemote_n(bool probe) {
  if (!dtls_transport_ || ice_transport_ == nullptr) return;
  SetIceConnectionState_n(kIceConnectionChecking);
  // A peer's username fragment comes with its candidates; an access node
  // answers to the connection id.
  const std::string& remote_ufrag = ice_role_ != kChannelIceRoleUnset
                                        ? node_.ice_params.server_ice_ufrag
                                        : connection_id_;
  ice_transport_->SetRemoteIceParameters(
      cricket::IceParameters(remote_ufrag, node_.ice_params.server_ice_pwd, true));
  if (node_.sdes) {
    dtls_transport_->set_sdes_mode(true);
    SdesKeys keys = MakeSdesKeys(node_, connection_id_, ice_role_, srtp_profile_);
    dtls_transport_->set_sdes_keys(keys.crypto_suite, keys.send_key, keys.recv_key);
  } else if (node_.srtp) {
    std::unique_ptr<rtc::SSLFingerprint> fingerprint;
    if (!node_.cert_fingerprint.empty()) {
      fingerprint = rtc::SSLFingerprint::CreateUniqueFromRfc4572("sha-256", node_.cert_fingerprint);
    }
    if (fingerprint) {
      dtls_transport_->set_remote_fingerprint(fingerprint->algorithm, fingerprint->digest.data(),
                                              fingerprint->digest.size());
    } else {
      VD_LOG_TAG(kLogWarning, kIceChannelTag) << "No usable certificate fingerprint, connection_id: "
                                    << connection_id_;
    }
  }
  // Adding candidates may raise signals that stop the transports.
  const std::vector<NodeAddress> entries = node_.public_ips;
  for (const NodeAddress& entry : entries) {
    if (probe || !node_.tcp_only) {
      for (int32_t port : entry.udp_ports) AddNodeCandidate_n(entry, port, true);
    }
    if (node_.transport_tcp || (!probe && node_.tcp_only)) {
      for (int32_t port : entry.tcp_ports) AddNodeCandidate_n(entry, port, false);
    }
  }
}

void ICEChannel::AddNodeCandidate_n(const NodeAddress& entry, int32_t port, bool udp) {
  cricket::Candidate candidate;
  candidate.set_component(1);
  candidate.set_protocol(udp ? "udp" : "tcp");
  candidate.set_address(rtc::SocketAddress(entry.ip, port));
  uint32_t priority = entry.priority != 0 ? entry.priority : kDefaultNodePriority;
  if (!udp) {
    candidate.set_tcptype(cricket::TCPTYPE_PASSIVE_STR);
    priority -= kTcpPriorityPenalty;
  }
  candidate.set_priority(priority);
  candidate.set_username(connection_id_);
  candidate.set_password(node_.ice_params.server_ice_pwd);
  candidate.set_type(cricket::LOCAL_PORT_TYPE);
  candidate.set_generation(static_cast<uint32_t>(entry.generation));
  candidate.set_foundation(std::to_string(candidate_counter_));
  candidate.set_network_id(0);
  candidate.set_network_cost(0);
  if (!dtls_transport_ || ice_transport_ == nullptr) return;
  ice_transport_->AddRemoteCandidate(candidate);
  if (candidate.address().ipaddr().family() == AF_INET) {
    AddNat64CandidatesByIPv4Candidate_n(candidate);
  }
  ++candidate_counter_;
}

void ICEChannel::AddNat64CandidatesByIPv4Candidate_n(const cricket::Candidate& candidate) {
  if (ice_transport_ == nullptr) return;
  std::vector<cricket::Candidate> by_prefix;
  if (GetNat64CandidatesByPrefix(candidate, &by_prefix) > 0) {
    for (const cricket::Candidate& c : by_prefix) ice_transport_->AddRemoteCandidate(c);
  }
  std::vector<cricket::Candidate> by_resolve;
  if (GetNat64CandidatesByResolve(candidate, &by_resolve) > 0) {
    for (const cricket::Candidate& c : by_resolve) {
      const bool duplicate =
          std::any_of(by_prefix.begin(), by_prefix.end(), [&c](const cricket::Candidate& p) {
            return p.address() == c.address();
          });
      if (duplicate) {
        VD_LOG_TAG(kLogWarning, kIceChannelTag)
            << "Nat64 add resolved candidate failed, same as prefix candidate: " << c.ToString();
        continue;
      }
      if (ice_transport_ != nullptr) ice_transport_->AddRemoteCandidate(c);
    }
  }
}

cricket::Candidate ICEChannel::Nat64Candidate(const cricket::Candidate& v4,
                                              const rtc::IPAddress& ip) const {
  cricket::Candidate c;
  c.set_component(v4.component());
  c.set_protocol(v4.protocol());
  c.set_username(v4.username());
  c.set_password(v4.password());
  c.set_type(v4.type());
  c.set_generation(v4.generation());
  c.set_foundation(v4.foundation());
  c.set_network_id(v4.network_id());
  c.set_network_cost(v4.network_cost());
  c.set_tcptype(v4.tcptype());
  c.set_address(rtc::SocketAddress(ip, v4.address().port()));
  c.set_priority(v4.priority() - kNat64PriorityPenalty);
  return c;
}

int32_t ICEChannel::GetNat64CandidatesByPrefix(const cricket::Candidate& candidate,
                                               std::vector<cricket::Candidate>* out) {
  std::vector<std::string> prefixes;
  std::shared_ptr<const Nat64Setting> engine_setting;
  if (engine_context_) {
    if (auto config = GetEngineConfig(engine_context_)) engine_setting = config->GetNat64Config();
  }
  if (engine_setting && engine_setting->enable) {
    prefixes.push_back(engine_setting->prefix);
  } else if (ice_settings_.enable_nat64_prefix) {
    prefixes = ice_settings_.nat64_prefixes;
    if (prefixes.empty()) {
      prefixes.push_back("64:ff9b::");
      rtc::IPAddress ipv6;
      rtc::NetworkManager* manager =
          port_allocator_ != nullptr ? port_allocator_->network_manager() : nullptr;
      if (manager != nullptr && manager->GetDefaultLocalAddress(AF_INET6, &ipv6) &&
          ipv6.ToString().rfind("2001:8004", 0) == 0) {
        prefixes.push_back("2001:8004:11d0:4e2a::");
      }
    }
  }
  int32_t count = 0;
  const std::string v4 = candidate.address().ipaddr().ToString();
  for (const std::string& prefix : prefixes) {
    rtc::IPAddress ip;
    if (rtc::IPFromString(prefix + v4, &ip)) {
      cricket::Candidate c = Nat64Candidate(candidate, ip);
      VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Nat64 get candidate by prefix: " << c.ToString()
                                 << ", prefix: " << prefix << ", connection_id: "
                                 << connection_id_;
      out->push_back(std::move(c));
      ++count;
    } else {
      VD_LOG_TAG(kLogError, kIceChannelTag) << "Nat64 get candidate by prefix failed, prefix: " << prefix
                                  << ", connection_id: " << connection_id_;
    }
  }
  return count;
}

int32_t ICEChannel::GetNat64CandidatesByResolve(const cricket::Candidate& candidate,
                                                std::vector<cricket::Candidate>* out) {
  if (!ice_settings_.enable_nat64_resolve) return 0;
  if (!resolver_checked_) {
    resolver_checked_ = true;
    // Only where the system resolver synthesises NAT64 addresses.
    if (GetOsType() == "ios") {
      resolver_ = &getaddrinfo;
      resolver_release_ = &freeaddrinfo;
    }
  }
  if (resolver_ == nullptr || resolver_release_ == nullptr) return 0;
  const std::string host = candidate.address().ipaddr().ToString();
  const std::string service = std::to_string(candidate.address().port());
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* result = nullptr;
  const int64_t begin = rtc::TimeMillis();
  const int error = resolver_(host.c_str(), service.c_str(), &hints, &result);
  const int64_t elapsed = rtc::TimeMillis() - begin;
  if (elapsed > kSlowResolveMs) {
    ReportRtcInvokeStatus(engine_context_, "", "Nat64HostResolve take too much time", 0,
                          "Nat64HostResolve", "", static_cast<int32_t>(elapsed));
  }
  if (error != 0) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Nat64 get candidate by resolve failed, error: " << error
                                << ", candidate: " << candidate.ToString()
                                << ", elapse: " << elapsed << ", connection_id: "
                                << connection_id_;
    return 0;
  }
  int32_t count = 0;
  for (struct addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET6 || ai->ai_addr == nullptr ||
        ai->ai_addrlen < sizeof(sockaddr_in6)) {
      continue;
    }
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
    cricket::Candidate c = Nat64Candidate(candidate, rtc::IPAddress(sin6->sin6_addr));
    VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Nat64 get candidate by resolve: " << c.ToString()
                               << ", elapse: " << elapsed << ", connection_id: "
                               << connection_id_;
    out->push_back(std::move(c));
    ++count;
  }
  resolver_release_(result);
  return count;
}

void ICEChannel::UpdateTransportState_n() {
  if (!dtls_transport_ || ice_transport_ == nullptr) return;
  int32_t state = 0;
  const bool strong_writable = dtls_transport_->is_strongly_writable();
  if (ice_transport_->GetState() == cricket::IceTransportState::STATE_FAILED ||
      dtls_transport_->get_dtls_state() == cricket::DtlsState::kFailed) {
    state = 1;
  } else if (strong_writable &&
             ice_transport_->GetState() == cricket::IceTransportState::STATE_COMPLETED &&
             ice_transport_->GetIceRole() == cricket::ICEROLE_CONTROLLING &&
             ice_transport_->gathering_state() == cricket::kIceGatheringComplete) {
    state = 3;
  } else if (strong_writable) {
    state = 2;
  }
  if (state == transport_state_) return;
  transport_state_ = state;
  const IceConnectionState current = ice_connection_state_.load();
  switch (state) {
    case 0:
      if (current == kIceConnectionConnected || current == kIceConnectionCompleted) {
        SetIceConnectionState_n(kIceConnectionDisconnected);
      }
      break;
    case 1:
      SetIceConnectionState_n(kIceConnectionFailed);
      break;
    case 2:
      SetIceConnectionState_n(kIceConnectionConnected);
      break;
    case 3:
      if (current != kIceConnectionConnected) SetIceConnectionState_n(kIceConnectionConnected);
      SetIceConnectionState_n(kIceConnectionCompleted);
      break;
  }
}

void ICEChannel::SetIceConnectionState_n(IceConnectionState state) {
  if (ice_connection_state_.exchange(state) == state) return;
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Ice connection state: " << state << ", connection_id: "
                             << connection_id_;
  ICEChannelObserver* observer = observer_.load();
  if (started_ && observer != nullptr) observer->OnIceConnectionChange(connection_id_, state);
}

void ICEChannel::OnTransportSignal_n(rtc::PacketTransportInternal*) { UpdateTransportState_n(); }

void ICEChannel::OnIceSignal_n(cricket::IceTransportInternal*) { UpdateTransportState_n(); }

void ICEChannel::OnDtlsHandshakeState(cricket::DtlsTransportInternal*, cricket::DtlsState state) {
  const int32_t value = static_cast<int32_t>(state);
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Dtls state: " << value << ", connection_id: " << connection_id_;
  ICEChannelObserver* observer = observer_.load();
  if (started_ && observer != nullptr && value >= 0 && value <= 4) {
    observer->OnDtlsStateChange(connection_id_, value);
  }
  // The channel's state follows the DTLS outcome as well.
  UpdateTransportState_n();
}

void ICEChannel::OnDtlsHandshakeError(rtc::SSLHandshakeError error) {
  const int value = static_cast<int>(error);
  std::string text;
  if (value == 0) {
    text = "unknown";
  } else if (value == 1) {
    text = "incompatible_ciphersuite";
  } else {
    text = std::to_string(value);
  }
  ICEChannelObserver* observer = observer_.load();
  if (started_ && observer != nullptr) observer->OnDtlsHandshakeError(connection_id_, text);
}

void ICEChannel::OnCandidateGathered_n(cricket::IceTransportInternal*,
                                       const cricket::Candidate& candidate) {
  if (candidate.type() == cricket::PRFLX_PORT_TYPE) return;
  ICEChannelObserver* observer = observer_.load();
  if (observer != nullptr) observer->OnCandidateGathered(connection_id_, candidate);
}

void ICEChannel::OnStunError_n(cricket::IceTransportInternal*, int code) {
  ReportRtcError(engine_context_, "", "stun error: " + std::to_string(code), kStunErrorCode);
}

// The peer won the tie-breaker: take the other role. The stored role stays,
// as the SDES keys are derived from it.
void ICEChannel::OnRoleConflict_n(cricket::IceTransportInternal* transport) {
  const cricket::IceRole role = transport->GetIceRole() == cricket::ICEROLE_CONTROLLING
                                    ? cricket::ICEROLE_CONTROLLED
                                    : cricket::ICEROLE_CONTROLLING;
  VD_LOG_TAG(kLogInfo, kIceChannelTag)
      << "Got role conflict; switching to "
      << (role == cricket::ICEROLE_CONTROLLING ? "controlling" : "controlled")
      << " role. connection_id: " << connection_id_;
  transport->SetIceRole(role);
}

void ICEChannel::OnSocketSendError_n(cricket::IceTransportInternal*, int code) {
  ReportRtcError(engine_context_, "", "socket send error: " + std::to_string(code),
                 kSocketSendErrorCode);
}

void ICEChannel::OnTransportMultiLinkConfigChanged_n(cricket::IceTransportInternal*,
                                                     const cricket::MultiLinkConfig& config) {
  const std::string server_ip = node_.public_ips.empty() ? "" : node_.public_ips.front().ip;
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Multi link config changed, conn_id:" << connection_id_
                             << ", server_ip: " << server_ip << ", config: " << config.ToJson();
  ICEChannelObserver* observer = observer_.load();
  if (observer != nullptr) observer->OnMultiLinkConfigChanged(connection_id_, config);
}

void ICEChannel::OnTransportMultiLinkStatusChanged_n(cricket::IceTransportInternal*, int status,
                                                     const std::string& message) {
  ICEChannelObserver* observer = observer_.load();
  if (observer != nullptr) observer->OnMultiLinkStatusChanged(connection_id_, status, message);
  ReportRtcMultiLinkState(engine_context_, message, status, connection_id_);
  VD_LOG_TAG(kLogInfo, kIceChannelTag) << "Multi link status changed, conn_id: " << connection_id_
                             << ", status: " << MultiLinkStatusName(status)
                             << ", msg: " << message;
}

// ---------------------------------------------------------------------------
// Data channel and messages

void ICEChannel::InitDatachannel() {
  if (data_channel_type_ == kSctpDataChannel) {
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { CreateSctpTransport_n(); });
    CreateSignalingDataChannel();
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      if (sctp_transport_) sctp_transport_->Start(kSctpPort, kSctpPort);
    });
  } else if (data_channel_type_ == kKcpDataChannel) {
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      kcp_data_channel_.reset();
      if (kcp_session_ == nullptr) return;
      kcp_data_channel_ = transport_factory_->CreateKcpDataChannel(
          kcp_session_, network_thread_, dtls_transport_.get(), kcp_rcv_timeout_,
          kcp_max_trans_);
      if (kcp_data_channel_) {
        kcp_data_channel_->SetMessageCallback(
            [this](const uint8_t* data, int32_t size) { OnKcpDataChannelMessage(data, size); });
      }
    });
  }
  rtm_transport_1_->SetRcvTimeout(rtm_rcv_timeout_);
  rtm_transport_2_->SetRcvTimeout(rtm_rcv_timeout_);
}

void ICEChannel::UninitDatachannel() {
  if (data_channel_type_ == kSctpDataChannel) {
    if (signaling_data_channel_) {
      std::shared_ptr<SctpDataChannel> channel = std::move(signaling_data_channel_);
      channel->UnregisterObserver();
      channel->Close();
    }
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      sctp_transport_.reset();
      sctp_ready_ = false;
    });
  } else if (data_channel_type_ == kKcpDataChannel) {
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { kcp_data_channel_.reset(); });
  }
}

void ICEChannel::CreateSignalingDataChannel() {
  SctpDataChannelInit init;
  init.reliable = true;
  init.ordered = true;
  init.max_retransmit_time = -1;
  init.max_retransmits = -1;
  init.negotiated = true;
  init.id = 1;
  init.open_handshake_role = OpenHandshakeRole::kNone;
  signaling_data_channel_ = InternalCreateDataChannel("DataChannel", init);
  if (!signaling_data_channel_) return;
  signaling_data_channel_->RegisterObserver(this);
  // Each channel connects itself to this provider and adds its stream.
  const std::list<std::shared_ptr<SctpDataChannel>> channels = data_channels_;
  for (const auto& channel : channels) channel->OnTransportChannelCreated();
}

std::shared_ptr<SctpDataChannel> ICEChannel::InternalCreateDataChannel(
    const std::string& label, const SctpDataChannelInit& init) {
  std::shared_ptr<SctpDataChannel> channel = SctpDataChannel::Create(this, label, init);
  if (!channel) return nullptr;
  data_channels_.push_back(channel);
  channel->SignalClosed.connect(this, &ICEChannel::OnSctpDataChannelClosed);
  return channel;
}

bool ICEChannel::HandleOpenMessage_s(const SctpReceiveParams& params,
                                     const rtc::CopyOnWriteBuffer& payload) {
  if (params.type != kSctpMessageControl || !IsOpenMessage(payload.data(), payload.size())) {
    return false;
  }
  std::string label;
  SctpDataChannelInit init;
  init.reliable = false;
  init.ordered = true;
  init.negotiated = false;
  init.id = params.sid;
  if (!ParseDataChannelOpenMessage(payload.data(), payload.size(), &label, &init)) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Parse data channel open message failed, ssrc: " << params.sid
                                << ", connection_id: " << connection_id_;
    return true;
  }
  // A stream carries one channel: an OPEN for a stream in use is refused.
  for (const auto& existing : data_channels_) {
    if (existing->id() == params.sid) {
      VD_LOG_TAG(kLogError, kIceChannelTag) << "Data channel open message for a stream in use, ssrc: "
                                  << params.sid << ", connection_id: " << connection_id_;
      return true;
    }
  }
  init.open_handshake_role = OpenHandshakeRole::kAcker;
  std::shared_ptr<SctpDataChannel> channel = InternalCreateDataChannel(label, init);
  // The new channel learns of the existing transport as every channel does.
  if (channel && sctp_transport_) channel->OnTransportChannelCreated();
  return true;
}

void ICEChannel::OnSctpDataChannelClosed(SctpDataChannel* channel) {
  for (auto it = data_channels_.begin(); it != data_channels_.end(); ++it) {
    if (it->get() != channel) continue;
    data_channels_to_free_.push_back(*it);
    data_channels_.erase(it);
    PostGuarded([](ICEChannel* self) { self->data_channels_to_free_.clear(); });
    return;
  }
}

bool ICEChannel::SendData(const SctpSendParams& params, const rtc::CopyOnWriteBuffer& payload,
                          int32_t* result) {
  if (!sctp_transport_) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "ICEChannel send data failed, sctp transport is null"
                                << ", connection_id: " << connection_id_;
    return false;
  }
  return network_thread_->Invoke<bool>(RTC_FROM_HERE, [&] {
    return sctp_transport_ ? sctp_transport_->SendData(params, payload, result) : false;
  });
}

bool ICEChannel::ConnectDataChannel(SctpDataChannel* channel) {
  if (!sctp_transport_) return false;
  SignalSctpReadyToSendData.connect(channel, &SctpDataChannel::OnChannelReady);
  SignalSctpDataReceived.connect(channel, &SctpDataChannel::OnDataReceived);
  SignalSctpClosingProcedureStartedRemotely.connect(
      channel, &SctpDataChannel::OnClosingProcedureStartedRemotely);
  SignalSctpClosingProcedureComplete.connect(channel,
                                             &SctpDataChannel::OnClosingProcedureComplete);
  return true;
}

void ICEChannel::DisconnectDataChannel(SctpDataChannel* channel) {
  if (!sctp_transport_) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Disconnect data channel failed, sctp transport is null"
                                << ", connection_id: " << connection_id_;
    return;
  }
  SignalSctpReadyToSendData.disconnect(channel);
  SignalSctpDataReceived.disconnect(channel);
  SignalSctpClosingProcedureStartedRemotely.disconnect(channel);
  SignalSctpClosingProcedureComplete.disconnect(channel);
}

void ICEChannel::AddSctpDataStream(int sid) {
  if (!sctp_transport_) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Add sctp data stream failed, sctp transport is null"
                                << ", connection_id: " << connection_id_;
    return;
  }
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this, sid] {
    if (sctp_transport_) sctp_transport_->OpenStream(sid);
  });
}

void ICEChannel::OnStateChange() {
  if (!signaling_data_channel_) return;
  const int32_t state = signaling_data_channel_->state();
  ICEChannelObserver* observer = observer_.load();
  if (started_ && observer != nullptr) observer->OnDataChannelState(connection_id_, state);
}

void ICEChannel::OnMessage(const DataBuffer& buffer) {
  ICEChannelObserver* observer = observer_.load();
  if (observer == nullptr) return;
  if (!buffer.binary) {
    VD_LOG_TAG(kLogError, kIceChannelTag) << "Receive none binary message" << ", id: " << connection_id_;
    return;
  }
  observer->OnDataChannelMessage(connection_id_, buffer.data);
}

void ICEChannel::CreateSctpTransport_n() {
  sctp_transport_ = transport_factory_->CreateSctpTransport(network_thread_, dtls_transport_.get());
  if (!sctp_transport_) return;
  sctp_transport_->SetConfig(sctp_settings_);
  sctp_transport_->SignalReadyToSendData.connect(this,
                                                 &ICEChannel::OnSctpTransportReadyToSendData_n);
  sctp_transport_->SignalDataReceived.connect(this, &ICEChannel::OnSctpTransportDataReceived_n);
  sctp_transport_->SignalClosingProcedureStartedRemotely.connect(
      this, &ICEChannel::OnSctpClosingProcedureStartedRemotely_n);
  sctp_transport_->SignalClosingProcedureComplete.connect(
      this, &ICEChannel::OnSctpClosingProcedureComplete_n);
  sctp_transport_->SetDtlsTransport(dtls_transport_.get());
}

void ICEChannel::PostGuarded(std::function<void(ICEChannel*)> work) {
  if (!signaling_queue_) return;
  Handle handle = GetHandle();
  signaling_queue_->PostTask(VD_FROM_HERE, [handle, work = std::move(work)] {
    Ref ref = handle.Lock();
    if (ref) work(ref.As<ICEChannel>());
  });
}

void ICEChannel::OnSctpTransportReadyToSendData_n(bool) {
  PostGuarded([](ICEChannel* self) {
    self->sctp_ready_ = true;
    self->SignalSctpReadyToSendData(true);
  });
}

void ICEChannel::OnSctpTransportDataReceived_n(const SctpReceiveParams& params,
                                               const rtc::CopyOnWriteBuffer& payload) {
  PostGuarded([params, payload](ICEChannel* self) {
    if (!self->HandleOpenMessage_s(params, payload)) self->SignalSctpDataReceived(params, payload);
  });
}

void ICEChannel::OnSctpClosingProcedureStartedRemotely_n(int sid) {
  PostGuarded([sid](ICEChannel* self) { self->SignalSctpClosingProcedureStartedRemotely(sid); });
}

void ICEChannel::OnSctpClosingProcedureComplete_n(int sid) {
  PostGuarded([sid](ICEChannel* self) { self->SignalSctpClosingProcedureComplete(sid); });
}

void ICEChannel::SendPayload(std::unique_ptr<uint8_t[]> data, int32_t size, int32_t type,
                             KcpSendCallback callback) {
  if (!started_) return;
  if (data_channel_type_ == kKcpDataChannel) {
    if (kcp_data_channel_) kcp_data_channel_->Send(std::move(data), size, type, std::move(callback));
    return;
  }
  // SCTP: one binary message on the signaling data channel; the type is not
  // used and the callback is never called.
  if (!signaling_data_channel_ || !data || size < 0) return;
  rtc::CopyOnWriteBuffer buffer(data.get(), static_cast<size_t>(size));
  data.reset();
  signaling_data_channel_->Send(DataBuffer(std::move(buffer), true));
}

void ICEChannel::OnKcpDataChannelMessage(const uint8_t* data, int32_t size) {
  if (size < 0) return;
  rtc::CopyOnWriteBuffer buffer(data, static_cast<size_t>(size));
  ICEChannelObserver* observer = observer_.load();
  if (observer != nullptr) observer->OnDataChannelMessage(connection_id_, buffer);
}

void ICEChannel::SendRtmMessage(const std::shared_ptr<RtmMessage>& message) {
  if (!message) return;
  if (message->delivery_mode == 1) {
    rtm_transport_1_->Send(message);
  } else if (message->delivery_mode == 2) {
    rtm_transport_2_->Send(message);
  }
}

void ICEChannel::OnRtmPacket(const std::string& packet) {
  if (packet.size() < 5) return;
  const RtmTransport::Flags flags = RtmTransport::ParseFlags(static_cast<uint8_t>(packet[4]));
  if (flags.first_marker) return;  // bit 0x20
  RtmTransport* transport = flags.second_marker ? rtm_transport_1_.get() : rtm_transport_2_.get();
  transport->Input(reinterpret_cast<const uint8_t*>(packet.data()),
                   static_cast<int32_t>(packet.size()));
  while (transport->PeekSize() >= 0) {
    auto message = std::make_shared<RtmMessage>();
    transport->Recv(message);
    RtmMessageReceiver receiver;
    {
      std::lock_guard<std::mutex> lock(rtm_callbacks_mutex_);
      receiver = rtm_receiver_;
    }
    if (receiver) receiver(message);
  }
}

void ICEChannel::SetRtmCallbacks(RtmPacketSender sender, RtmMessageReceiver receiver) {
  std::lock_guard<std::mutex> lock(rtm_callbacks_mutex_);
  rtm_sender_ = std::move(sender);
  rtm_receiver_ = std::move(receiver);
}

void ICEChannel::OnRtmOutput(const uint8_t* data, int32_t size, int32_t mode) {
  RtmPacketSender sender;
  {
    std::lock_guard<std::mutex> lock(rtm_callbacks_mutex_);
    sender = rtm_sender_;
  }
  if (sender && size >= 0) {
    sender(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)), mode);
  }
}

// ---------------------------------------------------------------------------

std::unique_ptr<ICEChannelInterface> ICEChannelFactory::CreateChannel(
    std::shared_ptr<EngineContext> engine_context, cricket::PortAllocator* port_allocator,
    rtc::Thread* network_thread, std::shared_ptr<TaskQueue> signaling_queue,
    KcpSession* kcp_session, const AccessNodeInfo& node, int32_t data_channel_type,
    int32_t srtp_profile, bool multi_link_message) {
  return std::make_unique<ICEChannel>(std::move(engine_context), port_allocator, network_thread,
                                      std::move(signaling_queue), kcp_session, node,
                                      data_channel_type, srtp_profile, nullptr,
                                      multi_link_message);
}

}  // namespace vedodado
