#pragma once

// The engine's RTP header extensions: the registry from negotiated URI to
// extension type and the reader and writer of each extension's bytes. Readers
// answer false on a wrong length or an unacceptable value; writers answer
// false when the value does not fit the reserved bytes.

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

enum RtpExtensionType : int32_t {
  kRtpExtTransmissionTimeOffset = 1,
  kRtpExtAudioLevel = 2,
  kRtpExtAbsoluteSendTime = 3,
  kRtpExtVideoRotation = 4,
  kRtpExtTransportSequenceNumber = 5,
  kRtpExtPlayoutDelay = 6,
  kRtpExtVideoContentType = 7,
  kRtpExtVideoTiming = 8,
  kRtpExtFrameMarking = 9,
  kRtpExtDecodingTimestamp = 10,
  kRtpExtCompositionTime = 11,
  kRtpExtRtpStreamId = 12,
  kRtpExtRepairedRtpStreamId = 13,
  kRtpExtMid = 14,
  kRtpExtColorSpace = 16,
  kRtpExtStreamStartInfo = 20,
  kRtpExtFrameSeqRange = 21,
  kRtpExtFrameType = 22,
  kRtpExtReferenceFrameTimestamp = 23,
  kRtpExtVela = 28,
  kRtpExtStreamSyncInfo = 29,
  kRtpExtStreamEventSessionId = 58,
  kRtpExtFrameDescriptor = 59,
  kRtpExtUnknown = 60,
};

constexpr size_t kRtpTextExtensionMaxLength = 128;

int32_t RtpExtensionTypeFromUri(std::string_view uri);
std::string RtpExtensionUriFromType(int32_t type);
bool IsRtpExtensionRegistered(const VXRtpExtensionMap& map, int32_t type);
// RFC 4566 token characters, 1..128 of them.
bool IsValidRtpStreamId(std::string_view id);
// The (type, id) pairs the engine offers for audio and for video.
VXRtpExtensionMap DefaultAudioExtensionMap();
VXRtpExtensionMap DefaultVideoExtensionMap();

struct FrameMarkingInfo {
  uint8_t start_of_frame = 0;
  uint8_t end_of_frame = 0;
  uint8_t marking_present = 0;
  uint8_t descriptor_bit6 = 0;
  uint8_t descriptor_bit4 = 0;
  uint8_t temporal_id = 255;
  uint8_t layer_id = 255;
  uint8_t descriptor_bit15 = 0;
  uint8_t frame_type = 0;
  uint64_t frame_number = 0;
  std::array<uint64_t, 3> frame_values{};  // filled by the packetizer
  std::vector<std::vector<uint8_t>> descriptor_lists;
  std::vector<uint8_t> descriptor_values;
  int64_t descriptor_number = 0;
  uint8_t has_trailer = 0;
  uint16_t trailer = 0;
  uint16_t marking_word1 = 0;
  uint16_t marking_word2 = 0;
  uint16_t marking_word3 = 0;
  uint8_t temporal_pattern = 0;
};

struct StreamStartEntry {
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  uint8_t field3 = 0;  // 3 bits
  uint8_t flags = 0;   // 3 bits
  uint8_t field2 = 0;  // 2 bits
  bool operator==(const StreamStartEntry&) const = default;
};

struct StreamStartInfo {
  std::array<StreamStartEntry, 2> entries;
  bool operator==(const StreamStartInfo&) const = default;
};

struct RtpPacketFrameInfo {
  uint8_t first_packet = 1;
  uint8_t last_packet = 1;
  uint8_t temporal_id = 0;
  uint8_t key_frame = 0;
  uint8_t is_sp = 0;
  uint32_t frame_number = 0;
};

struct VideoTiming {
  uint8_t flags = 0;
  // In the order of the published video-timing format.
  std::array<uint16_t, 6> deltas{};
  bool operator==(const VideoTiming&) const = default;
};

struct HdrMetadata {
  double max_luminance = 0;  // whole units, 0..20000
  double min_luminance = 0;  // 0..5
  // x, y of red, green, blue and white, each 0..1.
  std::array<double, 8> chromaticity{};
  uint16_t max_content_light_level = 0;
  uint16_t max_frame_average_light_level = 0;
};

struct RtpColorSpace {
  uint8_t primaries = 2;
  uint8_t transfer = 2;
  uint8_t matrix = 2;
  uint8_t range = 0;
  uint8_t siting_horizontal = 0;
  uint8_t siting_vertical = 0;
  std::optional<HdrMetadata> hdr;
};

struct PlayoutDelay {
  int32_t min_ms = -1;
  int32_t max_ms = -1;
};

RtpPacketFrameInfo GetRtpPacketFrameInfo(const VXNetRtpPacket& packet);

