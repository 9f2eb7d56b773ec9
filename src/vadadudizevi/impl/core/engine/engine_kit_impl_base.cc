#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/feedback_client.h"
#include "rtc/engine/log_report.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/connection_reports.h"
#include "rtc/media/probe_pipeline_source.h"
#include "rtc/signaling/net_probe/network_probe_manager.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/stream/rtc_stream_manager.h"
#include "rtc/util/api_names.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

// Room preferences go to the room configuration manager (component 23) on the
// worker queue; runtime parameters, the cloud proxy switch and the network
// type reach the signaling manager (component 29); the business id and the
// network type name reach the feedback client (component 17). The components
// behind the other calls (audio manager, recording, probing, screen capture,
// post-processing, public-stream play, the HTTP client's proxy lists, the log
// upload) are not part of this build: each call is checked and reported as
// usual and then takes its result for a missing component.

namespace vedodado {
namespace {

// The ICE interrupt flag of a connection-state event, if it carries one.
std::optional<bool> IceInterruptOf(const BusEvent& event) {
  std::shared_ptr<int32_t> signal = GetArg<int32_t>(event, "sig_name");
  if (!signal || *signal != kSignalInterruptStateChanged) return std::nullopt;
  const BusEvent::Args& args = event.args();
  if (args.size() < 2 || !args[1].second) return std::nullopt;
  std::shared_ptr<bool> interrupted = args[1].second->Value<bool>();
  if (!interrupted) return std::nullopt;
  return *interrupted;
}

constexpr int kInvalidBusinessId = -6002;
constexpr int32_t kOnNetworkTypeChangedId = 43;
// Report value of a refused SetEncryptInfo.
constexpr int64_t kEncryptInfoRefused = -1;

bool IsValidBusinessId(const char* id) {
  if (!id) return false;
  const size_t length = std::strlen(id);
  if (length < 1 || length > 128) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = id[i];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    c == '-' || c == '.' || c == '@' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const char* MediaTypeName(int32_t media_type) {
  switch (media_type) {
    case 0: return "video_only";
    case 1: return "audio_only";
    case 2: return "video_and_audio";
    default: return "unknown";
  }
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A non-negative integer member (or a real without fraction in range), else 0.
uint64_t TimeoutMember(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  if (value.isUInt64()) return value.asUInt64();
  return 0;
}

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EngineKitImplBase::EngineKitImplBase(std::shared_ptr<EngineContext> context, std::string app_id)
    : context_(std::move(context)), app_id_(std::move(app_id)) {
  probe_manager_ = std::make_shared<NetworkProbeManager>(app_id_, context_);
  probe_manager_->SetProbePipelineSource(MakePeerConnectionProbePipelineSource(context_));
  room_config_ = GetRoomConfigManager(context_);
  stream_manager_ = GetRtcStreamManager(context_);
  if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context_)) {
    SetIceInterruptState(signaling->IsIceInterrupted());
  }
  char name[24];
  std::snprintf(name, sizeof(name), "0x%016lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  listener_name_ = name;
  // The bus may call this listener from inside one of the kit's own posted
  // tasks (the signaling manager publishes while the kit's task runs). The
  // kit's guard is not re-entrant and a waiting destructor keeps new readers
  // out, so the listener reads the event unguarded and moves the work to a
  // task of its own.
  SubscribeEvent(
      kBusEventConnectionState,
      [handle = GetHandle(), queue = context_->GetWorkerQueue()](const BusEvent& event) {
        std::optional<bool> interrupted = IceInterruptOf(event);
        if (!interrupted) return;
        std::shared_ptr<TaskQueue> locked = queue.lock();
        if (!locked) return;
        locked->PostTask(VD_FROM_HERE, [handle, value = *interrupted]() {
          AliveGuard::Ref ref = handle.Lock();
          if (ref) ref.As<EngineKitImplBase>()->ApplyIceInterruptState(value);
        });
      },
      listener_name_, context_);
}

EngineKitImplBase::~EngineKitImplBase() {
  UnsubscribeEvent(kBusEventConnectionState, listener_name_, context_);
  Invalidate();
  // No stop request and no stop callback: the probe's channel is closed and
  // its work ends on its queue before it goes.
  probe_manager_->Shutdown();
  probe_manager_->ReleaseResources();
  probe_manager_.reset();
  std::lock_guard<std::mutex> lock(business_id_mutex_);
  business_id_.clear();
}

void EngineKitImplBase::Report(int32_t api_id, const std::string& params, int64_t value) {
  ReportApiCall(context_, api_id, params, value);
}

void EngineKitImplBase::Report(const char* api_name, const std::string& params, int64_t value) {
  ReportApiCall(context_, std::string(api_name), params, value);
}

int EngineKitImplBase::SetPublishFallbackOption(int32_t option) {
  Report(69, FormatApiParams({{"option", option}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, option]() {
    if (auto manager = room_config_.lock()) manager->SetPublishFallbackOption(option);
  });
  return 0;
}

int EngineKitImplBase::SetSubscribeFallbackOption(int32_t option) {
  Report(70, FormatApiParams({{"option", option}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, option]() {
    if (auto manager = room_config_.lock()) manager->SetSubscribeFallbackOption(option);
  });
  return 0;
}

int EngineKitImplBase::SetRemoteUserPriority(const char* room_id, const char* user_id,
                                             int32_t priority) {
  Report(71, FormatApiParams({{"room_id", room_id}, {"user_id", user_id}, {"priority", priority}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, room = Text(room_id), user = Text(user_id), priority]() {
        if (auto manager = room_config_.lock()) manager->SetRemoteUserPriority(room, user, priority);
      });
  return 0;
}

int EngineKitImplBase::SetBusinessId(const char* business_id) {
  if (!IsValidBusinessId(business_id)) return kInvalidBusinessId;
  {
    std::lock_guard<std::mutex> lock(business_id_mutex_);
    if (business_id_ == business_id) return 0;
    business_id_ = business_id;
  }
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::EngineKitImplBase::SetBusinessId", kLogTagApiCall)
      << "SetBusinessId, business_id: " << business_id;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this]() {
    if (auto manager = room_config_.lock()) manager->SetBusinessId(GetBusinessId());
  });
  if (std::shared_ptr<FeedbackClient> client = GetFeedbackClient(context_)) {
    client->SetBusinessId(business_id);
  }
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
    config->SetBusinessId(business_id);
  }
  return 0;
}

void EngineKitImplBase::ReloadConnectionParameters(const char* parameters) {
  const std::string text = Text(parameters);
  Report(225, FormatApiParams({{"params", EngineParameters::MaskPasswords(text)}}));
  EngineParameters::Instance().SetParameters(text, GetEngineConfig(context_));
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::EngineKitImplBase::ReloadConnectionParameters",
             "Ostrel")
      << "VedodAdoEngineLite::ReloadConnectionParameters";
  FlushLogUpload();
  ApplyWebsocketProxy(GetLogReport(context_));
  ApplyLogWebsocketUrl(GetLogReport(context_));
  WakeLogUpload();
  std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context_);
  if (!signaling) return;
  // The session multiplexer's transports and the room configuration
  // manager's connection state are not part of this build.
  RunOnQueueAndWaitInt(context_->GetWorkerQueue(), VD_FROM_HERE, [signaling]() {
    signaling->Stop();
    signaling->Shutdown();
    return 0;
  });
  signaling->InitSignalingManager();
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([signaling]() {
    signaling->Startup();
  });
}

std::string EngineKitImplBase::GetBusinessId() const {
  std::lock_guard<std::mutex> lock(business_id_mutex_);
  return business_id_;
}

void EngineKitImplBase::SetEncryptInfo(int32_t aes_type, const char* key, int32_t key_size) {
  if (!key || key_size <= 0) return;
  // Key bytes each built-in type's cipher needs (types 1 to 4: AES-128-CBC,
  // AES-256-CBC, AES-128-ECB, AES-256-ECB). A shorter key or an unknown type
  // is refused: never padded with a known value, never turned into "none".
  static constexpr int32_t kKeyBytes[] = {0, 16, 32, 16, 32};
  const bool known = aes_type >= 0 && aes_type <= 4;
  const std::string params = "{encrypt_type: " + std::to_string(aes_type) + "}";
  if (!known || key_size < kKeyBytes[aes_type]) {
    LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::EngineKitImplBase::SetEncryptInfo",
               kLogTagApiCall)
        << "SetEncryptInfo refused, encrypt_type: " << aes_type << ", key_size: " << key_size
        << (known ? " (key too short)" : " (unknown type)");
    Report(169, params, kEncryptInfoRefused);
    return;
  }
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::EngineKitImplBase::SetEncryptInfo",
             kLogTagApiCall)
      << "SetEncryptInfo, encrypt_type: " << aes_type;
  // The key itself never enters a log line or a report.
  Report(169, params);
  // The encryption options go to the peer-connection factory wrapper, which
  // this build does not have: nothing is posted.
}

