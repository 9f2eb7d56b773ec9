#include "rtc/signaling/signaling_manager.h"

#include "rtc/signaling/channel/ice_channel_interface.h"
#include "rtc/signaling/kcp/rtm_transport.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_channel_mode.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_signaling_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

using signaling::SignalingAckBase;
using signaling::SignalingEventBase;
using signaling::SignalingRequestBase;

namespace {

constexpr char kSignalingManagerTag[] = "Signaling";
constexpr char kRequestObj[] = "request_obj";

// How long shutdown waits for callers to let go of the connection manager.
constexpr auto kManagerReleaseWait = std::chrono::seconds(5);

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct SignalingManager::LiveManagers {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};

// ----- construction and destruction -----------------------------------------

SignalingManager::SignalingManager(std::shared_ptr<EngineContext> context,
                                   std::shared_ptr<rtc::Thread> network_thread)
    : SignalingManager(std::move(context), std::move(network_thread), nullptr, nullptr, nullptr) {}

SignalingManager::SignalingManager(std::shared_ptr<EngineContext> context,
                                   std::shared_ptr<rtc::Thread> network_thread,
                                   std::unique_ptr<ConnectionManagerFactory> connection_factory,
                                   std::unique_ptr<HttpClientFactory> http_factory,
                                   std::unique_ptr<ConfigStoreFactory> store_factory)
    : network_thread_(std::move(network_thread)),
      connection_factory_(std::move(connection_factory)),
      http_factory_(std::move(http_factory)),
      store_factory_(std::move(store_factory)),
      http_io_thread_(std::make_unique<HttpIoService>()),
      queue_(std::make_shared<TaskQueue>(-1, "rtc_signaling_queue")),
      live_managers_(std::make_shared<LiveManagers>()),
      context_(std::make_unique<SignalingContext>()),
      interrupt_task_id_(TaskQueue::NewTaskId()),
      lost_task_id_(TaskQueue::NewTaskId()),
      engine_context_(std::move(context)) {
  if (engine_context_) queue_->SetEngineContext(engine_context_->handle());
  if (!connection_factory_) connection_factory_ = MakeDefaultConnectionManagerFactory();
  if (!http_factory_) http_factory_ = MakeDefaultHttpClientFactory();
  if (!store_factory_) store_factory_ = std::make_unique<ConfigStoreFactory>();
  RegisterAckHandlers();
  RegisterPushHandlers();
  SubscribeListeners();
}

SignalingManager::~SignalingManager() {
  // Listeners and tasks that run now finish first; later ones find the
  // manager gone.
  Invalidate();
  SetConnectionManager(nullptr);
  WaitForConnectionManagersGone();
  context_.reset();
  if (queue_) queue_->Stop(true);
  queue_.reset();
  fetch_jobs_.clear();
  if (http_io_thread_) http_io_thread_->Stop();
}

std::shared_ptr<SignalingManager> GetSignalingManager(const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<SignalingManager>(kComponentSignalingManager) : nullptr;
}

int32_t SignalingChannelModeOf(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<SignalingManager> manager = GetSignalingManager(context);
  return manager ? manager->GetChannelMode() : -1;
}

void SignalingManager::PostToQueue(std::function<void()> task) {
  if (queue_) queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, std::move(task)));
}

std::shared_ptr<ConnectionManagerInterface> SignalingManager::ConnectionManager() const {
  std::lock_guard<std::mutex> lock(connection_mutex_);
  return connection_manager_;
}

std::shared_ptr<ConnectionManagerInterface> SignalingManager::AdoptConnectionManager(
    std::unique_ptr<ConnectionManagerInterface> manager, std::shared_ptr<ConfigInfoStore> store) {
  if (!manager) return nullptr;
  {
    std::lock_guard<std::mutex> lock(live_managers_->mu);
    ++live_managers_->count;
  }
  auto deleter = [queue = queue_, live = live_managers_,
                  store = std::move(store)](ConnectionManagerInterface* doomed) {
    auto destroy = [doomed, live, store]() mutable {
      delete doomed;
      store.reset();
      {
        std::lock_guard<std::mutex> lock(live->mu);
        --live->count;
      }
      live->cv.notify_all();
    };
    if (queue->IsCurrent()) {
      destroy();
    } else if (queue->IsRunning()) {
      queue->PostTask(VD_FROM_HERE, std::move(destroy));
    } else {
      // Released past the shutdown wait: what it refers to may be gone, so
      // it is not deleted here.
      LogMessage(kLogError, VD_FROM_HERE, "vedodado::SignalingManager::AdoptConnectionManager",
                 kSignalingManagerTag)
          << "Connection manager released after the signaling queue stopped, left undeleted";
    }
  };
  return std::shared_ptr<ConnectionManagerInterface>(manager.release(), std::move(deleter));
}

