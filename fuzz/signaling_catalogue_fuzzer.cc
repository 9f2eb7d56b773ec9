// Every reader of the signaling catalogue over arbitrary text. The first
// byte chooses the message type (acknowledgements, then pushes, then the
// records and the texts requests carry); the rest is the payload.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_records.h"
#include "rtc/signaling/signaling_requests.h"

namespace sig = vedodado::signaling;

namespace {

constexpr int kAckKinds = 29;  // ack ids 1 to 29
constexpr int kPushKinds = static_cast<int>(std::size(sig::kPushKinds));
constexpr int kOtherKinds = 10;

// Masked text never shows a credential's value.
void CheckMasked(const std::string& text) {
  const std::string masked = sig::MaskCredentialsText(text);
  Json::Value value;
  if (!sig::ParseJson(masked, value) || !value.isObject()) return;
  for (const char* key : {"Authorization", "token", "Token", "dstToken", "password"}) {
    const Json::Value& member = sig::JsonMember(value, key);
    if (member.isString() && !member.asString().empty() && member.asString() != "***") {
      std::abort();
    }
  }
}

template <typename Record>
void ReadAndWrite(const Json::Value& value) {
  Record record;
  record.FromJson(value);
  Record again;
  again.FromJson(record.ToJson());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int choice = data[0] % (kAckKinds + kPushKinds + kOtherKinds);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  CheckMasked(text);
  Json::Value payload;
  const bool parsed = sig::ParseJson(text, payload);

  if (choice < kAckKinds) {
    std::shared_ptr<sig::SignalingAckBase> ack = sig::CreateAck(choice + 1);
    if (!ack || !parsed) return 0;
    ack->FromJson(payload);
    if (ack->GetType() != choice + 1) std::abort();
    if (ack->messageText != sig::CompactText(payload)) std::abort();
    return 0;
  }
  if (choice < kAckKinds + kPushKinds) {
    const sig::PushKind& kind = sig::kPushKinds[choice - kAckKinds];
    std::shared_ptr<sig::SignalingEventBase> push = sig::CreatePush(kind.name);
    if (!push) std::abort();
    if (!parsed) return 0;
    push->FromJson(payload);
    if (push->GetType() != kind.type) std::abort();
    return 0;
  }
  switch (choice - kAckKinds - kPushKinds) {
    case 0: ReadAndWrite<sig::StreamInfo>(payload); break;
    case 1: ReadAndWrite<sig::RoomClient>(payload); break;
    case 2: ReadAndWrite<sig::P2PInfo>(payload); break;
    case 3: ReadAndWrite<sig::SubscribeConfig>(payload); break;
    case 4: ReadAndWrite<sig::SdpInfo>(payload); break;
    case 5: {
      sig::RoomConfig config;
      config.FromJson(payload);
      sig::ForwardStreamResult result;
      result.FromJson(payload);
      break;
    }
    case 6: {
      sig::ControlMessageRequest request(text);
      (void)sig::CompactText(request.ToJson());
      break;
    }
    case 7: {
      sig::JoinRoomRequest join;
      join.controlMessage = text;
      join.sdpInfo.sdp = text;
      const std::string masked = join.ToMaskedText();
      if (masked.find("a=ice-pwd:") != std::string::npos &&
          masked.find("a=ice-pwd:***") == std::string::npos) {
        std::abort();
      }
      break;
    }
    default: {
      sig::OnInternalCustomMessageEvent event;
      event.FromJson(payload);
      sig::InternalCustomMessageRequest request;
      request.p2pInfo = event.p2pInfo;
      (void)request.ToJson();
      break;
    }
  }
  return 0;
}
