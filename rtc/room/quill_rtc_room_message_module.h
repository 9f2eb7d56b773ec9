// RoomMessageModule: the text and binary messages of one room. A message is
// checked here (peer, size, room joined) and its outcome reported by message
// id through the room's event sink.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class RTCRoomEventSender;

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

 private:
  void ReportUserResult(const char* operation, int64_t message_id, int32_t code,
                        const std::string& peer_user_id);
  void ReportRoomResult(const char* operation, int64_t message_id, int32_t code);
  int32_t room_state() const;
  // 0 when the message may go out, else the result code.
  int32_t CheckUserMessage(const std::string& peer_user_id, size_t size) const;
  int32_t CheckRoomMessage(size_t size) const;
  void SendingAbsent(const char* operation, int64_t message_id) const;

  std::shared_ptr<EngineContext> context_;
  std::string room_id_;
  mutable std::mutex mutex_;  // guards the three fields below
  std::string user_id_;
  int32_t room_state_;
  std::string session_id_;
  std::weak_ptr<RTCRoomEventSender> event_sink_;
};

}  // namespace vedodado