void SignalingManager::WaitForConnectionManagersGone() {
  if (!queue_ || queue_->IsCurrent()) return;
  std::unique_lock<std::mutex> lock(live_managers_->mu);
  if (!live_managers_->cv.wait_for(lock, kManagerReleaseWait,
                                   [this] { return live_managers_->count == 0; })) {
    LogMessage(kLogError, VD_FROM_HERE,
               "vedodado::SignalingManager::WaitForConnectionManagersGone", kSignalingManagerTag)
        << "Connection manager still held after " << kManagerReleaseWait.count() << " s";
  }
}

void SignalingManager::SetConnectionManager(std::shared_ptr<ConnectionManagerInterface> manager) {
  std::shared_ptr<ConnectionManagerInterface> previous;
  {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    previous = std::exchange(connection_manager_, std::move(manager));
  }
  // The old one goes outside the lock (its destructor may call back).
  previous.reset();
}

// ----- bus listeners ----------------------------------------------------------

void SignalingManager::SubscribeListeners() {
  if (!engine_context_) return;
  const OwnerToken token = GetToken();
  // Each listener runs on the posting thread and only while the manager lives.
  auto listener = [token](std::function<void(SignalingManager*, const BusEvent&)> body) {
    return [token, body = std::move(body)](const BusEvent& event) {
      OwnerAccess access = token.Acquire();
      if (access) body(access.As<SignalingManager>(), event);
    };
  };
  auto request_on = [&listener](int32_t channel) {
    return listener([channel](SignalingManager* self, const BusEvent& event) {
      self->OnRequestEvent(event, channel);
    });
  };
  SubscribeEvent(kBusEventRoomJoin, listener([](SignalingManager* self, const BusEvent&) {
                   self->PostToQueue([self] {
                     if (auto manager = self->ConnectionManager()) {
                       if (manager->ShouldRestart()) manager->Start();
                     }
                   });
                 }),
                 engine_context_, true);
  SubscribeEvent(kBusEventSignalingRequest, request_on(kChannelServer), engine_context_, true);
  SubscribeEvent(kBusEventSignalingRequestChannel0, request_on(kChannelServer), engine_context_,
                 true);
  SubscribeEvent(kBusEventSignalingRequestChannel2, request_on(kChannelP2pOnly), engine_context_,
                 true);
  SubscribeEvent(kBusEventSignalingRequestChannel1, request_on(kChannelP2pPreferred),
                 engine_context_, true);
  SubscribeEvent(
      kBusEventRtmRequest, listener([](SignalingManager* self, const BusEvent& event) {
        const BusEvent::Args& args = event.args();
        std::shared_ptr<int32_t> channel_type =
            args.size() > 0 ? args[0].second->Value<int32_t>() : nullptr;
        std::shared_ptr<int32_t> peer_version =
            args.size() > 1 ? args[1].second->Value<int32_t>() : nullptr;
        auto request = GetArg<std::shared_ptr<RtmMessage>>(event, kRequestObj);
        if (!channel_type || !peer_version || !request || !*request) return;
        self->PostToQueue([self, type = *channel_type, version = *peer_version,
                           request = *request] {
          if (auto manager = self->ConnectionManager()) {
            manager->SendRtmMsg(type, version, request);
          }
        });
      }),
      engine_context_, true);
  SubscribeEvent(kBusEventRegisterAckRelay,
                 listener([](SignalingManager* self, const BusEvent& event) {
                   if (event.args().empty()) return;
                   const std::shared_ptr<BusArg>& arg = event.args().front().second;
                   uint32_t id = 0;
                   if (auto as_int = arg->Value<int32_t>()) {
                     id = static_cast<uint32_t>(*as_int);
                   } else if (auto as_uint = arg->Value<uint32_t>()) {
                     id = *as_uint;
                   } else {
                     return;
                   }
                   std::lock_guard<std::mutex> lock(self->relay_mutex_);
                   self->relayed_ack_types_.insert(id);
                 }),
                 engine_context_, true);
  SubscribeEvent(kBusEventRegisterPushRelay,
                 listener([](SignalingManager* self, const BusEvent& event) {
                   if (event.args().empty()) return;
                   auto name = event.args().front().second->Value<std::string>();
                   if (!name) return;
                   std::lock_guard<std::mutex> lock(self->relay_mutex_);
                   self->relayed_push_names_.insert(*name);
                 }),
                 engine_context_, true);
}

