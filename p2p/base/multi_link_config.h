#pragma once

#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace cricket {

// Which media kinds may also use the standby link of multi-link redundancy.
// A kind that is not present says nothing about that kind.
struct MultiLinkConfig {
  struct Kind {
    bool has_value = false;
    bool value = false;
  };

  Kind audio;
  Kind video;
  Kind screen_audio;
  Kind screen_video;
  Kind message;
  // Source of the record; decides precedence when records are merged.
  int32_t origin = 0;

  // {"audio":true,...} with the present kinds in fixed order; origin left out.
  std::string ToJson() const;
  // Reads the five kinds from a JSON object: a boolean member makes its kind
  // present with that value; other members and the origin are left alone. A
  // value that is not an object changes nothing.
  void FromJson(const Json::Value& value);
  // No kind present with the value true.
  bool NoneEnabled() const;
  // No kind present at all.
  bool IsAllOff() const;

  bool operator!=(const MultiLinkConfig& other) const;
  bool operator==(const MultiLinkConfig& other) const { return !(*this != other); }

  // The kind of a media-kind index (0 audio .. 4 message); null otherwise.
  Kind* KindAt(int index);
  const Kind* KindAt(int index) const;
};

// The origin of the record an ICE transport hands back.
constexpr int32_t kMultiLinkMergedOrigin = 4;

}  // namespace cricket
