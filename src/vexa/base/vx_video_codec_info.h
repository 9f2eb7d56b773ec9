#pragma once

// The four-byte video codec descriptor and the name tables that turn its
// fields into text and back.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

// Descriptor field values.
enum : uint8_t {
  kVXVideoCodecH264 = 0,
  kVXVideoCodecQuillVC1 = 1,
  kVXVideoCodecUnknown = 2,
  kVXVideoCodecQuillVC1Scc = 5,
  kVXVideoCodecVP8 = 8,
  kVXVideoCodecVP9 = 9,
};
enum : uint8_t {
  kVXVideoCodecImplUnset = 0,
  kVXVideoCodecImplSoftware = 1,
  kVXVideoCodecImplHardware = 2,
};
enum : uint8_t {
  kVXVideoProfileConstrainedBaseline = 1,
  kVXVideoProfileBaseline = 2,
  kVXVideoProfileMain = 3,
  kVXVideoProfileConstrainedHigh = 4,
  kVXVideoProfileHigh = 5,
  kVXVideoProfileQuillVC1Main = 11,
  kVXVideoProfileVP8Main = 80,
};
// Coder type 14 stands for any coder of the codec.
constexpr uint8_t kVXVideoCodecTypeAny = 14;

struct VXVideoCodecInfo {
  uint8_t codec = kVXVideoCodecH264;
  uint8_t implementation = kVXVideoCodecImplUnset;
  uint8_t profile = kVXVideoProfileConstrainedBaseline;
  uint8_t type = 0;  // encoder or decoder family

  // Name of the codec field ("H264", "QuillVC1", ...).
  const char* codec_name() const;
  // codec_implementation_profile_type, e.g.
  // H264_software_profile_constrainedbaseline_OpenH264.
  std::string ToString() const;
  // The four fields from the most significant byte down.
  uint32_t hash_key() const;

  bool operator==(const VXVideoCodecInfo&) const = default;
};

// Constant texts of the field values; unknown values get the fallback name.
const char* VXVideoCodecName(uint8_t codec);
const char* VXVideoCodecImplName(uint8_t implementation);
const char* VXVideoCodecProfileName(uint8_t profile);
const char* VXVideoCodecTypeName(uint8_t type);

// "H264" 0, "vp8" 8, "QuillVC1" 1, "QuillVC1Scc" 5 (exact text); every other
// text gives 2, the value of an unrecognised codec.
uint8_t VXVideoCodecFromName(std::string_view name);

// 64-bit FNV-1a of the text, each byte taken as a sign-extended signed char.
uint64_t VXCodecNameHash(std::string_view text);

// Descriptor of a configuration name, looked up by its hash; the default
// descriptor (0, 0, 1, 0) for an empty or unknown name.
VXVideoCodecInfo VXVideoCodecInfoFromText(std::string_view text);
// The same lookup by hash.
VXVideoCodecInfo VXVideoCodecInfoFromHash(uint64_t hash);

// "ssl_client" 0, "ssl_server" 1, "unknown" otherwise.
const char* DtlsRoleName(int role);

}  // namespace vexa
