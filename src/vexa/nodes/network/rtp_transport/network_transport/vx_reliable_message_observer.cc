#include "src/vexa/nodes/network/rtp_transport/network_transport/vx_reliable_message_observer.h"

#include <json/json.h>

#include "src/vexa/base/vx_json.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

VXReliableMessageObserver::VXReliableMessageObserver(VXReliableMessageChannel* channel)
    : channel_(channel) {
  if (channel_ != nullptr) {
    channel_->set_message_callback([this](const std::string& text) { on_channel_message(text); });
  }
}

VXReliableMessageObserver::~VXReliableMessageObserver() {
  if (channel_ != nullptr) {
    channel_->set_message_callback(nullptr);
    channel_ = nullptr;
  }
  message_handler_ = nullptr;
}

bool VXReliableMessageObserver::send_reliable_message(const std::string& type_name,
                                                      const std::string& data) {
  if (channel_ == nullptr) return false;
  Json::Value envelope(Json::objectValue);
  envelope["type"] = type_name;
  envelope["data"] = data;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  channel_->send(Json::writeString(builder, envelope), nullptr);
  return true;
}

void VXReliableMessageObserver::on_channel_message(const std::string& text) {
  Json::Value envelope;
  if (!JsonParse(text, envelope)) {
    RTC_LOG(LS_WARNING) << "Failed Parse Reliable Message";
    return;
  }
  std::string type;
  std::string data;
  if (!JsonGetString(envelope, "type", type) || !JsonGetString(envelope, "data", data)) {
    RTC_LOG(LS_WARNING) << "Reliable Message Format Error";
    return;
  }
  if (message_handler_) message_handler_(type, data);
}

}  // namespace vexa
