#include "src/vexa/base/webrtc/media/base/quillvc1_profile_level_id.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace webrtc {

const char kQuillVC1FmtpProfileId[] = "profile-id";
const char kQuillVC1FmtpLevelId[] = "level-id";
const char kQuillVC1FmtpInteropConstraints[] = "interop-constraints";
const char kQuillVC1InteropConstraintsValue[] = "B00000000000";

namespace {

constexpr uint8_t kLevels[] = {30,  60,  63,  90,  93,  120, 123,
                               150, 153, 156, 180, 183, 186};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading decimal number: blanks, an optional sign, digits; anything after
// the digits is ignored and no digits read as 0. Saturates at the 32-bit
// limits.
int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // saturated below
  }
  if (negative) value = -value;
  value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value);
}

}  // namespace

std::optional<QuillVC1ProfileLevel> ParseQuillVC1ProfileLevel(
    std::string_view profile_text, std::string_view level_text) {
  if (profile_text.size() != 1 || level_text.size() < 2) return std::nullopt;
  const int32_t profile_number = LeadingNumber(profile_text);
  const int32_t level_number = LeadingNumber(level_text);
  if (profile_number == 0 || level_number == 0) return std::nullopt;
  const uint8_t profile = static_cast<uint8_t>(profile_number);
  const uint8_t level = static_cast<uint8_t>(level_number);
  if (std::find(std::begin(kLevels), std::end(kLevels), level) == std::end(kLevels)) {
    return std::nullopt;
  }
  if (profile != 1 && profile != 2) return std::nullopt;
  return QuillVC1ProfileLevel{profile, level};
}

std::optional<QuillVC1ProfileLevel> QuillVC1ProfileLevelFromParams(
    const CodecParameterMap& params) {
  const auto profile = params.find(kQuillVC1FmtpProfileId);
  const auto level = params.find(kQuillVC1FmtpLevelId);
  if (profile == params.end() || level == params.end()) {
    return QuillVC1ProfileLevel{};
  }
  return ParseQuillVC1ProfileLevel(profile->second, level->second);
}

bool IsSameQuillVC1Profile(const CodecParameterMap& params1,
                           const CodecParameterMap& params2) {
  const auto a = QuillVC1ProfileLevelFromParams(params1);
  const auto b = QuillVC1ProfileLevelFromParams(params2);
  return a && b && a->profile == b->profile;
}

bool QuillVC1LevelAsymmetryAllowed(const CodecParameterMap& params) {
  const auto it = params.find(kH264FmtpLevelAsymmetryAllowed);
  return it != params.end() && it->second == "1";
}

void SetQuillVC1AnswerProfileLevel(const CodecParameterMap& local_supported,
                                   const CodecParameterMap& remote_offered,
                                   CodecParameterMap* answer) {
  if (answer == nullptr) return;
  if (!local_supported.count(kQuillVC1FmtpProfileId) &&
      !remote_offered.count(kQuillVC1FmtpProfileId)) {
    return;
  }
  const auto local = QuillVC1ProfileLevelFromParams(local_supported);
  const auto remote = QuillVC1ProfileLevelFromParams(remote_offered);
  if (!local || !remote) return;
  const bool asymmetry = QuillVC1LevelAsymmetryAllowed(local_supported) &&
                         QuillVC1LevelAsymmetryAllowed(remote_offered);
  const uint8_t level = asymmetry ? local->level : std::min(local->level, remote->level);
  char level_text[4];
  std::snprintf(level_text, sizeof(level_text), "%u", static_cast<unsigned>(level));
  answer->insert_or_assign(kQuillVC1FmtpProfileId, std::string(local->profile == 2 ? "2" : "1"));
  answer->insert_or_assign(kQuillVC1FmtpLevelId, std::string(level_text));
  answer->insert_or_assign(kQuillVC1FmtpInteropConstraints,
                           std::string(kQuillVC1InteropConstraintsValue));
}

}  // namespace webrtc
