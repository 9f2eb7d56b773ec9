// The room's post-processing tasks: live transcoding, single-stream pushes
// to a CDN, public streams and cloud rendering. The room checks the
// parameters, keeps one task per task id, tells every task the room's
// identity and status as transcoder events on the engine bus, and forwards
// the start, update and stop calls.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/media/room_post_process.h"
#include "rtc/media/rtc_room.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kTranscodeTag[] = "Transcode";
constexpr char kPublicStreamTag[] = "PublicStream";
constexpr char kRoomTag[] = "Room";
constexpr char kClientMixKeySuffix[] = "support_client_mix";
constexpr char kRenderTaskId[] = "default_empty_task_render";
constexpr int32_t kTranscoderKind = 1;
constexpr int32_t kInvokeStatusCode = 9999;

std::shared_ptr<TranscodingTaskFactory> TaskFactory(const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return context->GetComponentAs<TranscodingTaskFactory>(kComponentTranscodingTaskFactory);
}

void ReportInvoke(const std::shared_ptr<EngineContext>& context, const std::string& key,
                  const std::string& message, const char* api_name) {
  ReportRtcInvokeStatus(context, key, MaskedParameterText(message), kInvokeStatusCode, api_name,
                        std::string(), 0);
}

}  // namespace

#define TRANSCODE_LOG(level) VD_LOG_TAG(level, kTranscodeTag)
#define PUBLIC_STREAM_LOG(level) VD_LOG_TAG(level, kPublicStreamTag)
#define ROOM_LOG(level) VD_LOG_TAG(level, kRoomTag)

std::string MaskUrlQueries(const std::string& text) {
  static const std::regex kQuery(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^"?\s\\]*)\?[^"\s\\]*)");
  return std::regex_replace(text, kQuery, "$1?***");
}

std::string MaskedParameterText(const std::string& text) {
  std::string masked = MaskUrlQueries(signaling::MaskCredentialsText(text));
  // The compact JSON writer ends its text with a line break the input had not.
  if (!masked.empty() && masked.back() == '\n' && (text.empty() || text.back() != '\n')) {
    masked.pop_back();
  }
  return masked;
}

std::unique_ptr<Transcoder> CreateTranscoder(const std::shared_ptr<EngineContext>& context,
                                             int32_t kind) {
  std::shared_ptr<TranscodingTaskFactory> factory = TaskFactory(context);
  return factory ? factory->CreateTranscoder(kind) : nullptr;
}

std::unique_ptr<PublicStreamer> CreatePublicStreamer(
    const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<TranscodingTaskFactory> factory = TaskFactory(context);
  return factory ? factory->CreatePublicStreamer() : nullptr;
}

std::unique_ptr<TranscoderParam> CreateTranscoderParam(
    const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<TranscodingTaskFactory> factory = TaskFactory(context);
  return factory ? factory->CreateTranscoderParam() : nullptr;
}

int32_t RoomStatusForTaskState(int32_t room_state) {
  switch (room_state) {
    case kRoomStateJoinSent:
    case kRoomStateJoined:
      return 3;
    case kRoomStateLeft:
      return 1;
    case kRoomStateIdle:
    case kRoomStateJoining:
    case kRoomStateDisconnected:
    case kRoomStateJoinFailed:
    case kRoomStateDestroyed:
      return 2;
    default:
      return room_state;
  }
}

int32_t RTCRoom::RoomStatusForTasks() const { return RoomStatusForTaskState(room_state_.load()); }

// ----- construction and teardown -----

void RTCRoom::CreatePostProcessTasks() {
  public_streamer_ = CreatePublicStreamer(context_);
  if (public_streamer_) public_streamer_->Setup("publicstream");
  if (std::unique_ptr<Transcoder> render = CreateTranscoder(context_, kTranscoderKind)) {
    render->Setup(kRenderTaskId, "render");
    transcoder_tasks_[kRenderTaskId] = std::move(render);
  }
}

void RTCRoom::ReleasePostProcessTasks() {
  if (public_streamer_) {
    public_streamer_->ShutDown();
    public_streamer_.reset();
  }
  transcoder_tasks_.clear();
}

void RTCRoom::StopAllTranscoderTasks() {
  for (auto& entry : transcoder_tasks_) entry.second->StopTranscoding();
}

// ----- transcoder events -----

void RTCRoom::PostTaskRoomInfo(const std::string& task_id) const {
  BusEvent event(kBusEventTranscoder, VD_FROM_HERE);
  event.AddArg("transcoder_event", MakeBusArg(kTranscoderEventRoomInfo))
      .AddArg("room_id", MakeBusArg(room_id_))
      .AddArg("session_id", MakeBusArg(session_id_))
      .AddArg("task_id", MakeBusArg(task_id));
  event.Post(context_);
}

