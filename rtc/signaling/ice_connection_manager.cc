// Structure and lifecycle: construction, start, stop, the connection context,
// publishing a current channel, the refresh and interrupt timers, and the
// retry path with its back-off.
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/ice_connection_manager_internal.h"

#include <chrono>
#include <utility>

#include "p2p/base/connection.h"
#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/connection_reports.h"
#include "rtc/signaling/net_detect/net_detect_start.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/p2p/p2p_session.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/icmp_pinger/icmp_pinger.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

using connection_internal::ConnLog;
using connection_internal::kConnTag;
using connection_internal::NowMs;
constexpr int64_t kNsPerMs = 1000000;

class DefaultConnectionManagerFactory : public ConnectionManagerFactory {
 public:
  std::unique_ptr<ConnectionManagerInterface> Create(const ConnectionManagerDeps& deps) override {
    if (!deps.signaling_context || !deps.config_info_store || !deps.signaling_queue) {
      return nullptr;
    }
    ConnectionManagerParts parts;
    parts.p2p_factory = std::make_shared<DefaultP2PSessionFactory>();
    return std::make_unique<ICEConnectionManager>(deps, std::move(parts));
  }
};

}  // namespace

std::unique_ptr<ConnectionManagerFactory> MakeDefaultConnectionManagerFactory() {
  return std::make_unique<DefaultConnectionManagerFactory>();
}

std::unique_ptr<AccessCache> AccessCacheFactory::CreateAccessCache(const std::string& key) {
  return std::make_unique<AccessCache>(key);
}

std::unique_ptr<AccessHostCache> AccessCacheFactory::CreateAccessHostCache(
    const std::string& key) {
  return std::make_unique<AccessHostCache>(key);
}

std::unique_ptr<KcpGetAccessClient> KcpGetAccessClientFactory::Create(
    std::shared_ptr<TaskQueue> queue, KcpSession* session, rtc::Thread* network_thread) {
  return std::make_unique<KcpGetAccessClient>(std::move(queue), session, network_thread);
}

// ----- construction and destruction -----------------------------------------

ICEConnectionManager::ICEConnectionManager(const ConnectionManagerDeps& deps,
                                           ConnectionManagerParts parts)
    : engine_context_(deps.engine_context),
      signaling_context_(deps.signaling_context),
      config_store_(deps.config_info_store),
      queue_(deps.signaling_queue),
      network_thread_(deps.network_thread),
      http_factory_(deps.http_client_factory),
      http_io_(deps.http_io_thread),
      cache_factory_(std::move(parts.cache_factory)),
      kcp_client_factory_(std::move(parts.kcp_client_factory)),
      channel_factory_(std::move(parts.channel_factory)),
      p2p_factory_(std::move(parts.p2p_factory)) {
  if (!cache_factory_) cache_factory_ = std::make_unique<AccessCacheFactory>();
  if (!kcp_client_factory_) kcp_client_factory_ = std::make_unique<KcpGetAccessClientFactory>();
  if (!channel_factory_) channel_factory_ = std::make_unique<ICEChannelFactory>();

  const SignalingClientConfig config = Config();
  KcpSessionConfig kcp;
  kcp.update_interval = config.kcp.kcp_loop_interval;
  kcp.mtu = config.kcp.kcp_mtu;
  kcp_session_ = std::make_unique<KcpSession>(kcp);

  ice_timeout_task_id_ = TaskQueue::NewTaskId();
  interrupt_task_id_ = TaskQueue::NewTaskId();
  transport_stats_task_id_ = TaskQueue::NewTaskId();
  refresh_task_id_ = TaskQueue::NewTaskId();
  interrupt_threshold_ = config.interrupt_state_config.interrupted_state_threshold;
  good_ticks_needed_ =
      static_cast<int32_t>(config.interrupt_state_config.connected_state_threshold / kTickPeriodMs);
  stats_period_ = config.transport_stats_freq.transport_stats_freq_high;

  InitPortAllocator();
  if (signaling_context_) {
    const std::string key = BuildCacheKey(*signaling_context_, "access_info");
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::InitAccessCache")
        << "Init access cache, key: " << key;
    access_cache_ = cache_factory_->CreateAccessCache(key);
    access_cache_->Load();
    const std::string host_key = BuildCacheKey(*signaling_context_, "access_hosts");
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::InitAccessHostCache")
        << "Init access host cache, key: " << host_key;
    access_host_cache_ = cache_factory_->CreateAccessHostCache(host_key);
    access_host_cache_->Load();
    CheckUpdateAccessCache(*signaling_context_, *access_cache_, *access_host_cache_);
  } else {
    access_cache_ = cache_factory_->CreateAccessCache("access_info");
    access_host_cache_ = cache_factory_->CreateAccessHostCache("access_hosts");
  }
  net_detection_ = std::make_unique<NetDetection>(engine_context_, queue_, http_factory_, http_io_,
                                                  std::move(parts.net_detector_factory));
  net_detection_->CreateNetDetectors(config, NetDetectCacheViewOf(*access_cache_));
}

