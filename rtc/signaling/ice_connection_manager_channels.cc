// Opening channels and checking connectivity: the shared port allocator, one
// channel per node, the race for the current channel, the connectivity
// check, failures and the ICE time-out, the connect-result reports, and the
// channel events that arrive from other threads.
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/ice_transport_internal.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/signaling/connection_reports.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/ice_connection_manager_internal.h"
#include "rtc/signaling/net_detect/net_detect_start.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/task_monitor.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/proxy_info.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

using connection_internal::ConnLog;
using connection_internal::JsonLine;
using connection_internal::kConnTag;
using connection_internal::kMaxChannelsPerOpen;
using connection_internal::NowMs;
constexpr int32_t kReportTimeoutMs = 5000;

std::string FirstAddress(const AccessNodeInfo& node) {
  return node.public_ips.empty() ? std::string() : node.public_ips.front().ip;
}

std::shared_ptr<SignalingProxyInfo> HttpProxyOf(const SignalingContext* context) {
  if (!context) return nullptr;
  std::shared_ptr<SignalingProxyInfo> proxy = context->GetProxyInfo(kSignalingProxyHttp);
  if (!proxy) proxy = context->GetProxyInfo(kSignalingProxyHttps);
  return proxy;
}

#if defined(CORVANE_TEST_HOOKS)
std::atomic<bool> g_allow_loopback{false};
#endif

}  // namespace

#if defined(CORVANE_TEST_HOOKS)
void ICEConnectionManager::AllowLoopbackForTesting(bool allow) { g_allow_loopback.store(allow); }
#endif

// ----- port allocator -----------------------------------------------------------

void ICEConnectionManager::InitPortAllocator() {
  if (!network_thread_) return;
  network_manager_ = std::make_unique<rtc::BasicNetworkManager>();
  network_manager_->SignalNetworksChanged.connect(this, &ICEConnectionManager::OnNetworksChanged);
  // Sockets are made on the network thread.
  socket_factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(network_thread_.get());
  std::shared_ptr<SignalingProxyInfo> socks5 =
      signaling_context_ ? signaling_context_->GetProxyInfo(kSignalingProxySocks5) : nullptr;
  std::shared_ptr<ServerPortRange> range;
  if (std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_)) {
    if (auto value = settings->GetIceP2sPortRange()) range = std::make_shared<ServerPortRange>(*value);
  }
  RunOnNetwork([this, &socks5, &range] {
    port_allocator_ =
        std::make_unique<cricket::BasicPortAllocator>(network_manager_.get(), socket_factory_.get());
    if (socks5) {
      rtc::ProxyInfo proxy;
      proxy.type = rtc::PROXY_SOCKS5;
      proxy.address = rtc::SocketAddress(socks5->host, socks5->port);
      proxy.username = socks5->user_name;
      proxy.password = socks5->password;
      proxy.enable_dual_proxy = socks5->enable_dual_proxy;
      port_allocator_->set_proxy("proxy", proxy);
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::InitPortAllocator")
          << "Init port-allocator, proxy_host: " << socks5->host << ", port: " << socks5->port
          << ", user_name: " << socks5->user_name
          << ", enable_dual_proxy: " << socks5->enable_dual_proxy;
    }
    port_allocator_->set_flags(0x4140);
#if defined(CORVANE_TEST_HOOKS)
    if (g_allow_loopback.load()) port_allocator_->AllowLoopbackNetworksForTesting();
#endif
    if (range && range->end_port >= range->start_port) {
      port_allocator_->SetPortRange(range->start_port, range->end_port);
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::InitPortAllocator")
          << "Ice connection p2s start port: " << range->start_port
          << " end port: " << range->end_port;
    }
  });
}

// ----- opening channels -----------------------------------------------------------

