#include "src/vexa/core/vx_reliable_message.h"

#include <json/json.h>

#include <any>
#include <cstdlib>

#include "src/vexa/base/vx_json.h"

namespace vexa {
namespace {

bool ParseBool(const std::string& payload, bool* value) {
  if (payload == "true") {
    *value = true;
    return true;
  }
  if (payload == "false") {
    *value = false;
    return true;
  }
  return false;
}

// Optional sign and leading digits of a member name; 0 when there are none.
int64_t LeadingInteger(const std::string& name) {
  size_t i = 0;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  int64_t value = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    value = value * 10 + (name[i] - '0');
    if (value > 2147483647) value = 2147483647;
  }
  return negative ? -value : value;
}

int IntOf(const Json::Value& object, const char* member) {
  int32_t out = 0;
  if (object.isObject()) JsonGetInt(object, member, out);
  return out;
}

// The highest bucket with a positive count.
int HighestBucket(const Json::Value& histogram) {
  int best = 0;
  if (!histogram.isObject()) return best;
  for (const std::string& name : histogram.getMemberNames()) {
    const int64_t n = LeadingInteger(name);
    int32_t count = 0;
    JsonAsInt(histogram[name], count);
    if (n > best && count > 0) best = static_cast<int>(n);
  }
  return best;
}

const Json::Value& Member(const Json::Value& object, const char* name) {
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
  return found ? *found : kNull;
}

}  // namespace

bool VXMultiSliceReliableMessage::parse(const std::string& payload) {
  return ParseBool(payload, &value_);
}

bool VXVideoChangeCodecReliableMessage::parse(const std::string& payload) {
  return ParseBool(payload, &value_);
}

bool VXOnDemandBitmaskReliableMessage::parse(const std::string& payload) {
  Json::Value root;
  if (!JsonParse(payload, root)) return false;
  subvideo_bitmask_ = 0;
  if (!root.isArray()) return true;
  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    const Json::Value& element = root[i];
    const Json::Value& ids = Member(element, "StreamIds");
    std::string id;
    if (ids.isArray() && !ids.empty()) JsonAsString(ids[0], id);
    stream_id_ = id;
    const Json::Value& meta = Member(element, "Metadata");
    const int s = IntOf(meta, "SubvideoIndex");
    if (s >= 255) continue;
    if (s >= 0 && s <= 31) subvideo_bitmask_ |= 1u << s;
    const int v = IntOf(meta, "VideoIndex");
    video_index_subscribers_.emplace(v, IntOf(meta, "Subscribers"));
    video_index_kbps_.emplace(v, HighestBucket(Member(meta, "VideoKbpsHist")));
    video_index_fps_.emplace(v, HighestBucket(Member(meta, "VideoFpsHist")));
  }
  return true;
}

VXMessage& to_vx_message(ReliableMessageBase& message, VXMessage& out, uint32_t pipeline_id,
                         VXNode* sender, int32_t type) {
  out = VXMessage(type);
  out.set_sender(sender);
  out.set_from_engine(0);
  out.set_u32(3, pipeline_id);
  out.set_object(kVXKeyReliableMessage, std::any(&message));
  return out;
}

ReliableMessageBase* reliable_message_of(const VXMessage& message) {
  auto it = message.fields().find(kVXKeyReliableMessage);
  if (it == message.fields().end()) return nullptr;
  ReliableMessageBase* const* held = std::any_cast<ReliableMessageBase*>(&it->second.object());
  return held ? *held : nullptr;
}

}  // namespace vexa
