#pragma once

// Format parameters of the in-house video codec "QuillVC1": "profile-id",
// "level-id", "interop-constraints" and "level-asymmetry-allowed", handled
// the way H.264 handles "profile-level-id".

#include <cstdint>
#include <optional>
#include <string_view>

#include "webrtc/api/video_codecs/h264_profile_level_id.h"

namespace webrtc {

extern const char kQuillVC1FmtpProfileId[];           // "profile-id"
extern const char kQuillVC1FmtpLevelId[];             // "level-id"
extern const char kQuillVC1FmtpInteropConstraints[];  // "interop-constraints"
extern const char kQuillVC1InteropConstraintsValue[]; // "B00000000000"

struct QuillVC1ProfileLevel {
  uint8_t profile = 1;  // 1 or 2
  uint8_t level = 93;   // 30 x level number: 30, 60, 63, ... 186
  bool operator==(const QuillVC1ProfileLevel&) const = default;
};

// Profile text of exactly one character and level text of at least two,
// each read by its leading decimal number; empty when either is zero or
// the low 8 bits are not a known profile or level.
std::optional<QuillVC1ProfileLevel> ParseQuillVC1ProfileLevel(
    std::string_view profile_text, std::string_view level_text);

// Profile 1, level 93 when "profile-id" or "level-id" is absent; otherwise
// the parse of the two values.
std::optional<QuillVC1ProfileLevel> QuillVC1ProfileLevelFromParams(
    const CodecParameterMap& params);

// True when both parameter sets parse and have the same profile.
bool IsSameQuillVC1Profile(const CodecParameterMap& params1,
                           const CodecParameterMap& params2);

// True when "level-asymmetry-allowed" is present and exactly "1".
bool QuillVC1LevelAsymmetryAllowed(const CodecParameterMap& params);

// Fills "profile-id", "level-id" and "interop-constraints" of an answer for
// a matched local (supported) and remote (offered) format. The answer is
// left as it is when neither side has "profile-id", or when either side's
// parameters do not parse.
void SetQuillVC1AnswerProfileLevel(const CodecParameterMap& local_supported,
                                   const CodecParameterMap& remote_offered,
                                   CodecParameterMap* answer);

}  // namespace webrtc