void EngineKitImplBase::SetCustomizeEncryptHandler(IEncryptHandler* handler) {
  Report(170, FormatApiParams({{"handler", ListenerNameOf(handler)}}));
}

int EngineKitImplBase::StartFileRecording(int32_t stream_index, const RecordingConfig& config,
                                          int32_t recording_type) {
  Report(251, FormatApiParams({{"stream_index", stream_index},
                               {"dir_path", config.dir_path},
                               {"file_type", config.file_type},
                               {"recording_type", recording_type}}));
  return -1;  // no media manager to record
}

void EngineKitImplBase::StopFileRecording(int32_t stream_index) {
  Report(252, FormatApiParams({{"stream_index", stream_index}}));
}

void EngineKitImplBase::SetRuntimeParameters(const char* json_string) {
  const std::string text = Text(json_string);
  // Passwords inside the document never reach a report.
  Report(103, FormatApiParams({{"parameters", EngineParameters::MaskPasswords(text)}}));
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (text.empty() ||
      !reader->parse(text.data(), text.data() + text.size(), &root, &errors) ||
      !root.isObject()) {
    return;
  }
  // The first key present decides; a wrong value type ends the search.
  if (root.isMember("rtc.common_extra_info")) {
    const Json::Value& value = root["rtc.common_extra_info"];
    if (!value.isString()) return;
    if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
      config->SetCommonExtraInfo(value.asString());
    }
    return;
  }
  if (root.isMember("rtc.fg_config")) {
    const Json::Value& value = root["rtc.fg_config"];
    if (!value.isString()) return;
    if (auto manager = room_config_.lock()) manager->SetFgLabels(value.asString());
    return;
  }
  if (root.isMember("rtc.signaling_timeout")) {
    const Json::Value& value = root["rtc.signaling_timeout"];
    if (!value.isObject()) return;
    const uint64_t interrupt = TimeoutMember(value, "interrupt");
    const uint64_t lost = TimeoutMember(value, "lost");
    if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context_)) {
      signaling->UpdateSignalingTimeouts(interrupt, lost);
    }
    return;
  }
  WeakTaskPoster poster(context_->GetWorkerQueue(), this, VD_FROM_HERE);
  if (root.isMember("rtc.shared_source_uid")) {
    const Json::Value& value = root["rtc.shared_source_uid"];
    if (!value.isString()) return;
    poster.Post([this, uid = value.asString()]() {
      if (auto manager = room_config_.lock()) manager->SetSharedSourceUserId(uid);
    });
    return;
  }
  if (root.isMember("rtc.shared_stream_id")) {
    const Json::Value& value = root["rtc.shared_stream_id"];
    if (!value.isString()) return;
    const std::string id = value.asString();
    static const std::string kScreen = "_screen_";
    static const std::string kVideo = "_video_";
    std::string base;
    bool screen = false;
    if (EndsWith(id, kScreen)) {
      base = id.substr(0, id.size() - kScreen.size());
      screen = true;
    } else if (EndsWith(id, kVideo)) {
      base = id.substr(0, id.size() - kVideo.size());
    }
    poster.Post([this, base, screen]() {
      if (auto manager = room_config_.lock()) {
        manager->SetSharedStreamId(base, static_cast<uint8_t>(screen ? 1 : 0));
      }
    });
    return;
  }
  if (root.isMember("rtc.user_worker_type")) {
    const Json::Value& value = root["rtc.user_worker_type"];
    if (!value.isInt()) return;
    poster.Post([this, type = value.asInt()]() {
      if (auto manager = room_config_.lock()) manager->SetUserWorkerType(type);
    });
    return;
  }
  if (root.isMember("rtc.audio_scene_id")) {
    if (!root["rtc.audio_scene_id"].isString()) return;
    // The audio manager is not part of this build: only the second report.
    Report("SetRuntimeParameters:rtc.audio_scene_id",
           FormatApiParams({{"json_string_set_scene", EngineParameters::MaskPasswords(text)}}));
    return;
  }
  if (root.isMember("rtc.audio_preprocess_subthread")) {
    // Goes to the audio manager, which this build does not have.
    return;
  }
  if (root.isMember("rtc.cellular_enhancement")) {
    const Json::Value& value = root["rtc.cellular_enhancement"];
    if (!value.isObject()) return;
    MultiLinkConfig config;
    config.FromJson(value);
    config.origin = 1;
    if (!config.IsAllOff()) {
      poster.Post([this, config]() {
        if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context_)) {
          signaling->SetMultiLinkConfig(config);
        }
      });
    }
    Report("SetRuntimeParameters:rtc.cellular_enhancement",
           FormatApiParams({{"json_string", EngineParameters::MaskPasswords(text)}}));
    return;
  }
  if (root.isMember("engine_whitelist_config")) {
    const Json::Value& value = root["engine_whitelist_config"];
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
    if (!value.isNull() && config) {
      Json::Value wrapped(Json::objectValue);
      wrapped["engine_whitelist_config"] = value;
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      config->SetEngineWhitelistConfig(Json::writeString(writer, wrapped) + "\n");
    }
    // The "rooms" service type hands the text to the audio manager, which
    // this build does not have.
    return;
  }
}

