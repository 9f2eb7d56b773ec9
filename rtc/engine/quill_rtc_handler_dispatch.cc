// Engine-level dispatch (engine callbacks, log records, callback-thread
// tasks) and the argument reader shared with the room-level dispatch.
#include "rtc/engine/quill_rtc_handler_dispatch.h"

#include <functional>
#include <vector>

#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/api_names.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

// CallbackArgs --------------------------------------------------------------

const char* CallbackArgs::Text(size_t index) {
  const std::string* text = At<std::string>(index);
  return text ? text->c_str() : "";
}

const char* CallbackArgs::NamedText(std::string_view name) {
  const std::string* text = Named<std::string>(name);
  return text ? text->c_str() : "";
}

const uint8_t* CallbackArgs::Bytes(size_t index) {
  const std::string* bytes = At<std::string>(index);
  return bytes ? reinterpret_cast<const uint8_t*>(bytes->data()) : nullptr;
}

int32_t CallbackArgs::Int(size_t index) {
  if (auto value = ValueAt<int32_t>(index)) return *value;
  if (auto value = ValueAt<uint32_t>(index)) return static_cast<int32_t>(*value);
  ok_ = false;
  return 0;
}

int32_t CallbackArgs::NamedInt(std::string_view name) {
  std::shared_ptr<BusArg> arg = FindBusArg(event_, name);
  if (arg) {
    if (auto value = arg->Value<int32_t>()) return *value;
    if (auto value = arg->Value<uint32_t>()) return static_cast<int32_t>(*value);
  }
  ok_ = false;
  return 0;
}

int64_t CallbackArgs::Int64(size_t index) {
  if (auto value = ValueAt<int64_t>(index)) return *value;
  if (auto value = ValueAt<int32_t>(index)) return *value;
  ok_ = false;
  return 0;
}

uint32_t CallbackArgs::Uint32(size_t index) {
  if (auto value = ValueAt<uint32_t>(index)) return *value;
  if (auto value = ValueAt<int32_t>(index)) return static_cast<uint32_t>(*value);
  ok_ = false;
  return 0;
}

uint64_t CallbackArgs::Uint64(size_t index) {
  if (auto value = ValueAt<uint64_t>(index)) return *value;
  if (auto value = ValueAt<int64_t>(index)) return static_cast<uint64_t>(*value);
  ok_ = false;
  return 0;
}

double CallbackArgs::Double(size_t index) {
  if (auto value = ValueAt<double>(index)) return *value;
  ok_ = false;
  return 0;
}

bool CallbackArgs::Bool(size_t index) {
  if (auto value = ValueAt<bool>(index)) return *value;
  if (auto value = ValueAt<uint8_t>(index)) return *value != 0;
  ok_ = false;
  return false;
}

int32_t CallbackIdOf(const BusEvent& event) {
  if (event.args().empty() || !event.args()[0].second) return -1;
  if (auto id = event.args()[0].second->Value<int32_t>()) return *id;
  if (auto id = event.args()[0].second->Value<uint32_t>()) return static_cast<int32_t>(*id);
  return -1;
}

