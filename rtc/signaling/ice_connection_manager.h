// The signaling side's connection owner: gets access nodes (HTTPS and KCP
// get-access requests, the access cache), opens one channel per node, keeps
// the first usable one as the current channel and confirms it with
// "CheckConnectivity", carries signaling and real-time messages in frames of
// the frame codec, matches replies, retries with a growing delay, changes
// node, reports every phase and starts network detection.
//
// Every operation runs on the signaling queue; channel, HTTP and KCP
// callbacks are posted there under the manager's owner guard. The current
// channel is replaced only there, under a recursive mutex, so that the
// queries of other threads read it safely.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "p2p/base/multi_link_config.h"
#include "rtc/signaling/access_cache.h"
#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/signaling/connection_manager_interface.h"
#include "rtc/signaling/kcp/kcp_get_access_client.h"
#include "rtc/signaling/net_detect/net_detect_start.h"
#include "rtc/signaling/signaling_message_codec.h"
#include "src/vexa/base/alive_guard.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace Json {
class Value;
}
namespace rtc {
class BasicNetworkManager;
class NetworkManager;
class PacketSocketFactory;
}  // namespace rtc
namespace cricket {
class BasicPortAllocator;
}

namespace vedodado {

class IHttpClient;
class StreamServerPingManager;

// Makes the two caches of the manager.
class AccessCacheFactory {
 public:
  virtual ~AccessCacheFactory() = default;
  virtual std::unique_ptr<AccessCache> CreateAccessCache(const std::string& key);
  virtual std::unique_ptr<AccessHostCache> CreateAccessHostCache(const std::string& key);
};

// Makes one KCP get-access client per request.
class KcpGetAccessClientFactory {
 public:
  virtual ~KcpGetAccessClientFactory() = default;
  virtual std::unique_ptr<KcpGetAccessClient> Create(std::shared_ptr<TaskQueue> queue,
                                                     KcpSession* session,
                                                     rtc::Thread* network_thread);
};

// The peer-to-peer session as the manager drives it.
class P2PSessionObserver {
 public:
  virtual ~P2PSessionObserver() = default;
  virtual void OnP2PSessionStopped(int32_t reason) = 0;
  virtual void OnSwitchToP2PRequest() = 0;
  virtual void OnSwitchToSfuRequest() = 0;
  virtual void OnP2PChannelCreated(const std::shared_ptr<ICEChannelInterface>& channel) = 0;
  virtual void SendServerSignalingMessage(const std::string& type, const std::string& payload,
                                          SignalingAckCallback reply) = 0;
  virtual void OnP2PMessage(const SignalingFrame& frame, const std::string& payload) = 0;
  virtual void OnP2PStopRequested() = 0;
  virtual void OnP2PStarted(const std::string& start_message) = 0;
};

class P2PSessionInterface {
 public:
  virtual ~P2PSessionInterface() = default;
  virtual void Stop(int32_t reason) = 0;
  virtual bool SwitchTransport(int32_t path) = 0;  // 1 peer path, 2 server path
  // Called on any thread (a media section being set up): answers without
  // waiting for the session's queue.
  virtual std::shared_ptr<cricket::DtlsTransportInternal> TrySelectP2PTransport() = 0;
  virtual bool IsSelected() = 0;
  virtual bool IsClosed() = 0;
  virtual bool IsSmoothSwitchEnabled() = 0;
  virtual std::shared_ptr<ICEChannelInterface> GetIceChannel() = 0;
  virtual void SetObserver(P2PSessionObserver* observer) = 0;
  virtual void SetSfuChannel(std::shared_ptr<ICEChannelInterface> channel) = 0;
  virtual void OnSignalingPush(const SignalingFrame& frame, const Json::Value& json) = 0;
  virtual void SendP2PMessage(const std::string& payload, const std::string& type, int32_t value,
                              const SignalingFrame& header) = 0;
  virtual void OnConnectionCompositionChanged() = 0;
};

struct P2PSessionDeps {
  std::shared_ptr<EngineContext> engine_context;
  rtc::Thread* network_thread = nullptr;
  std::shared_ptr<TaskQueue> signaling_queue;
  rtc::NetworkManager* network_manager = nullptr;
  ICEChannelFactory* channel_factory = nullptr;
  KcpSession* kcp_session = nullptr;
  SignalingMessageCodec* codec = nullptr;
};

struct P2PSessionConfig {
  P2PSwitchConfig switch_config;
  SignalingKcpConfig kcp;
  SignalingIceConfig ice;
  std::set<std::pair<std::string, int32_t>> stun_servers;
  bool secure = false;
  bool engine_switch = false;
  uint16_t local_start_port = 0;
  uint16_t local_end_port = 0;
};

// Builds a session. The default connection-manager factory passes the
// P2PSession's factory; a manager made without one never makes a session.
class P2PSessionFactory {
 public:
  virtual ~P2PSessionFactory() = default;
  virtual std::unique_ptr<P2PSessionInterface> Create(const P2PSessionDeps& deps,
                                                      const P2PSessionConfig& config) = 0;
};

// Optional collaborators; empty ones get their defaults.
struct ConnectionManagerParts {
  std::unique_ptr<AccessCacheFactory> cache_factory;
  std::unique_ptr<KcpGetAccessClientFactory> kcp_client_factory;
  std::unique_ptr<ICEChannelFactory> channel_factory;
  std::unique_ptr<NetDetectorFactory> net_detector_factory;
  std::shared_ptr<P2PSessionFactory> p2p_factory;
};

class ICEConnectionManager : public ConnectionManagerInterface,
                             public ICEChannelObserver,
                             public P2PSessionObserver,
                             public sigslot::has_slots<>,
                             public OwnerGuard {
 public:
  // Interrupt states.
  enum : int32_t { kInterruptNotStarted = 0, kInterruptNormal = 1, kInterruptInterrupted = 2 };

  ICEConnectionManager(const ConnectionManagerDeps& deps, ConnectionManagerParts parts = {});
  ~ICEConnectionManager() override;
  ICEConnectionManager(const ICEConnectionManager&) = delete;
  ICEConnectionManager& operator=(const ICEConnectionManager&) = delete;

  // ConnectionManagerInterface.
  void SetObserver(ConnectionManagerObserver* observer) override;
  int32_t Start() override;
  int32_t Stop() override;
  void SendSignalingMsg(const std::string& type, const std::string& payload,
                        SignalingAckCallback reply, int32_t choice,
                        SignalingSendReportCallback sent) override;
  void OnNetworkChangeDetected(int32_t type) override;
  int32_t GetSecurityMode() override;
  std::string GetConnectionId() override;
  int32_t GetRttEstimate() override;
  void ChangeCloudProxy(bool enable) override;
  bool ShouldRestart() override;
  std::unique_ptr<ICEChannelInterface> CreateChannelToCurrentNode() override;
  std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      const std::string& connection_id) override;
  void SetCellularEnhancement(const MultiLinkConfig& config) override;
  void SendRtmMsg(int32_t choice, int32_t peer_rtm_version,
                  std::shared_ptr<RtmMessage> message) override;

