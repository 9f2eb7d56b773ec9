#pragma once

// Typed configuration messages of the peer-connection factory: the room's
// signaling delivers (name, body, content type, sender); a parser picks a
// builder by name and content, and the builder gives the message id and its
// data. Pure code over the message texts, no threads.

#include <cstdint>
#include <memory>
#include <string>

#include "webrtc/rtc_base/message_handler.h"

namespace webrtc {
namespace quill {

// One configuration message as signaling delivers it.
struct ConfigMessage {
  std::string name;
  std::string body;
  std::string content_type;
  std::string sender;
};

class MessageBuilder {
 public:
  virtual ~MessageBuilder() = default;
  virtual uint32_t id() const = 0;
  virtual std::unique_ptr<rtc::MessageData> build() const = 0;
};

class MessageParser {
 public:
  virtual ~MessageParser() = default;
  // Null when no builder fits the message.
  virtual std::unique_ptr<MessageBuilder> parse(const ConfigMessage& message) const = 0;
  virtual std::string describe(const ConfigMessage& message) const = 0;
};

// Id 2001 ("joinRoom").
struct RoomSettingsData : rtc::MessageData {
  std::string target_codec;
  std::string target_audio_codec;
};

// Id 2002 ("type" "changeCodec").
struct ChangeCodecData : rtc::MessageData {
  std::string codec;
  std::string media;  // "video", "audio" or "screen"
};

inline constexpr uint32_t kRoomSettingsMessageId = 2001;
inline constexpr uint32_t kChangeCodecMessageId = 2002;

// Acts only on the content type "application/json".
std::unique_ptr<MessageParser> CreateOverallMessageParser();

}  // namespace quill
}  // namespace webrtc