namespace {

// Which engine-level handler a row calls.
enum class Route {
  kDefault,     // the engine handler if set, else the video handler
  kBoth,        // the engine handler if set, then the video handler if set
  kEngineOnly,  // the engine handler only
  kVideoOnly,   // the video handler only
};

struct EngineReceivers {
  IRtcEngineEventHandler* engine = nullptr;
  IRTCVideoEventHandler* video = nullptr;
};

// Calls `call` on the receivers the route names; `call` takes either
// handler type (a method both interfaces declare alike).
template <typename Call>
void Deliver(const EngineReceivers& to, Route route, Call&& call) {
  switch (route) {
    case Route::kDefault:
      if (to.engine) {
        call(to.engine);
      } else if (to.video) {
        call(to.video);
      }
      break;
    case Route::kBoth:
      if (to.engine) call(to.engine);
      if (to.video) call(to.video);
      break;
    case Route::kEngineOnly:
      if (to.engine) call(to.engine);
      break;
    case Route::kVideoOnly:
      if (to.video) call(to.video);
      break;
  }
}

void LogDroppedEvent(int32_t id) {
  VD_LOG(kLogWarning) << "Callback event without the arguments it needs: " << CallbackNameOf(id);
}

// Second call of the media device callbacks 69 and 110, by device kind.
void DeliverDeviceKindCall(const EngineReceivers& to, bool is_warning, const std::string& device_id,
                           int32_t kind, int32_t state_or_warning, int32_t error) {
  const char* id = device_id.c_str();
  if (IsAudioDeviceKind(kind)) {
    const int32_t audio_kind = ToAudioDeviceKind(kind);
    Deliver(to, Route::kDefault, [&](auto* h) {
      if (is_warning) {
        h->OnAudioDeviceWarning(id, audio_kind, state_or_warning);
      } else {
        h->OnAudioDeviceStateChanged(id, audio_kind, state_or_warning, error);
      }
    });
  } else if (IsVideoDeviceKind(kind)) {
    const int32_t video_kind = ToVideoDeviceKind(kind);
    Deliver(to, Route::kDefault, [&](auto* h) {
      if (is_warning) {
        h->OnVideoDeviceWarning(id, video_kind, state_or_warning);
      } else {
        h->OnVideoDeviceStateChanged(id, video_kind, state_or_warning, error);
      }
    });
  }
}

// Rows that both engine-level types accept alike. Returns false for an id
// without such a row.
bool DeliverSharedEngineRow(int32_t id, CallbackArgs& args, const EngineReceivers& to) {
  switch (id) {
    case 76: {  // OnSysStats
      SysStats stats;
      stats.cpu_cores = args.Uint32(1);
      stats.cpu_app_usage = args.Double(2);
      stats.cpu_total_usage = args.Double(3);
      stats.memory_usage = args.Double(4);
      stats.full_memory = args.Uint64(5);
      stats.total_memory_usage = args.Uint64(6);
      stats.free_memory = args.Uint64(7);
      stats.memory_ratio = args.Double(8);
      stats.total_memory_ratio = args.Double(9);
      if (args.ok()) Deliver(to, Route::kDefault, [&](auto* h) { h->OnSysStats(&stats); });
      return true;
    }
    case 92: {  // OnLocalAudioPropertiesReport
      const auto* infos = args.At<std::vector<LocalAudioPropertiesInfo>>(1);
      if (!args.ok()) return true;
      const LocalAudioPropertiesInfo* first = infos->empty() ? nullptr : infos->data();
      const int count = static_cast<int>(infos->size());
      Deliver(to, Route::kDefault, [&](auto* h) { h->OnLocalAudioPropertiesReport(first, count); });
      return true;
    }
    case 93: {  // OnRemoteAudioPropertiesReport
      const auto* records = args.At<std::vector<OwnedRemoteAudioProperties>>(1);
      const int32_t total = args.Int(2);
      if (!args.ok()) return true;
      std::vector<RemoteAudioPropertiesInfo> infos;
      infos.reserve(records->size());
      for (const OwnedRemoteAudioProperties& record : *records) infos.push_back(record.view());
      const RemoteAudioPropertiesInfo* first = infos.empty() ? nullptr : infos.data();
      const int count = static_cast<int>(infos.size());
      Deliver(to, Route::kDefault,
              [&](auto* h) { h->OnRemoteAudioPropertiesReport(first, count, total); });
      return true;
    }
    case 95: {  // OnStreamSyncInfoReceived
      const auto* key = args.At<OwnedRemoteStreamKey>(1);
      const uint8_t* data = args.Bytes(2);
      const int32_t length = args.Int(3);
      if (!args.ok()) return true;
      RemoteStreamKey copy = key->view();
      Deliver(to, Route::kDefault,
              [&](auto* h) { h->OnStreamSyncInfoReceived(&copy, 0, data, length); });
      return true;
    }
    case 105: {  // OnAudioPlaybackDeviceTestVolume
      const int32_t level = args.Int(1);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnAudioPlaybackDeviceTestVolume(level); });
      }
      return true;
    }
    case 135: {  // OnUserMessageReceivedOutsideRoom
      const char* uid = args.Text(1);
      const char* message = args.Text(2);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnUserMessageReceivedOutsideRoom(uid, message); });
      }
      return true;
    }
    case 136: {  // OnUserBinaryMessageReceivedOutsideRoom
      const char* uid = args.Text(1);
      const int32_t size = args.Int(2);
      const uint8_t* message = args.Bytes(3);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnUserBinaryMessageReceivedOutsideRoom(uid, size, message); });
      }
      return true;
    }
    case 137: {  // OnUserMessageSendResultOutsideRoom
      const int64_t msg_id = args.Int64(1);
      const int32_t error = args.Int(2);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnUserMessageSendResultOutsideRoom(msg_id, error); });
      }
      return true;
    }
    case 138: {  // OnServerMessageSendResult
      const int64_t msg_id = args.Int64(1);
      const int32_t error = args.Int(2);
      const auto* data = args.At<OwnedServerMessageData>(3);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnServerMessageSendResult(msg_id, error, &data->view()); });
      }
      return true;
    }
    default:
      return false;
  }
}