  // ICEChannelObserver (any thread; each posts to the signaling queue).
  void OnDataChannelMessage(const std::string& connection_id,
                            const rtc::CopyOnWriteBuffer& payload) override;
  void OnDataChannelState(const std::string& connection_id, int32_t state) override;
  void OnIceConnectionChange(const std::string& connection_id, IceConnectionState state) override;
  void OnDtlsStateChange(const std::string& connection_id, int32_t state) override;
  void OnDtlsHandshakeError(const std::string& connection_id, std::string error) override;
  void OnMultiLinkConfigChanged(const std::string& connection_id,
                                const cricket::MultiLinkConfig& config) override;
  void OnMultiLinkStatusChanged(const std::string& connection_id, int32_t status,
                                const std::string& message) override;

  // P2PSessionObserver (signaling queue, except SendServerSignalingMessage).
  void OnP2PSessionStopped(int32_t reason) override;
  void OnSwitchToP2PRequest() override;
  void OnSwitchToSfuRequest() override;
  void OnP2PChannelCreated(const std::shared_ptr<ICEChannelInterface>& channel) override;
  void SendServerSignalingMessage(const std::string& type, const std::string& payload,
                                  SignalingAckCallback reply) override;
  void OnP2PMessage(const SignalingFrame& frame, const std::string& payload) override;
  void OnP2PStopRequested() override;
  void OnP2PStarted(const std::string& start_message) override;

#if defined(CORVANE_TEST_HOOKS)
  // Test builds only: managers made afterwards let their port allocator use
  // loopback networks too.
  static void AllowLoopbackForTesting(bool allow);
#endif

