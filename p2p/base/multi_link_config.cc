#include "p2p/base/multi_link_config.h"

#include <json/value.h>

#include <cstring>

namespace cricket {
namespace {

bool KindDiffers(const MultiLinkConfig::Kind& a, const MultiLinkConfig::Kind& b) {
  if (a.has_value != b.has_value) return true;
  return a.has_value && a.value != b.value;
}

}  // namespace

std::string MultiLinkConfig::ToJson() const {
  static const char* const kNames[] = {"audio", "video", "screen_audio",
                                       "screen_video", "message"};
  std::string out = "{";
  bool first = true;
  for (int i = 0; i < 5; ++i) {
    const Kind* kind = KindAt(i);
    if (!kind->has_value) continue;
    if (!first) out += ",";
    first = false;
    out += "\"";
    out += kNames[i];
    out += "\":";
    out += kind->value ? "true" : "false";
  }
  out += "}";
  return out;
}

void MultiLinkConfig::FromJson(const Json::Value& value) {
  static const char* const kNames[] = {"audio", "video", "screen_audio",
                                       "screen_video", "message"};
  if (!value.isObject()) return;
  for (int i = 0; i < 5; ++i) {
    const Json::Value* member = value.find(kNames[i], kNames[i] + std::strlen(kNames[i]));
    if (member == nullptr || !member->isBool()) continue;
    Kind* kind = KindAt(i);
    kind->has_value = true;
    kind->value = member->asBool();
  }
}

bool MultiLinkConfig::NoneEnabled() const {
  for (int i = 0; i < 5; ++i) {
    const Kind* kind = KindAt(i);
    if (kind->has_value && kind->value) return false;
  }
  return true;
}

bool MultiLinkConfig::IsAllOff() const {
  for (int i = 0; i < 5; ++i) {
    if (KindAt(i)->has_value) return false;
  }
  return true;
}

bool MultiLinkConfig::operator!=(const MultiLinkConfig& other) const {
  if (origin != other.origin) return true;
  for (int i = 0; i < 5; ++i) {
    if (KindDiffers(*KindAt(i), *other.KindAt(i))) return true;
  }
  return false;
}

MultiLinkConfig::Kind* MultiLinkConfig::KindAt(int index) {
  return const_cast<Kind*>(static_cast<const MultiLinkConfig*>(this)->KindAt(index));
}

const MultiLinkConfig::Kind* MultiLinkConfig::KindAt(int index) const {
  switch (index) {
    case 0:
      return &audio;
    case 1:
      return &video;
    case 2:
      return &screen_audio;
    case 3:
      return &screen_video;
    case 4:
      return &message;
    default:
      return nullptr;
  }
}

}  // namespace cricket