void ICEConnectionManager::OpenChannels() {
  PostDelayed(ice_timeout_, [this] { OnIceTimeout(); }, ice_timeout_task_id_);
  const std::vector<AccessNodeInfo> nodes = access_cache_->GetNodes().nodes;
  if (!nodes.empty()) {
    const AccessNodeInfo& first = nodes.front();
    int32_t mode = 0;
    if (first.sdes) {
      mode = srtp_profile_ == 1 ? 3 : srtp_profile_ == 7 ? 4 : srtp_profile_ == 8 ? 5 : 0;
    } else if (first.srtp) {
      mode = 1;
    }
    SetCommonField819(engine_context_, mode);
  }
  retry_index_ = attempt_counter_;
  ++attempt_counter_;
  const bool valid = access_cache_->NodesValid();
  const SignalingClientConfig config = Config();
  const std::string attempt_id = GenerateRandomId();
  Json::Value whole;
  Json::Value start(Json::objectValue);
  if (signaling::ParseJson(SignalingClientConfig::ToJson(config), whole) && whole.isObject()) {
    for (const char* key : {"sctp", "ice", "clientTimeoutConfig"}) {
      if (whole.isMember(key)) start[key] = whole[key];
    }
  }
  const std::string start_text = JsonLine(start);

  // The configuration's multi-link section, when any kind is present.
  cricket::MultiLinkConfig prepared = config.multi_link;
  prepared.origin = 2;
  const bool has_prepared = !prepared.IsAllOff();
  const bool multi_link_message = prepared.message.has_value && prepared.message.value;
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::OpenChannels")
      << "OpenChannels, nodes_are_valid: " << valid;
  std::shared_ptr<SignalingProxyInfo> proxy = HttpProxyOf(signaling_context_);
  if (nodes.size() > kMaxChannelsPerOpen) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::OpenChannels")
        << "OpenChannels, nodes: " << nodes.size() << ", channels opened for the first "
        << kMaxChannelsPerOpen;
  }
  const size_t count = std::min(nodes.size(), kMaxChannelsPerOpen);
  for (size_t index = 0; index < count; ++index) {
    const AccessNodeInfo& node = nodes[index];
    std::shared_ptr<ICEChannelInterface> channel(channel_factory_->CreateChannel(
        engine_context_, port_allocator_.get(), network_thread_.get(), queue_, kcp_session_.get(),
        node, data_channel_type_, srtp_profile_, multi_link_message));
    if (!channel) continue;
    channel->SetObserver(this);
    channel->SetRtmCallbacks(
        [this](const std::string& data, int32_t mode) {
          Post([this, data, mode] { OnRtmSend(data, mode); });
        },
        [this](const std::shared_ptr<RtmMessage>& message) {
          Post([this, message] { OnRtmReceived(message); });
        });
    channel->SetIceConfig(config.ice, false);
    channel->SetSctpConfig(config.sctp);
    channel->SetKcpConfig(static_cast<int32_t>(config.kcp.p2s_kcp_rcv_timeout),
                          config.kcp.p2s_rtm_rcv_timeout, config.kcp.kcp_snd_max_trans);
    connecting_.push_back(channel);
    const std::string conn_id = channel->GetConnectionId();
    ConnectionRecord& record = log_state_.records[conn_id];
    record = ConnectionRecord();
    record.conn_id = conn_id;
    record.attempt_id = attempt_id;
    record.node_ip = FirstAddress(node);
    record.media_id = node.media_id;
    record.srtp = node.srtp;
    record.sdes = node.sdes;
    record.start_time = NowMs();
    record.msg_key_size = static_cast<int32_t>(channel->GetMessageKey().size());
    record.proxy_server = proxy ? proxy->host : std::string();
    LogICEConnectEvent(engine_context_, log_state_, record, kIceEventStart, start_text, 0, 0);
    channel->Start();
    channel->SetConnectParameter();
  }
  if (has_cellular_record_ && !cellular_record_.NoneEnabled()) {
    SetCellularEnhancement(cellular_record_);
  }
  if (has_prepared) {
    if (auto current = CurrentChannel()) {
      current->SetCellularEnhancement(prepared);
    } else {
      for (const auto& channel : connecting_) channel->SetCellularEnhancement(prepared);
    }
  }
  if (start_count_ == 1 && !stats_timers_started_) {
    stats_timers_started_ = true;
    StartPrintStatsTimer(1000);
    StartTransportStatsTimer(1000);
  }
}