// The rows of type 0x10002. Returns false for an id without a row.
bool DeliverEngineRow(int32_t id, CallbackArgs& args, const EngineReceivers& to) {
  if (DeliverSharedEngineRow(id, args, to)) return true;
  switch (id) {
    case 1: {  // OnStreamStateChanged
      const char* room_id = args.Text(3);
      const char* user_id = args.Text(4);
      const int32_t state = args.Int(5);
      const char* extra = args.Text(6);
      if (args.ok() && to.engine) to.engine->OnStreamStateChanged(room_id, user_id, state, extra);
      return true;
    }
    case 2: {
      const int32_t warn = args.Int(1);
      if (args.ok()) Deliver(to, Route::kDefault, [&](auto* h) { h->OnWarning(warn); });
      return true;
    }
    case 3: {
      const int32_t err = args.Int(1);
      if (args.ok()) Deliver(to, Route::kDefault, [&](auto* h) { h->OnError(err); });
      return true;
    }
    case 7:
      if (to.engine) to.engine->OnAudioMixingFinished();
      return true;
    case 8: {
      const int32_t mix_id = args.Int(1);
      const int32_t state = args.Int(2);
      const int32_t error = args.Int(3);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnAudioMixingStateChanged(mix_id, state, error); });
      }
      return true;
    }
    case 10: {
      const int32_t sound_id = args.Int(1);
      if (args.ok() && to.engine) to.engine->OnAudioEffectFinished(sound_id);
      return true;
    }
    case 32: {
      const int32_t device = args.Int(1);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnAudioPlaybackDeviceChanged(device); });
      }
      return true;
    }
    case 33: {
      const int32_t route = args.Int(1);
      if (args.ok()) Deliver(to, Route::kDefault, [&](auto* h) { h->OnAudioRouteChanged(route); });
      return true;
    }
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41: {
      // The fixed state of each connection event; 41 carries its own.
      static constexpr int32_t kFixedStates[] = {2, 4, 3, 5, 1, 6, 7};
      const int32_t state = id == 41 ? args.Int(1) : kFixedStates[id - 34];
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnConnectionStateChanged(state); });
      }
      return true;
    }
    case 42: {
      const int32_t interval = args.Int(1);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnCloudProxyConnected(interval); });
      }
      return true;
    }
    case 50: {  // OnFirstLocalVideoFrameCaptured
      const int32_t index = args.NamedInt("index");
      const auto* info = args.Named<VideoFrameInfo>("info");
      if (!args.ok()) return true;
      VideoFrameInfo copy = *info;
      Deliver(to, Route::kDefault,
              [&](auto* h) { h->OnFirstLocalVideoFrameCaptured(index, &copy); });
      return true;
    }
    case 51: {  // OnLocalVideoSizeChanged
      const int32_t index = args.NamedInt("index");
      const auto* info = args.Named<VideoFrameInfo>("info");
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnLocalVideoSizeChanged(index, info); });
      }
      return true;
    }
    case 52: {  // OnRemoteVideoSizeChanged
      RemoteStreamKey key{args.Text(1), args.Text(2), args.Int(3)};
      const auto* info = args.At<VideoFrameInfo>(4);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnRemoteVideoSizeChanged(&key, info); });
      }
      return true;
    }
    case 60: {  // OnPerformanceAlarms
      const int32_t reason = args.Int(1);
      const auto* data = args.At<PerformanceAlarmData>(2);
      const char* room_id = args.Text(3);
      const int32_t mode = args.Int(4);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnPerformanceAlarms(mode, room_id, reason, data); });
      }
      return true;
    }
    case 62: {
      const int32_t state = args.Int(2);
      const int32_t error = args.Int(3);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnLocalAudioStateChanged(state, error); });
      }
      return true;
    }
    case 63: {
      const auto* key = args.At<OwnedRemoteStreamKey>(2);
      const int32_t state = args.Int(3);
      const int32_t reason = args.Int(4);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnRemoteAudioStateChanged(&key->view(), state, reason); });
      }
      return true;
    }
    case 64: {
      const int32_t index = args.Int(1);
      const int32_t state = args.Int(2);
      const int32_t error = args.Int(3);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnLocalVideoStateChanged(index, state, error); });
      }
      return true;
    }
    case 65: {
      RemoteStreamKey key{args.Text(1), args.Text(2), args.Int(3)};
      const int32_t state = args.Int(4);
      const int32_t reason = args.Int(5);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnRemoteVideoStateChanged(&key, state, reason); });
      }
      return true;
    }
    case 69:     // OnMediaDeviceStateChanged, then the device-kind call
    case 110: {  // OnMediaDeviceWarning, then the device-kind call
      const bool is_warning = id == 110;
      const std::string device_id = args.Text(1);
      const int32_t kind = args.Int(2);
      const int32_t value = args.Int(3);
      const int32_t error = is_warning ? 0 : args.Int(4);
      if (!args.ok()) return true;
      Deliver(to, Route::kDefault, [&](auto* h) {
        if (is_warning) {
          h->OnMediaDeviceWarning(device_id.c_str(), kind, value);
        } else {
          h->OnMediaDeviceStateChanged(device_id.c_str(), kind, value, error);
        }
      });
      DeliverDeviceKindCall(to, is_warning, device_id, kind, value, error);
      return true;
    }
    case 79:
    case 80: {
      const int32_t state = args.Int(1);
      if (!args.ok()) return true;
      Deliver(to, Route::kDefault, [&](auto* h) {
        if (id == 79) {
          h->OnHttpProxyStats(state);
        } else {
          h->OnHttpsProxyStats(state);
        }
      });
      return true;
    }
    case 81: {  // OnSocks5ProxyStats
      const char* cmd = args.Text(1);
      const char* proxy = args.Text(2);
      const char* local = args.Text(3);
      const char* remote = args.Text(4);
      const int32_t code = args.Int(5);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnSocks5ProxyStats(code, cmd, proxy, local, remote); });
      }
      return true;
    }
    case 90: {  // OnRecordingStateUpdate
      const int32_t index = args.Int(1);
      const int32_t state = args.Int(2);
      const int32_t error = args.Int(3);
      const auto* info = args.At<OwnedRecordingInfo>(4);
      if (!args.ok()) return true;
      RecordingInfo copy = info->view();
      Deliver(to, Route::kDefault,
              [&](auto* h) { h->OnRecordingStateUpdate(index, state, error, &copy); });
      return true;
    }
    case 96: {  // OnNetworkDetectionResult
      const int32_t type = args.Int(1);
      const int32_t quality = args.Int(2);
      const int32_t rtt = args.Int(3);
      const double lost_rate = args.Double(4);
      const int32_t bitrate = args.Int(5);
      const int32_t jitter = args.Int(6);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) {
          h->OnNetworkDetectionResult(type, quality, rtt, lost_rate, bitrate, jitter);
        });
      }
      return true;
    }
    case 97: {
      const int32_t error = args.Int(1);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnNetworkDetectionStopped(error); });
      }
      return true;
    }
    case 100: {
      const char* stream_id = args.Text(1);
      const auto* info = args.At<VideoFrameInfo>(2);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnFirstPublicStreamVideoFrameDecoded(stream_id, info); });
      }
      return true;
    }
    case 101: {
      const char* stream_id = args.Text(1);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnFirstPublicStreamAudioFrame(stream_id); });
      }
      return true;
    }
    case 104: {  // onSEIStreamUpdate
      const auto* key = args.At<OwnedRemoteStreamKey>(3);
      const int32_t event = args.Int(4);
      if (args.ok()) {
        Deliver(to, Route::kBoth, [&](auto* h) { h->onSEIStreamUpdate(&key->view(), event); });
      }
      return true;
    }
    case 106: {
      const int32_t error = args.Int(1);
      if (args.ok()) Deliver(to, Route::kBoth, [&](auto* h) { h->onEchoTestResult(error); });
      return true;
    }
    case 130: {  // OnLoginResult
      const char* uid = args.Text(1);
      const int32_t error = args.Int(3);
      const int32_t elapsed = args.Int(5);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnLoginResult(uid, error, elapsed); });
      }
      return true;
    }
    case 131:
      Deliver(to, Route::kDefault, [&](auto* h) { h->OnLogout(); });
      return true;
    case 133: {
      const int32_t error = args.Int(3);
      if (args.ok()) Deliver(to, Route::kDefault, [&](auto* h) { h->OnSetServerParams(error); });
      return true;
    }
    case 134: {
      const char* peer = args.Text(4);
      const int32_t status = args.Int(5);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnGetPeerOnlineStatus(peer, status); });
      }
      return true;
    }
    case 157: {
      const char* stream_id = args.Text(1);
      const int32_t error = args.Int(2);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnPlayPublicStreamResult(stream_id, error); });
      }
      return true;
    }
    case 160: {  // OnCreateRoomStateChanged
      const char* room_id = args.Text(1);
      const int32_t error = args.Int(2);
      if (args.ok() && to.video) to.video->OnCreateRoomStateChanged(room_id, error);
      return true;
    }
    default:
      return false;
  }
}