  // Read-only views for the owner's diagnostics and tests (signaling queue).
  bool connected() const { return connected_; }
  bool access_blocked() const { return access_blocked_; }
  bool retry_pending() const { return retry_pending_; }
  int32_t retry_backoff_ms() const { return retry_backoff_ms_; }
  int64_t start_count() const { return start_count_; }
  int32_t interrupt_state() const { return interrupt_state_; }
  uint32_t get_access_timeout() const { return get_access_timeout_; }
  uint32_t ice_timeout() const { return ice_timeout_; }
  uint32_t update_cache_timeout() const { return update_cache_timeout_; }
  uint32_t print_stats_interval() const { return print_stats_interval_; }
  int32_t srtp_profile() const { return srtp_profile_; }
  size_t connecting_count() const { return connecting_.size(); }
  size_t pending_replies() const { return replies_.size(); }
  size_t running_access_requests() const { return http_requests_.size() + kcp_requests_.size(); }
  const std::map<std::string, ConnectionRecord>& records() const { return log_state_.records; }
  const std::string& connect_session_id() const { return log_state_.connect_session_id; }
  AccessCache* access_cache() const { return access_cache_.get(); }
  const FeedbackCollector& feedback() const { return feedback_; }
  P2PSessionInterface* p2p_session() const { return p2p_session_.get(); }

  // Builds the "iceConnectResult" report text (compact JSON).
  std::string BuildConnectResultReport() const;
  // Frame choices of a type: kind, compressed and encrypted for a node.
  static SignalingFrame FrameFor(const std::string& type, const AccessNodeInfo& node);

 private:
  struct AccessRequest {
    std::string id;
    std::string connect_session_id;
    bool is_update = false;
    std::string host;
    std::string ip;
    std::string url;
    std::string proxy_host;
    int64_t send_time = 0;
    std::unique_ptr<IHttpClient> http;
    std::unique_ptr<KcpGetAccessClient> kcp;
    KcpNodeRequest kcp_request;
    AccessRequestInfo Info() const;
  };
  struct ReportRequest {
    std::string id;
    std::string url;
    std::string host;
    int64_t send_time = 0;
    std::unique_ptr<IHttpClient> client;
  };

  // Posting.
  void Post(std::function<void()> task);
  void PostDelayed(int64_t delay_ms, std::function<void()> task, int64_t task_id = -1);
  // Runs the body on the network thread and waits for it.
  void RunOnNetwork(const std::function<void()>& body);

  // Lifecycle (structure and timers).
  void StopConnections();
  void ResetConnectionContext();
  void PublishCurrentChannel(const std::shared_ptr<ICEChannelInterface>& channel);
  void OnConnectionEstablished();
  void AccessRefreshTask();
  void StartInterruptStateTimer();
  void InterruptTick();
  void ReportInterruptState(int32_t state, int32_t error);
  void ApplyTimeouts(const SignalingClientConfig& config);
  SignalingClientConfig Config() const;

  // Channels.
  void InitPortAllocator();
  void OpenChannels();
  void CheckChannelConnectivity(const std::shared_ptr<ICEChannelInterface>& channel);
  void HandleIceConnectionChange(const std::string& conn_id, int32_t state);
  void HandleDataChannelState(const std::string& conn_id, int32_t state);
  void OnChannelUsable(const std::string& conn_id);
  void OnChannelFailed(const std::string& conn_id, uint32_t reason);
  void OnConnectivityChecked(const std::string& conn_id, const std::string& answer);
  int32_t CloseSameMediaIpChannels(const std::shared_ptr<ICEChannelInterface>& channel);
  void OnIceTimeout();
  void ReportConnectResults();
  void OnReportResponse(const std::string& request_id, int32_t code, const std::string& body);
  void SetCurrentChannel(std::shared_ptr<ICEChannelInterface> channel);
  std::shared_ptr<ICEChannelInterface> CurrentChannel() const;
  void StopCurrentChannel();
  std::shared_ptr<ICEChannelInterface> TakeConnectingChannel(const std::string& conn_id);
  std::shared_ptr<ICEChannelInterface> FindChannel(const std::string& conn_id) const;
  bool IsCurrentConnection(const std::string& conn_id) const;
  void SetConnectionResult(const std::string& conn_id, const std::string& result);
  ConnectionRecord* Record(const std::string& conn_id);