void RTCRoom::PostTaskRoomStatus(const std::string& task_id, int32_t status) const {
  BusEvent event(kBusEventTranscoder, VD_FROM_HERE);
  event.AddArg("transcoder_event", MakeBusArg(kTranscoderEventRoomStatus))
      .AddArg("room_id", MakeBusArg(room_id_))
      .AddArg("room_status", MakeBusArg(status))
      .AddArg("task_id", MakeBusArg(task_id));
  event.Post(context_);
}

std::vector<std::string> RTCRoom::TranscoderTaskIds() const {
  std::vector<std::string> ids;
  ids.reserve(transcoder_tasks_.size());
  for (const auto& entry : transcoder_tasks_) ids.push_back(entry.first);
  return ids;
}

void RTCRoom::NotifyTasksRoomStatus() {
  const int32_t status = RoomStatusForTasks();
  // The events reach the tasks' listeners at once; walk a copy of the ids.
  for (const std::string& task_id : TranscoderTaskIds()) PostTaskRoomStatus(task_id, status);
  if (public_streamer_) public_streamer_->UpdateRoomStatus(room_id_, status);
}

void RTCRoom::NotifyTasksRoomSession() {
  for (const std::string& task_id : TranscoderTaskIds()) PostTaskRoomInfo(task_id);
  if (public_streamer_) public_streamer_->UpdateRoomInfo(room_id_, session_id_);
}

Transcoder* RTCRoom::FindTranscoderTask(const std::string& task_id) const {
  auto it = transcoder_tasks_.find(task_id);
  return it == transcoder_tasks_.end() ? nullptr : it->second.get();
}

Transcoder* RTCRoom::AddTranscoderTask(const std::string& task_id, const char* task_type) {
  if (Transcoder* task = FindTranscoderTask(task_id)) return task;
  std::unique_ptr<Transcoder> task = CreateTranscoder(context_, kTranscoderKind);
  if (!task) {
    TRANSCODE_LOG(kLogError) << "Transcoder " << task_type << " task_id:" << task_id
                             << ": the engine has no transcoding side";
    return nullptr;
  }
  task->Setup(task_id, task_type);
  Transcoder* raw = task.get();
  transcoder_tasks_[task_id] = std::move(task);
  PostTaskRoomInfo(task_id);
  PostTaskRoomStatus(task_id, RoomStatusForTasks());
  return FindTranscoderTask(task_id) == raw ? raw : nullptr;
}

// ----- live transcoding -----

int32_t RTCRoom::StartLiveTranscoding(const std::string& task_id,
                                      std::unique_ptr<TranscoderParam> param,
                                      ITranscoderObserver* observer) {
  const std::string json = param ? param->jsonContent() : std::string();
  if (!param || !signaling::IsValidJson(json)) {
    TRANSCODE_LOG(kLogError) << "Transcoder startLiveTranscoding error, json content is  invailid";
    ReportInvoke(context_, room_id_, json, "StartLiveTranscoding");
    return kPostProcessInvalidParam;
  }
  const std::string mix_key = app_id_ + kClientMixKeySuffix;
  const std::string mix = basic::PersistentCache::GetValue(mix_key) == "0" ? "0" : "1";
  basic::PersistentCache::SetValue(mix_key, mix, 0, -1.0);
  param->setClientMixSupport(mix == "1" ? 1 : 0);
  Transcoder* task = AddTranscoderTask(task_id, "transcode");
  if (!task) return kPostProcessInvalidParam;
  SetTranscoderParams(task_id, json);
  return task->StartTranscoding(std::move(param), observer);
}

int32_t RTCRoom::StopTranscoderTask(const std::string& task_id, const char* api_name) {
  Transcoder* task = FindTranscoderTask(task_id);
  if (!task) {
    ReportInvoke(context_, room_id_,
                 std::string("TranscoderManager Error, ") + api_name +
                     " with unused task_id: " + task_id,
                 api_name);
    return kPostProcessUnknownTask;
  }
  const int32_t result = task->StopTranscoding();
  transcode_state_texts_.erase(task_id);
  return result;
}

int32_t RTCRoom::StopLiveTranscoding(const std::string& task_id) {
  return StopTranscoderTask(task_id, "StopLiveTranscoding");
}