void EngineKitImplBase::EnableAutoPublish(bool auto_publish) {
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::EngineKitImplBase::EnableAutoPublish",
             kLogTagApiCall)
      << "EnableAutoPublish, auto_publish: " << (auto_publish ? 1 : 0);
  Report(104, FormatApiParams({{"auto_publish", auto_publish ? 1 : 0}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, auto_publish]() {
    if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
      config->SetAutoPublish(auto_publish);
    }
  });
}

int EngineKitImplBase::FeedBack(const int32_t* problems, int32_t problem_count,
                                const char* problem_desc) {
  const std::string description = Text(problem_desc);
  int32_t bits = 0;
  for (int32_t i = 0; problems && i < problem_count; ++i) bits |= problems[i];
  Report(250, FormatApiParams({{"type", bits}, {"problem_desc", description}}));
  // The array is read on the worker queue while the caller waits. A null
  // array counts as no categories.
  const int32_t count = problems ? problem_count : 0;
  return RunOnQueueAndWaitInt(
      context_->GetWorkerQueue(), VD_FROM_HERE,
      [this, problems, count, description]() {
        std::shared_ptr<FeedbackClient> client = GetFeedbackClient(context_);
        if (!client) return -1;
        return client->FeedBack(problems, count, description,
                                NetworkTypeFeedbackName(network_type_));
      },
      0);
}