  // Messages.
  void SendFrame(const std::shared_ptr<ICEChannelInterface>& channel, const std::string& type,
                 const std::string& payload, int32_t mode, SignalingAckCallback reply,
                 SignalingSendReportCallback sent);
  void EncodeAndSend(const std::shared_ptr<ICEChannelInterface>& channel,
                     const SignalingFrame& frame, int32_t mode, SignalingSendReportCallback sent);
  void HandleDataChannelMessage(const std::string& conn_id, const std::string& data);
  void SendAutoReply(const SignalingFrame& request, const Json::Value& json);
  void SendFeedback();
  void DispatchSignalingMessage(const SignalingFrame& frame, const Json::Value& json,
                                int32_t value);
  void OnNodeChangeMessage(const std::string& conn_id, const Json::Value& json,
                           const std::string& text);
  void OnCurrentNodeChange(const NodeChangeInfo& record);
  void OnConnectingNodeChange(const NodeChangeInfo& record, const std::string& conn_id);
  SignalingFrame MakeP2PFrameHeader(const std::string& type);
  bool P2PUsable() const;
  void OnRtmSend(const std::string& data, int32_t mode);
  void OnRtmReceived(const std::shared_ptr<RtmMessage>& message);

  // Access.
  void UpdateAccessInfo(bool is_update);
  void CancelAccessRequests();
  void LogCancelledAccessRequests(uint32_t reason);
  void AddHttpAccessRequest(const std::string& host, const std::string& ip,
                            const std::string& url);
  void AddDispatchDomainRequests(int32_t maximum);
  void AddRandomAccessHostRequest();
  void AddKcpAccessRequests(const std::string& connect_session_id);
  void GetAccessFromServer();
  void HttpGetAccessCallback(const std::string& id, int32_t code, const std::string& answer,
                             int64_t receipt_ms);
  void KcpGetAccessCallback(const std::string& id, int32_t code, const std::string& answer,
                            int64_t receipt_ms);
  void HttpPhaseCallback(const std::string& id, const std::string& url, int32_t phase,
                         int64_t elapsed, const std::string& text);
  void AfterAccessAnswer(bool is_update, const std::string& masked);
  void OnGetAccessResponse(int32_t code, const std::string& answer, bool is_update);
  void EvaluateAccessCodes();
  void OnGetAccessNodesInfo(const AccessNodesInfo& info, bool is_update);
  void ReportHttpProxyStats(int32_t code);

  // Retry.
  void Retry(uint32_t kind, const std::string& message, bool immediate);
  void BeginConnectSession();
  void OnNetworksChanged();
  void PostReconnect(const std::string& message);

  // P2P.
  void InitP2PSession();
  void SetP2PPath(bool on);

  // Multi-link.
  void HandleMultiLinkConfigChanged(const std::string& conn_id,
                                    const cricket::MultiLinkConfig& config);
  void HandleMultiLinkStatusChanged(const std::string& conn_id, int32_t status);
  bool CheckShouldInformServerOfEnhancementConfigAndRecord(const std::string& conn_id,
                                                           const cricket::MultiLinkConfig& config);

  // Statistics.
  void StartPrintStatsTimer(int64_t delay_ms);
  void PrintStats();
  void PrintChannelStats(ICEChannelInterface* channel);
  void StartTransportStatsTimer(int64_t delay_ms);
  void TransportStatsTask();
  void EnterFastStatistics();
  void LogTransportStats();
  // One structured report of a channel's DTLS and ICE statistics (network thread).
  void ReportChannelTransportStats(ICEChannelInterface* channel);

  // Collaborators.
  std::shared_ptr<EngineContext> engine_context_;
  SignalingContext* signaling_context_;
  ConfigInfoStore* config_store_;
  std::shared_ptr<TaskQueue> queue_;
  std::shared_ptr<rtc::Thread> network_thread_;
  HttpClientFactory* http_factory_;
  HttpIoService* http_io_;
  std::unique_ptr<AccessCacheFactory> cache_factory_;
  std::unique_ptr<KcpGetAccessClientFactory> kcp_client_factory_;
  std::unique_ptr<ICEChannelFactory> channel_factory_;
  std::shared_ptr<P2PSessionFactory> p2p_factory_;

  ConnectionManagerObserver* observer_ = nullptr;