void SignalingManager::OnRequestEvent(const BusEvent& event, int32_t channel) {
  auto request = GetArg<std::shared_ptr<SignalingRequestBase>>(event, kRequestObj);
  if (!request || !*request) return;
  SendSignalingMessage(*request, channel);
}

// ----- lifecycle --------------------------------------------------------------

void SignalingManager::Startup() {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::Startup", kSignalingManagerTag)
      << "Signaling manager startup";
  queue_->Start();
  http_io_thread_->Start();
  LoadConfigInfo();
  LoadConfigHost();
  const std::vector<std::string>& custom = context_->GetCustomConfigHosts();
  if (!SameHosts(custom, config_host_store_->Hosts())) {
    config_host_store_->SetHosts(custom);
  } else if (!custom.empty()) {
    config_host_store_->SetHosts(custom);
  }
  PostToQueue([this] { StartTask(); });
}

std::string SignalingManager::StoreKey(const std::string& suffix) const {
  const std::string ka = context_->GetEnableKaMedia() == 0 ? "_no_ka" : "";
  const std::string scope = SignalingContext::GetCacheScope();
  if (context_->GetKaChannel().empty() && context_->GetVendorName().empty()) {
    return context_->GetAppId() + "_" + context_->GetEnvName() + "_" + scope + ka + "_" + suffix;
  }
  return context_->GetAppId() + "_" + context_->GetKaChannel() + "_" + context_->GetVendorName() +
         "_" + scope + ka + "_" + suffix;
}

void SignalingManager::LoadConfigInfo() {
  std::unique_ptr<ConfigInfoStore> store =
      store_factory_->CreateConfigInfoStore(StoreKey("config_info"));
  store->Load();
  const DefaultSwitches switches = GetDefaultSwitches();
  if (switches.quic_get_access) store->ForceQuicGetAccess();
  if (switches.kcp_get_access) store->ForceKcpGetAccess();
  if (switches.network_detect) store->ForceNetworkDetect();
  if (switches.kcp_data_channel) store->ForceKcpDataChannel();
  std::shared_ptr<ConfigInfoStore> shared(std::move(store));
  std::lock_guard<std::mutex> lock(store_mutex_);
  config_info_store_ = std::move(shared);
}

void SignalingManager::LoadConfigHost() {
  std::unique_ptr<ConfigHostStore> store =
      store_factory_->CreateConfigHostStore(StoreKey("config_host"));
  store->Load();
  config_host_store_ = std::move(store);
}

