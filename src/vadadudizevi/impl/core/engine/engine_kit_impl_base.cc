#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"

#include <cstring>
#include <string>
#include <utility>

#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/feedback_client.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

// Room preferences go to the room configuration manager (component 23) on the
// worker queue. The components behind the other calls (recording, probing,
// cloud proxy, screen capture, post-processing, public-stream play) are not
// part of this build: each call is checked and reported as usual and then
// takes its result for a missing component.

namespace vedodado {
namespace {

constexpr int kInvalidBusinessId = -6002;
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

}  // namespace

EngineKitImplBase::EngineKitImplBase(std::shared_ptr<EngineContext> context, std::string app_id)
    : context_(std::move(context)), app_id_(std::move(app_id)) {
  room_config_ = GetRoomConfigManager(context_);
}

EngineKitImplBase::~EngineKitImplBase() {
  Invalidate();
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
  // The feedback client is not part of this build; the engine configuration
  // keeps the id (key 3).
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
    config->SetBusinessId(business_id);
  }
  return 0;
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
  Report(103, FormatApiParams({{"params", EngineParameters::MaskPasswords(json_string ? json_string : "")}}));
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
        // The kit keeps no network type of its own yet: the unknown name.
        return client->FeedBack(problems, count, description, "NetworkTypeUnknown");
      },
      0);
}

int EngineKitImplBase::StartNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                                             bool probe_downlink,
                                             int32_t expected_downlink_bitrate) {
  Report(262, FormatApiParams({{"is_test_uplink", probe_uplink},
                               {"expected_uplink_bitrate", expected_uplink_bitrate},
                               {"is_test_downlink", probe_downlink},
                               {"expected_downlink_bitrate", expected_downlink_bitrate}}));
  return -1;  // no probe manager
}

void EngineKitImplBase::StopNetworkDetection() { Report(263, std::string()); }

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
  return 0;
}

int EngineKitImplBase::StopPlayPublicStream(const char* public_stream_id) {
  if (!public_stream_id || !*public_stream_id) {
    VD_LOG(kLogError) << "StopPlayPublicStream failed: empty public stream id";
    return -1;
  }
  Report(276, FormatApiParams({{"public_stream_id", public_stream_id}}));
  return 0;
}

void EngineKitImplBase::StartCloudProxy(const std::vector<CloudProxyAddress>& proxies,
                                        bool start) {
  std::string list;
  for (const CloudProxyAddress& proxy : proxies) {
    if (!list.empty()) list += ";";
    list += proxy.ip + ":" + std::to_string(proxy.port);
  }
  if (start) {
    Report(281, FormatApiParams({{"cloud_proxies", list}}));
  } else {
    Report(282, std::string());
  }
}

}  // namespace vedodado
