#include "rtc/room/quill_rtc_room_message_module.h"

#include <utility>

#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kTag[] = "Rtm";

}  // namespace

RoomMessageModule::RoomMessageModule(std::shared_ptr<EngineContext> context, std::string room_id,
                                     std::string user_id, int32_t room_state,
                                     std::string session_id,
                                     const std::shared_ptr<RTCRoomEventSender>& event_sink)
    : context_(std::move(context)),
      room_id_(std::move(room_id)),
      user_id_(std::move(user_id)),
      room_state_(room_state),
      session_id_(std::move(session_id)),
      event_sink_(event_sink) {}

RoomMessageModule::~RoomMessageModule() { Invalidate(); }

void RoomMessageModule::OnStateChanged(const std::string&, const std::string& user_id,
                                       int32_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_id_ = user_id;
  room_state_ = state;
}

void RoomMessageModule::OnSessionChanged(const std::string&, const std::string& session_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_id_ = session_id;
}

int32_t RoomMessageModule::room_state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return room_state_;
}

void RoomMessageModule::ReportUserResult(const char* operation, int64_t message_id, int32_t code,
                                         const std::string& peer_user_id) {
  VD_LOG_TAG(kLogWarning, kTag) << operation << ", message id: " << message_id
                                << ", error code: " << code << ", peer user id: " << peer_user_id;
  if (auto sink = event_sink_.lock()) {
    sink->OnUserMessageSendResult(static_cast<int32_t>(message_id), code);
  }
}

void RoomMessageModule::ReportRoomResult(const char* operation, int64_t message_id, int32_t code) {
  VD_LOG_TAG(kLogWarning, kTag) << operation << ", message id: " << message_id
                                << ", error code: " << code;
  if (auto sink = event_sink_.lock()) {
    sink->OnRoomMessageSendResult(static_cast<int32_t>(message_id), code);
  }
}

int32_t RoomMessageModule::CheckUserMessage(const std::string& peer_user_id, size_t size) const {
  if (peer_user_id.empty()) return kNoPeer;
  if (size > kMaxMessageBytes) return kTooLong;
  if (room_state() != kRoomStateJoined) return kNotJoined;
  return 0;
}

int32_t RoomMessageModule::CheckRoomMessage(size_t size) const {
  if (size > kMaxMessageBytes) return kTooLong;
  if (room_state() != kRoomStateJoined) return kNotJoined;
  return 0;
}

// A message that passes the checks goes to the server: room messages over
// signaling, user messages through the real-time messaging manager. Neither
// path is in this build, so such a message is dropped with a warning.
void RoomMessageModule::SendingAbsent(const char* operation, int64_t message_id) const {
  VD_LOG_TAG(kLogWarning, kTag) << operation << ", message id: " << message_id
                                << ": no message transport in this build";
}

void RoomMessageModule::SendUserMessage(const std::string& peer_user_id,
                                        const std::string& message, int64_t message_id,
                                        int32_t /*config*/, int32_t /*channel_type*/) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendUserMessage";
  if (int32_t code = CheckUserMessage(peer_user_id, message.size())) {
    ReportUserResult(kName, message_id, code, peer_user_id);
    return;
  }
  SendingAbsent(kName, message_id);
}

void RoomMessageModule::SendUserBinaryMessage(const std::string& peer_user_id, int32_t size,
                                              const MessageBuffer& /*bytes*/, int64_t message_id,
                                              int32_t /*config*/, int32_t /*channel_type*/) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendUserBinaryMessage";
  // The size is compared without sign: a negative size counts as too long.
  if (int32_t code = CheckUserMessage(peer_user_id, static_cast<uint32_t>(size))) {
    ReportUserResult(kName, message_id, code, peer_user_id);
    return;
  }
  SendingAbsent(kName, message_id);
}

void RoomMessageModule::SendRoomMessage(const std::string& message, int64_t message_id) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendRoomMessage";
  if (int32_t code = CheckRoomMessage(message.size())) {
    ReportRoomResult(kName, message_id, code);
    return;
  }
  SendingAbsent(kName, message_id);
}

void RoomMessageModule::SendRoomBinaryMessage(int32_t size, const MessageBuffer& /*bytes*/,
                                              int64_t message_id) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendRoomBinaryMessage";
  if (int32_t code = CheckRoomMessage(static_cast<uint32_t>(size))) {
    ReportRoomResult(kName, message_id, code);
    return;
  }
  SendingAbsent(kName, message_id);
}

}  // namespace vedodado