int EngineKitImplBase::StartNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                                             bool probe_downlink,
                                             int32_t expected_downlink_bitrate) {
  Report(262, FormatApiParams({{"probe_uplink", probe_uplink},
                               {"expected_uplink_bitrate", expected_uplink_bitrate},
                               {"probe_downlink", probe_downlink},
                               {"expected_downlink_bitrate", expected_downlink_bitrate}}));
  std::shared_ptr<NetworkProbeManager> probe = probe_manager_;
  std::shared_ptr<EngineContext> context = context_;
  return RunOnQueueAndWaitInt(
      context_->GetWorkerQueue(), VD_FROM_HERE,
      [probe, context, probe_uplink, expected_uplink_bitrate, probe_downlink,
       expected_downlink_bitrate]() -> int {
        // The signaling manager (component 29) is made after the kit.
        if (!probe->HasSignaling()) {
          probe->SetSignaling(MakeProbeSignaling(GetSignalingManager(context)));
        }
        return probe->StartNetworkProbe(probe_uplink, expected_uplink_bitrate, probe_downlink,
                                        expected_downlink_bitrate);
      });
}

void EngineKitImplBase::StopNetworkDetection() {
  Report(263, std::string());
  std::shared_ptr<NetworkProbeManager> probe = probe_manager_;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([probe] {
    probe->StopNetworkProbeImpl(NetworkProbeManager::kStopByApplication);
  });
}