// ----- channel lookups ------------------------------------------------------------

std::shared_ptr<ICEChannelInterface> ICEConnectionManager::CurrentChannel() const {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return current_channel_;
}

void ICEConnectionManager::SetCurrentChannel(std::shared_ptr<ICEChannelInterface> channel) {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  current_channel_ = std::move(channel);
}

void ICEConnectionManager::StopCurrentChannel() {
  std::shared_ptr<ICEChannelInterface> current;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    current = std::move(current_channel_);
    current_channel_.reset();
  }
  if (current) current->Stop();
}

std::shared_ptr<ICEChannelInterface> ICEConnectionManager::TakeConnectingChannel(
    const std::string& conn_id) {
  for (auto it = connecting_.begin(); it != connecting_.end(); ++it) {
    if ((*it)->GetConnectionId() == conn_id) {
      std::shared_ptr<ICEChannelInterface> channel = *it;
      connecting_.erase(it);
      return channel;
    }
  }
  return nullptr;
}

std::shared_ptr<ICEChannelInterface> ICEConnectionManager::FindChannel(
    const std::string& conn_id) const {
  if (auto current = CurrentChannel(); current && current->GetConnectionId() == conn_id) {
    return current;
  }
  for (const auto& channel : connecting_) {
    if (channel->GetConnectionId() == conn_id) return channel;
  }
  return nullptr;
}

bool ICEConnectionManager::IsCurrentConnection(const std::string& conn_id) const {
  auto current = CurrentChannel();
  return current && current->GetConnectionId() == conn_id;
}

void ICEConnectionManager::SetConnectionResult(const std::string& conn_id,
                                               const std::string& result) {
  if (ConnectionRecord* record = Record(conn_id)) record->result = result;
}

ConnectionRecord* ICEConnectionManager::Record(const std::string& conn_id) {
  auto it = log_state_.records.find(conn_id);
  return it == log_state_.records.end() ? nullptr : &it->second;
}

// ----- channel events ---------------------------------------------------------------

void ICEConnectionManager::OnIceConnectionChange(const std::string& connection_id,
                                                 IceConnectionState state) {
  Post([this, connection_id, state] { HandleIceConnectionChange(connection_id, state); });
}

void ICEConnectionManager::OnDataChannelState(const std::string& connection_id, int32_t state) {
  Post([this, connection_id, state] { HandleDataChannelState(connection_id, state); });
}

void ICEConnectionManager::OnDtlsStateChange(const std::string& connection_id, int32_t state) {
  Post([this, connection_id, state] {
    LogDtlsTransportState(engine_context_, log_state_, connection_id, state, NowMs());
  });
}

void ICEConnectionManager::OnDtlsHandshakeError(const std::string& connection_id,
                                                std::string error) {
  (void)error;
  Post([this, connection_id] {
    LogDtlsHandshakeError(engine_context_, log_state_, connection_id, NowMs());
  });
}

void ICEConnectionManager::HandleIceConnectionChange(const std::string& conn_id, int32_t state) {
  ConnectionRecord* record = Record(conn_id);
  if (!record) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::OnIceConnectionChange")
        << "OnIceConnectionChange, can't find connnection id, conn_id: " << conn_id
        << ", state: " << IceConnectionStateName(state);
    return;
  }
  LogICEState(engine_context_, log_state_, conn_id, state, IceConnectionStateName(state), NowMs());
  record = Record(conn_id);
  if (state == kIceConnectionConnected && data_channel_type_ == kKcpDataChannel && record &&
      record->first_connect) {
    record->first_connect = false;
    LogDataChannelState(engine_context_, log_state_, conn_id, kDataChannelOpen, NowMs());
    OnChannelUsable(conn_id);
  } else if (state == kIceConnectionFailed) {
    OnChannelFailed(conn_id, kConnEventIceFailed);
  } else if (state == kIceConnectionDisconnected) {
    EnterFastStatistics();
    if (net_detection_ && signaling_context_) {
      net_detection_->MaybeStartNetDetect(Config(), NetDetectCacheViewOf(*access_cache_),
                                          *signaling_context_);
    }
  }
}