// The rows of type 0x10008 other than the echo-test markers.
bool DeliverEngineExRow(int32_t id, CallbackArgs& args, const EngineReceivers& to) {
  if (DeliverSharedEngineRow(id, args, to)) return true;
  switch (id) {
    case 9: {
      const int32_t mix_id = args.Int(1);
      const int64_t progress = args.Int64(2);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnAudioMixingPlayingProgress(mix_id, progress); });
      }
      return true;
    }
    case 43: {
      const int32_t type = args.Int(1);
      if (args.ok()) Deliver(to, Route::kDefault, [&](auto* h) { h->OnNetworkTypeChanged(type); });
      return true;
    }
    case 91: {  // OnRecordingProgressUpdate
      const int32_t index = args.Int(1);
      const auto* progress = args.At<RecordingProgress>(2);
      const auto* info = args.At<OwnedRecordingInfo>(3);
      if (!args.ok()) return true;
      RecordingProgress progress_copy = *progress;
      RecordingInfo info_copy = info->view();
      Deliver(to, Route::kDefault,
              [&](auto* h) { h->OnRecordingProgressUpdate(index, &progress_copy, &info_copy); });
      return true;
    }
    case 94: {
      const char* room_id = args.Text(1);
      const char* uid = args.Text(2);
      if (args.ok()) Deliver(to, Route::kBoth, [&](auto* h) { h->OnActiveSpeaker(room_id, uid); });
      return true;
    }
    case 144: {  // OnSEIMessageReceived
      RemoteStreamKey key{args.Text(2), args.Text(1), args.Int(3)};
      const uint8_t* data = args.Bytes(4);
      const int32_t length = args.Int(5);
      if (args.ok()) {
        Deliver(to, Route::kDefault, [&](auto* h) { h->OnSEIMessageReceived(&key, data, length); });
      }
      return true;
    }
    case 158: {  // OnPublicStreamDataReceived
      const char* stream_id = args.Text(1);
      const uint8_t* data = args.Bytes(2);
      const int32_t length = args.Int(3);
      if (args.ok()) {
        Deliver(to, Route::kDefault,
                [&](auto* h) { h->OnPublicStreamDataReceived(stream_id, data, length); });
      }
      return true;
    }
    default:
      return false;
  }
}