ICEConnectionManager::~ICEConnectionManager() {
  // Queued tasks become no-ops; a running one finishes first.
  Invalidate();
  if (queue_) {
    queue_->CancelTask(interrupt_task_id_);
    queue_->CancelTask(transport_stats_task_id_);
    queue_->CancelTask(refresh_task_id_);
  }
  LogCancelledAccessRequests(kConnEventUserCancel);
  StopConnections();
  has_p2p_session_.store(false);
  std::unique_ptr<P2PSessionInterface> session;
  {
    std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
    session = std::move(p2p_session_);
  }
  session.reset();
  pinger_.reset();
  net_detection_.reset();
  if (port_allocator_) {
    RunOnNetwork([this] { port_allocator_.reset(); });
  }
  socket_factory_.reset();
  if (network_manager_) {
    RunOnNetwork([this] { network_manager_.reset(); });
  }
  report_requests_.clear();
  http_requests_.clear();
  kcp_requests_.clear();
  kcp_session_.reset();
}

// ----- posting -----------------------------------------------------------------

void ICEConnectionManager::Post(std::function<void()> task) {
  if (queue_) queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, std::move(task)));
}

void ICEConnectionManager::PostDelayed(int64_t delay_ms, std::function<void()> task,
                                       int64_t task_id) {
  if (queue_) {
    queue_->PostDelayedTask(VD_FROM_HERE, delay_ms * kNsPerMs,
                            MakeGuardedTask(this, std::move(task)), task_id);
  }
}

void ICEConnectionManager::RunOnNetwork(const std::function<void()>& body) {
  if (!network_thread_ || network_thread_->IsCurrent()) {
    body();
    return;
  }
  network_thread_->Invoke<void>(RTC_FROM_HERE, body);
}

SignalingClientConfig ICEConnectionManager::Config() const {
  return config_store_ ? config_store_->Get() : SignalingClientConfig();
}

// ----- simple operations ------------------------------------------------------

void ICEConnectionManager::SetObserver(ConnectionManagerObserver* observer) {
  observer_ = observer;
}

void ICEConnectionManager::OnNetworkChangeDetected(int32_t type) {
  Post([this, type] {
    if (auto channel = CurrentChannel()) channel->OnNetworkChangeDetected(type);
  });
}

int32_t ICEConnectionManager::GetSecurityMode() {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return current_channel_ ? current_channel_->GetSecurityMode() : 0;
}

std::string ICEConnectionManager::GetConnectionId() {
  std::lock_guard<std::recursive_mutex> lock(channel_mutex_);
  return current_channel_ ? current_channel_->GetConnectionId() : std::string();
}

bool ICEConnectionManager::ShouldRestart() {
  if (!access_blocked_) return false;
  access_blocked_ = false;
  return !CurrentChannel() && connecting_.empty() && !retry_pending_;
}

void ICEConnectionManager::SetCellularEnhancement(const MultiLinkConfig& config) {
  // The application's record (origin 1) is remembered for later channels.
  if (config.origin == 1) {
    cellular_record_ = config;
    has_cellular_record_ = true;
  }
  if (auto current = CurrentChannel()) {
    current->SetCellularEnhancement(config);
    return;
  }
  for (const auto& channel : connecting_) channel->SetCellularEnhancement(config);
}

// ----- start and stop ---------------------------------------------------------

