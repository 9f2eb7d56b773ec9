// Messages between the server and the consumers outside the room logic: the
// engine control message for the peer-connection factory, the
// post-processing reports of the room's server-side tasks and the answers to
// their "controlMessage" requests. The tasks hear them as transcoder events
// on the engine bus. This build has no peer-connection factory wrapper: the
// engine control message is reported and logged, and reaches no consumer.
#include <regex>
#include <string>

#include <json/json.h>

#include "rtc/media/room_post_process.h"
#include "rtc/media/rtc_room.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kRtcRoomControlTag[] = "Room";
constexpr int32_t kReportControlMessage = 32;
constexpr int32_t kReportPostProcessing = 31;

}  // namespace

#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomControlTag)

void RTCRoom::ReportTaskPush(int32_t kind, const std::string& raw) {
  SignalingReport report;
  report.key = SessionKey();
  report.code = 0;
  report.message = MaskedParameterText(raw);
  report.signaling_type = kind;
  if (kind == kReportControlMessage) report.texts[0] = user_id_;
  ReportRtcSignaling(context_, report);
}

void RTCRoom::OnSignalingControlMsgEvent(const signaling::EngineControlMessageEvent& push) {
  const std::string& raw = push.controlMessage;
  ReportTaskPush(kReportControlMessage, raw);
  ROOM_LOG(kLogInfo) << "OnSignalingControlMsgEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", message:" << MaskedParameterText(raw);
  // The record for the factory is ("engineControlMessage", body,
  // "application/json", "signalserver"); without the factory wrapper it is
  // dropped.
  ROOM_LOG(kLogWarning) << "OnSignalingControlMsgEvent: no peer-connection factory, message "
                           "dropped, room_id:"
                        << room_id_;
}

void RTCRoom::OnSignalingPostProcessingEvent(const signaling::PostProcessingMessageEvent& push) {
  ReportTaskPush(kReportPostProcessing, push.messageText);
  const int32_t error = push.error;
  if (push.type == "transcodeStatusCallback" && !transcoder_tasks_.empty()) {
    bool running = false;
    BusEvent event(kBusEventTranscoder, VD_FROM_HERE);
    event.AddArg("transcoder_event", MakeBusArg(int32_t{2}))
        .AddArg("room_id", MakeBusArg(room_id_))
        .AddArg("task_id", MakeBusArg(push.taskId))
        .AddArg("transcode_url", MakeBusArg(push.url))
        .AddArg("error_code", MakeBusArg(error));
    if (!push.protocol.empty()) {
      event.AddArg("trancode_event_type", MakeBusArg(push.eventType))
          .AddArg("err_msg", MakeBusArg(push.errorMessage))
          .AddArg("protocol_version", MakeBusArg(push.protocol));
      event.Post(context_);
      running = error == 0 && push.eventType == "TranscodeStateChanged";
    } else {
      event.AddArg("protocol_version", MakeBusArg(std::string()));
      event.Post(context_);
      ROOM_LOG(kLogInfo) << "OnSignalingPostProcessingEvent. room_id_" << room_id_
                         << ", user_id:" << user_id_ << ", session_id:" << session_id_
                         << ", type:" << push.type << ", code:" << error
                         << ", task_id:" << push.taskId << ", transcodeUid:" << push.transcodeUid
                         << ", protocol_version" << push.protocol;
      running = error == 0;
    }
    if (!running || push.transcodeUid.empty()) return;
    {
      std::lock_guard<std::mutex> lock(transcoding_mutex_);
      if (transcoder_params_.count(push.taskId) == 0) return;
    }
    transcode_state_texts_[push.taskId] = push.transcodeUid;
    SendLastTranscodingData(push.taskId, push.transcodeUid);
  } else if (push.type == "publicstreamCallback" && public_streamer_) {
    BusEvent event(kBusEventTranscoder, VD_FROM_HERE);
    event.AddArg("transcoder_event", MakeBusArg(int32_t{5}))
        .AddArg("public_stream_id", MakeBusArg(push.taskId))
        .AddArg("error_code", MakeBusArg(error));
    event.Post(context_);
    ROOM_LOG(kLogInfo) << "OnSignalingPostProcessingEvent. room_id_" << room_id_
                       << ", user_id:" << user_id_ << ", session_id:" << session_id_
                       << ", type:" << push.type << ", code:" << error
                       << ", public_stream_id:" << push.taskId;
  }
}

void RTCRoom::OnSignalingControlMessageAck(const signaling::ControlMessageAck& ack,
                                           const signaling::SignalingRequestBase& request) {
  const Json::Value body = request.ToJson();
  const Json::Value* action = body.isObject() ? body.find("action", &"action"[6]) : nullptr;
  const Json::Value* type = body.isObject() ? body.find("type", &"type"[4]) : nullptr;
  if (!action || !type || !action->isString() || !type->isString()) return;
  const std::string kind = type->asString();
  if (kind != "transcode" && kind != "pushSingleStream" && kind != "publicstream") return;
  const Json::Value* task = body.find("taskId", &"taskId"[6]);
  const std::string task_id = task && task->isString() ? task->asString() : std::string();
  // Whatever the answer's code, the task hears which of its actions was
  // answered.
  if ((kind == "transcode" || kind == "pushSingleStream") && !transcoder_tasks_.empty()) {
    BusEvent event(kBusEventTranscoder, VD_FROM_HERE);
    event.AddArg("transcoder_event", MakeBusArg(int32_t{3}))
        .AddArg("room_id", MakeBusArg(room_id_))
        .AddArg("task_id", MakeBusArg(task_id))
        .AddArg("msg_ack", MakeBusArg(action->asString()));
    event.Post(context_);
  } else if (kind == "publicstream" && public_streamer_) {
    BusEvent event(kBusEventTranscoder, VD_FROM_HERE);
    event.AddArg("transcoder_event", MakeBusArg(int32_t{6}))
        .AddArg("public_stream_id", MakeBusArg(task_id))
        .AddArg("msg_ack", MakeBusArg(action->asString()));
    event.Post(context_);
  }
  ROOM_LOG(kLogInfo) << "OnSignalingControlMessageAck. room_id_" << room_id_
                     << ", type:" << kind << ", action:" << action->asString()
                     << ", code:" << ack.code;
}

#undef ROOM_LOG

}  // namespace vedodado