void EngineKitImplBase::SetExtensionConfig(const char* group_id) {
  Report("SetExtensionConfig", "group_id: " + Text(group_id));
}

void EngineKitImplBase::SendScreenCaptureExtensionMessage(const char* message, int32_t size) {
  if (!message || size <= 0) return;
  Report("SendScreenCaptureExtensionMessage",
         "message: " + std::string(message, strnlen(message, static_cast<size_t>(size))));
}

void EngineKitImplBase::StartScreenCapture(int32_t media_type, void* context) {
  Report(269, FormatApiParams({{"media_type", MediaTypeName(media_type)},
                               {"context", ListenerNameOf(context)}}));
}

void EngineKitImplBase::StartScreenCapture(int32_t media_type, const char* bundle_id) {
  Report("StartScreenCapture",
         "ScreenMediaType: " + std::to_string(media_type) + ", bundle_id: " + Text(bundle_id));
}

void EngineKitImplBase::UpdateScreenCapture(int32_t media_type) {
  Report(270, FormatApiParams({{"media_type", MediaTypeName(media_type)}}));
}

// Without the post-processing manager these do nothing and report nothing
// (the manager reports them).
void EngineKitImplBase::StartLiveTranscoding(const char* /*task_id*/, ITranscoderParam* /*param*/,
                                             ITranscoderObserver* /*observer*/) {}
void EngineKitImplBase::StopLiveTranscoding(const char* /*task_id*/) {}
void EngineKitImplBase::UpdateLiveTranscoding(const char* /*task_id*/,
                                              ITranscoderParam* /*param*/) {}
void EngineKitImplBase::StartPushSingleStreamToCDN(const char* /*task_id*/,
                                                   IPushSingleStreamParam* /*param*/,
                                                   IPushSingleStreamObserver* /*observer*/) {}
void EngineKitImplBase::StopPushStreamToCDN(const char* /*task_id*/) {}
int EngineKitImplBase::StartPushPublicStream(const char* /*public_stream_id*/,
                                             IPublicStreamParam* /*param*/) {
  return -1;
}
int EngineKitImplBase::StopPushPublicStream(const char* /*public_stream_id*/) { return -1; }
int EngineKitImplBase::UpdatePublicStreamParam(const char* /*public_stream_id*/,
                                               IPublicStreamParam* /*param*/) {
  return -1;
}