void ICEConnectionManager::ApplyTimeouts(const SignalingClientConfig& config) {
  const ClientTimeoutConfig& t = config.client_timeout_config;
  const uint32_t access = static_cast<uint32_t>(t.get_access_timeout);
  const uint32_t ice = static_cast<uint32_t>(t.ice_timeout);
  const uint32_t cache = static_cast<uint32_t>(t.update_cache_timeout);
  const uint32_t stats = static_cast<uint32_t>(t.print_stats_interval);
  if (access >= 3000 && access <= 30000) get_access_timeout_ = access;
  if (ice >= 5000 && ice <= 30000) ice_timeout_ = ice;
  if (cache >= 600000) update_cache_timeout_ = cache;
  if (stats >= 1000) print_stats_interval_ = stats;
}

int32_t ICEConnectionManager::Start() {
  SetP2PPath(false);
  ++start_count_;
  retry_pending_ = false;
  const SignalingClientConfig config = Config();
  ApplyTimeouts(config);
  BeginConnectSession();
  const bool first = start_count_ == 1;
  const uint32_t kind = first ? kConnEventConnecting : kConnEventReconnecting;
  LogConnectionEvent(engine_context_, log_state_, kind, ConnectionEventKindName(kind), 0);
  if (first) {
    PostDelayed(update_cache_timeout_, [this] { AccessRefreshTask(); }, refresh_task_id_);
  }
  bool open = false;
  if (access_cache_->NodesValid()) {
    log_state_.strict_check = false;
    log_state_.is_cache = !force_open_;
    open = true;
  } else if (force_open_) {
    log_state_.strict_check = false;
    log_state_.is_cache = false;
    open = true;
  } else if (HasUsableExpiredNodes(*access_cache_, config.ice)) {
    log_state_.strict_check = true;
    log_state_.is_cache = true;
    open = true;
  }
  if (open) {
    OpenChannels();
    force_open_ = false;
  }
  UpdateAccessInfo(false);
  if (observer_) {
    observer_->RequestConfig();
    if (first) {
      observer_->OnConnecting();
    } else {
      observer_->OnReconnecting();
    }
  }
  return 0;
}

int32_t ICEConnectionManager::Stop() {
  uint32_t reason = kConnEventUserCancel;
  if (cloud_proxy_change_) {
    reason = kConnEventCloudProxyStartChange;
    cloud_proxy_change_ = false;
  }
  if (start_count_ > 0 && !connected_ && !log_state_.connect_session_id.empty()) {
    LogConnectionEvent(engine_context_, log_state_, reason, ConnectionEventKindName(reason),
                       static_cast<int32_t>(NowMs() - connect_start_time_));
  }
  for (auto& [id, report] : report_requests_) {
    if (report.client) report.client->Stop();
  }
  LogCancelledAccessRequests(reason);
  StopConnections();
  return 0;
}

void ICEConnectionManager::StopConnections() {
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::StopConnections")
      << "ICE connect stop, conn_session_id: " << log_state_.connect_session_id;
  if (queue_) queue_->CancelTask(ice_timeout_task_id_);
  CancelAccessRequests();
  if (p2p_session_) {
    p2p_session_->Stop(0);
    p2p_session_->SetSfuChannel(nullptr);
    p2p_stopped_ = true;
  }
  StopCurrentChannel();
  std::vector<std::shared_ptr<ICEChannelInterface>> connecting;
  connecting.swap(connecting_);
  for (const auto& channel : connecting) channel->Stop();
  connecting.clear();
  ResetConnectionContext();
}

void ICEConnectionManager::ResetConnectionContext() {
  log_state_.connect_session_id.clear();
  connect_start_time_ = 0;
  log_state_.is_cache = false;
  log_state_.is_reconnect = false;
  log_state_.strict_check = false;
  log_state_.records.clear();
  replies_.clear();
  connected_ = false;
  SetCommonServerIpV1(engine_context_, "");
  SetCommonConnectionIdV1(engine_context_, "");
  SetCommonConnectSessionIdV1(engine_context_, "");
  has_last_multi_link_config_ = false;
  multi_link_all_off_seen_ = false;
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::ResetConnectionContext")
      << "ResetConnectionContext invoked";
  SetCommonField1437(engine_context_, {});
}

// ----- current channel --------------------------------------------------------

