// SignalingManager (component 29): the engine's one gateway to the signaling
// service. It listens for request events on the engine's bus, stamps,
// serialises and sends each request through the connection manager on its
// queue "rtc_signaling_queue", publishes acknowledgements (0x1000D, with the
// very request object they answer), pushes (0x1000F) and connection signals
// (0x1000E), fetches the signaling client configuration at every start of the
// connection layer and holds the signaling identity and options.
//
// Bus values: "request_obj" is read as std::shared_ptr<SignalingRequestBase>;
// "ack_name" is published as std::shared_ptr<SignalingAckBase> and
// "push_name" as std::shared_ptr<SignalingEventBase> (the concrete class is
// found through GetType); "sig_name" of 0x1000E is an int32 signal number.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/connection_manager_interface.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_types.h"
#include "src/vexa/base/alive_guard.h"

namespace rtc {
class Thread;
}

namespace vedodado {

class BusEvent;
class EngineContext;
class IHttpClient;
class TaskQueue;

namespace signaling {
struct SignalingRequestBase;
struct SignalingAckBase;
struct SignalingEventBase;
}  // namespace signaling

// The manager's queries and options as other components reach them.
class SignalingManagerInterface {
 public:
  virtual ~SignalingManagerInterface() = default;
  virtual void Startup() = 0;
  virtual void Shutdown() = 0;
  virtual int32_t SetEnv(int32_t env) = 0;
  virtual int32_t SetDeviceId(const std::string& id) = 0;
  virtual int32_t SetAppId(const std::string& id) = 0;
  virtual int32_t SetRtcSid(const std::string& id) = 0;
  virtual int32_t SetKaChannel(const std::string& channel) = 0;
  virtual int32_t SetEnableKAMedia(bool enable) = 0;
  virtual int32_t SetCustomConfigHosts(const std::vector<std::string>& hosts) = 0;
  virtual int32_t SetDebugAccessHost(const std::string& host) = 0;
  virtual int32_t SetPostProcessingInfo(const std::string& role, const std::string& room_id,
                                        const std::string& user_id) = 0;
  virtual int32_t SetExpectedIdc(const std::string& idc) = 0;
  virtual void Stop() = 0;
  // The signaling client configuration of the store; null before the first
  // Startup.
  virtual const SignalingClientConfig* GetSignalingClientConfig() = 0;
  virtual int32_t GetChannelMode() = 0;
  virtual int32_t GetRttEstimate() = 0;
  virtual std::unique_ptr<SignalingChannelInfo> GetChannelInfo() = 0;
};

// Data channels of the connection layer for other components.
class SignalingConnectionAccess {
 public:
  virtual ~SignalingConnectionAccess() = default;
  virtual std::shared_ptr<SignalingDataChannel> OpenDataChannel(
      std::unique_ptr<SignalingDataChannelParams> params, const std::string& label) = 0;
  // 2 unless started with a connection manager.
  virtual int32_t QueryDataChannel() = 0;
};

// "VXMediaMsg" messages over the signaling connection.
class SignalingMediaMessageChannel {
 public:
  virtual ~SignalingMediaMessageChannel() = default;
  virtual void SendMediaMsg(const std::string& text,
                            std::function<void(const std::string&)> on_done) = 0;
  virtual void SetMediaMsgCallback(std::function<void(const std::string&)> callback) = 0;
};

class SignalingManager : public SignalingManagerInterface,
                         public ConnectionManagerObserver,
                         public SignalingConnectionAccess,
                         public SignalingMediaMessageChannel,
                         public OwnerGuard {
 public:
  using AckHandler =
      std::function<void(const std::string&, std::shared_ptr<signaling::SignalingRequestBase>)>;
  using PushHandler = std::function<void(const std::string&, int32_t)>;

  // With the default factories.
  SignalingManager(std::shared_ptr<EngineContext> context,
                   std::shared_ptr<rtc::Thread> network_thread);
  // Factories left empty get their defaults.
  SignalingManager(std::shared_ptr<EngineContext> context,
                   std::shared_ptr<rtc::Thread> network_thread,
                   std::unique_ptr<ConnectionManagerFactory> connection_factory,
                   std::unique_ptr<HttpClientFactory> http_factory,
                   std::unique_ptr<ConfigStoreFactory> store_factory);
  ~SignalingManager() override;
  SignalingManager(const SignalingManager&) = delete;
  SignalingManager& operator=(const SignalingManager&) = delete;

  // ----- lifecycle (engine worker queue) -----
  void Startup() override;
  void Stop() override;
  void Shutdown() override;
  bool IsStarted() const { return started_.load(); }

  // ----- sending -----
  // 0 when queued, -1 when refused (not started).
  int32_t SendSignalingMessage(std::shared_ptr<signaling::SignalingRequestBase> request,
                               int32_t channel);
  void LogSendSignalingMsg(const std::string& name, const std::string& text);
  void LogRecvSignalingMsgAck(const std::string& name, const std::string& text,
                              const std::string& room_id, const std::string& session_id,
                              int64_t send_time_ns);
  void LogRecvSignalingEvent(const std::string& name, const std::string& text);

  // ----- options (refusable ones answer -1 while started) -----
  void InitSignalingManager();
  int32_t SetEnv(int32_t env) override;
  int32_t SetDeviceId(const std::string& id) override;
  int32_t SetAppId(const std::string& id) override;
  int32_t SetRtcSid(const std::string& id) override;
  int32_t SetKaChannel(const std::string& channel) override;
  int32_t SetEnableKAMedia(bool enable) override;
  int32_t SetCustomConfigHosts(const std::vector<std::string>& hosts) override;
  int32_t SetCustomAccessHosts(const std::vector<std::string>& hosts);
  int32_t SetDebugAccessHost(const std::string& host) override;
  int32_t SetCustomMediaServerIP(const std::string& address);
  int32_t SetPostProcessingInfo(const std::string& role, const std::string& room_id,
                                const std::string& user_id) override;
  int32_t SetProxyInfo(const std::shared_ptr<SignalingProxyInfo>& info);
  int32_t SetVendorType(uint32_t type);
  int32_t SetExpectedIdc(const std::string& idc) override;
  void RemoveProxyInfo(int32_t type);
  void ChangeCloudProxy(bool enable, int64_t change_time_ms);
  void SetMultiLinkConfig(const MultiLinkConfig& config);
  void UpdateSignalingTimeouts(uint64_t interrupt_ms, uint64_t lost_ms);

  // ----- accessors -----
  std::shared_ptr<TaskQueue> GetSignalingQueue() const { return queue_; }
  // The current configuration-information store; empty before Startup.
  std::shared_ptr<ConfigInfoStore> GetConfigInfoStore() const { return InfoStore(); }
  ConfigHostStore* GetConfigHostStore() const { return config_host_store_.get(); }
  int32_t GetConnectionState() const { return connection_state_.load(); }
  bool IsIceInterrupted() const { return ice_interrupted_.load(); }
  uint64_t InterruptDelayMs() const { return interrupt_delay_ms_.load(); }
  uint64_t LostDelayMs() const { return lost_delay_ms_.load(); }
  // Read while the manager is not started, or on the signaling queue.
  const SignalingContext& GetSignalingContext() const { return *context_; }
  uint32_t GetConfigFetchTimeoutMs() const { return fetch_timeout_ms_; }

  // ----- manager interface queries -----
  const SignalingClientConfig* GetSignalingClientConfig() override;
  int32_t GetChannelMode() override;
  int32_t GetRttEstimate() override;
  std::unique_ptr<SignalingChannelInfo> GetChannelInfo() override;
  // A fresh, unstarted channel to the current node for a network probe; null
  // without a connection or a current channel.
  std::unique_ptr<ICEChannelInterface> CreateProbeChannel();

  // ----- connection access -----
  std::shared_ptr<SignalingDataChannel> OpenDataChannel(
      std::unique_ptr<SignalingDataChannelParams> params, const std::string& label) override;
  int32_t QueryDataChannel() override;
  // The connection manager in use (its current link carries the media
  // path); empty before Startup and after Stop. Any thread.
  std::shared_ptr<ConnectionManagerInterface> GetConnectionManager() const {
    return ConnectionManager();
  }

  // ----- media messages -----
  void SendMediaMsg(const std::string& text,
                    std::function<void(const std::string&)> on_done) override;
  void SetMediaMsgCallback(std::function<void(const std::string&)> callback) override;
  void OnReceivedMediaMsgFunction(const std::string& text);

  // ----- connection callbacks (signaling queue) -----
  void OnConnecting() override;
  void OnReconnecting() override;
  void OnConnected(const std::string& connection_id) override;
  void OnReconnected(const std::string& connection_id) override;
  void OnDisconnected(uint32_t reason) override;
  void OnConnectionFailed() override;
  void OnP2PStopped() override;
  void OnP2PEnabled() override;
  void OnP2PDisabled() override;
  void OnNetworkInfo(const std::string& address) override;
  void OnSignalingMessage(const std::string& name, const std::string& text,
                          int32_t channel_type) override;
  void OnPush(const std::shared_ptr<RtmMessage>& message) override;
  void RequestConfig() override;
  void OnInterruptStateChanged(bool interrupted) override;
  void OnConnectionInterrupted(uint32_t reason);
  void OnConnectionLost();
  void SetNetworkType(int32_t type);
  void RelayAck(uint32_t request_type, const std::string& text);
  void RelayPush(const std::string& name, const std::string& text);

  // ----- configuration fetch (signaling queue unless noted) -----
  void SendConfigRequests();
  // HTTP client threads; each moves to the signaling queue.
  void GetConfigCallback(const std::string& config_id, int32_t code, const std::string& body);
  void OnGetConfigPhase(const std::string& config_id, const std::string& url, int32_t phase,
                        int64_t elapse_ms, const std::string& message);
  void OnGetConfigProxyState(const std::string& config_id, int32_t code);
  void OnConfigReceived(const std::string& host, const SignalingClientConfig& config);

  // The store keys of the current context: app_[channel_vendor|env]_default[_no_ka]_suffix.
  std::string StoreKey(const std::string& suffix) const;
  static bool SameHosts(std::vector<std::string> a, std::vector<std::string> b);
  static int64_t SteadyNowMs();

 private:
  struct ConfigFetchJob {
    std::string host;
    std::string url;
    std::unique_ptr<IHttpClient> client;
    std::string config_id;
    int64_t start_time_ms = 0;
  };

  void RegisterAckHandlers();
  void RegisterPushHandlers();
  // Reads the text into a new acknowledgement of the type and publishes it
  // with the request (0x1000D).
  void OnSignalingAck(int32_t ack_type, const std::string& text,
                      std::shared_ptr<signaling::SignalingRequestBase> request);
  // Reads the text into a new push of the name and publishes it (0x1000F).
  void OnSignalingEvent(const std::string& name, const std::string& text, int32_t channel_type);
  void PublishPush(std::shared_ptr<signaling::SignalingEventBase> push, int32_t channel_type);
  std::shared_ptr<ConfigInfoStore> InfoStore() const;
  void SubscribeListeners();
  void OnRequestEvent(const BusEvent& event, int32_t channel);
  void SendTask(const std::shared_ptr<signaling::SignalingRequestBase>& request, int32_t channel);
  void LoadConfigInfo();
  void LoadConfigHost();
  void StartTask();
  void ApplyMultiLinkConfig(const MultiLinkConfig& config);
  void PostToQueue(std::function<void()> task);
  std::shared_ptr<ConnectionManagerInterface> ConnectionManager() const;
  void SetConnectionManager(std::shared_ptr<ConnectionManagerInterface> manager);
  // Shares a new connection manager so that it is deleted on the signaling
  // queue whichever thread lets go of it last; the store it reads lives as
  // long as it does.
  std::shared_ptr<ConnectionManagerInterface> AdoptConnectionManager(
      std::unique_ptr<ConnectionManagerInterface> manager, std::shared_ptr<ConfigInfoStore> store);
  // Off the queue: waits until every connection manager was deleted there
  // (callers hold one for a call, at most about a second).
  void WaitForConnectionManagersGone();
  int32_t RefusableSetter(const char* name, const std::string& log_text,
                          const std::string& report_text);
  void ReportInvokeStatus(const std::string& message, const std::string& api_name, int32_t code);
  void PublishSignal(int32_t signal);
  template <typename T>
  void PublishSignal(int32_t signal, const char* arg_name, T value);
  void PublishCallback(int32_t callback_id);
  void PublishP2pNotice(int32_t notice, const char* arg_name, bool value);
  void CancelDelayedCallbacks();
  void LogGetConfigRequest(const ConfigFetchJob& job, const std::string& body);
  void LogGetConfigPhase(const ConfigFetchJob& job, int32_t phase, int64_t elapse_ms,
                         const std::string& message);
  void LogGetConfigResult(const ConfigFetchJob& job, const std::string& message, int64_t code,
                          int64_t time_ms);
  void CancelConfigFetches(const char* reason);
  std::string ConfigRequestBody(const std::string& config_id) const;

  std::atomic<bool> started_{false};
  std::shared_ptr<rtc::Thread> network_thread_;
  std::unique_ptr<ConnectionManagerFactory> connection_factory_;
  std::unique_ptr<HttpClientFactory> http_factory_;
  std::unique_ptr<ConfigStoreFactory> store_factory_;
  std::unique_ptr<HttpIoService> http_io_thread_;
  std::shared_ptr<TaskQueue> queue_;
  mutable std::mutex connection_mutex_;  // guards the pointer, not the object
  std::shared_ptr<ConnectionManagerInterface> connection_manager_;
  struct LiveManagers;
  // Connection managers made and not yet deleted.
  std::shared_ptr<LiveManagers> live_managers_;
  std::unique_ptr<SignalingContext> context_;
  mutable std::mutex store_mutex_;  // guards the pointer
  std::shared_ptr<ConfigInfoStore> config_info_store_;
  std::unique_ptr<ConfigHostStore> config_host_store_;
  std::map<int32_t, AckHandler> ack_handlers_;
  std::map<std::string, PushHandler> push_handlers_;
  bool awaiting_config_ = true;
  std::map<std::string, ConfigFetchJob> fetch_jobs_;
  uint32_t fetch_timeout_ms_ = 6000;
  bool interrupt_task_pending_ = false;
  int64_t interrupt_task_id_;
  std::atomic<uint64_t> interrupt_delay_ms_{0};
  bool lost_task_pending_ = false;
  int64_t lost_task_id_;
  std::atomic<uint64_t> lost_delay_ms_{0};
  std::mutex media_callback_mutex_;
  std::function<void(const std::string&)> vx_media_msg_callback_;
  std::mutex relay_mutex_;
  std::set<uint32_t> relayed_ack_types_;
  std::set<std::string> relayed_push_names_;
  std::atomic<int32_t> connection_state_{kConnectionDisconnected};
  std::atomic<bool> ice_interrupted_{true};
  std::atomic<bool> cloud_proxy_enabled_{false};
  std::atomic<int64_t> cloud_proxy_change_time_ms_{0};
  std::atomic<bool> cloud_proxy_change_mark_{false};
  bool has_multi_link_ = false;
  MultiLinkConfig multi_link_;
  std::shared_ptr<EngineContext> engine_context_;
};

// Component 29 of the context, or empty.
std::shared_ptr<SignalingManager> GetSignalingManager(const std::shared_ptr<EngineContext>& context);
// The manager's round-trip estimate in ms (0 without a connection manager).
int32_t SignalingManagerRttEstimate(SignalingManager& manager);

}  // namespace vedodado
