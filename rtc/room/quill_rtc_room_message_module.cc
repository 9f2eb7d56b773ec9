#include "rtc/room/quill_rtc_room_message_module.h"

#include <algorithm>
#include <utility>

#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/base64.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/guarded_subscription.h"

namespace vedodado {
namespace {

namespace sig = signaling;

constexpr char kQuillRtcRoomMessageModuleTag[] = "Rtm";
constexpr char kRoomTag[] = "Room";
constexpr char kAckArg[] = "ack_name";
constexpr char kPushArg[] = "push_name";
constexpr char kRequestArg[] = "request_obj";

const uint8_t* BytesOf(const std::string& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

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
      event_sink_(event_sink) {
  if (auto controller = GetStreamStatsReportController(context_)) {
    stats_ = controller->GetStatsDataChannel();
  }
  listener_name_ = ListenerNameOf(this);
  const AliveGuard::Handle handle = GetHandle();
  SubscribeGuarded(kBusEventSignalingAck, handle, &RoomMessageModule::OnAckEvent, listener_name_, context_);
  SubscribeGuarded(kBusEventSignalingPush, handle, &RoomMessageModule::OnPushEvent, listener_name_, context_);
}

RoomMessageModule::~RoomMessageModule() {
  UnsubscribeEvent(kBusEventSignalingAck, listener_name_, context_);
  UnsubscribeEvent(kBusEventSignalingPush, listener_name_, context_);
  Invalidate();
}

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

std::string RoomMessageModule::user_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_id_;
}

bool RoomMessageModule::IsOwnRoomSession(const std::string& room_id,
                                         const std::string& session_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return room_id == room_id_ && session_id == session_id_;
}

void RoomMessageModule::ReportUserResult(const char* operation, int64_t message_id, int32_t code,
                                         const std::string& peer_user_id) {
  VD_LOG_TAG(kLogWarning, kQuillRtcRoomMessageModuleTag) << operation << ", message id: " << message_id
                                << ", error code: " << code << ", peer user id: " << peer_user_id;
  if (auto sink = event_sink_.lock()) {
    sink->OnUserMessageSendResult(static_cast<int32_t>(message_id), code);
  }
}

void RoomMessageModule::ReportRoomResult(const char* operation, int64_t message_id, int32_t code) {
  VD_LOG_TAG(kLogWarning, kQuillRtcRoomMessageModuleTag) << operation << ", message id: " << message_id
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

// ----- sending -----

void RoomMessageModule::SendUserMessage(const std::string& peer_user_id,
                                        const std::string& message, int64_t message_id,
                                        int32_t config, int32_t channel_type) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendUserMessage";
  if (int32_t code = CheckUserMessage(peer_user_id, message.size())) {
    ReportUserResult(kName, message_id, code, peer_user_id);
    return;
  }
  SendP2PMessage(peer_user_id, message, message_id, false, channel_type, config);
}

void RoomMessageModule::SendUserBinaryMessage(const std::string& peer_user_id, int32_t size,
                                              const MessageBuffer& bytes, int64_t message_id,
                                              int32_t config, int32_t channel_type) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendUserBinaryMessage";
  // The size is compared without sign: a negative size counts as too long.
  int32_t code = CheckUserMessage(peer_user_id, static_cast<uint32_t>(size));
  // A buffer shorter than the size it comes with is refused the same way.
  if (code == 0 && (!bytes || bytes->size() < static_cast<size_t>(size))) code = kTooLong;
  if (code != 0) {
    ReportUserResult(kName, message_id, code, peer_user_id);
    return;
  }
  std::string message(reinterpret_cast<const char*>(bytes->data()), static_cast<size_t>(size));
  SendP2PMessage(peer_user_id, std::move(message), message_id, true, channel_type, config);
  if (message_id <= 5 || message_id % 300 == 0) {
    VD_LOG_TAG(kLogInfo, kRoomTag) << "SendUserBinaryMessage msgid : " << message_id;
  }
}

void RoomMessageModule::SendRoomMessage(const std::string& message, int64_t message_id) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendRoomMessage";
  if (int32_t code = CheckRoomMessage(message.size())) {
    ReportRoomResult(kName, message_id, code);
    return;
  }
  SendCustomMessage(message, message_id, false, message.size());
}