void ICEConnectionManager::PublishCurrentChannel(
    const std::shared_ptr<ICEChannelInterface>& channel) {
  const AccessNodeInfo& node = channel->GetAccessNode();
  const std::string address = node.public_ips.empty() ? std::string() : node.public_ips[0].ip;
  const std::string conn_id = channel->GetConnectionId();
  SetCommonServerIpV1(engine_context_, address);
  SetCommonConnectionIdV1(engine_context_, conn_id);
  std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_);
  ReportRtcSdkCallback(engine_context_, settings ? settings->GetRoomUserKey() : std::string(),
                       "onNetworkIPChanged", "{connection_ip:" + address + "}");
  if (observer_) {
    if (!node.public_ips.empty()) {
      observer_->OnNetworkInfo(address);
      if (settings) settings->SetMediaServerIp(address);
      ConnLog(kLogInfo, "vedodado::ICEConnectionManager::PublishCurrentChannel")
          << "SetMediaServerIp: " << address;
    }
    if (start_count_ == 1) {
      observer_->OnConnected(conn_id);
    } else {
      observer_->OnReconnected(conn_id);
    }
  }
  retry_backoff_ms_ = 300;
  SendFeedback();
  last_receive_time_.store(NowMs());
  if (interrupt_state_ == kInterruptNotStarted) {
    interrupt_state_ = kInterruptNormal;
    ReportRtcInterruptState(engine_context_, interrupt_count_, kInterruptNormal, 0, 0);
    connected_since_ = NowMs();
    connected_since_set_ = true;
    if (observer_) observer_->OnInterruptStateChanged(false);
    StartInterruptStateTimer();
  }
  connected_since_ = NowMs();
  connected_since_set_ = true;
}

void ICEConnectionManager::OnConnectionEstablished() {
  connected_ = true;
  attempt_counter_ = 0;
  const uint32_t kind = start_count_ == 1 ? kConnEventConnected : kConnEventReconnected;
  LogConnectionEvent(engine_context_, log_state_, kind, ConnectionEventKindName(kind),
                     static_cast<int32_t>(NowMs() - connect_start_time_));
}

// ----- timers -------------------------------------------------------------------

void ICEConnectionManager::AccessRefreshTask() {
  if (NowMs() - last_access_update_ > 599999) UpdateAccessInfo(true);
  PostDelayed(update_cache_timeout_, [this] { AccessRefreshTask(); }, refresh_task_id_);
}

void ICEConnectionManager::StartInterruptStateTimer() {
  PostDelayed(kTickPeriodMs, [this] { InterruptTick(); }, interrupt_task_id_);
}

void ICEConnectionManager::InterruptTick() {
  int32_t error = 0;
  if (auto channel = CurrentChannel()) {
    RunOnNetwork([this, &channel, &error] {
      std::shared_ptr<cricket::DtlsTransportInternal> dtls = channel->GetDtlsTransport();
      cricket::IceTransportInternal* ice = dtls ? dtls->get_ice_transport() : nullptr;
      const cricket::Connection* selected = ice ? ice->selected_connection() : nullptr;
      if (selected) {
        error = const_cast<cricket::Connection*>(selected)->GetError();
        last_receive_time_.store(selected->last_data_received());
      }
    });
  }
  const int64_t now = NowMs();
  const int64_t idle = now - last_receive_time_.load();
  if (interrupt_state_ == kInterruptNormal) {
    if (idle >= interrupt_threshold_) {
      interrupt_state_ = kInterruptInterrupted;
      ++interrupt_count_;
      ReportInterruptState(kInterruptInterrupted, error);
    }
  } else if (interrupt_state_ == kInterruptInterrupted) {
    if (idle <= kTickPeriodMs) {
      if (++good_ticks_ >= good_ticks_needed_) {
        good_ticks_ = 0;
        interrupt_state_ = kInterruptNormal;
        ReportInterruptState(kInterruptNormal, error);
      }
    } else {
      good_ticks_ = 0;
    }
  }
  StartInterruptStateTimer();
}

void ICEConnectionManager::ReportInterruptState(int32_t state, int32_t error) {
  ReportRtcInterruptState(engine_context_, interrupt_count_, state, MapInterruptError(error),
                          error);
  if (state == kInterruptInterrupted) {
    EnterFastStatistics();
    if (net_detection_) {
      net_detection_->MaybeStartNetDetect(Config(), NetDetectCacheViewOf(*access_cache_),
                                          *signaling_context_);
    }
    if (observer_) observer_->OnInterruptStateChanged(true);
  } else {
    connected_since_ = NowMs();
    connected_since_set_ = true;
    if (observer_) observer_->OnInterruptStateChanged(false);
  }
}

