#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexa {

namespace {

struct RegistryRow {
  int32_t type;
  std::string_view uri;
};

// Searched in this order; the first match wins.
constexpr RegistryRow kRegistry[] = {
    {kRtpExtTransmissionTimeOffset, "urn:ietf:params:rtp-hdrext:toffset"},
    {kRtpExtAudioLevel, "urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
    {kRtpExtAbsoluteSendTime, "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"},
    {kRtpExtVideoRotation, "urn:3gpp:video-orientation"},
    {kRtpExtTransportSequenceNumber,
     "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"},
    {kRtpExtPlayoutDelay, "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay"},
    {kRtpExtVideoContentType, "http://www.webrtc.org/experiments/rtp-hdrext/video-content-type"},
    {kRtpExtFrameMarking, "http://tools.ietf.org/html/draft-ietf-avtext-framemarking-07"},
    {kRtpExtVideoTiming, "http://www.webrtc.org/experiments/rtp-hdrext/video-timing"},
    {kRtpExtRtpStreamId, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"},
    {kRtpExtRepairedRtpStreamId, "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id"},
    {kRtpExtMid, "urn:ietf:params:rtp-hdrext:sdes:mid"},
    {kRtpExtDecodingTimestamp, "http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp"},
    {kRtpExtCompositionTime, "uri:webrtc:rtc:rtp-hdrext:video:CompositionTime"},
    {kRtpExtColorSpace, "http://www.webrtc.org/experiments/rtp-hdrext/color-space"},
    {kRtpExtStreamStartInfo, "urn:vexa:stream-start-info"},
    {kRtpExtReferenceFrameTimestamp, "uri:webrtc:rtc:rtp-hdrext:video:reference-frame-timestamp"},
    {kRtpExtFrameSeqRange, "uri:webrtc:rtc:rtp-hdrext:video:frame-seq-range"},
    {kRtpExtFrameType, "uri:webrtc:rtc:rtp-hdrext:video:frame-type"},
    {kRtpExtVela, "urn:vexa:vela"},
    {kRtpExtStreamSyncInfo, "urn:vexa:stream-sync-info"},
    {kRtpExtFrameDescriptor, "urn:vexa:frame-descriptor-01"},
    {kRtpExtStreamEventSessionId, "urn:vexa:stream-event-session-id"},
};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
uint32_t Be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | Be24(p + 1); }
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBe24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  PutBe24(p + 1, v);
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`{|}~").find(c) != std::string_view::npos;
}

// 7-bit values with a continuation bit in bit 0; answers the bytes read.
size_t ReadValueList(const uint8_t* data, size_t size, std::vector<uint8_t>& values) {
  for (size_t i = 0; i < size; ++i) {
    values.push_back(static_cast<uint8_t>(data[i] >> 1));
    if ((data[i] & 1) == 0) return i + 1;
  }
  return 0;
}

size_t WriteValueList(uint8_t* data, const std::vector<uint8_t>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    data[i] = static_cast<uint8_t>(((values[i] & 0x7F) << 1) | (i + 1 < values.size() ? 1 : 0));
  }
  return values.size();
}

size_t NumberDigits(int64_t number) {
  size_t digits = 0;
  for (uint64_t n = static_cast<uint64_t>(number); n != 0; n >>= 7) ++digits;
  return digits;
}

size_t DescriptorBodySize(const FrameMarkingInfo& info, bool* writable) {
  *writable = true;
  if (!info.start_of_frame) return 1;
  switch (info.frame_type) {
    case 1:
      *writable = !info.descriptor_values.empty();
      return 3 + info.descriptor_values.size();
    case 2:
      *writable = info.descriptor_number > 0;
      return 3 + NumberDigits(info.descriptor_number);
    case 5: {
      size_t total = 4;
      *writable = info.descriptor_lists.size() <= 255;
      for (const auto& list : info.descriptor_lists) {
        if (list.empty()) *writable = false;
        total += list.size();
      }
      return total;
    }
    default: return 3;
  }
}

bool ValidPrimaries(uint8_t v) { return v == 1 || v == 2 || (v >= 4 && v <= 12) || v == 22; }
bool ValidTransfer(uint8_t v) { return v == 1 || v == 2 || (v >= 4 && v <= 18); }
bool ValidMatrix(uint8_t v) { return v <= 2 || (v >= 4 && v <= 14); }

constexpr double kMinLuminanceUnit = 0.0001;
constexpr double kChromaticityUnit = 0.00002;

bool ScaledFits(double value, double unit, uint16_t* out) {
  const double scaled = std::round(value / unit);
  if (!(scaled >= 0 && scaled <= 65535)) return false;
  *out = static_cast<uint16_t>(scaled);
  return true;
}

}  // namespace

int32_t RtpExtensionTypeFromUri(std::string_view uri) {
  for (const auto& row : kRegistry) {
    if (row.uri == uri) return row.type;
  }
  return kRtpExtUnknown;
}

std::string RtpExtensionUriFromType(int32_t type) {
  for (const auto& row : kRegistry) {
    if (row.type == type) return std::string(row.uri);
  }
  return std::string();
}

bool IsRtpExtensionRegistered(const VXRtpExtensionMap& map, int32_t type) {
  for (const auto& mapping : map) {
    if ((mapping.type & 0xFF) == (type & 0xFF)) return true;
  }
  return false;
}

bool IsValidRtpStreamId(std::string_view id) {
  if (id.empty() || id.size() > kRtpTextExtensionMaxLength) return false;
  for (char c : id) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

VXRtpExtensionMap DefaultAudioExtensionMap() {
  return {{kRtpExtAudioLevel, 1},          {kRtpExtRtpStreamId, 13},
          {kRtpExtStreamStartInfo, 20},    {kRtpExtVela, 28},
          {kRtpExtDecodingTimestamp, 18},  {kRtpExtStreamSyncInfo, 40},
          {kRtpExtTransportSequenceNumber, 5}, {kRtpExtStreamEventSessionId, 58}};
}

VXRtpExtensionMap DefaultVideoExtensionMap() {
  return {{kRtpExtTransmissionTimeOffset, 2}, {kRtpExtAbsoluteSendTime, 3},
          {kRtpExtVideoRotation, 4},          {kRtpExtFrameMarking, 10},
          {kRtpExtTransportSequenceNumber, 5}, {kRtpExtPlayoutDelay, 6},
          {kRtpExtVideoContentType, 7},       {kRtpExtVideoTiming, 8},
          {kRtpExtDecodingTimestamp, 18},     {kRtpExtCompositionTime, 19},
          {kRtpExtColorSpace, 12},            {kRtpExtRtpStreamId, 13},
          {kRtpExtStreamStartInfo, 20},       {kRtpExtReferenceFrameTimestamp, 23},
          {kRtpExtFrameSeqRange, 21},         {kRtpExtFrameType, 22},
          {kRtpExtFrameDescriptor, 59},       {kRtpExtStreamEventSessionId, 58}};
}

// ---- fixed-size values ----

bool TransmissionOffsetExtension::Parse(const uint8_t* data, size_t size, int32_t& offset) {
  if (size != kSize) return false;
  uint32_t raw = Be24(data);
  if (raw & 0x800000) raw |= 0xFF000000u;
  offset = static_cast<int32_t>(raw);
  return true;
}
bool TransmissionOffsetExtension::Write(uint8_t* data, size_t size, int32_t offset) {
  if (size != kSize) return false;
  PutBe24(data, static_cast<uint32_t>(offset) & 0xFFFFFF);
  return true;
}

bool AudioLevelExtension::Parse(const uint8_t* data, size_t size, bool& voice_activity,
                                uint8_t& level) {
  if (size != kSize) return false;
  voice_activity = (data[0] & 0x80) != 0;
  level = data[0] & 0x7F;
  return true;
}
bool AudioLevelExtension::Write(uint8_t* data, size_t size, bool voice_activity, uint8_t level) {
  if (size != kSize || level > 0x7F) return false;
  data[0] = static_cast<uint8_t>((voice_activity ? 0x80 : 0) | level);
  return true;
}

bool AbsoluteSendTimeExtension::Parse(const uint8_t* data, size_t size, uint32_t& time) {
  if (size != kSize) return false;
  time = Be24(data);
  return true;
}
bool AbsoluteSendTimeExtension::Write(uint8_t* data, size_t size, uint32_t time) {
  if (size != kSize) return false;
  PutBe24(data, time & 0xFFFFFF);
  return true;
}

bool VideoOrientationExtension::Parse(const uint8_t* data, size_t size, int32_t& degrees) {
  if (size != kSize) return false;
  degrees = 90 * (data[0] & 0x03);
  return true;
}
bool VideoOrientationExtension::ParseRaw(const uint8_t* data, size_t size, uint8_t& value) {
  if (size != kSize) return false;
  value = data[0];
  return true;
}
bool VideoOrientationExtension::Write(uint8_t* data, size_t size, int32_t degrees) {
  if (size != kSize) return false;
  data[0] = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
  return true;
}

bool TransportSequenceNumberExtension::Parse(const uint8_t* data, size_t size, uint16_t& value) {
  if (size != kSize) return false;
  value = Be16(data);
  return true;
}
bool TransportSequenceNumberExtension::Write(uint8_t* data, size_t size, uint16_t value) {
  if (size != kSize) return false;
  PutBe16(data, value);
  return true;
}

bool PlayoutDelayExtension::Parse(const uint8_t* data, size_t size, PlayoutDelay& delay) {
  if (size != kSize) return false;
  const uint32_t raw = Be24(data);
  const int32_t min_units = static_cast<int32_t>(raw >> 12);
  const int32_t max_units = static_cast<int32_t>(raw & 0xFFF);
  if (max_units < min_units) return false;
  delay.min_ms = min_units * 10;
  delay.max_ms = max_units * 10;
  return true;
}
bool PlayoutDelayExtension::Write(uint8_t* data, size_t size, const PlayoutDelay& delay) {
  if (size != kSize || delay.min_ms < 0 || delay.max_ms < 0) return false;
  const uint32_t min_units = static_cast<uint32_t>(delay.min_ms / 10);
  const uint32_t max_units = static_cast<uint32_t>(delay.max_ms / 10);
  if (min_units > 0xFFF || max_units > 0xFFF) return false;
  PutBe24(data, (min_units << 12) | max_units);
  return true;
}

bool VideoContentTypeExtension::Parse(const uint8_t* data, size_t size, uint8_t& content_type) {
  if (size != kSize || data[0] >= 64) return false;
  content_type = data[0];
  return true;
}
bool VideoContentTypeExtension::Write(uint8_t* data, size_t size, uint8_t content_type) {
  if (size != kSize) return false;
  data[0] = content_type;
  return true;
}

bool VideoTimingExtension::Parse(const uint8_t* data, size_t size, VideoTiming& timing) {
  size_t at;
  if (size == kSize) {
    timing.flags = data[0];
    at = 1;
  } else if (size == kSize - 1) {
    timing.flags = 0;
    at = 0;
  } else {
    return false;
  }
  for (size_t i = 0; i < timing.deltas.size(); ++i) timing.deltas[i] = Be16(data + at + 2 * i);
  return true;
}
bool VideoTimingExtension::Write(uint8_t* data, size_t size, const VideoTiming& timing) {
  if (size != kSize) return false;
  data[0] = timing.flags;
  for (size_t i = 0; i < timing.deltas.size(); ++i) PutBe16(data + 1 + 2 * i, timing.deltas[i]);
  return true;
}
bool VideoTimingExtension::WriteDelta(uint8_t* data, size_t size, size_t offset, uint16_t delta) {
  if (size != kSize || offset < 1 || offset > 11 || offset % 2 != 1) return false;
  PutBe16(data + offset, delta);
  return true;
}

bool DecodingTimestampExtension::Parse(const uint8_t* data, size_t size, uint32_t& value) {
  if (size != kSize) return false;
  value = Be32(data);
  return true;
}
bool DecodingTimestampExtension::Write(uint8_t* data, size_t size, uint32_t value) {
  if (size != kSize) return false;
  PutBe32(data, value);
  return true;
}

bool CompositionTimeExtension::Parse(const uint8_t* data, size_t size, uint32_t& value) {
  if (size != kSize) return false;
  value = Be24(data);
  return true;
}
bool CompositionTimeExtension::Write(uint8_t* data, size_t size, uint32_t value) {
  if (size != kSize) return false;
  PutBe24(data, value & 0xFFFFFF);
  return true;
}

bool FrameSeqRangeExtension::Parse(const uint8_t* data, size_t size, uint16_t& first,
                                   uint16_t& last) {
  if (size != kSize) return false;
  first = Be16(data);
  last = Be16(data + 2);
  return true;
}
bool FrameSeqRangeExtension::Write(uint8_t* data, size_t size, uint16_t first, uint16_t last) {
  if (size != kSize) return false;
  PutBe16(data, first);
  PutBe16(data + 2, last);
  return true;
}

bool FrameTypeExtension::Parse(const uint8_t* data, size_t size, uint8_t& value) {
  if (size != kSize) return false;
  value = data[0];
  return true;
}
bool FrameTypeExtension::Write(uint8_t* data, size_t size, uint8_t value) {
  if (size != kSize) return false;
  data[0] = value;
  return true;
}

bool ReferenceFrameTimestampExtension::Parse(const uint8_t* data, size_t size, uint32_t& value) {
  if (size != kSize) return false;
  value = Be32(data);
  return true;
}
bool ReferenceFrameTimestampExtension::Write(uint8_t* data, size_t size, uint32_t value) {
  if (size != kSize) return false;
  PutBe32(data, value);
  return true;
}

bool StreamEventSessionIdExtension::Parse(const uint8_t* data, size_t size, uint16_t& value) {
  if (size != kSize) return false;
  value = Be16(data);
  return true;
}
bool StreamEventSessionIdExtension::Write(uint8_t* data, size_t size, uint16_t value) {
  if (size != kSize) return false;
  PutBe16(data, value);
  return true;
}

// ---- texts and opaque bytes ----

bool TextExtension::Parse(const uint8_t* data, size_t size, std::string& text) {
  if (size == 0 || size > kRtpTextExtensionMaxLength || data[0] == 0) return false;
  size_t n = 0;
  while (n < size && data[n] != 0) ++n;
  text.assign(reinterpret_cast<const char*>(data), n);
  return true;
}
bool TextExtension::Parse(const uint8_t* data, size_t size, std::array<char, 128>& field) {
  if (size == 0 || size > field.size() || data[0] == 0) return false;
  field.fill(0);
  for (size_t i = 0; i < size && data[i] != 0; ++i) field[i] = static_cast<char>(data[i]);
  return true;
}
bool TextExtension::Write(uint8_t* data, size_t size, std::string_view text) {
  if (text.empty() || text.size() > kRtpTextExtensionMaxLength || text.size() != size) return false;
  std::memcpy(data, text.data(), text.size());
  return true;
}

bool VelaExtension::Parse(const uint8_t* data, size_t size, std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) return false;
  bytes.assign(data, data + size);
  return true;
}
bool VelaExtension::Write(uint8_t* data, size_t size, const std::vector<uint8_t>& bytes) {
  if (bytes.size() > size) return false;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return true;
}

bool StreamSyncInfoExtension::Parse(const uint8_t* data, size_t size, std::string& bytes) {
  if (size == 0 || size > 255) return false;
  bytes.assign(reinterpret_cast<const char*>(data), size);
  return true;
}
bool StreamSyncInfoExtension::Write(uint8_t* data, size_t size, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 255 || bytes.size() > size) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  return true;
}

// ---- stream-start-info ----

bool StreamStartInfoExtension::Parse(const uint8_t* data, size_t size, StreamStartInfo& info) {
  if (size < kSize) return false;
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* p = data + 9 * i;
    StreamStartEntry& e = info.entries[i];
    e.word1 = Be32(p);
    e.word2 = Be32(p + 4);
    e.field3 = static_cast<uint8_t>(p[8] >> 5);
    e.flags = static_cast<uint8_t>((p[8] >> 2) & 0x07);
    e.field2 = static_cast<uint8_t>(p[8] & 0x03);
  }
  return true;
}
bool StreamStartInfoExtension::Write(uint8_t* data, size_t size, const StreamStartInfo& info) {
  if (size != kSize) return false;
  for (size_t i = 0; i < 2; ++i) {
    uint8_t* p = data + 9 * i;
    const StreamStartEntry& e = info.entries[i];
    PutBe32(p, e.word1);
    PutBe32(p + 4, e.word2);
    p[8] = static_cast<uint8_t>(((e.field3 & 0x07) << 5) | ((e.flags & 0x07) << 2) |
                                (e.field2 & 0x03));
  }
  return true;
}

// ---- color space ----

size_t ColorSpaceExtension::Size(const RtpColorSpace& color) {
  return color.hdr ? kSizeWithHdr : kSize;
}

bool ColorSpaceExtension::Parse(const uint8_t* data, size_t size, RtpColorSpace& color) {
  if (size != kSize && size != kSizeWithHdr) return false;
  if (!ValidPrimaries(data[0]) || !ValidTransfer(data[1]) || !ValidMatrix(data[2])) return false;
  const uint8_t range = (data[3] >> 4) & 0x03;
  const uint8_t horizontal = (data[3] >> 2) & 0x03;
  const uint8_t vertical = data[3] & 0x03;
  if (horizontal > 2 || vertical > 2) return false;
  color.primaries = data[0];
  color.transfer = data[1];
  color.matrix = data[2];
  color.range = range;
  color.siting_horizontal = horizontal;
  color.siting_vertical = vertical;
  color.hdr.reset();
  if (size == kSize) return true;
  HdrMetadata hdr;
  const uint8_t* p = data + 4;
  hdr.max_luminance = Be16(p);
  hdr.min_luminance = Be16(p + 2) * kMinLuminanceUnit;
  for (size_t i = 0; i < hdr.chromaticity.size(); ++i) {
    hdr.chromaticity[i] = Be16(p + 4 + 2 * i) * kChromaticityUnit;
    if (hdr.chromaticity[i] > 1.0) return false;
  }
  hdr.max_content_light_level = Be16(p + 20);
  hdr.max_frame_average_light_level = Be16(p + 22);
  if (hdr.max_luminance > 20000 || hdr.min_luminance > 5.0 ||
      hdr.max_content_light_level > 20000 || hdr.max_frame_average_light_level > 20000) {
    return false;
  }
  color.hdr = hdr;
  return true;
}

bool ColorSpaceExtension::Write(uint8_t* data, size_t size, const RtpColorSpace& color) {
  if (size != Size(color)) return false;
  if (color.range > 3 || color.siting_horizontal > 3 || color.siting_vertical > 3) return false;
  data[0] = color.primaries;
  data[1] = color.transfer;
  data[2] = color.matrix;
  data[3] = static_cast<uint8_t>((color.range << 4) | (color.siting_horizontal << 2) |
                                 color.siting_vertical);
  if (!color.hdr) return true;
  const HdrMetadata& hdr = *color.hdr;
  uint16_t values[12];
  if (!ScaledFits(hdr.max_luminance, 1.0, &values[0]) ||
      !ScaledFits(hdr.min_luminance, kMinLuminanceUnit, &values[1])) {
    return false;
  }
  for (size_t i = 0; i < hdr.chromaticity.size(); ++i) {
    if (!ScaledFits(hdr.chromaticity[i], kChromaticityUnit, &values[2 + i])) return false;
  }
  values[10] = hdr.max_content_light_level;
  values[11] = hdr.max_frame_average_light_level;
  for (size_t i = 0; i < 12; ++i) PutBe16(data + 4 + 2 * i, values[i]);
  return true;
}

// ---- frame marking ----

size_t FrameMarkingExtension::Size(const FrameMarkingInfo& info) {
  return (info.temporal_id == 255 && info.layer_id == 255) ? 1 : 10;
}

bool FrameMarkingExtension::Parse(const uint8_t* data, size_t size, FrameMarkingInfo& info) {
  if (size != 1 && size != 10) return false;
  const uint8_t b0 = data[0];
  const bool key = (b0 & 0x20) != 0;
  info.marking_present = 1;
  info.start_of_frame = (b0 & 0x80) ? 1 : 0;
  info.end_of_frame = (b0 & 0x40) ? 1 : 0;
  info.frame_type = key ? 4 : 0;
  if (size == 1) {
    info.temporal_id = 255;
    info.layer_id = 255;
    return true;
  }
  const uint8_t t = b0 & 0x07;
  const bool p = (b0 & 0x08) != 0;
  if (data[1] >= 5 && data[1] <= 254) return false;
  info.descriptor_bit4 = 1;
  info.temporal_id = t;
  info.layer_id = data[1];
  info.marking_word1 = Be16(data + 3);
  info.marking_word2 = Be16(data + 5);
  info.marking_word3 = Be16(data + 7);
  info.temporal_pattern = data[9];
  info.has_trailer = 0;
  const uint64_t b = data[2];
  static constexpr uint8_t kPattern1[] = {0, 1, 0, 2, 1};
  static constexpr uint8_t kPattern2[] = {0, 2, 1};
  switch (info.temporal_pattern) {
    case 0: info.frame_number = b; break;
    case 1:
      if (t >= sizeof(kPattern1)) return false;
      info.frame_number = 2 * b + kPattern1[t];
      break;
    case 2:
      if (p) {
        if (t >= sizeof(kPattern2)) return false;
        info.frame_number = 4 * b + kPattern2[t];
      } else {
        info.frame_number = (t == 0 || key) ? 4 * b : 4 * b + 3;
      }
      break;
    default: return false;
  }
  return true;
}

bool FrameMarkingExtension::Write(uint8_t* data, size_t size, const FrameMarkingInfo& info) {
  if (size != Size(info)) return false;
  if (info.layer_id >= 5 && info.layer_id <= 254) return false;
  const bool key = info.frame_type == 4 || info.frame_type == 5;
  uint8_t b0 = static_cast<uint8_t>((info.start_of_frame ? 0x80 : 0) |
                                    (info.end_of_frame ? 0x40 : 0) | (key ? 0x20 : 0));
  if (size == 1) {
    data[0] = b0;
    return true;
  }
  if (info.temporal_pattern >= 64) return false;
  uint8_t t = 0;
  bool p = false;
  if (!key) {
    t = info.temporal_id == 255 ? 0 : info.temporal_id;
    if (t > 7) return false;
    const uint64_t position = info.frame_number % (uint64_t{1} << info.temporal_pattern);
    p = t != 0 && position <= info.temporal_pattern;
  }
  b0 = static_cast<uint8_t>(b0 | (p ? 0x08 : 0) | t);
  data[0] = b0;
  data[1] = info.layer_id;
  data[2] = static_cast<uint8_t>(info.frame_number >> info.temporal_pattern);
  PutBe16(data + 3, info.marking_word1);
  PutBe16(data + 5, info.marking_word2);
  PutBe16(data + 7, info.marking_word3);
  data[9] = info.temporal_pattern;
  return true;
}

// ---- frame descriptor ----

size_t FrameDescriptorExtension::Size(const FrameMarkingInfo& info) {
  bool writable;
  return DescriptorBodySize(info, &writable) + (info.has_trailer ? 2 : 0);
}

bool FrameDescriptorExtension::Parse(const uint8_t* data, size_t size, FrameMarkingInfo& info) {
  if (size == 0) return false;
  const uint8_t b0 = data[0];
  info.start_of_frame = (b0 & 0x80) ? 1 : 0;
  info.descriptor_bit6 = (b0 & 0x40) ? 1 : 0;
  info.descriptor_bit4 = (b0 & 0x10) ? 1 : 0;
  info.temporal_id = (b0 >> 2) & 0x03;
  info.layer_id = b0 & 0x03;
  info.frame_type = static_cast<uint8_t>(((b0 >> 5) & 1) << 2);
  size_t at = 1;
  if (info.start_of_frame) {
    if (size < 3) return false;
    info.descriptor_bit15 = (data[1] & 0x80) ? 1 : 0;
    info.frame_type = static_cast<uint8_t>(info.frame_type | ((data[1] >> 4) & 0x03));
    info.frame_number = (static_cast<uint64_t>(data[1] & 0x0F) << 8) | data[2];
    at = 3;
    switch (info.frame_type) {
      case 0:
      case 4: break;
      case 1: {
        info.descriptor_values.clear();
        const size_t used = ReadValueList(data + at, size - at, info.descriptor_values);
        if (used == 0) return false;
        at += used;
        break;
      }
      case 2: {
        uint64_t number = 0;
        size_t i = at;
        for (;; ++i) {
          if (i >= size || i - at >= 9) return false;
          number = (number << 7) | (data[i] >> 1);
          if ((data[i] & 1) == 0) break;
        }
        info.descriptor_number = static_cast<int64_t>(number);
        at = i + 1;
        break;
      }
      case 5: {
        if (at >= size) return false;
        const size_t count = data[at++];
        info.descriptor_lists.clear();
        for (size_t n = 0; n < count; ++n) {
          std::vector<uint8_t> list;
          const size_t used = ReadValueList(data + at, size - at, list);
          if (used == 0) return false;
          at += used;
          info.descriptor_lists.push_back(std::move(list));
        }
        break;
      }
      default: return false;
    }
  }
  if (size == at) {
    info.has_trailer = 0;
    return true;
  }
  if (size == at + 2) {
    info.has_trailer = 1;
    info.trailer = Be16(data + at);
    return true;
  }
  return false;
}

bool FrameDescriptorExtension::Write(uint8_t* data, size_t size, const FrameMarkingInfo& info) {
  bool writable;
  const size_t body = DescriptorBodySize(info, &writable);
  if (!writable || size != body + (info.has_trailer ? 2 : 0)) return false;
  const uint8_t tid = info.temporal_id == 255 ? 0 : (info.temporal_id & 0x03);
  const uint8_t lid = info.layer_id == 255 ? 0 : (info.layer_id & 0x03);
  data[0] = static_cast<uint8_t>((info.start_of_frame ? 0x80 : 0) |
                                 (info.descriptor_bit6 ? 0x40 : 0) |
                                 (((info.frame_type >> 2) & 1) << 5) |
                                 (info.descriptor_bit4 ? 0x10 : 0) | (tid << 2) | lid);
  size_t at = 1;
  if (info.start_of_frame) {
    data[1] = static_cast<uint8_t>((info.descriptor_bit15 ? 0x80 : 0) |
                                   ((info.frame_type & 0x03) << 4) |
                                   ((info.frame_number >> 8) & 0x0F));
    data[2] = static_cast<uint8_t>(info.frame_number);
    at = 3;
    switch (info.frame_type) {
      case 1: at += WriteValueList(data + at, info.descriptor_values); break;
      case 2: {
        const size_t digits = NumberDigits(info.descriptor_number);
        uint64_t n = static_cast<uint64_t>(info.descriptor_number);
        for (size_t i = digits; i-- > 0;) {
          data[at + i] = static_cast<uint8_t>(((n & 0x7F) << 1) | (i + 1 < digits ? 1 : 0));
          n >>= 7;
        }
        at += digits;
        break;
      }
      case 5:
        data[at++] = static_cast<uint8_t>(info.descriptor_lists.size());
        for (const auto& list : info.descriptor_lists) at += WriteValueList(data + at, list);
        break;
      default: break;
    }
  }
  if (info.has_trailer) {
    PutBe16(data + at, info.trailer);
    at += 2;
  }
  return at == size;
}

// ---- frame boundaries ----

RtpPacketFrameInfo GetRtpPacketFrameInfo(const VXNetRtpPacket& packet) {
  RtpPacketFrameInfo result;
  const VXRtpMeta* meta = packet.meta();
  if (meta == nullptr) return result;
  result.key_frame = meta->is_key;
  result.is_sp = meta->is_sp;
  FrameMarkingInfo info;
  if (packet.GetFrameMarking(info)) {
    result.first_packet = info.start_of_frame;
    result.last_packet = info.end_of_frame;
    result.temporal_id = info.temporal_id;
    result.key_frame = (info.frame_type == 4 || info.frame_type == 5) ? 1 : 0;
    result.frame_number = static_cast<uint32_t>(info.frame_number);
  }
  if (packet.Marker()) result.last_packet = 1;
  return result;
}

// ---- received-header record ----

void VXNetRtpPacket::FillHeader(VXNetRtpHeader& header) const {
  const VXRtpMeta* m = meta();
  if (m == nullptr) return;
  header.marker = Marker();
  header.payload_type = m->payload_type;
  header.sequence_number = m->sequence_number;
  header.timestamp = m->rtp_timestamp;
  header.ssrc = m->ssrc;
  const std::vector<uint32_t> csrcs = Csrcs();
  header.csrc_count = static_cast<uint8_t>(std::min(csrcs.size(), header.csrcs.size()));
  for (size_t i = 0; i < header.csrc_count; ++i) header.csrcs[i] = csrcs[i];
  header.padding_length = padding_size();
  header.header_length = header_size();
  header.has_transmission_time_offset =
      GetRtpExtension<TransmissionOffsetExtension>(*this, header.transmission_time_offset);
  header.has_absolute_send_time =
      GetRtpExtension<AbsoluteSendTimeExtension>(*this, header.absolute_send_time);
  header.has_transport_sequence_number =
      GetRtpExtension<TransportSequenceNumberExtension>(*this, header.transport_sequence_number);
  header.has_audio_level =
      GetRtpExtension<AudioLevelExtension>(*this, header.voice_activity, header.audio_level);
  uint8_t rotation = 0;
  const VXConstExtensionView rotation_view = FindExtension(kRtpExtVideoRotation);
  header.has_video_rotation = !rotation_view.empty() &&
      VideoOrientationExtension::ParseRaw(rotation_view.data, rotation_view.size, rotation);
  if (header.has_video_rotation) header.video_rotation = rotation;
  uint8_t content_type = 0;
  header.has_video_content_type = GetRtpExtension<VideoContentTypeExtension>(*this, content_type);
  if (header.has_video_content_type) header.video_content_type = content_type;
  header.has_video_timing = GetRtpExtension<VideoTimingExtension>(*this, header.video_timing);
  GetRtpExtension<RtpStreamIdExtension>(*this, header.stream_id);
  GetRtpExtension<RepairedRtpStreamIdExtension>(*this, header.repaired_stream_id);
  GetRtpExtension<MidExtension>(*this, header.mid);
  PlayoutDelay delay;
  if (GetRtpExtension<PlayoutDelayExtension>(*this, delay)) header.playout_delay = delay;
  std::string sync;
  if (GetRtpExtension<StreamSyncInfoExtension>(*this, sync)) header.stream_sync_info = sync;
  RtpColorSpace color;
  if (GetRtpExtension<ColorSpaceExtension>(*this, color)) {
    header.color_space = std::make_shared<RtpColorSpace>(color);
  }
}

}  // namespace vexa
