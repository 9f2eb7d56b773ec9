#include "rtc/media/rtc_server_command_executor.h"

#include <json/json.h>

#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/rtc_room.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {
namespace {

constexpr char kUpdateClientConfig[] = "UpdateClientConfig";
constexpr char kSetVideoEncoderConfig[] = "SetVideoEncoderConfig";

bool ParseCommand(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), root, &errors);
}

// Integer members that fit 32 bits; anything else is "not an integer".
bool ReadInt(const Json::Value& object, const char* key, int32_t* value) {
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  if (member == nullptr || !member->isInt()) return false;
  *value = member->asInt();
  return true;
}

}  // namespace

RTCServerCommandExecutor::RTCServerCommandExecutor(std::shared_ptr<EngineContext> context,
                                                   RTCRoom* room)
    : context_(std::move(context)), room_(room) {
  // The media manager's video side, which applies edited profiles to the
  // running publication, is not part of this build: edits are stored only.
  commands_[kUpdateClientConfig] = [this](const Json::Value& c) { HandleUpdateClientConfig(c); };
  commands_[kSetVideoEncoderConfig] = [this](const Json::Value& c) {
    HandleSetVideoEncoderConfig(c);
  };
}

RTCServerCommandExecutor::~RTCServerCommandExecutor() {
  Invalidate();
  commands_.clear();
  room_ = nullptr;
}

std::string RTCServerCommandExecutor::SessionKey() const {
  if (!room_) return std::string();
  return JoinWithUnderscore(room_->GetRoomId(), room_->GetSessionId());
}

void RTCServerCommandExecutor::OnSignalingPushClientConfigEvent(
    const signaling::OnPushClientConfigEvent& push) {
  SignalingReport report;
  report.key = SessionKey();
  report.message = push.messageText;
  report.signaling_type = 74;
  report.numbers[0] = 1;
  ReportRtcSignaling(context_, report);

  Json::Value command;
  if (!ParseCommand(push.params, &command) || !command.isObject()) return;
  const Json::Value* type = command.find("type", "type" + 4);
  if (type == nullptr || !type->isString()) return;
  auto it = commands_.find(type->asString());
  if (it == commands_.end()) return;
  it->second(command);
}

void RTCServerCommandExecutor::HandleUpdateClientConfig(const Json::Value&) {
  if (!room_) return;
  auto request = std::make_shared<signaling::GetClientConfigRequest>();
  request->roomId = room_->GetRoomId();
  request->userId = room_->GetUserId();
  request->sessionId = room_->GetSessionId();
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  request->appId = config ? config->GetAppId() : std::string();
  request->channelProfile = room_->GetChannelProfile();

  SignalingReport report;
  report.key = SessionKey();
  report.message = JsonToString(request->ToJson());
  report.signaling_type = 75;
  ReportRtcSignaling(context_, report);

  BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
  event.AddArg("request_obj",
               MakeBusArg(std::shared_ptr<signaling::SignalingRequestBase>(std::move(request))));
  event.Post(context_);
}

void RTCServerCommandExecutor::HandleSetVideoEncoderConfig(const Json::Value& command) {
  if (!room_) return;
  if (room_->GetMainPublisher() == nullptr) {
    ReportCommandFailure(kSetVideoEncoderConfig, "user do not publish");
    return;
  }
  const Json::Value* config = command.find("config", "config" + 6);
  if (config == nullptr || !config->isObject()) {
    ReportCommandFailure(kSetVideoEncoderConfig, "invalid config, config null");
    return;
  }
  std::shared_ptr<MediaControlConfiger> configer = GetMediaControlConfiger(context_);
  VideoProfileList profiles = configer ? configer->GetVideoEncodeProfiles() : VideoProfileList();
  if (profiles.empty()) return;
  const Json::Value* solutions = config->find("video_solutions", "video_solutions" + 15);
  if (solutions == nullptr || !solutions->isArray()) {
    ReportCommandFailure(kSetVideoEncoderConfig, "invalid config, video_solutions null");
    return;
  }
  for (const Json::Value& solution : *solutions) {
    int32_t index = 0;
    if (!solution.isObject() || !ReadInt(solution, "index", &index)) {
      ReportCommandFailure(kSetVideoEncoderConfig, "invalid config, index null");
      continue;
    }
    if (index < 0 || static_cast<size_t>(index) >= profiles.size()) {
      ReportCommandFailure(kSetVideoEncoderConfig, "invalid config, index out of range");
      continue;
    }
    VideoProfile& profile = profiles[static_cast<size_t>(index)];
    ReadInt(solution, "width", &profile.width);
    ReadInt(solution, "height", &profile.height);
    ReadInt(solution, "fps", &profile.fps);
    ReadInt(solution, "max_send_kbps", &profile.maxSendKbps);
    int32_t mode = 0;
    if (ReadInt(solution, "scale_mode", &mode) && mode >= 0 && mode <= 3) {
      profile.scaleMode = mode;
    }
    if (ReadInt(solution, "encode_preference", &mode) && mode >= 0 && mode <= 3) {
      profile.encodePreference = mode;
    }
  }
  for (size_t i = 1; i < profiles.size(); ++i) {
    // Pixel counts in 64 bits: server values may be large.
    const int64_t before = static_cast<int64_t>(profiles[i - 1].width) * profiles[i - 1].height;
    const int64_t pixels = static_cast<int64_t>(profiles[i].width) * profiles[i].height;
    if (pixels >= before) {
      ReportCommandFailure(kSetVideoEncoderConfig, "invalid config, video_solutions order error");
      return;
    }
  }
  configer->SetVideoEncodeProfiles(profiles, false);
}

void RTCServerCommandExecutor::ReportCommandFailure(const std::string& command,
                                                    const std::string& reason) {
  const std::string text = "{command: " + command + ", reason: " + reason + "}";
  ReportRtcError(context_, SessionKey(), text, kCommandFailureCode);
}

}  // namespace vedodado
