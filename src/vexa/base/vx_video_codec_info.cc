#include "src/vexa/base/vx_video_codec_info.h"

namespace vexa {
namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

struct NamedDescriptor {
  uint64_t hash;
  VXVideoCodecInfo info;
};

// Configuration names of the encoder candidates, filed by their hash.
constexpr NamedDescriptor kDescriptorsByName[] = {
    {7316840484896878546ULL, {0, 1, 2, 2}},
    {8863802558108540511ULL, {0, 1, 2, 3}},
    {11490510888432789712ULL, {0, 1, 2, 4}},
    {15103835117507015477ULL, {0, 2, 2, 5}},
    {15996584605419698021ULL, {0, 2, 2, 6}},
    {15919235903216132881ULL, {0, 2, 2, 7}},
    {17568804310506476970ULL, {0, 2, 2, 8}},
    {2484628262845390175ULL, {0, 2, 2, 9}},
    {10737976449490552449ULL, {0, 2, 2, 10}},
    {16415507325248799206ULL, {1, 1, 11, 11}},
    {14079365217664286213ULL, {1, 2, 11, 5}},
    {5999350675932858293ULL, {1, 2, 11, 6}},
    {5004203907794493369ULL, {1, 2, 11, 10}},
    {17968384987843976185ULL, {1, 2, 3, 7}},
    {12271077916952549934ULL, {1, 2, 3, 8}},
    {14733520936901147603ULL, {1, 2, 3, 9}},
    {4802520508076498683ULL, {8, 2, 80, 6}},
    {16660492912659404476ULL, {8, 1, 80, 13}},
};

}  // namespace

const char* VXVideoCodecName(uint8_t codec) {
  switch (codec) {
    case 0: return "H264";
    case 1: return "QuillVC1";
    case 5: return "QuillVC1Scc";
    case 8: return "vp8";
    case 9: return "vp9";
    default: return "unknown";
  }
}

const char* VXVideoCodecImplName(uint8_t implementation) {
  switch (implementation) {
    case 1: return "software";
    case 2: return "hardware";
    default: return "unknown";
  }
}

const char* VXVideoCodecProfileName(uint8_t profile) {
  switch (profile) {
    case 1: return "profile_constrainedbaseline";
    case 2: return "profile_baseline";
    case 3: return "profile_main";
    case 4: return "profile_contrainedhigh";
    case 5: return "profile_high";
    case 11: return "quillvc1_profile_main";
    case 80: return "vp8_profile_main";
    default: return "profile_unknown";
  }
}

const char* VXVideoCodecTypeName(uint8_t type) {
  switch (type) {
    case 2: return "OpenH264";
    case 3: return "x264";
    case 4: return "QuillVC0";
    case 5: return "VideoToolbox";
    case 6: return "HwEncoder";
    case 7: return "FFmpegNvenc";
    case 9: return "FFmpegVavenc";
    case 10: return "Qsvenc";
    case 11: return "Quillvc1Enc";
    case 12: return "Quillvc1SccEnc";
    case 14: return "any";
    default: return "unknown";
  }
}

uint8_t VXVideoCodecFromName(std::string_view name) {
  if (name == "H264") return kVXVideoCodecH264;
  if (name == "vp8") return kVXVideoCodecVP8;
  if (name == "QuillVC1") return kVXVideoCodecQuillVC1;
  if (name == "QuillVC1Scc") return kVXVideoCodecQuillVC1Scc;
  return kVXVideoCodecUnknown;
}

const char* VXVideoCodecInfo::codec_name() const { return VXVideoCodecName(codec); }

std::string VXVideoCodecInfo::ToString() const {
  std::string text = VXVideoCodecName(codec);
  text += '_';
  text += VXVideoCodecImplName(implementation);
  text += '_';
  text += VXVideoCodecProfileName(profile);
  text += '_';
  text += VXVideoCodecTypeName(type);
  return text;
}

uint32_t VXVideoCodecInfo::hash_key() const {
  return (static_cast<uint32_t>(codec) << 24) |
         (static_cast<uint32_t>(implementation) << 16) |
         (static_cast<uint32_t>(profile) << 8) | type;
}

uint64_t VXCodecNameHash(std::string_view text) {
  uint64_t hash = kFnvOffsetBasis;
  for (const char c : text) {
    hash ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    hash *= kFnvPrime;
  }
  return hash;
}

VXVideoCodecInfo VXVideoCodecInfoFromHash(uint64_t hash) {
  for (const NamedDescriptor& d : kDescriptorsByName) {
    if (d.hash == hash) return d.info;
  }
  return VXVideoCodecInfo{};
}

VXVideoCodecInfo VXVideoCodecInfoFromText(std::string_view text) {
  if (text.empty()) return VXVideoCodecInfo{};
  return VXVideoCodecInfoFromHash(VXCodecNameHash(text));
}

const char* DtlsRoleName(int role) {
  switch (role) {
    case 0: return "ssl_client";
    case 1: return "ssl_server";
    default: return "unknown";
  }
}

}  // namespace vexa