// Setting 35 of the engine's registry (the log websocket switch); off when
// the engine has no registry.
bool TraceSwitchOn(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<VedodAdoConfig> config = context ? GetEngineConfig(context) : nullptr;
  return config && config->GetLogWebsocketEnabled();
}

}  // namespace

void CallbackDispatcher::DispatchEngineEvent(EventHandlerManager& manager, const BusEvent& event) {
  RWGuard::SharedScope engine_scope(&manager.engine_handler_guard_);
  RWGuard::SharedScope video_scope(&manager.video_handler_guard_);
  // Local references: the slots may change while a handler runs.
  const EventHandlerManager::EngineHandlerRef engine = manager.engine_handler_;
  const EventHandlerManager::VideoHandlerRef video = manager.video_handler_;
  if (!engine && !video) return;
  const int32_t id = CallbackIdOf(event);
  CallbackArgs args(event);
  if (!DeliverEngineRow(id, args, EngineReceivers{engine.get(), video.get()})) {
    VD_LOG(kLogWarning) << "Unhandled callback: " << CallbackNameOf(id);
  } else if (!args.ok()) {
    LogDroppedEvent(id);
  }
}

void CallbackDispatcher::DispatchEngineEventEx(EventHandlerManager& manager,
                                               const BusEvent& event) {
  const int32_t id = CallbackIdOf(event);
  // The echo-test markers change the room filter and call nobody.
  if (id == 107 || id == 108) {
    manager.echo_test_running_ = id == 107;
    return;
  }
  RWGuard::SharedScope engine_scope(&manager.engine_handler_guard_);
  RWGuard::SharedScope video_scope(&manager.video_handler_guard_);
  const EventHandlerManager::EngineHandlerRef engine = manager.engine_handler_;
  const EventHandlerManager::VideoHandlerRef video = manager.video_handler_;
  if (!engine && !video) return;
  CallbackArgs args(event);
  if (!DeliverEngineExRow(id, args, EngineReceivers{engine.get(), video.get()})) {
    VD_LOG(kLogWarning) << "unhandler callback: " << CallbackNameOf(id);
  } else if (!args.ok()) {
    LogDroppedEvent(id);
  }
}

