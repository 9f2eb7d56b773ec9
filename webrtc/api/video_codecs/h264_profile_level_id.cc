#include "webrtc/api/video_codecs/h264_profile_level_id.h"

#include <cstdint>
#include <cstdio>

namespace webrtc {

const char kH264FmtpProfileLevelId[] = "profile-level-id";
const char kH264FmtpLevelAsymmetryAllowed[] = "level-asymmetry-allowed";
const char kH264FmtpPacketizationMode[] = "packetization-mode";

namespace {

constexpr uint8_t kConstraintSet3Flag = 0x10;
constexpr H264ProfileLevelId kDefaultProfileLevelId(
    H264Profile::kProfileConstrainedBaseline, H264Level::kLevel3_1);

// A profile_idc with a profile-iop pattern of RFC 6184 table 5: bits under
// `mask` must equal `value`, the others are free.
struct ProfilePattern {
  uint8_t profile_idc;
  uint8_t mask;
  uint8_t value;
  H264Profile profile;
};

// Pattern text: eight characters '0', '1' or 'x', most significant bit first.
constexpr uint8_t MaskOf(const char (&p)[9]) {
  uint8_t m = 0;
  for (int i = 0; i < 8; ++i) m = static_cast<uint8_t>((m << 1) | (p[i] != 'x'));
  return m;
}
constexpr uint8_t ValueOf(const char (&p)[9]) {
  uint8_t v = 0;
  for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>((v << 1) | (p[i] == '1'));
  return v;
}
#define PATTERN(idc, bits, profile) \
  ProfilePattern { idc, MaskOf(bits), ValueOf(bits), H264Profile::profile }

constexpr ProfilePattern kProfilePatterns[] = {
    PATTERN(0x42, "x1xx0000", kProfileConstrainedBaseline),
    PATTERN(0x4D, "1xxx0000", kProfileConstrainedBaseline),
    PATTERN(0x58, "11xx0000", kProfileConstrainedBaseline),
    PATTERN(0x42, "x0xx0000", kProfileBaseline),
    PATTERN(0x58, "10xx0000", kProfileBaseline),
    PATTERN(0x4D, "0x0x0000", kProfileMain),
    PATTERN(0x64, "00000000", kProfileHigh),
    PATTERN(0x64, "00001100", kProfileConstrainedHigh),
    PATTERN(0xF4, "00000000", kProfilePredictiveHigh444),
};
#undef PATTERN

bool IsBaselineOrMainFamily(H264Profile p) {
  return p == H264Profile::kProfileConstrainedBaseline ||
         p == H264Profile::kProfileBaseline || p == H264Profile::kProfileMain;
}

bool IsKnownLevelIdc(int level_idc) {
  switch (level_idc) {
    case 10: case 11: case 12: case 13:
    case 20: case 21: case 22:
    case 30: case 31: case 32:
    case 40: case 41: case 42:
    case 50: case 51: case 52:
    case 60: case 61: case 62:
      return true;
    default:
      return false;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rank used for ordering; 1b sits between 1 and 1.1.
int LevelRank(H264Level level) {
  return level == H264Level::kLevel1_b ? 105 : static_cast<int>(level) * 10;
}

}  // namespace

bool H264LevelLessThan(H264Level a, H264Level b) {
  return LevelRank(a) < LevelRank(b);
}

std::optional<H264ProfileLevelId> ParseH264ProfileLevelId(std::string_view str) {
  if (str.size() != 6) return std::nullopt;
  uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = HexDigit(str[2 * i]);
    const int lo = HexDigit(str[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  const uint8_t profile_idc = bytes[0];
  const uint8_t profile_iop = bytes[1];
  const int level_idc = bytes[2];

  std::optional<H264Profile> profile;
  for (const ProfilePattern& p : kProfilePatterns) {
    if (p.profile_idc == profile_idc && (profile_iop & p.mask) == p.value) {
      profile = p.profile;
      break;
    }
  }
  if (!profile) return std::nullopt;

  H264Level level;
  if (level_idc == 9) {
    level = H264Level::kLevel1_b;
  } else if (level_idc == 11 && (profile_iop & kConstraintSet3Flag) &&
             IsBaselineOrMainFamily(*profile)) {
    level = H264Level::kLevel1_b;
  } else if (IsKnownLevelIdc(level_idc)) {
    level = static_cast<H264Level>(level_idc);
  } else {
    return std::nullopt;
  }
  return H264ProfileLevelId(*profile, level);
}

std::optional<H264ProfileLevelId> ParseSdpForH264ProfileLevelId(
    const CodecParameterMap& params) {
  const auto it = params.find(kH264FmtpProfileLevelId);
  if (it == params.end()) return kDefaultProfileLevelId;
  return ParseH264ProfileLevelId(it->second);
}

std::optional<std::string> H264ProfileLevelIdToString(
    const H264ProfileLevelId& profile_level_id) {
  const H264Profile profile = profile_level_id.profile;
  if (profile_level_id.level == H264Level::kLevel1_b) {
    switch (profile) {
      case H264Profile::kProfileConstrainedBaseline: return std::string("42f00b");
      case H264Profile::kProfileBaseline: return std::string("42100b");
      case H264Profile::kProfileMain: return std::string("4d100b");
      case H264Profile::kProfileConstrainedHigh: return std::string("640c09");
      case H264Profile::kProfileHigh: return std::string("640009");
      case H264Profile::kProfilePredictiveHigh444: return std::string("f40009");
    }
    return std::nullopt;
  }
  const char* prefix = nullptr;
  switch (profile) {
    case H264Profile::kProfileConstrainedBaseline: prefix = "42e0"; break;
    case H264Profile::kProfileBaseline: prefix = "4200"; break;
    case H264Profile::kProfileMain: prefix = "4d00"; break;
    case H264Profile::kProfileConstrainedHigh: prefix = "640c"; break;
    case H264Profile::kProfileHigh: prefix = "6400"; break;
    case H264Profile::kProfilePredictiveHigh444: prefix = "f400"; break;
  }
  const int level_idc = static_cast<int>(profile_level_id.level);
  if (prefix == nullptr || !IsKnownLevelIdc(level_idc)) return std::nullopt;
  char text[8];
  std::snprintf(text, sizeof(text), "%s%02x", prefix, level_idc);
  return std::string(text);
}

bool H264IsSameProfile(const CodecParameterMap& params1,
                       const CodecParameterMap& params2) {
  const auto a = ParseSdpForH264ProfileLevelId(params1);
  const auto b = ParseSdpForH264ProfileLevelId(params2);
  return a && b && a->profile == b->profile;
}

bool H264IsLevelAsymmetryAllowed(const CodecParameterMap& params) {
  const auto it = params.find(kH264FmtpLevelAsymmetryAllowed);
  return it != params.end() && it->second == "1";
}

void H264GenerateProfileLevelIdForAnswer(const CodecParameterMap& local_supported,
                                         const CodecParameterMap& remote_offered,
                                         CodecParameterMap* answer) {
  if (answer == nullptr) return;
  if (!local_supported.count(kH264FmtpProfileLevelId) &&
      !remote_offered.count(kH264FmtpProfileLevelId)) {
    return;
  }
  const auto local = ParseSdpForH264ProfileLevelId(local_supported);
  const auto remote = ParseSdpForH264ProfileLevelId(remote_offered);
  if (!local || !remote) return;

  const bool asymmetry = H264IsLevelAsymmetryAllowed(local_supported) &&
                         H264IsLevelAsymmetryAllowed(remote_offered);
  H264Level level = local->level;
  if (!asymmetry && H264LevelLessThan(remote->level, local->level)) {
    level = remote->level;
  }
  const auto text = H264ProfileLevelIdToString(H264ProfileLevelId(remote->profile, level));
  if (text) (*answer)[kH264FmtpProfileLevelId] = *text;
}

}  // namespace webrtc