bool SignalingManager::SameHosts(std::vector<std::string> a, std::vector<std::string> b) {
  if (a.empty() && b.empty()) return true;
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::shared_ptr<ConfigInfoStore> SignalingManager::InfoStore() const {
  std::lock_guard<std::mutex> lock(store_mutex_);
  return config_info_store_;
}

void SignalingManager::StartTask() {
  if (started_.load()) return;
  std::shared_ptr<ConfigInfoStore> store = InfoStore();
  ConnectionManagerDeps deps;
  deps.engine_context = engine_context_;
  deps.signaling_context = context_.get();
  deps.config_info_store = store.get();
  deps.signaling_queue = queue_;
  deps.network_thread = network_thread_;
  deps.http_client_factory = http_factory_.get();
  deps.http_io_thread = http_io_thread_.get();
  deps.config_store_factory = store_factory_.get();
  std::shared_ptr<ConnectionManagerInterface> manager =
      AdoptConnectionManager(connection_factory_->Create(deps), store);
  SetConnectionManager(manager);
  SetCommonField20(engine_context_, true);
  if (manager) {
    manager->SetObserver(this);
    if (has_multi_link_) manager->SetCellularEnhancement(multi_link_);
    manager->Start();
  }
  started_.store(true);
}

void SignalingManager::Stop() {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::Stop", kSignalingManagerTag)
      << "Signaling manager stop";
  queue_->PostTaskAndWait(VD_FROM_HERE, MakeGuardedTask(this, [this] {
                            if (auto manager = ConnectionManager()) manager->Stop();
                            CancelConfigFetches("user_cancel");
                            started_.store(false);
                          }));
}

void SignalingManager::Shutdown() {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::Shutdown", kSignalingManagerTag)
      << "Signaling manager shutdown";
  queue_->PostTaskAndWait(VD_FROM_HERE, MakeGuardedTask(this, [this] {
                            SetConnectionManager(nullptr);
                            fetch_jobs_.clear();
                          }));
  // A caller may still hold the connection manager for a call: it is deleted
  // on the queue when let go, so the queue and the I/O thread run until then.
  WaitForConnectionManagersGone();
  http_io_thread_->Stop();
  queue_->Stop(false);
}

// ----- manager interface queries ---------------------------------------------

const SignalingClientConfig* SignalingManager::GetSignalingClientConfig() {
  std::shared_ptr<ConfigInfoStore> store = InfoStore();
  return store ? &store->Get() : nullptr;
}

int32_t SignalingManager::GetChannelMode() {
  auto manager = ConnectionManager();
  return manager ? manager->GetSecurityMode() : 0;
}

int32_t SignalingManagerRttEstimate(SignalingManager& manager) { return manager.GetRttEstimate(); }

int32_t SignalingManager::GetRttEstimate() {
  auto manager = ConnectionManager();
  return manager ? manager->GetRttEstimate() : 0;
}

std::unique_ptr<ICEChannelInterface> SignalingManager::CreateProbeChannel() {
  auto manager = ConnectionManager();
  return manager ? manager->CreateChannelToCurrentNode() : nullptr;
}

std::unique_ptr<SignalingChannelInfo> SignalingManager::GetChannelInfo() {
  auto manager = ConnectionManager();
  return manager ? manager->GetChannelInfo() : nullptr;
}

std::shared_ptr<SignalingDataChannel> SignalingManager::OpenDataChannel(
    std::unique_ptr<SignalingDataChannelParams> params, const std::string& label) {
  auto manager = ConnectionManager();
  // The connection layer opens no further data channels.
  (void)params;
  (void)label;
  (void)manager;
  return nullptr;
}

int32_t SignalingManager::QueryDataChannel() {
  auto manager = ConnectionManager();
  if (!started_.load() || !manager) return 2;
  return manager->QueryDataChannel();
}

// ----- sending ----------------------------------------------------------------

int32_t SignalingManager::SendSignalingMessage(std::shared_ptr<SignalingRequestBase> request,
                                               int32_t channel) {
  if (!request) return -1;
  if (!started_.load()) {
    // Refused requests are dropped; the line tells why a room never heard back.
    LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::SendSignalingMessage",
               kSignalingManagerTag)
        << "Signaling message refused, manager not started, type: " << request->GetName();
    return -1;
  }
  request->sendTime = SteadyNowNs();
  auto manager = ConnectionManager();
  request->elapse = manager ? manager->GetRttEstimate() / 2 : 0;
  PostToQueue([this, request = std::move(request), channel] { SendTask(request, channel); });
  return 0;
}

void SignalingManager::SendTask(const std::shared_ptr<SignalingRequestBase>& request,
                                int32_t channel) {
  std::shared_ptr<ConnectionManagerInterface> manager = ConnectionManager();
  if (!request->connectionId.empty()) {
    const std::string current = manager ? manager->GetConnectionId() : std::string();
    if (current != request->connectionId) {
      const std::string text = "message connection id: " + request->connectionId +
                               ", current connection id: " + current;
      ReportInvokeStatus(text, "SendSignalingMessageImpl", 0);
      LogMessage(kLogError, VD_FROM_HERE, "vedodado::SignalingManager::SendSignalingMessageImpl",
                 kSignalingManagerTag)
          << "Signaling message send error, message: " << text;
      return;
    }
  }
  if (!manager) return;
  const std::string text = JsonToString(request->ToJson());
  LogSendSignalingMsg(request->GetName(), text);

  SignalingAckCallback ack;
  auto handler = ack_handlers_.find(request->GetType());
  if (handler != ack_handlers_.end()) {
    ack = [this, handler = handler->second, request](const std::string& ack_text) {
      LogRecvSignalingMsgAck(request->GetName(), ack_text, request->roomId, request->sessionId,
                             request->sendTime);
      handler(ack_text, request);
      RelayAck(static_cast<uint32_t>(request->GetType()), ack_text);
    };
  }
  SignalingSendReportCallback report;
  if (request->GetType() == signaling::kRequestJoinRoom) {
    report = [this, request](bool flag, int32_t a, int32_t b, int32_t c) {
      ReportRtcSendSignaling(engine_context_, JoinWithUnderscore(request->roomId, request->sessionId),
                             1, flag ? 2 : 1, a, b, c);
    };
  }
  manager->SendSignalingMsg(request->GetName(), text, std::move(ack), channel, std::move(report));
}