void CallbackDispatcher::DispatchLogReport(EventHandlerManager& manager, const BusEvent& event) {
  const bool trace_on = TraceSwitchOn(manager.context_);
  RWGuard::SharedScope engine_scope(&manager.engine_handler_guard_);
  RWGuard::SharedScope video_scope(&manager.video_handler_guard_);
  const EventHandlerManager::EngineHandlerRef engine = manager.engine_handler_;
  const EventHandlerManager::VideoHandlerRef video = manager.video_handler_;
  if (!engine && !video) return;
  CallbackArgs args(event);
  const std::string* type = args.Named<std::string>("log_type");
  const std::string* content = args.Named<std::string>("log_content");
  if (!args.ok()) return;
  // With tracing on, the media engine's monitor records are withheld.
  if (trace_on && *type == "live_webrtc_monitor_log") return;
  Deliver(EngineReceivers{engine.get(), video.get()}, Route::kDefault,
          [&](auto* h) { h->OnLogReport(type->c_str(), content->c_str()); });
}

void CallbackDispatcher::RunTaskEvent(EventHandlerManager& manager, const BusEvent& event) {
  RWGuard::SharedScope engine_scope(&manager.engine_handler_guard_);
  if (!manager.engine_handler_) return;
  CallbackArgs args(event);
  const auto* task = args.At<std::function<void()>>(0);
  if (task && *task) (*task)();
}

}  // namespace vedodado
