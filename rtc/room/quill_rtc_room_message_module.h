// RoomMessageModule: the text and binary messages of one room. A message is
// checked here (peer, size, room joined) and its outcome reported by message
// id through the room's event sink. Room messages go to signaling as
// "customMessage" requests and get their result from the acknowledgement;
// user messages go to the real-time messaging manager as "p2p" records and
// get theirs from the feedback push. Received messages of the room reach the
// event sink as well. The bus listeners run on the posting thread and move
// the work to the worker queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class RTCRoomEventSender;
class StatsDataChannel;

namespace signaling {
struct CustomMessageRequest;
struct OnCustomMessageEvent;
struct P2pEvent;
struct SignalingAckBase;
}  // namespace signaling

using MessageBuffer = std::shared_ptr<const std::vector<uint8_t>>;

class RoomMessageModule : public RoomStateObserver, public OwnerGuard {
 public:
  // Result codes of a message that was not sent.
  static constexpr int32_t kNotJoined = 100;
  static constexpr int32_t kTooLong = 103;
  static constexpr int32_t kNoPeer = 104;
  static constexpr size_t kMaxMessageBytes = 65536;

  RoomMessageModule(std::shared_ptr<EngineContext> context, std::string room_id,
                    std::string user_id, int32_t room_state, std::string session_id,
                    const std::shared_ptr<RTCRoomEventSender>& event_sink);
  ~RoomMessageModule() override;

  void OnStateChanged(const std::string& room_id, const std::string& user_id,
                      int32_t state) override;
  void OnSessionChanged(const std::string& room_id, const std::string& session_id) override;

  void SendUserMessage(const std::string& peer_user_id, const std::string& message,
                       int64_t message_id, int32_t config, int32_t channel_type);
  void SendUserBinaryMessage(const std::string& peer_user_id, int32_t size,
                             const MessageBuffer& bytes, int64_t message_id, int32_t config,
                             int32_t channel_type);
  void SendRoomMessage(const std::string& message, int64_t message_id);
  void SendRoomBinaryMessage(int32_t size, const MessageBuffer& bytes, int64_t message_id);

  // Room id equal to the module's and session id equal to its current one.
  bool IsOwnRoomSession(const std::string& room_id, const std::string& session_id) const;

 private:
  void SendCustomMessage(const std::string& message, int64_t message_id, bool binary,
                         size_t size);
  void SendP2PMessage(const std::string& peer_user_id, std::string message, int64_t message_id,
                      bool binary, int32_t channel_type, int32_t config);
  // Bus listeners (posting thread): pick the module's messages and post.
  void OnAckEvent(const BusEvent& event);
  void OnPushEvent(const BusEvent& event);
  // Worker-queue handlers.
  void HandleRoomMessageAck(const signaling::SignalingAckBase& ack,
                            const signaling::CustomMessageRequest& request);
  void OnCustomMessagePush(const signaling::OnCustomMessageEvent& push);
  void OnP2PMessagePush(const signaling::P2pEvent& push);
  void OnSignalingUserFeedbackMsgEvent(const signaling::P2pEvent& push);
  std::string user_id() const;

  void ReportUserResult(const char* operation, int64_t message_id, int32_t code,
                        const std::string& peer_user_id);
  void ReportRoomResult(const char* operation, int64_t message_id, int32_t code);
  int32_t room_state() const;
  // 0 when the message may go out, else the result code.
  int32_t CheckUserMessage(const std::string& peer_user_id, size_t size) const;
  int32_t CheckRoomMessage(size_t size) const;

  std::shared_ptr<EngineContext> context_;
  std::string room_id_;
  mutable std::mutex mutex_;  // guards the three fields below
  std::string user_id_;
  int32_t room_state_;
  std::string session_id_;
  std::weak_ptr<RTCRoomEventSender> event_sink_;
  std::weak_ptr<StatsDataChannel> stats_;
  std::string listener_name_;
};

}  // namespace vedodado
