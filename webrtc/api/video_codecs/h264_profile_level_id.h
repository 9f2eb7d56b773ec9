#pragma once

// H.264 "profile-level-id" format parameter (RFC 6184, section 8.1): three
// bytes in hexadecimal, profile_idc, profile-iop (the constraint flags) and
// level_idc, plus the offer/answer rules of section 8.2.2.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace webrtc {

// SDP format parameters (fmtp), ordered by name.
using CodecParameterMap = std::map<std::string, std::string>;

extern const char kH264FmtpProfileLevelId[];         // "profile-level-id"
extern const char kH264FmtpLevelAsymmetryAllowed[];  // "level-asymmetry-allowed"
extern const char kH264FmtpPacketizationMode[];      // "packetization-mode"

enum class H264Profile {
  kProfileConstrainedBaseline,
  kProfileBaseline,
  kProfileMain,
  kProfileConstrainedHigh,
  kProfileHigh,
  kProfilePredictiveHigh444,
};

// level_idc values; level 1b has no level_idc of its own (it is level_idc 11
// with constraint_set3 in the Baseline and Main profiles, 9 in the High ones).
enum class H264Level {
  kLevel1_b = 0,
  kLevel1 = 10,
  kLevel1_1 = 11,
  kLevel1_2 = 12,
  kLevel1_3 = 13,
  kLevel2 = 20,
  kLevel2_1 = 21,
  kLevel2_2 = 22,
  kLevel3 = 30,
  kLevel3_1 = 31,
  kLevel3_2 = 32,
  kLevel4 = 40,
  kLevel4_1 = 41,
  kLevel4_2 = 42,
  kLevel5 = 50,
  kLevel5_1 = 51,
  kLevel5_2 = 52,
  kLevel6 = 60,
  kLevel6_1 = 61,
  kLevel6_2 = 62,
};

struct H264ProfileLevelId {
  constexpr H264ProfileLevelId(H264Profile profile, H264Level level)
      : profile(profile), level(level) {}
  H264Profile profile;
  H264Level level;
  bool operator==(const H264ProfileLevelId&) const = default;
};

// True when level `a` is lower than level `b` (1b lies between 1 and 1.1).
bool H264LevelLessThan(H264Level a, H264Level b);

// Parses the six hexadecimal digits of a profile-level-id (either case).
// Empty for a malformed text, an unknown profile or an unknown level.
std::optional<H264ProfileLevelId> ParseH264ProfileLevelId(std::string_view str);

// The profile-level-id of a parameter set: constrained baseline, level 3.1
// when the parameter is absent; empty when it is present but unparsable.
std::optional<H264ProfileLevelId> ParseSdpForH264ProfileLevelId(
    const CodecParameterMap& params);

// Lower-case text of a profile and level; empty for a combination that has
// no text form.
std::optional<std::string> H264ProfileLevelIdToString(
    const H264ProfileLevelId& profile_level_id);

// True when both parameter sets parse and name the same profile; levels are
// not compared.
bool H264IsSameProfile(const CodecParameterMap& params1,
                       const CodecParameterMap& params2);

// True when "level-asymmetry-allowed" is present and exactly "1".
bool H264IsLevelAsymmetryAllowed(const CodecParameterMap& params);

// Sets "profile-level-id" of an answer for a local (supported) and a remote
// (offered) format of the same profile. The level is the local one when both
// sides allow level asymmetry, otherwise the lower of the two. Does nothing
// when neither side carries a profile-level-id, or when either side's does
// not parse.
void H264GenerateProfileLevelIdForAnswer(const CodecParameterMap& local_supported,
                                         const CodecParameterMap& remote_offered,
                                         CodecParameterMap* answer);

}  // namespace webrtc