void ICEConnectionManager::HandleDataChannelState(const std::string& conn_id, int32_t state) {
  if (!Record(conn_id)) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::OnDataChannelState")
        << "OnDataChannelState, can't find connnection id, conn_id: " << conn_id
        << ", state: " << DataChannelStateName(state);
    return;
  }
  LogDataChannelState(engine_context_, log_state_, conn_id, state, NowMs());
  if (state == kDataChannelOpen) {
    OnChannelUsable(conn_id);
  } else if (state == kDataChannelClosed) {
    OnChannelFailed(conn_id, kConnEventDataChannelClosed);
  }
}

void ICEConnectionManager::OnChannelUsable(const std::string& conn_id) {
  std::shared_ptr<ICEChannelInterface> channel;
  for (const auto& candidate : connecting_) {
    if (candidate->GetConnectionId() == conn_id) channel = candidate;
  }
  if (!channel) return;
  CheckChannelConnectivity(channel);
  CloseSameMediaIpChannels(channel);
  if (!CurrentChannel()) {
    SetCurrentChannel(channel);
    PublishCurrentChannel(channel);
  }
}

void ICEConnectionManager::CheckChannelConnectivity(
    const std::shared_ptr<ICEChannelInterface>& channel) {
  const std::string conn_id = channel->GetConnectionId();
  std::string payload = "{\"ts\":" + std::to_string(WallClockMs());
  if (log_state_.strict_check) {
    payload += ",\"needStrictCheck\":true";
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::CheckChannelConnectivity")
        << "CheckChannelConnectivity needStrictCheck";
  }
  if (kcp_session_ && kcp_session_->GetMtu() != KcpSession::kDefaultMtu) {
    payload += ",\"mtu\":" + std::to_string(kcp_session_->GetMtu());
  }
  const cricket::MultiLinkConfig enhancement = channel->GetCellularEnhancement();
  if (CheckShouldInformServerOfEnhancementConfigAndRecord(conn_id, enhancement)) {
    const std::string json = enhancement.ToJson();
    payload += ",\"MultiLinkConfig\":" + json;
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::CheckChannelConnectivity")
        << "CheckChannelConnectivity multilink: " << json;
  }
  payload += "}";
  if (ConnectionRecord* record = Record(conn_id)) {
    const int64_t now = NowMs();
    record->check_time = now;
    LogICEConnectEvent(engine_context_, log_state_, *record, kIceEventSendPing, payload,
                       static_cast<int32_t>(now - record->datachannel_open_time),
                       static_cast<int32_t>(now - record->start_time));
  }
  SendFrame(channel, "CheckConnectivity", payload, 3,
            [this, conn_id](const std::string& answer) { OnConnectivityChecked(conn_id, answer); },
            nullptr);
}

void ICEConnectionManager::OnConnectivityChecked(const std::string& conn_id,
                                                 const std::string& answer) {
  std::shared_ptr<ICEChannelInterface> channel = TakeConnectingChannel(conn_id);
  if (!channel) return;
  if (ConnectionRecord* record = Record(conn_id)) {
    const int64_t now = NowMs();
    LogICEConnectEvent(engine_context_, log_state_, *record, kIceEventRecvPong, answer,
                       static_cast<int32_t>(now - record->check_time),
                       static_cast<int32_t>(now - record->start_time));
  }
  SetConnectionResult(conn_id, "success");
  ReportConnectResults();
  if (IsCurrentConnection(conn_id)) {
    OnConnectionEstablished();
  } else if (CurrentChannel()) {
    channel.reset();
  } else {
    SetCurrentChannel(channel);
    PublishCurrentChannel(channel);
    OnConnectionEstablished();
  }
}