int32_t RTCRoom::UpdateLiveTranscoding(const std::string& task_id,
                                       std::unique_ptr<TranscoderParam> param) {
  const std::string json = param ? param->jsonContent() : std::string();
  if (!param || !signaling::IsValidJson(json)) {
    TRANSCODE_LOG(kLogError) << "Transcoder updateLiveTranscoding error, json content is  invailid";
    ReportInvoke(context_, room_id_, json, "UpdateLiveTranscoding");
    return kPostProcessInvalidParam;
  }
  Transcoder* task = FindTranscoderTask(task_id);
  if (!task) {
    ReportInvoke(context_, SessionKey(),
                 "UpdateLiveTranscoding Error, UpdateLiveTranscoding with unused task_id: " +
                     task_id,
                 "UpdateLiveTranscoding");
    return kPostProcessUnknownTask;
  }
  SetTranscoderParams(task_id, json);
  const int32_t result = task->UpdateTranscoding(std::move(param));
  auto uid = transcode_state_texts_.find(task_id);
  if (uid != transcode_state_texts_.end()) {
    const std::string transcode_uid = uid->second;
    RequestTranscodingLayoutSend(task_id, transcode_uid);
  }
  return result;
}

// ----- single-stream pushes -----

int32_t RTCRoom::StartPushSingleStreamToCDN(const std::string& task_id,
                                            const PushSingleStreamParam& param,
                                            IPushSingleStreamObserver* observer) {
  Transcoder* task = AddTranscoderTask(task_id, "pushSingleStream");
  if (!task) return kPostProcessInvalidParam;
  const PushSingleStreamParam copy = param;
  return task->StartPushSingleStream(copy, observer);
}

int32_t RTCRoom::StopPushStreamToCDN(const std::string& task_id) {
  return StopTranscoderTask(task_id, "StopPushStreamToCDN");
}

// ----- public streams -----

void RTCRoom::StartPushPublicStream(const std::string& public_stream_id,
                                    std::unique_ptr<PublicStreamParam> param) {
  const std::string json = param ? param->jsonContent() : std::string();
  if (!param || !signaling::IsValidJson(json)) {
    PUBLIC_STREAM_LOG(kLogError) << "PublicStream StartPushPublicStream error, json content is "
                                    "invailid";
    ReportInvoke(context_, room_id_, json, "StartPushPublicStream");
    return;
  }
  if (!public_streamer_) {
    PUBLIC_STREAM_LOG(kLogError) << "PublicStream StartPushPublicStream, public_stream_id:"
                                 << public_stream_id << ": the room has no public-stream carrier";
    return;
  }
  param->setRoomId(room_id_);
  param->setPublicStreamId(public_stream_id);
  param->setJsonContent(param->flatten("publicstream", "started"));
  public_streamer_->StartPushPublicStream(std::move(param));
  if (public_streamer_) public_streamer_->UpdateRoomStatus(room_id_, RoomStatusForTasks());
}

void RTCRoom::UpdatePublicStreamParam(const std::string& public_stream_id,
                                      std::unique_ptr<PublicStreamParam> param) {
  const std::string json = param ? param->jsonContent() : std::string();
  if (!param || !signaling::IsValidJson(json)) {
    PUBLIC_STREAM_LOG(kLogError) << "PublicStream UpdatePublicStreamParam error, json content is "
                                    "invailid";
    ReportInvoke(context_, room_id_, json, "UpdatePublicStreamParam");
    return;
  }
  if (!public_streamer_) {
    PUBLIC_STREAM_LOG(kLogError) << "PublicStream UpdatePublicStreamParam, public_stream_id:"
                                 << public_stream_id << ": the room has no public-stream carrier";
    return;
  }
  param->setRoomId(room_id_);
  param->setPublicStreamId(public_stream_id);
  param->setJsonContent(param->flatten("publicstream", "layoutChanged"));
  public_streamer_->UpdatePublicStreamParam(std::move(param));
}

int32_t RTCRoom::StopPushPublicStream(const std::string& public_stream_id) {
  if (!public_streamer_) {
    PUBLIC_STREAM_LOG(kLogError) << "PublicStream StopPushPublicStream, public_stream_id:"
                                 << public_stream_id << ": the room has no public-stream carrier";
    return kPostProcessInvalidParam;
  }
  return public_streamer_->StopPushPublicStream(public_stream_id);
}

// ----- cloud rendering -----

int32_t RTCRoom::UpdateCloudRending(const std::string& json) {
  ROOM_LOG(kLogInfo) << "UpdateCloudRending" << ":" << " room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", cloudrenderJsonString:" << MaskedParameterText(json);
  if (!signaling::IsValidJson(json)) {
    ReportInvoke(context_, SessionKey(), json, "UpdateCloudRending");
    return kPostProcessInvalidParam;
  }
  std::unique_ptr<TranscoderParam> param = CreateTranscoderParam(context_);
  if (!param) return 0;
  param->setJsonContent(json);
  param->setRoomId(room_id_);
  param->setClientMixSupport(0);
  Transcoder* task = FindTranscoderTask(kRenderTaskId);
  if (!task) return kPostProcessUnknownTask;
  return task->UpdateTranscoding(std::move(param));
}

#undef TRANSCODE_LOG
#undef PUBLIC_STREAM_LOG
#undef ROOM_LOG

}  // namespace vedodado
