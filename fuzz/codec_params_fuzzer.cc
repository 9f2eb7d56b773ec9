// Feeds fuzzed SDP format parameters to the codec matching and answer rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/base/webrtc/media/base/quillvc1_profile_level_id.h"
#include "webrtc/api/video_codecs/h264_profile_level_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input: values separated by NUL bytes, assigned to the parameters below.
  static const char* const kNames[] = {
      "profile-level-id", "packetization-mode", "level-asymmetry-allowed",
      "profile-id",       "level-id",           "object",
      "bitrate"};
  constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);
  webrtc::CodecParameterMap sides[2];
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  for (size_t i = 0; i < 2 * kCount && pos <= input.size(); ++i) {
    const size_t end = std::min(input.find('\0', pos), input.size());
    const std::string value = input.substr(pos, end - pos);
    if (!value.empty() && value != "-") sides[i / kCount][kNames[i % kCount]] = value;
    pos = end + 1;
  }

  for (const char* name : {"H264", "QuillVC1", "MP4A-LATM", "G7221"}) {
    cricket::VideoCodec a(96, name), b(97, name);
    a.params = sides[0];
    b.params = sides[1];
    a.Matches(b);
    cricket::AudioCodec aa(96, name, 48000, 0, 2), ab(97, name, 48000, 0, 2);
    aa.params = sides[0];
    ab.params = sides[1];
    aa.Matches(ab);
    int value = 0;
    aa.GetParam("bitrate", &value);
    aa.GetParam("profile-id", &value);
  }
  webrtc::CodecParameterMap answer;
  webrtc::H264GenerateProfileLevelIdForAnswer(sides[0], sides[1], &answer);
  webrtc::SetQuillVC1AnswerProfileLevel(sides[0], sides[1], &answer);
  if (const auto id = webrtc::ParseSdpForH264ProfileLevelId(sides[0])) {
    webrtc::H264ProfileLevelIdToString(*id);
  }
  return 0;
}
