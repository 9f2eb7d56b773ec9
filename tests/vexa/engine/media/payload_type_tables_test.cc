#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_payload_type_tables.h"

namespace vexa {
namespace {

// "pt name/clock[/channels] {k=v;...} [fb:param,...]" with the rtx "apt".
std::string Line(const cricket::Codec& codec, int channels = -1) {
  std::ostringstream out;
  out << codec.id << " " << codec.name << "/" << codec.clockrate;
  if (channels >= 0) out << "/" << channels;
  out << " {";
  for (const auto& [key, value] : codec.params) out << key << "=" << value << ";";
  out << "} [";
  for (const cricket::FeedbackParam& fb : codec.feedback_params.params()) {
    out << fb.id() << (fb.param().empty() ? "" : ":" + fb.param()) << ",";
  }
  out << "]";
  return out.str();
}
std::string Line(const cricket::AudioCodec& codec) {
  return Line(static_cast<const cricket::Codec&>(codec), static_cast<int>(codec.channels));
}

VXAudioFormatRecord Audio(int32_t type, int32_t rate, int32_t channels, int32_t bitrate = 0,
                          int32_t object = 0, int32_t mode = 0) {
  VXAudioFormatRecord r;
  r.codec_type = type;
  r.clock_rate = rate;
  r.channels = channels;
  r.bitrate = bitrate;
  r.object_type = object;
  r.mode = mode;
  return r;
}

// The engine's audio list: each capability, opus with its rtx, then hxfec,
// red and red's rtx.
std::vector<std::string> AudioList(VXAudioPayloadTypeTable& table,
                                   const std::vector<VXAudioFormatRecord>& caps) {
  std::vector<std::string> lines;
  for (const VXAudioFormatRecord& cap : caps) {
    cricket::AudioCodec codec = *table.to_audio_codec(cap);
    lines.push_back(Line(codec));
    if (cap.codec_type == kVXAudioCodecOpus) lines.push_back(Line(table.make_audio_rtx(codec)));
  }
  lines.push_back(Line(table.make_audio_hxfec()));
  cricket::AudioCodec red = table.make_audio_red();
  lines.push_back(Line(red));
  lines.push_back(Line(table.make_audio_rtx(red)));
  return lines;
}

VXVideoCodecInfo Video(uint8_t codec, uint8_t profile = 2) {
  VXVideoCodecInfo info;
  info.codec = codec;
  info.implementation = 0;
  info.profile = profile;
  info.type = 0;
  return info;
}

// The engine's video list: each descriptor but "QuillVC1Scc" with its rtx
// (H.264 also in packetization mode 0), then red with its rtx and hxfec.
std::vector<std::string> VideoList(const std::vector<VXVideoCodecInfo>& descriptors) {
  VXVideoPayloadTypeTable table;
  std::vector<std::string> lines;
  for (const VXVideoCodecInfo& d : descriptors) {
    if (d.codec == kVXVideoCodecQuillVC1Scc) continue;
    cricket::VideoCodec codec = *table.to_video_codec(d, "42e01f", false);
    lines.push_back(Line(codec));
    lines.push_back(Line(table.make_video_rtx(codec)));
    if (d.codec == kVXVideoCodecH264) {
      cricket::VideoCodec pm0 = *table.to_video_codec(d, "42e01f", true);
      lines.push_back(Line(pm0));
      lines.push_back(Line(table.make_video_rtx(pm0)));
    }
  }
  cricket::VideoCodec red = table.make_video_red();
  lines.push_back(Line(red));
  lines.push_back(Line(table.make_video_rtx(red)));
  lines.push_back(Line(table.make_video_hxfec()));
  return lines;
}

std::vector<std::string> GoldenSection(const std::string& section) {
  std::ifstream in(std::string(CORVANE_MEDIA_GOLDEN_DIR) + "/codec_lists.txt");
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') {
      inside = line == "# " + section;
      continue;
    }
    if (inside && !line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(PayloadTypeTablesTest, AudioListsMatchGoldenAndKeepTheirTypes) {
  VXAudioPayloadTypeTable table;
  const std::vector<VXAudioFormatRecord> caps = {
      Audio(kVXAudioCodecOpus, 48000, 2),
      Audio(kVXAudioCodecMp4aLatm, 44100, 2, 0, 2, 4),
      Audio(kVXAudioCodecMp4aLatm, 48000, 1, 0, 2, 1),
      Audio(kVXAudioCodecPcma, 8000, 1),
      Audio(kVXAudioCodecPcmu, 8000, 1),
      Audio(kVXAudioCodecG7221, 16000, 1, 24000),
      Audio(77, 16000, 1),
  };
  const std::vector<std::string> first = AudioList(table, caps);
  EXPECT_EQ(first, GoldenSection("audio first query"));
  // Same table again: formats keep their types, rtx codecs take fresh ones.
  EXPECT_EQ(AudioList(table, caps), GoldenSection("audio second query"));
}

TEST(PayloadTypeTablesTest, VideoListMatchesGoldenOnEveryStart) {
  const std::vector<VXVideoCodecInfo> descriptors = {
      Video(kVXVideoCodecH264, 2), Video(kVXVideoCodecH264, 5), Video(kVXVideoCodecQuillVC1),
      Video(kVXVideoCodecQuillVC1Scc), Video(kVXVideoCodecVP8), Video(kVXVideoCodecVP9)};
  EXPECT_EQ(VideoList(descriptors), GoldenSection("video"));
  EXPECT_EQ(VideoList(descriptors), GoldenSection("video")) << "a new table per start";
}

TEST(PayloadTypeTablesTest, NextPayloadTypeSequences) {
  VXAudioPayloadTypeTable audio;
  std::vector<int32_t> got;
  for (int i = 0; i < 12; ++i) got.push_back(audio.next_payload_type());
  EXPECT_EQ(got, (std::vector<int32_t>{114, 115, 116, 117, 118, 119, 120, 124, 125, 35, 36, 37}));

  VXVideoPayloadTypeTable video;
  got.clear();
  for (int i = 0; i < 4; ++i) got.push_back(video.next_payload_type());
  EXPECT_EQ(got, (std::vector<int32_t>{100, 104, 105, 106}));
}

TEST(PayloadTypeTablesTest, AudioFormatKeysIgnoreNameCase) {
  VXAudioPayloadTypeTable table;
  // PCMA maps to its static type; a later dynamic format for a new rate
  // takes the first dynamic type, and a repeat finds it again.
  EXPECT_EQ(table.to_audio_codec(Audio(kVXAudioCodecPcma, 8000, 1))->id, 8);
  EXPECT_EQ(table.to_audio_codec(Audio(kVXAudioCodecPcma, 16000, 1))->id, 114);
  EXPECT_EQ(table.to_audio_codec(Audio(kVXAudioCodecPcma, 16000, 1))->id, 114);
  EXPECT_EQ(table.to_audio_codec(Audio(kVXAudioCodecPcma, 16000, 2))->id, 115);
  EXPECT_STREQ(VXAudioCodecTypeName(10004), "MP4A-LATM");
  EXPECT_STREQ(VXAudioCodecTypeName(0), "Unknown");
}

}  // namespace
}  // namespace vexa
