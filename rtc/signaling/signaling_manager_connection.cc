// Connection callbacks, delayed disconnection callbacks, relays, media
// messages and the network type.
#include <chrono>
#include <utility>

#include "rtc/signaling/signaling_manager.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/util/api_names.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kSignalingManagerConnectionConnTag[] = "Conn";

constexpr int32_t kCallbackOnConnecting = 34;
constexpr int32_t kCallbackOnReconnecting = 35;
constexpr int32_t kCallbackOnConnected = 36;
constexpr int32_t kCallbackOnReconnected = 37;
constexpr int32_t kCallbackOnDisconnected = 38;
constexpr int32_t kCallbackOnConnectionLost = 39;
constexpr int32_t kCallbackOnConnectionFailed = 40;
constexpr int32_t kCallbackOnCloudProxyConnected = 42;

constexpr uint64_t kDefaultLostDelayMs = 10000;

int64_t SignalingManagerConnectionSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "sig_name" keeps the int32 signal number, rendered as an enumeration is.
std::shared_ptr<BusArg> SignalArg(int32_t signal) {
  return MakeBusArgWithText(signal, "unknow_conversion");
}

}  // namespace

void SignalingManager::PublishSignal(int32_t signal) {
  BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
  event.AddArg("sig_name", SignalArg(signal));
  if (engine_context_) event.Post(engine_context_);
}

template <typename T>
void SignalingManager::PublishSignal(int32_t signal, const char* arg_name, T value) {
  BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
  event.AddArg("sig_name", SignalArg(signal)).AddArg(arg_name, MakeBusArg(std::move(value)));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::PublishCallback(int32_t callback_id) {
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{callback_id}));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::PublishP2pNotice(int32_t notice, const char* arg_name, bool value) {
  BusEvent event(kBusEventP2pNotice, VD_FROM_HERE);
  event.AddArg("p2p_state_notify", MakeBusArgWithText(notice, "unknow_conversion"))
      .AddArg(arg_name, MakeBusArg(value));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::CancelDelayedCallbacks() {
  if (interrupt_task_pending_) {
    if (queue_) queue_->CancelTask(interrupt_task_id_);
    interrupt_task_pending_ = false;
  }
  if (lost_task_pending_) {
    if (queue_) queue_->CancelTask(lost_task_id_);
    lost_task_pending_ = false;
  }
}

void SignalingManager::OnConnecting() {
  PublishSignal(kSignalConnecting);
  PublishCallback(kCallbackOnConnecting);
  connection_state_.store(kConnectionConnecting);
}

void SignalingManager::OnReconnecting() {
  PublishSignal(kSignalReconnecting);
  PublishCallback(kCallbackOnReconnecting);
  connection_state_.store(kConnectionReconnecting);
}

void SignalingManager::OnConnected(const std::string& connection_id) {
  PublishSignal(kSignalConnected, "conn_id", connection_id);
  PublishCallback(kCallbackOnConnected);
  CancelDelayedCallbacks();
  connection_state_.store(kConnectionConnected);
}

void SignalingManager::OnReconnected(const std::string& connection_id) {
  PublishSignal(kSignalReconnected, "conn_id", connection_id);
  PublishCallback(kCallbackOnReconnected);
  if (cloud_proxy_change_mark_.load() && cloud_proxy_enabled_.load()) {
    const int32_t interval =
        static_cast<int32_t>(SignalingManagerConnectionSteadyMs() - cloud_proxy_change_time_ms_.load());
    BusEvent event(kBusEventRoomError, VD_FROM_HERE);
    event.AddArg("callback_name", MakeBusArg(CallbackId{kCallbackOnCloudProxyConnected}))
        .AddArg("interval", MakeBusArg(interval));
    if (engine_context_) event.Post(engine_context_);
    cloud_proxy_change_mark_.store(false);
  }
  CancelDelayedCallbacks();
  connection_state_.store(kConnectionReconnected);
}

void SignalingManager::OnDisconnected(uint32_t reason) {
  LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::OnDisconnected", kSignalingManagerConnectionConnTag)
      << "Connection interrupted, reason: " << reason;
  PublishSignal(kSignalDisconnected, "reason", static_cast<int32_t>(reason));
  connection_state_.store(kConnectionDisconnected);
  uint64_t interrupt_delay = interrupt_delay_ms_.load();
  uint64_t lost_delay = lost_delay_ms_.load();
  if (lost_delay == 0) lost_delay = kDefaultLostDelayMs;
  if (reason != 0) {
    int32_t ice_timeout = SignalingClientConfig().ice.ice_timeout;
    if (std::shared_ptr<ConfigInfoStore> store = InfoStore()) ice_timeout = store->Get().ice.ice_timeout;
    if (ice_timeout > 0) {
      interrupt_delay += static_cast<uint64_t>(ice_timeout);
      lost_delay += static_cast<uint64_t>(ice_timeout);
    }
  }
  if (interrupt_delay == 0) {
    OnConnectionInterrupted(reason);
  } else if (!interrupt_task_pending_ && queue_) {
    queue_->PostDelayedTask(VD_FROM_HERE, static_cast<int64_t>(interrupt_delay) * 1000000,
                            MakeGuardedTask(this, [this, reason] { OnConnectionInterrupted(reason); }),
                            interrupt_task_id_);
    interrupt_task_pending_ = true;
  }
  if (!lost_task_pending_ && queue_) {
    queue_->PostDelayedTask(VD_FROM_HERE, static_cast<int64_t>(lost_delay) * 1000000,
                            MakeGuardedTask(this, [this] { OnConnectionLost(); }), lost_task_id_);
    lost_task_pending_ = true;
  }
}

void SignalingManager::OnConnectionInterrupted(uint32_t reason) {
  LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::OnConnectionInterrupted",
             kSignalingManagerConnectionConnTag)
      << "Connection interrupted callback, reason: " << reason;
  PublishCallback(kCallbackOnDisconnected);
}