void EngineKitImplBase::SetRemoteAudioPlaybackVolume(const char* room_id, const char* user_id,
                                                     int32_t volume) {
  Report(75, FormatApiParams({{"room_id", room_id}, {"user_id", user_id}, {"volume", volume}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, room = Text(room_id), user = Text(user_id), volume]() {
        if (auto manager = room_config_.lock()) {
          manager->SetRemoteAudioPlaybackVolume(room, user, volume);
        }
      });
}

int EngineKitImplBase::StartPlayPublicStream(const char* public_stream_id) {
  if (!public_stream_id || !*public_stream_id) {
    VD_LOG(kLogError) << "StartPlayPublicStream failed: empty public stream id";
    return -1;
  }
  Report(275, FormatApiParams({{"public_stream_id", public_stream_id}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, id = std::string(public_stream_id)]() {
        if (std::shared_ptr<RtcStreamManager> manager = stream_manager_.lock()) {
          manager->StartPlayPublicStream(id, std::string(), PullChoice{1, 1, 0});
        }
      });
  return 0;
}

int EngineKitImplBase::StopPlayPublicStream(const char* public_stream_id) {
  if (!public_stream_id || !*public_stream_id) {
    VD_LOG(kLogError) << "StopPlayPublicStream failed: empty public stream id";
    return -1;
  }
  Report(276, FormatApiParams({{"public_stream_id", public_stream_id}}));
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, id = std::string(public_stream_id)]() {
        if (std::shared_ptr<RtcStreamManager> manager = stream_manager_.lock()) {
          manager->StopPlayPublicStream(id);
        }
      });
  return 0;
}

// The peer-connection factory that applies the transport options, the
// media manager's encoded-frame input and the video manager that switches the
// main video source are absent: the call is logged and reported only.
void EngineKitImplBase::SetupEngineMediaIo(const MediaIoConfig& config) {
  const char* audio_enc = config.enable_audio_encoding ? "1" : "0";
  const char* video_enc = config.enable_video_encoding ? "1" : "0";
  const char* audio_dec = config.enable_audio_decoding ? "1" : "0";
  const char* video_dec = config.enable_video_decoding ? "1" : "0";
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::EngineKitImplBase::SetupEngineMediaIo",
             kLogTagApiCall)
      << "SetupEngineMediaIo, enable_audio_encoding: " << audio_enc << ", enable_video_encoding"
      << video_enc << ", enable_audio_decoding" << audio_dec << ", enable_video_decoding"
      << video_dec;
  Report("SetupEngineMediaIo", std::string("{SetupEngineMediaIo: , enable_audio_encoding: ") +
                                   audio_enc + ", enable_video_encoding: " + video_enc +
                                   ", enable_audio_decoding: " + audio_dec +
                                   ", enable_video_decoding: " + video_dec + "}");
}

// The second text of the call is the token the push stream's requests
// carry.
int EngineKitImplBase::StartPushStream(const char* stream_id, const char* parameters) {
  if (!parameters || !*parameters) return -1;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, id = std::string(stream_id ? stream_id : ""),
             token = std::string(parameters)]() {
        if (std::shared_ptr<RtcStreamManager> manager = stream_manager_.lock()) {
          manager->StartPushStream(id, token);
        }
      });
  return 0;
}

void EngineKitImplBase::StopPushStream() {
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this]() {
    if (std::shared_ptr<RtcStreamManager> manager = stream_manager_.lock()) {
      manager->StopPushStream();
    }
  });
}

void EngineKitImplBase::StartCloudProxy(const std::vector<CloudProxyAddress>& proxies,
                                        bool start) {
  const int64_t start_ms = SteadyNowMs();
  std::vector<std::string> addresses;
  std::vector<int32_t> ports;
  std::string list;
  for (const CloudProxyAddress& proxy : proxies) {
    addresses.push_back(proxy.ip);
    ports.push_back(proxy.port);
    if (!list.empty()) list += ", ";
    // The port as a JSON integer is written with its line feed.
    list += "{cloud_proxy_ip: " + proxy.ip + ", cloud_proxy_port: " +
            std::to_string(proxy.port) + "\n}";
  }
  if (start) {
    Report(281, FormatApiParams({{"cloud_proxies_info", "[" + list + "]"}}));
  } else {
    Report(282, std::string());
  }
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  if (!config) return;
  config->SetCloudProxies(start ? addresses : std::vector<std::string>());
  config->SetCloudProxyPorts(start ? ports : std::vector<int32_t>());
  FlushLogUpload();
  ApplyCloudProxies(GetLogReport(context_));
  WakeLogUpload();
  // The HTTP client's process-wide lists are not part of this build.
  std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context_);
  if (!signaling) return;
  RunOnQueueAndWaitInt(context_->GetWorkerQueue(), VD_FROM_HERE,
                       [signaling, start, start_ms]() {
                         signaling->ChangeCloudProxy(start, start ? start_ms : 0);
                         return 0;
                       });
}

