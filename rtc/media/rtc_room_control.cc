// Messages between the server and the consumers outside the room logic: the
// engine control message for the peer-connection factory, the
// post-processing reports of the room's server-side tasks and the answers to
// their "controlMessage" requests. This build has neither a peer-connection
// factory wrapper nor transcoding tasks or a public-stream publisher: the
// messages are reported and logged, and reach no consumer.
#include <regex>
#include <string>

#include <json/json.h>

#include "rtc/media/rtc_room.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kTag[] = "Room";
constexpr int32_t kReportControlMessage = 32;
constexpr int32_t kReportPostProcessing = 31;

// Push and publish addresses may carry credentials in their query string.
std::string MaskUrlQueries(const std::string& text) {
  static const std::regex kQuery(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^"?\s\\]*)\?[^"\s\\]*)");
  return std::regex_replace(text, kQuery, "$1?***");
}

// The text as it may be logged or reported.
std::string Loggable(const std::string& raw) {
  return MaskUrlQueries(signaling::MaskCredentialsText(raw));
}

}  // namespace

#define ROOM_LOG(level) VD_LOG_TAG(level, kTag)

void RTCRoom::ReportTaskPush(int32_t kind, const std::string& raw) {
  SignalingReport report;
  report.key = SessionKey();
  report.code = 0;
  report.message = Loggable(raw);
  report.signaling_type = kind;
  if (kind == kReportControlMessage) report.texts[0] = user_id_;
  ReportRtcSignaling(context_, report);
}

void RTCRoom::OnSignalingControlMsgEvent(const signaling::EngineControlMessageEvent& push) {
  const std::string& raw = push.controlMessage;
  ReportTaskPush(kReportControlMessage, raw);
  ROOM_LOG(kLogInfo) << "OnSignalingControlMsgEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", message:" << Loggable(raw);
  // The record for the factory is ("engineControlMessage", body,
  // "application/json", "signalserver"); without the factory wrapper it is
  // dropped.
  ROOM_LOG(kLogWarning) << "OnSignalingControlMsgEvent: no peer-connection factory, message "
                           "dropped, room_id:"
                        << room_id_;
}

void RTCRoom::OnSignalingPostProcessingEvent(const signaling::PostProcessingMessageEvent& push) {
  ReportTaskPush(kReportPostProcessing, push.messageText);
  if (push.type == "transcodeStatusCallback") {
    ROOM_LOG(kLogInfo) << "OnSignalingPostProcessingEvent. room_id_" << room_id_
                       << ", user_id:" << user_id_ << ", session_id:" << session_id_
                       << ", type:" << push.type << ", code:" << push.error
                       << ", task_id:" << push.taskId << ", url:" << MaskUrlQueries(push.url)
                       << ": no transcoding task in this build";
  } else if (push.type == "publicstreamCallback") {
    ROOM_LOG(kLogInfo) << "OnSignalingPostProcessingEvent. room_id_" << room_id_
                       << ", user_id:" << user_id_ << ", session_id:" << session_id_
                       << ", type:" << push.type << ", code:" << push.error
                       << ", public_stream_id:" << push.taskId
                       << ": no public-stream publisher in this build";
  }
}

void RTCRoom::OnSignalingControlMessageAck(const signaling::ControlMessageAck& ack,
                                           const signaling::SignalingRequestBase& request) {
  const Json::Value body = request.ToJson();
  const Json::Value* action = body.isObject() ? body.find("action", "action" + 6) : nullptr;
  const Json::Value* type = body.isObject() ? body.find("type", "type" + 4) : nullptr;
  if (!action || !type || !action->isString() || !type->isString()) return;
  const std::string kind = type->asString();
  if (kind != "transcode" && kind != "pushSingleStream" && kind != "publicstream") return;
  ROOM_LOG(kLogInfo) << "OnSignalingControlMessageAck. room_id_" << room_id_
                     << ", type:" << kind << ", action:" << action->asString()
                     << ", code:" << ack.code << ": no task to tell in this build";
}

#undef ROOM_LOG

}  // namespace vedodado