void RoomMessageModule::SendRoomBinaryMessage(int32_t size, const MessageBuffer& bytes,
                                              int64_t message_id) {
  static constexpr char kName[] = "vedodado::RoomMessageModule::SendRoomBinaryMessage";
  int32_t code = CheckRoomMessage(static_cast<uint32_t>(size));
  if (code == 0 && (!bytes || bytes->size() < static_cast<size_t>(size))) code = kTooLong;
  if (code != 0) {
    ReportRoomResult(kName, message_id, code);
    return;
  }
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()),
                             static_cast<size_t>(size));
  SendCustomMessage(Base64Encode(raw), message_id, true, static_cast<size_t>(size));
}

void RoomMessageModule::SendCustomMessage(const std::string& message, int64_t message_id,
                                          bool binary, size_t size) {
  auto request = std::make_shared<sig::CustomMessageRequest>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request->roomId = room_id_;
    request->sessionId = session_id_;
  }
  request->eventSessionId = GenerateRandomId();
  request->message = message;
  request->binary = binary;
  request->room_message_id = message_id;
  BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
  event.AddArg(kRequestArg,
               MakeBusArg(std::shared_ptr<sig::SignalingRequestBase>(std::move(request))));
  event.Post(context_);
  if (auto stats = stats_.lock()) {
    stats->OnRoomMessageSend(user_id(), room_id_, vexa::SteadyTimeMillis(), message_id, binary,
                             static_cast<int32_t>(size));
  }
}

void RoomMessageModule::SendP2PMessage(const std::string& peer_user_id, std::string message,
                                       int64_t message_id, bool binary, int32_t channel_type,
                                       int32_t config) {
  auto request = std::make_shared<sig::P2pRequest>();
  request->ver = 2;
  request->id = message_id;
  request->dir = 0;
  request->type = 0;
  request->err = 0;
  request->binary = binary;
  request->time = vexa::SteadyTimeMillis();
  std::shared_ptr<VedodAdoConfig> config_registry = GetEngineConfig(context_);
  request->app = config_registry ? config_registry->GetAppId() : std::string();
  request->room = room_id_;
  request->from = user_id();
  request->to = peer_user_id;
  request->length = static_cast<int32_t>(message.size());
  request->config = config;
  request->msg = std::move(message);
  BusEvent event(kBusEventRtmUserMessage, VD_FROM_HERE);
  event.AddArg(kRequestArg,
               MakeBusArg(std::shared_ptr<sig::SignalingRequestBase>(std::move(request))))
      .AddArg("channel_type", MakeBusArg(channel_type));
  event.Post(context_);
}

// ----- acknowledgements and pushes -----

void RoomMessageModule::OnAckEvent(const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<sig::SignalingAckBase>>(event, kAckArg);
  auto request = GetArg<std::shared_ptr<sig::SignalingRequestBase>>(event, kRequestArg);
  if (!ack || !*ack || !request || !*request) return;
  if (!IsOwnRoomSession((*request)->roomId, (*request)->sessionId)) return;
  if ((*ack)->GetType() != sig::kAckCustomMessage) return;
  auto custom = std::dynamic_pointer_cast<sig::CustomMessageRequest>(*request);
  if (!custom || !context_) return;
  std::shared_ptr<sig::SignalingAckBase> answer = *ack;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, answer, custom] {
    HandleRoomMessageAck(*answer, *custom);
  });
}

void RoomMessageModule::OnPushEvent(const BusEvent& event) {
  auto push = GetArg<std::shared_ptr<sig::SignalingEventBase>>(event, kPushArg);
  if (!push || !*push || !context_) return;
  const int type = (*push)->GetType();
  if (type == sig::kPushOnCustomMessage) {
    auto custom = std::dynamic_pointer_cast<sig::OnCustomMessageEvent>(*push);
    if (!custom || !IsOwnRoomSession(custom->roomId, custom->sessionId)) return;
    WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, custom] {
      OnCustomMessagePush(*custom);
    });
  } else if (type == sig::kPushP2p) {
    auto p2p = std::dynamic_pointer_cast<sig::P2pEvent>(*push);
    if (!p2p || p2p->room != room_id_) return;
    WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, p2p] {
      OnP2PMessagePush(*p2p);
    });
  }
}