void SignalingManager::LogSendSignalingMsg(const std::string& name, const std::string& text) {
  if (name == "customMessage" || name == "p2p") return;
  LogMessage line(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::LogSendSignalingMsg", kSignalingManagerTag);
  if (!line.enabled()) return;
  line << "Signaling message send, type: " << name
       << ", message: " << signaling::MaskCredentialsText(text);
}

void SignalingManager::LogRecvSignalingMsgAck(const std::string& name, const std::string& text,
                                              const std::string& /*room_id*/,
                                              const std::string& /*session_id*/,
                                              int64_t send_time_ns) {
  if (name == "customMessage") return;
  LogMessage line(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::LogRecvSignalingMsgAck",
                  kSignalingManagerTag);
  if (!line.enabled()) return;
  line << "Signaling message ack, type: " << name
       << ", message: " << signaling::MaskCredentialsText(text)
       << ", elapse: " << (SteadyNowNs() - send_time_ns) / 1000000;
}

void SignalingManager::LogRecvSignalingEvent(const std::string& name, const std::string& text) {
  if (name == "onCustomMessage" || name == "p2p") return;
  LogMessage line(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::LogRecvSignalingEvent",
                  kSignalingManagerTag);
  if (!line.enabled()) return;
  line << "Signaling message event receive, type: " << name
       << ", message: " << signaling::MaskCredentialsText(text);
}

// ----- acknowledgement and push routing ---------------------------------------

void SignalingManager::RegisterAckHandlers() {
  std::map<int32_t, AckHandler> table;
  for (const signaling::RequestKind& kind : signaling::kRequestKinds) {
    // The network-probe component routes the answers of its own requests.
    if (kind.ackType == 0 || kind.type == signaling::kRequestStartNetworkProbe ||
        kind.type == signaling::kRequestStopNetworkProbe) {
      continue;
    }
    const int ack_type = kind.ackType;
    table[kind.type] = [this, ack_type](const std::string& text,
                                        std::shared_ptr<SignalingRequestBase> request) {
      OnSignalingAck(ack_type, text, std::move(request));
    };
  }
  ack_handlers_ = std::move(table);
}

void SignalingManager::RegisterPushHandlers() {
  std::map<std::string, PushHandler> table;
  for (const signaling::PushKind& kind : signaling::kPushKinds) {
    // Taken by the connection layer or the network-probe connection.
    if (kind.type == signaling::kPushConnectionControlMessage ||
        kind.type == signaling::kPushOnInternalCustomMessage ||
        kind.type == signaling::kPushOnNetworkProbeResult) {
      continue;
    }
    const std::string name = kind.name;
    table[name] = [this, name](const std::string& text, int32_t channel_type) {
      OnSignalingEvent(name, text, channel_type);
    };
  }
  push_handlers_ = std::move(table);
}

void SignalingManager::OnSignalingAck(int32_t ack_type, const std::string& text,
                                      std::shared_ptr<SignalingRequestBase> request) {
  std::shared_ptr<SignalingAckBase> ack = signaling::CreateAck(ack_type);
  if (!ack) return;
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::SignalingManager::OnSignalingAck", kSignalingManagerTag)
        << "Signaling message receive invalid ack, message: "
        << signaling::MaskCredentialsText(text);
    return;
  }
  ack->FromJson(root);
  std::shared_ptr<BusArg> request_arg = MakeBusArg(std::move(request));
  std::shared_ptr<BusArg> ack_arg = MakeBusArg(std::move(ack));
  BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
  event.AddArg("ack_name", std::move(ack_arg)).AddArg(kRequestObj, std::move(request_arg));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::OnSignalingEvent(const std::string& name, const std::string& text,
                                        int32_t channel_type) {
  std::shared_ptr<SignalingEventBase> push = signaling::CreatePush(name);
  if (!push) return;
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) {
    LogMessage(kLogError, VD_FROM_HERE, "vedodado::SignalingManager::OnSignalingEvent", kSignalingManagerTag)
        << "Signaling message receive invalid event, message: "
        << signaling::MaskCredentialsText(text);
    return;
  }
  push->FromJson(root);
  PublishPush(std::move(push), channel_type);
}

void SignalingManager::PublishPush(std::shared_ptr<SignalingEventBase> push, int32_t channel_type) {
  std::shared_ptr<BusArg> channel_arg = MakeBusArg(channel_type);
  std::shared_ptr<BusArg> push_arg = MakeBusArg(std::move(push));
  BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
  event.AddArg("push_name", std::move(push_arg)).AddArg("channel_type", std::move(channel_arg));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::ReportInvokeStatus(const std::string& message, const std::string& api_name,
                                          int32_t code) {
  std::string key;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(engine_context_)) {
    key = config->GetRoomUserKey();
  }
  ReportRtcInvokeStatus(engine_context_, key, message, code, api_name, std::string(), 0);
}

}  // namespace vedodado
