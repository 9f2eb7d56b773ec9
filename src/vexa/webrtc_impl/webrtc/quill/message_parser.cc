#include "src/vexa/webrtc_impl/webrtc/quill/message_parser.h"

#include <json/json.h>

#include <utility>

#include "src/vexa/base/vx_json.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace quill {

namespace {

// A member that is absent or not a string reads as empty.
std::string QuillMessageStringMember(const Json::Value& object, const char* name) {
  if (!object.isObject()) return std::string();
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  if (member == nullptr || !member->isString()) return std::string();
  return member->asString();
}

class JsonMessageBuilder : public MessageBuilder {
 public:
  explicit JsonMessageBuilder(Json::Value document) : document_(std::move(document)) {}

 protected:
  const Json::Value document_;
};

class RoomSettingsJsonMessageBuilder : public JsonMessageBuilder {
 public:
  using JsonMessageBuilder::JsonMessageBuilder;
  uint32_t id() const override { return kRoomSettingsMessageId; }
  std::unique_ptr<rtc::MessageData> build() const override {
    auto data = std::make_unique<RoomSettingsData>();
    data->target_codec = QuillMessageStringMember(document_, "targetCodec");
    data->target_audio_codec = QuillMessageStringMember(document_, "targetAudioCodec");
    return data;
  }
};

class ChangeCodecJsonMessageBuilder : public JsonMessageBuilder {
 public:
  using JsonMessageBuilder::JsonMessageBuilder;
  uint32_t id() const override { return kChangeCodecMessageId; }
  std::unique_ptr<rtc::MessageData> build() const override {
    auto data = std::make_unique<ChangeCodecData>();
    if (document_.isObject() && document_.isMember("body")) {
      const Json::Value& body = document_["body"];
      data->codec = QuillMessageStringMember(body, "codec");
      data->media = QuillMessageStringMember(body, "media");
    }
    return data;
  }
};

class JsonMessageParser : public MessageParser {
 public:
  std::unique_ptr<MessageBuilder> parse(const ConfigMessage& message) const override {
    if (message.body.empty()) {
      RTC_LOG(LS_INFO) << "empty message";
      return nullptr;
    }
    Json::Value document;
    if (!vexa::JsonParse(message.body, document)) {
      RTC_LOG(LS_ERROR) << "Parse json message failed: " << message.body;
      return nullptr;
    }
    if (message.name == "joinRoom") {
      return std::make_unique<RoomSettingsJsonMessageBuilder>(std::move(document));
    }
    if (QuillMessageStringMember(document, "type") == "changeCodec") {
      return std::make_unique<ChangeCodecJsonMessageBuilder>(std::move(document));
    }
    return nullptr;
  }
  std::string describe(const ConfigMessage& message) const override {
    return "Json msg from: " + message.sender + ", " + message.body;
  }
};

class OverallMessageParser : public MessageParser {
 public:
  std::unique_ptr<MessageBuilder> parse(const ConfigMessage& message) const override {
    if (message.content_type != "application/json") return nullptr;
    return json_.parse(message);
  }
  std::string describe(const ConfigMessage& message) const override {
    if (message.content_type != "application/json") return std::string();
    return json_.describe(message);
  }

 private:
  JsonMessageParser json_;
};

}  // namespace

std::unique_ptr<MessageParser> CreateOverallMessageParser() {
  return std::make_unique<OverallMessageParser>();
}

}  // namespace quill
}  // namespace webrtc