void SignalingManager::OnConnectionLost() {
  LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::OnConnectionLost", kSignalingManagerConnectionConnTag)
      << "Connection lost callback";
  PublishCallback(kCallbackOnConnectionLost);
}

void SignalingManager::OnConnectionFailed() {
  LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::OnConnectionFailed", kSignalingManagerConnectionConnTag)
      << "Connection failed callback";
  PublishSignal(kSignalConnectionFailed);
  PublishCallback(kCallbackOnConnectionFailed);
  connection_state_.store(kConnectionFailed);
}

void SignalingManager::OnP2PStopped() { PublishP2pNotice(0, "is_p2p_stopped", true); }
void SignalingManager::OnP2PEnabled() { PublishP2pNotice(1, "is_p2p", true); }
void SignalingManager::OnP2PDisabled() { PublishP2pNotice(1, "is_p2p", false); }

void SignalingManager::OnNetworkInfo(const std::string& address) {
  PublishSignal(kSignalMediaServerAddress, "network", address);
}

void SignalingManager::OnInterruptStateChanged(bool interrupted) {
  ice_interrupted_.store(interrupted);
  PublishSignal(kSignalInterruptStateChanged, "interrupted", interrupted);
}

void SignalingManager::OnPush(const std::shared_ptr<RtmMessage>& message) {
  if (!message) return;
  BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
  event.AddArg("push_name", MakeBusArg(message)).AddArg("channel_type", MakeBusArg(int32_t{1}));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::OnSignalingMessage(const std::string& name, const std::string& text,
                                          int32_t channel_type) {
  LogRecvSignalingEvent(name, text);
  RelayPush(name, text);
  if (name == "VXMediaMsg") {
    OnReceivedMediaMsgFunction(text);
    return;
  }
  auto handler = push_handlers_.find(name);
  if (handler != push_handlers_.end()) handler->second(text, channel_type);
}

void SignalingManager::RelayAck(uint32_t request_type, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(relay_mutex_);
    if (relayed_ack_types_.count(request_type) == 0) return;
  }
  BusEvent event(kBusEventAckRelay, VD_FROM_HERE);
  event.AddArg("sig_name", MakeBusArg(request_type)).AddArg("push_name", MakeBusArg(text));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::RelayPush(const std::string& name, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(relay_mutex_);
    if (relayed_push_names_.count(name) == 0) return;
  }
  BusEvent event(kBusEventPushRelay, VD_FROM_HERE);
  event.AddArg("sig_name", MakeBusArg(name)).AddArg("push_name", MakeBusArg(text));
  if (engine_context_) event.Post(engine_context_);
}

void SignalingManager::SendMediaMsg(const std::string& text,
                                    std::function<void(const std::string&)> on_done) {
  PostToQueue([this, text, on_done = std::move(on_done)]() mutable {
    std::shared_ptr<ConnectionManagerInterface> manager = ConnectionManager();
    if (!started_.load() || !manager) return;
    manager->SendSignalingMsg("VXMediaMsg", text, std::move(on_done), kChannelP2pPreferred,
                              SignalingSendReportCallback());
  });
}

void SignalingManager::SetMediaMsgCallback(std::function<void(const std::string&)> callback) {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::SignalingManager::SetMediaMsgCallback", kSignalingManagerConnectionConnTag)
      << (callback ? "SignalingManager::SetMediaMsgCallback. onFunc is not nullptr"
                   : "SignalingManager::SetMediaMsgCallback. onFunc is nullptr");
  if (!started_.load() || !ConnectionManager()) return;
  std::function<void(const std::string&)> previous;
  std::lock_guard<std::mutex> lock(media_callback_mutex_);
  previous = std::exchange(vx_media_msg_callback_, std::move(callback));
}

void SignalingManager::OnReceivedMediaMsgFunction(const std::string& text) {
  std::function<void(const std::string&)> callback;
  {
    std::lock_guard<std::mutex> lock(media_callback_mutex_);
    callback = vx_media_msg_callback_;
  }
  if (callback) {
    callback(text);
    return;
  }
  LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::OnReceivedMediaMsgFunction",
             kSignalingManagerConnectionConnTag)
      << "OnDataChannelMessage. vx_media_msg_callback_ not set";
}

void SignalingManager::SetNetworkType(int32_t type) {
  PublishSignal(kSignalNetworkTypeChanged, "network", type);
  LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::SignalingManager::SetNetworkType", kSignalingManagerConnectionConnTag)
      << "Set network type, type: " << type;
  PostToQueue([this, type] {
    if (auto manager = ConnectionManager()) manager->OnNetworkChangeDetected(type);
  });
}

}  // namespace vedodado