int32_t ICEConnectionManager::CloseSameMediaIpChannels(
    const std::shared_ptr<ICEChannelInterface>& channel) {
  const std::string ip = FirstAddress(channel->GetAccessNode());
  int32_t removed = 0;
  for (auto it = connecting_.begin(); it != connecting_.end();) {
    if (*it != channel && FirstAddress((*it)->GetAccessNode()) == ip) {
      const std::string id = (*it)->GetConnectionId();
      LogICEState(engine_context_, log_state_, id, kIceConnectionFailed, "same_media_ip_close",
                  NowMs());
      SetConnectionResult(id, "same_media_ip_close");
      it = connecting_.erase(it);
      ReportConnectResults();
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

void ICEConnectionManager::OnChannelFailed(const std::string& conn_id, uint32_t reason) {
  const std::string name = ConnectionEventKindName(reason);
  if (std::shared_ptr<ICEChannelInterface> channel = TakeConnectingChannel(conn_id)) {
    feedback_.AddIceFailed(channel->GetAccessNode());
    SetConnectionResult(conn_id, name);
    ReportConnectResults();
  }
  if (!CurrentChannel()) {
    if (connecting_.empty()) Retry(reason, name, false);
  } else if (IsCurrentConnection(conn_id)) {
    StopCurrentChannel();
    if (observer_) observer_->OnDisconnected(0);
    Retry(reason, name, false);
  } else {
    SendFeedback();
  }
}

void ICEConnectionManager::OnIceTimeout() {
  std::vector<std::shared_ptr<ICEChannelInterface>> channels;
  channels.swap(connecting_);
  const int64_t now = NowMs();
  for (const auto& channel : channels) {
    const std::string id = channel->GetConnectionId();
    if (ConnectionRecord* record = Record(id)) {
      const int32_t elapsed = static_cast<int32_t>(now - record->start_time);
      LogICEConnectEvent(engine_context_, log_state_, *record, kIceEventTimeout, "timeout", elapsed,
                         elapsed);
    }
    feedback_.AddIceFailed(channel->GetAccessNode());
    SetConnectionResult(id, "timeout");
    if (IsCurrentConnection(id)) {
      StopCurrentChannel();
      if (observer_) observer_->OnDisconnected(2);
    }
  }
  if (!channels.empty()) ReportConnectResults();
  channels.clear();
  if (CurrentChannel()) {
    SendFeedback();
    return;
  }
  Retry(kConnEventTimeout, "timeout", false);
}

// ----- connect-result reports -------------------------------------------------------

std::string ICEConnectionManager::BuildConnectResultReport() const {
  Json::Value report(Json::objectValue);
  if (signaling_context_) {
    report["appID"] = signaling_context_->GetAppId();
    report["deviceID"] = signaling_context_->GetDeviceId();
    report["rtcSID"] = signaling_context_->GetRtcSid();
  }
  report["os"] = "windows";
  report["sdkVersion"] = CORVANE_SDK_VERSION;
  report["connectSessionID"] = log_state_.connect_session_id;
  report["retry"] = retry_index_;
  Json::Value results(Json::arrayValue);
  Json::Value ice_results(Json::arrayValue);
  for (const auto& [id, record] : log_state_.records) {
    const std::string name = record.media_id.empty() ? record.node_ip : record.media_id;
    Json::Value entry(Json::objectValue);
    entry[name] = record.result;
    results.append(entry);
    Json::Value ice(Json::objectValue);
    if (record.media_id.empty()) {
      ice["ip"] = record.node_ip;
    } else {
      ice["mediaId"] = record.media_id;
    }
    ice["result"] = record.result;
    if (record.result == "success") {
      ice["rtt"] = static_cast<Json::Int64>(record.ice_connected_time - record.start_time);
    }
    ice_results.append(ice);
  }
  report["result"] = results;
  report["iceConnectResult"] = ice_results;
  return signaling::CompactText(report);
}

void ICEConnectionManager::ReportConnectResults() {
  if (!connecting_.empty() || log_state_.records.empty() || !http_factory_) return;
  const AccessDomainList& domains = access_cache_->GetReportDomains();
  if (domains.domains.empty()) return;
  const std::string text = BuildConnectResultReport();
  for (const AccessDomain& domain : domains.domains) {
    const std::string url = "https://" + domain.host + domain.path;
    ReportRequest request;
    request.id = GenerateRandomId();
    request.url = url;
    request.host = domain.host;
    request.send_time = NowMs();
    request.client = http_io_ ? http_factory_->CreateClientOnService(http_io_) : nullptr;
    if (!request.client) request.client = http_factory_->CreateClient(false);
    if (!request.client) continue;
    IHttpClient* client = request.client.get();
    const std::string id = request.id;
    report_requests_.emplace(id, std::move(request));
    const OwnerToken token = GetToken();
    client->Post(url, domain.host, text,
                 [token, id](int code, const std::string& body) {
                   OwnerAccess access = token.Acquire();
                   if (!access) return;
                   auto* self = access.As<ICEConnectionManager>();
                   self->Post([self, id, code, body] { self->OnReportResponse(id, code, body); });
                 },
                 kReportTimeoutMs);
  }
}

void ICEConnectionManager::OnReportResponse(const std::string& request_id, int32_t code,
                                            const std::string& body) {
  auto it = report_requests_.find(request_id);
  if (it == report_requests_.end()) return;
  ReportRtcReportPreIceResult(engine_context_, code, body, it->second.url);
  report_requests_.erase(it);
}

// ----- channels for the media side --------------------------------------------------

std::shared_ptr<cricket::DtlsTransportInternal> ICEConnectionManager::CreateDtlsTransport(
    const std::string& connection_id) {
  // Asked on the caller's thread (the network thread while a media section is
  // set up): waiting for the signaling queue here would deadlock against a
  // queue task that runs on the network thread.
  if (has_p2p_session_.load()) {
    std::shared_ptr<cricket::DtlsTransportInternal> p2p;
    {
      std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
      if (p2p_session_) p2p = p2p_session_->TrySelectP2PTransport();
    }
    if (p2p) {
      SetP2PPath(true);
      return p2p;
    }
  }
  std::shared_ptr<cricket::DtlsTransportInternal> transport;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    // An empty id names no channel.
    if (!current_channel_ || connection_id.empty() ||
        current_channel_->GetConnectionId() != connection_id) {
      return nullptr;
    }
    transport = current_channel_->GetDtlsTransport();
  }
  if (!transport) return nullptr;
  // A caller that connects to the transport's state signal after the
  // handshake still hears "connected": the transport says it again.
  Post([this, transport] {
    RunOnNetwork([&transport] {
      if (transport->GetStateFlag()) transport->RaiseStateSignal(2);
    });
  });
  return transport;
}

std::unique_ptr<ICEChannelInterface> ICEConnectionManager::CreateChannelToCurrentNode() {
  std::unique_ptr<ICEChannelInterface> result;
  auto body = [this, &result] {
    std::shared_ptr<ICEChannelInterface> current = CurrentChannel();
    if (!current) return;
    const SignalingClientConfig config = Config();
    // A channel keeps its own connection id as the node's server ufrag; the
    // new channel starts from the node's ICE parameters as the access answer
    // gave them.
    AccessNodeInfo node = current->GetAccessNode();
    for (const AccessNodeInfo& cached : access_cache_->GetNodes().nodes) {
      if (cached.media_id == node.media_id) {
        node.ice_params = cached.ice_params;
        break;
      }
    }
    result = channel_factory_->CreateChannel(engine_context_, port_allocator_.get(),
                                             network_thread_.get(), queue_, kcp_session_.get(),
                                             node, data_channel_type_, srtp_profile_, false);
    if (!result) return;
    result->SetIceConfig(config.ice, false);
    result->SetSctpConfig(config.sctp);
  };
  if (!queue_ || queue_->IsCurrent()) {
    body();
  } else {
    queue_->PostTaskAndWait(VD_FROM_HERE, MakeGuardedTask(this, body));
  }
  return result;
}

}  // namespace vedodado