void RoomMessageModule::HandleRoomMessageAck(const sig::SignalingAckBase& ack,
                                             const sig::CustomMessageRequest& request) {
  int64_t elapsed = (vexa::SteadyTimeNanos() - request.sendTime) / 1000000;
  if (elapsed < 0) elapsed = 0;
  if (ack.code != 200) {
    VD_LOG_TAG(kLogWarning, kQuillRtcRoomMessageModuleTag) << "RoomMessageSendResult, message id: "
                                  << request.room_message_id << ", error code: " << ack.code
                                  << ", room id: " << ack.roomId
                                  << ", binary: " << (request.binary ? 1 : 0);
  } else {
    VD_LOG_TAG(kLogInfo, kQuillRtcRoomMessageModuleTag) << "RoomMessageSendResult, message id: "
                               << request.room_message_id << ", elapsed: " << elapsed;
  }
  if (auto stats = stats_.lock()) {
    if (ack.code == 200) {
      stats->OnRoomMessageSendSuccess(room_id_, elapsed, request.room_message_id);
    } else {
      stats->OnRoomMessageSendFail(room_id_, request.room_message_id, ack.code);
    }
  }
  if (auto sink = event_sink_.lock()) {
    sink->OnRoomMessageSendResult(static_cast<int32_t>(request.room_message_id), ack.code);
  }
}

void RoomMessageModule::OnCustomMessagePush(const sig::OnCustomMessageEvent& push) {
  size_t size = push.message.size();
  if (auto sink = event_sink_.lock()) {
    if (push.binary) {
      const std::string bytes = Base64DecodeStrict(push.message);
      size = bytes.size();
      sink->OnRoomBinaryMessageReceived(push.clientId.c_str(), static_cast<int32_t>(size),
                                        BytesOf(bytes));
    } else {
      sink->OnRoomMessageReceived(push.clientId.c_str(), push.message.c_str());
    }
  }
  if (auto stats = stats_.lock()) {
    stats->OnRoomMessageRecv(push.clientId, user_id(), room_id_, vexa::SteadyTimeMillis(),
                             static_cast<int32_t>(size));
  }
}

void RoomMessageModule::OnP2PMessagePush(const sig::P2pEvent& push) {
  if (push.dir == 1) {
    OnSignalingUserFeedbackMsgEvent(push);
    return;
  }
  if (!push.to.empty() && push.to != user_id()) return;
  size_t size = 0;
  if (auto sink = event_sink_.lock()) {
    if (push.binary) {
      const std::string bytes = push.rawMessage ? push.msg : Base64DecodeStrict(push.msg);
      size = bytes.size();
      if (push.to.empty()) {
        sink->OnRoomBinaryMessageReceived(push.from.c_str(), static_cast<int32_t>(size),
                                          BytesOf(bytes));
      } else {
        sink->OnUserBinaryMessageReceived(push.from.c_str(), static_cast<int32_t>(size),
                                          BytesOf(bytes));
      }
    } else {
      size = push.msg.size();
      if (push.to.empty()) {
        sink->OnRoomMessageReceived(push.from.c_str(), push.msg.c_str());
      } else {
        sink->OnUserMessageReceived(push.from.c_str(), push.msg.c_str());
      }
    }
  }
  if (auto stats = stats_.lock()) {
    if (push.to.empty()) {
      stats->OnRoomMessageRecv(push.from, user_id(), room_id_, vexa::SteadyTimeMillis(),
                               static_cast<int32_t>(size));
    } else {
      stats->OnUserMessageRecv(push.from, user_id(), room_id_, vexa::SteadyTimeMillis(), 0,
                               static_cast<int32_t>(size), 0);
    }
  }
}

void RoomMessageModule::OnSignalingUserFeedbackMsgEvent(const sig::P2pEvent& push) {
  if (push.from != user_id()) return;
  if (push.err != 0 && !stats_.expired()) {
    VD_LOG_TAG(kLogWarning, kQuillRtcRoomMessageModuleTag) << "UserMessageSendResult, message id: " << push.id
                                  << ", error code: " << push.err
                                  << ", peer user id: " << push.to
                                  << ", binary: " << (push.binary ? 1 : 0);
  }
  if (auto stats = stats_.lock()) {
    if (push.err == 0) {
      const int64_t rtt = std::max<int64_t>(0, vexa::SteadyTimeMillis() - push.time);
      stats->OnUserMessageSendSuccess(push.to, std::string(), rtt, push.s2e_time, push.s2s_time,
                                      push.id, 0, 0);
    } else {
      stats->OnUserMessageSendFail(push.to, std::string(), push.id, 0, push.err, 0);
    }
  }
  if (auto sink = event_sink_.lock()) {
    sink->OnUserMessageSendResult(static_cast<int32_t>(push.id), push.err);
  }
}

}  // namespace vedodado