// What VXNetRtpPacket::FillHeader writes; a missing or malformed extension
// leaves its flag false and its value as constructed.
struct VXNetRtpHeader {
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t csrc_count = 0;
  std::array<uint32_t, 15> csrcs{};
  uint64_t padding_length = 0;
  uint64_t header_length = 0;
  uint32_t reserved_a = 0;
  bool has_transmission_time_offset = false;
  int32_t transmission_time_offset = 0;
  bool has_absolute_send_time = false;
  uint32_t absolute_send_time = 0;
  bool has_transport_sequence_number = false;
  uint16_t transport_sequence_number = 0;
  bool has_audio_level = false;
  bool voice_activity = false;
  uint8_t audio_level = 0;
  bool has_video_rotation = false;
  int32_t video_rotation = 0;
  bool has_video_content_type = false;
  int32_t video_content_type = 0;
  bool has_video_timing = false;
  VideoTiming video_timing;
  uint8_t reserved_b = 0;
  PlayoutDelay playout_delay;
  std::array<char, 128> stream_id{};
  std::array<char, 128> repaired_stream_id{};
  std::array<char, 128> mid{};
  std::shared_ptr<RtpColorSpace> color_space;
  uint32_t reserved_c = 0;
  std::string stream_sync_info;
};

// One reader and writer per extension; kType is the extension type.
struct TransmissionOffsetExtension {
  static constexpr int32_t kType = kRtpExtTransmissionTimeOffset;
  static constexpr size_t kSize = 3;
  static bool Parse(const uint8_t* data, size_t size, int32_t& offset);
  static bool Write(uint8_t* data, size_t size, int32_t offset);
};
struct AudioLevelExtension {
  static constexpr int32_t kType = kRtpExtAudioLevel;
  static constexpr size_t kSize = 1;
  static bool Parse(const uint8_t* data, size_t size, bool& voice_activity, uint8_t& level);
  static bool Write(uint8_t* data, size_t size, bool voice_activity, uint8_t level);
};
struct AbsoluteSendTimeExtension {
  static constexpr int32_t kType = kRtpExtAbsoluteSendTime;
  static constexpr size_t kSize = 3;
  static bool Parse(const uint8_t* data, size_t size, uint32_t& time);
  static bool Write(uint8_t* data, size_t size, uint32_t time);
};
struct VideoOrientationExtension {
  static constexpr int32_t kType = kRtpExtVideoRotation;
  static constexpr size_t kSize = 1;
  static bool Parse(const uint8_t* data, size_t size, int32_t& degrees);
  static bool ParseRaw(const uint8_t* data, size_t size, uint8_t& value);
  static bool Write(uint8_t* data, size_t size, int32_t degrees);
};
struct TransportSequenceNumberExtension {
  static constexpr int32_t kType = kRtpExtTransportSequenceNumber;
  static constexpr size_t kSize = 2;
  static bool Parse(const uint8_t* data, size_t size, uint16_t& value);
  static bool Write(uint8_t* data, size_t size, uint16_t value);
};
struct PlayoutDelayExtension {
  static constexpr int32_t kType = kRtpExtPlayoutDelay;
  static constexpr size_t kSize = 3;
  static bool Parse(const uint8_t* data, size_t size, PlayoutDelay& delay);
  static bool Write(uint8_t* data, size_t size, const PlayoutDelay& delay);
};
struct VideoContentTypeExtension {
  static constexpr int32_t kType = kRtpExtVideoContentType;
  static constexpr size_t kSize = 1;
  static bool Parse(const uint8_t* data, size_t size, uint8_t& content_type);
  static bool Write(uint8_t* data, size_t size, uint8_t content_type);
};
struct VideoTimingExtension {
  static constexpr int32_t kType = kRtpExtVideoTiming;
  static constexpr size_t kSize = 13;
  static bool Parse(const uint8_t* data, size_t size, VideoTiming& timing);
  static bool Write(uint8_t* data, size_t size, const VideoTiming& timing);
  // Rewrites one delta in place; offset 1, 3, 5, 7, 9 or 11.
  static bool WriteDelta(uint8_t* data, size_t size, size_t offset, uint16_t delta);
};
struct FrameMarkingExtension {
  static constexpr int32_t kType = kRtpExtFrameMarking;
  static size_t Size(const FrameMarkingInfo& info);
  static bool Parse(const uint8_t* data, size_t size, FrameMarkingInfo& info);
  static bool Write(uint8_t* data, size_t size, const FrameMarkingInfo& info);
};
struct DecodingTimestampExtension {
  static constexpr int32_t kType = kRtpExtDecodingTimestamp;
  static constexpr size_t kSize = 4;
  static bool Parse(const uint8_t* data, size_t size, uint32_t& value);
  static bool Write(uint8_t* data, size_t size, uint32_t value);
};
struct CompositionTimeExtension {
  static constexpr int32_t kType = kRtpExtCompositionTime;
  static constexpr size_t kSize = 3;
  static bool Parse(const uint8_t* data, size_t size, uint32_t& value);
  static bool Write(uint8_t* data, size_t size, uint32_t value);
};
// Mid, rtp-stream-id and repaired-rtp-stream-id.
struct TextExtension {
  static bool Parse(const uint8_t* data, size_t size, std::string& text);
  // Fixed 128-byte field, zero-terminated when shorter.
  static bool Parse(const uint8_t* data, size_t size, std::array<char, 128>& field);
  static bool Write(uint8_t* data, size_t size, std::string_view text);
};
template <int32_t Type>
struct TextExtensionOf : TextExtension {
  static constexpr int32_t kType = Type;
};
using MidExtension = TextExtensionOf<kRtpExtMid>;
using RtpStreamIdExtension = TextExtensionOf<kRtpExtRtpStreamId>;
using RepairedRtpStreamIdExtension = TextExtensionOf<kRtpExtRepairedRtpStreamId>;
struct ColorSpaceExtension {
  static constexpr int32_t kType = kRtpExtColorSpace;
  static constexpr size_t kSize = 4;
  static constexpr size_t kSizeWithHdr = 28;
  static size_t Size(const RtpColorSpace& color);
  static bool Parse(const uint8_t* data, size_t size, RtpColorSpace& color);
  static bool Write(uint8_t* data, size_t size, const RtpColorSpace& color);
};
struct StreamStartInfoExtension {
  static constexpr int32_t kType = kRtpExtStreamStartInfo;
  static constexpr size_t kSize = 18;
  static bool Parse(const uint8_t* data, size_t size, StreamStartInfo& info);
  static bool Write(uint8_t* data, size_t size, const StreamStartInfo& info);
};
struct FrameSeqRangeExtension {
  static constexpr int32_t kType = kRtpExtFrameSeqRange;
  static constexpr size_t kSize = 4;
  static bool Parse(const uint8_t* data, size_t size, uint16_t& first, uint16_t& last);
  static bool Write(uint8_t* data, size_t size, uint16_t first, uint16_t last);
};
struct FrameTypeExtension {
  static constexpr int32_t kType = kRtpExtFrameType;
  static constexpr size_t kSize = 1;
  static bool Parse(const uint8_t* data, size_t size, uint8_t& value);
  static bool Write(uint8_t* data, size_t size, uint8_t value);
};
struct ReferenceFrameTimestampExtension {
  static constexpr int32_t kType = kRtpExtReferenceFrameTimestamp;
  static constexpr size_t kSize = 4;
  static bool Parse(const uint8_t* data, size_t size, uint32_t& value);
  static bool Write(uint8_t* data, size_t size, uint32_t value);
};
struct VelaExtension {
  static constexpr int32_t kType = kRtpExtVela;
  static bool Parse(const uint8_t* data, size_t size, std::vector<uint8_t>& bytes);
  static bool Write(uint8_t* data, size_t size, const std::vector<uint8_t>& bytes);
};
struct StreamSyncInfoExtension {
  static constexpr int32_t kType = kRtpExtStreamSyncInfo;
  static bool Parse(const uint8_t* data, size_t size, std::string& bytes);
  static bool Write(uint8_t* data, size_t size, std::string_view bytes);
};
struct StreamEventSessionIdExtension {
  static constexpr int32_t kType = kRtpExtStreamEventSessionId;
  static constexpr size_t kSize = 2;
  static bool Parse(const uint8_t* data, size_t size, uint16_t& value);
  static bool Write(uint8_t* data, size_t size, uint16_t value);
};
struct FrameDescriptorExtension {
  static constexpr int32_t kType = kRtpExtFrameDescriptor;
  static size_t Size(const FrameMarkingInfo& info);
  static bool Parse(const uint8_t* data, size_t size, FrameMarkingInfo& info);
  static bool Write(uint8_t* data, size_t size, const FrameMarkingInfo& info);
};

// Reserves the element for `Ext` and writes it; false when the type is not
// negotiated or the value cannot be written.
template <class Ext, class... Args>
bool SetRtpExtension(VXNetRtpPacket& packet, size_t size, const Args&... args) {
  const VXExtensionView view = packet.AllocateExtension(Ext::kType, size);
  return !view.empty() && Ext::Write(view.data, view.size, args...);
}

template <class Ext, class... Args>
bool GetRtpExtension(const VXNetRtpPacket& packet, Args&... args) {
  const VXConstExtensionView view = packet.FindExtension(Ext::kType);
  return !view.empty() && Ext::Parse(view.data, view.size, args...);
}

}  // namespace vexa