  // Owned parts.
  std::unique_ptr<AccessCache> access_cache_;
  std::unique_ptr<AccessHostCache> access_host_cache_;
  FeedbackCollector feedback_;
  SignalingMessageCodec codec_;
  std::unique_ptr<KcpSession> kcp_session_;
  std::unique_ptr<rtc::BasicNetworkManager> network_manager_;
  std::unique_ptr<rtc::PacketSocketFactory> socket_factory_;
  std::unique_ptr<cricket::BasicPortAllocator> port_allocator_;
  bool networks_seen_ = false;
  bool stats_timers_started_ = false;
  std::unique_ptr<NetDetection> net_detection_;
  // Set and cleared on the queue under `channel_mutex_`; read there, or under
  // the mutex by `CreateDtlsTransport`.
  std::unique_ptr<P2PSessionInterface> p2p_session_;
  // Set on the signaling queue once a session exists: other threads ask the
  // session (on the queue) only then.
  std::atomic<bool> has_p2p_session_{false};
  std::unique_ptr<StreamServerPingManager> pinger_;

  // Channels.
  mutable std::recursive_mutex channel_mutex_;
  std::shared_ptr<ICEChannelInterface> current_channel_;
  std::vector<std::shared_ptr<ICEChannelInterface>> connecting_;

  // Connection records and the facts the logs read.
  ConnectionLogState log_state_;

  // Requests in flight.
  std::map<std::string, AccessRequest> http_requests_;
  std::map<std::string, AccessRequest> kcp_requests_;
  std::map<std::string, ReportRequest> report_requests_;
  std::map<uint64_t, SignalingAckCallback> replies_;

  // Counters and flags.
  int64_t start_count_ = 0;
  int32_t attempt_counter_ = 0;
  int32_t retry_index_ = 0;
  bool connected_ = false;
  bool retry_pending_ = false;
  // Once-per-batch flags: dispatch domains, proxy nodes, nodes, report
  // domains, STUN servers.
  bool store_domains_ = true;
  bool store_proxy_nodes_ = true;
  bool store_nodes_ = true;
  bool store_report_domains_ = true;
  bool store_stun_servers_ = true;
  uint64_t reply_sequence_ = 0;
  uint32_t rtm_log_counter_ = 0;
  int32_t retry_backoff_ms_ = 300;
  bool p2p_stopped_ = true;
  bool access_blocked_ = false;
  std::vector<int32_t> answer_codes_;
  int32_t all_201_rounds_ = 0;
  bool foreground_batch_ = false;

  // Connect session.
  int64_t connect_start_time_ = 0;
  int32_t data_channel_type_ = 0;
  int32_t srtp_profile_ = 1;
  bool force_open_ = false;
  bool cloud_proxy_change_ = false;

  // Time-outs.
  uint32_t get_access_timeout_ = 6000;
  uint32_t ice_timeout_ = 10000;
  uint32_t update_cache_timeout_ = 1800000;
  uint32_t print_stats_interval_ = 2000;
  int64_t last_access_update_ = 0;

  // Task ids.
  int64_t ice_timeout_task_id_;
  int64_t interrupt_task_id_;
  int64_t transport_stats_task_id_;
  int64_t refresh_task_id_;

  // Interrupt state.
  std::atomic<int64_t> last_receive_time_{0};
  int32_t interrupt_count_ = 0;
  int32_t interrupt_state_ = kInterruptNotStarted;
  int32_t good_ticks_ = 0;
  static constexpr int64_t kTickPeriodMs = 1000;
  int64_t interrupt_threshold_ = 3000;
  int32_t good_ticks_needed_ = 3;
  int32_t stats_period_ = 1000;
  bool fast_stats_ = true;
  int64_t connected_since_ = 0;
  bool connected_since_set_ = false;

  // Application multi-link record and multi-link state.
  bool has_cellular_record_ = false;
  cricket::MultiLinkConfig cellular_record_;
  bool has_last_multi_link_config_ = false;
  cricket::MultiLinkConfig last_multi_link_config_;
  bool multi_link_all_off_seen_ = false;
};

// Common field 24 of the selected connection's local protocol: "tcp" 0,
// "udp" 1, "ssltcp" 2, "tls" 3, anything else 4.
int32_t SelectedProtocolCode(const std::string& protocol);

// The five kinds as numbers: 0 absent, 1 present and on, 2 present and off.
std::vector<int32_t> ToMultiLinkKinds(const cricket::MultiLinkConfig& config);

}  // namespace vedodado