const char* EngineKitImplBase::NetworkTypeParamName(int32_t type) {
  static const char* const kNames[] = {"DISCONNECTED", "LAN", "WIFI", "2G", "3G", "4G", "5G"};
  if (type < 0 || type > 6) return "UNKNOWN";
  return kNames[type];
}

const char* EngineKitImplBase::NetworkTypeFeedbackName(int32_t type) {
  static const char* const kNames[] = {
      "NetworkTypeDisconnected", "NetworkTypeLAN",      "NetworkTypeWIFI",   "NetworkTypeMobile2G",
      "NetworkTypeMobile3G",     "NetworkTypeMobile4G", "NetworkTypeMobile5G"};
  if (type < 0 || type > 6) return "NetworkTypeUnknown";
  return kNames[type];
}

void EngineKitImplBase::SetSignalingNetworkType(int32_t type) {
  if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context_)) {
    signaling->SetNetworkType(type);
  }
}

void EngineKitImplBase::SetNetworkType(int32_t type, const char* extra_info) {
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE)
      .Post([this, type, extra = Text(extra_info)]() {
        std::string key;
        if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
          key = config->GetRoomUserKey();
        }
        ReportRtcSdkCallback(
            context_, key, CallbackNameOf(kOnNetworkTypeChangedId),
            FormatApiParams({{"type", NetworkTypeParamName(type)}, {"extra_info", extra}}));
        SetSignalingNetworkType(type);
        network_type_ = type;
        HandleNetworkTypeCallback();
        if (network_type_ != 0) {
          PostNetworkTypeChanged(MakeBusArg(static_cast<uint32_t>(network_type_)));
        }
        LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::EngineKitImplBase::SetNetworkType",
                   kLogTagApiCall)
            << "SetNetworkType, type:" << type << ", revise type:" << network_type_
            << ", extra_info:" << extra;
      });
}


void EngineKitImplBase::PostNetworkTypeChanged(std::shared_ptr<BusArg> type) {
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kOnNetworkTypeChangedId}))
      .AddArg("type", std::move(type));
  event.Post(context_);
}

void EngineKitImplBase::SetIceInterruptState(bool interrupted) {
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, interrupted]() {
    ApplyIceInterruptState(interrupted);
  });
}

void EngineKitImplBase::ApplyIceInterruptState(bool interrupted) {
  ice_interrupted_ = interrupted;
  HandleNetworkTypeCallback();
  VD_LOG(kLogInfo) << "SetIceInterruptState, interrupted:" << (interrupted ? 1 : 0);
}

// A disconnected report is believed only while the signaling channel's ICE
// is interrupted; otherwise the type becomes unknown.
void EngineKitImplBase::HandleNetworkTypeCallback() {
  VD_LOG(kLogInfo) << "HandleNetworkTypeCalllback. network_type: " << network_type_
                   << ", ice_interrupted: " << (ice_interrupted_ ? 1 : 0);
  if (network_type_ != 0) return;
  if (ice_interrupted_) {
    PostNetworkTypeChanged(MakeBusArg(static_cast<uint32_t>(network_type_)));
    return;
  }
  network_type_ = -1;
  SetSignalingNetworkType(-1);
  PostNetworkTypeChanged(MakeBusArg(int32_t{-1}));
}

}  // namespace vedodado
