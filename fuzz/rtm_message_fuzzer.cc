// Pushed messages outside rooms: any text read as a "p2p" push, then the
// decoder that decides what reaches the application. A delivered binary body
// is exactly what its Base64 text encodes; a body that does not decode is
// never delivered.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/signaling/rtm/rtm_manager.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool raw = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Json::Value root;
  if (!vedodado::signaling::ParseJson(text, root) || !root.isObject()) return 0;
  vedodado::signaling::P2pEvent push;
  push.FromJson(root);
  push.rawMessage = raw;
  const vedodado::RtmDelivery delivery = vedodado::DecodeOutsideRoomMessage(push);
  if (delivery.ok && delivery.binary && !raw &&
      vedodado::Base64Encode(delivery.body) != push.msg) {
    std::abort();
  }
  if (!delivery.binary && delivery.ok && delivery.body != push.msg) std::abort();
  return 0;
}
