#pragma once

// Payload-type tables of the media engine's codec lists. The audio table
// lives as long as the engine, so a format keeps its payload type across
// capability queries; the video table is made for one list and dropped, so
// every list assigns the same types.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/base/webrtc/media/base/codec.h"

namespace vexa {

// Engine audio codec types.
enum VXAudioCodecType : int32_t {
  kVXAudioCodecOpus = 10001,
  kVXAudioCodecPcma = 10002,
  kVXAudioCodecPcmu = 10003,
  kVXAudioCodecMp4aLatm = 10004,
  kVXAudioCodecG7221 = 10005,
};

// "opus", "PCMA", "PCMU", "MP4A-LATM", "G7221"; "Unknown" otherwise.
const char* VXAudioCodecTypeName(int32_t codec_type);

// One audio capability of the engine.
struct VXAudioFormatRecord {
  int32_t codec_type = 0;
  int32_t clock_rate = 0;
  int32_t channels = 0;
  int32_t bitrate = 0;
  int32_t object_type = 0;
  int32_t mode = 0;  // 0..5; 4 carries the LATM configuration out of band
  std::map<std::string, std::string> params;
};

class VXAudioPayloadTypeTable {
 public:
  VXAudioPayloadTypeTable();

  int32_t next_payload_type();
  std::optional<cricket::AudioCodec> to_audio_codec(const VXAudioFormatRecord& record);
  cricket::AudioCodec make_audio_rtx(const cricket::AudioCodec& codec);
  cricket::AudioCodec make_audio_red();
  cricket::AudioCodec make_audio_hxfec();

 private:
  // Ordered by clock rate, channels, then name without letter case.
  struct FormatKey {
    std::string name;
    int32_t clock_rate;
    int32_t channels;
    bool operator<(const FormatKey& other) const;
  };

  int32_t next_ = 114;
  int32_t upper_limit_ = 127;
  std::map<FormatKey, int32_t> mappings_;
  std::map<FormatKey, int32_t> reserved_;
  std::set<int32_t> used_;
  int32_t red_payload_type_ = 122;
  int32_t hxfec_payload_type_ = 121;
  bool lower_range_entered_ = false;
};

class VXVideoPayloadTypeTable {
 public:
  VXVideoPayloadTypeTable();

  int32_t next_payload_type();
  std::optional<cricket::VideoCodec> to_video_codec(const VXVideoCodecInfo& descriptor,
                                                    const std::string& profile_level_id,
                                                    bool packetization_mode0);
  cricket::VideoCodec make_video_rtx(const cricket::VideoCodec& codec);
  cricket::VideoCodec make_video_red();
  cricket::VideoCodec make_video_hxfec();

 private:
  int32_t next_ = 96;
  std::map<int32_t, VXVideoCodecInfo> descriptors_;
  std::map<int32_t, std::string> rtx_types_;
  std::set<int32_t> used_;
  int32_t red_payload_type_ = 101;
  int32_t hxfec_payload_type_ = 103;
};

}  // namespace vexa