// ----- retry --------------------------------------------------------------------

void ICEConnectionManager::Retry(uint32_t kind, const std::string& message, bool immediate) {
  if (retry_pending_) {
    ConnLog(kLogWarning, "vedodado::ICEConnectionManager::Retry")
        << "Retry bails out, reason: " << kind << ", message: " << message;
    return;
  }
  retry_pending_ = true;
  ConnLog(kLogWarning, "vedodado::ICEConnectionManager::Retry")
      << "Retry connecting, reason: " << kind << ", message: " << message;
  if (!connected_) {
    LogConnectionEvent(engine_context_, log_state_, kind, message,
                       static_cast<int32_t>(NowMs() - connect_start_time_));
  }
  LogCancelledAccessRequests(kind);
  StopConnections();
  if (access_blocked_ && !access_cache_->NodesValid() &&
      !HasUsableExpiredNodes(*access_cache_, Config().ice) && !force_open_) {
    if (observer_) observer_->OnConnectionFailed();
    retry_pending_ = false;
    return;
  }
  auto task = [this] {
    if (retry_backoff_ms_ < 2000) retry_backoff_ms_ *= 2;
    Start();
  };
  if (immediate) {
    Post(std::move(task));
  } else {
    PostDelayed(retry_backoff_ms_, std::move(task));
  }
}

void ICEConnectionManager::BeginConnectSession() {
  log_state_.connect_session_id = GenerateRandomId();
  connect_start_time_ = NowMs();
  const bool valid = access_cache_->NodesValid();
  log_state_.is_cache = valid;
  log_state_.is_reconnect = start_count_ > 1;
  log_state_.strict_check = false;
  int32_t profile = Config().srtp_profile;
  if (std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_)) {
    if (settings->GetFgConfig().find("enable_aes256=true") != std::string::npos) profile = 8;
  }
  if (valid) {
    for (const AccessNodeInfo& node : access_cache_->GetNodes().nodes) {
      if (node.msg_key256.empty()) {
        profile = 1;
        break;
      }
    }
  } else {
    profile = 1;
  }
  srtp_profile_ = profile;
  log_state_.srtp_profile = profile;
  data_channel_type_ = kKcpDataChannel;
  SetCommonConnectSessionIdV1(engine_context_, log_state_.connect_session_id);
  SetCommonField35(engine_context_, 2);
}

void ICEConnectionManager::OnNetworksChanged() {
  // The first list after start-up is no change.
  if (!networks_seen_) {
    networks_seen_ = true;
    return;
  }
  std::vector<const rtc::Network*> networks;
  if (network_manager_) network_manager_->GetNetworks(&networks);
  std::string text;
  for (size_t i = 0; i < networks.size(); ++i) {
    if (i) text += ", ";
    text += networks[i]->ToString();
  }
  std::shared_ptr<VedodAdoConfig> settings = GetEngineConfig(engine_context_);
  ReportRtcInvokeStatus(engine_context_, settings ? settings->GetRoomUserKey() : std::string(),
                        text, 0, "NetworksChanged", std::string(), 0);
  ConnLog(kLogWarning, "vedodado::ICEConnectionManager::OnNetworksChanged2") << "Network changed";
  ConnLog(kLogInfo, "vedodado::ICEConnectionManager::PrintNetworkStats") << "Networks: ";
  for (const rtc::Network* network : networks) {
    ConnLog(kLogInfo, "vedodado::ICEConnectionManager::PrintNetworkStats") << network->ToString();
  }
  Post([this] {
    if (!p2p_session_ || p2p_session_->IsSmoothSwitchEnabled()) return;
    if (p2p_session_->IsClosed() && !p2p_stopped_) {
      PostReconnect("Retry p2p when network changed");
    }
  });
}

void ICEConnectionManager::PostReconnect(const std::string& message) {
  Post([this, message] {
    if (observer_) observer_->OnDisconnected(2);
    Retry(kConnEventReconnecting, message, false);
  });
}

void ICEConnectionManager::ChangeCloudProxy(bool enable) {
  log_state_.cloud_proxy = enable;
  cloud_proxy_change_ = true;
  Stop();
  if (observer_) observer_->OnDisconnected(3);
  access_cache_->ClearNodes();
}

}  // namespace vedodado
