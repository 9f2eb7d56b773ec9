#include "src/vexa/base/vx_mpeg4_audio_config.h"

#include <cstring>

#include "webrtc/rtc_base/bit_buffer.h"

namespace vexa {
namespace {

constexpr int kObjectTypeAacLc = 2;
constexpr int kObjectTypeSbr = 5;
constexpr int kObjectTypePs = 29;
constexpr int kObjectTypeEscape = 31;
constexpr int kFrequencyEscape = 15;

// samplingFrequencyIndex 0..14; 15 is the escape to an explicit 24-bit rate.
constexpr int32_t kSampleRates[15] = {96000, 88200, 64000, 48000, 44100,
                                      32000, 24000, 22050, 16000, 12000,
                                      11025, 8000,  7350,  0,     0};
// channelConfiguration 0..15 -> channel count.
constexpr int32_t kChannelCounts[16] = {0, 1, 2, 3, 4, 5, 6, 8,
                                        0, 0, 0, 0, 0, 0, 0, 0};

constexpr size_t kLatmWriteBufferSize = 32;
constexpr size_t kLatmReadBufferSize = 1024;

bool HasSbr(int object_type) {
  return object_type == kObjectTypeSbr || object_type == kObjectTypePs;
}

int SampleRateIndex(int32_t rate) {
  for (int i = 0; i < 15; ++i) {
    if (kSampleRates[i] == rate) return i;
  }
  return -1;
}

// channelConfiguration of a count; 0 (layout given elsewhere) when none fits.
int ChannelConfiguration(int32_t channels) {
  for (int i = 0; i < 16; ++i) {
    if (kChannelCounts[i] == channels) return i;
  }
  return 0;
}

bool WriteObjectType(rtc::BitBufferWriter& w, int32_t object_type) {
  if (object_type < 32) return w.WriteBits(static_cast<uint64_t>(object_type), 5);
  return w.WriteBits(kObjectTypeEscape, 5) &&
         w.WriteBits(static_cast<uint64_t>(object_type - 32), 6);
}

bool WriteFrequency(rtc::BitBufferWriter& w, int32_t rate) {
  const int index = SampleRateIndex(rate);
  if (index >= 0) return w.WriteBits(static_cast<uint64_t>(index), 4);
  return w.WriteBits(kFrequencyEscape, 4) &&
         w.WriteBits(static_cast<uint64_t>(rate), 24);
}

bool WriteAudioSpecificConfig(rtc::BitBufferWriter& w, const Mpeg4AudioConfig& c) {
  const bool sbr = HasSbr(c.object_type);
  const int32_t core_rate = sbr ? c.sample_rate / 2 : c.sample_rate;
  // The PS core is mono.
  const int channel_config = c.object_type == kObjectTypePs
                                 ? ChannelConfiguration(1)
                                 : ChannelConfiguration(c.channels);
  bool ok = WriteObjectType(w, c.object_type) && WriteFrequency(w, core_rate) &&
            w.WriteBits(static_cast<uint64_t>(channel_config), 4);
  if (ok && sbr) {
    ok = WriteFrequency(w, c.sample_rate) && WriteObjectType(w, kObjectTypeAacLc);
  }
  // Frame length flag, depends on core coder, extension flag.
  ok = ok && w.WriteBits(0, 3);
  if (ok && sbr) {
    ok = w.WriteBits(0x2B7, 11) && w.WriteBits(kObjectTypeSbr, 5) &&
         w.WriteBits(1, 1) && WriteFrequency(w, c.sample_rate);
    if (ok && c.object_type == kObjectTypePs) {
      ok = w.WriteBits(0x548, 11) && w.WriteBits(1, 1);
    }
  }
  return ok;
}

bool ReadObjectType(rtc::BitBuffer& r, int32_t& object_type) {
  uint32_t v = 0;
  if (!r.ReadBits(5, v)) return false;
  if (v == kObjectTypeEscape) {
    uint32_t ext = 0;
    if (!r.ReadBits(6, ext)) return false;
    v = 32 + ext;
  }
  object_type = static_cast<int32_t>(v);
  return true;
}

bool ReadFrequency(rtc::BitBuffer& r, int32_t& rate) {
  uint32_t index = 0;
  if (!r.ReadBits(4, index)) return false;
  if (index == kFrequencyEscape) {
    uint32_t explicit_rate = 0;
    if (!r.ReadBits(24, explicit_rate)) return false;
    rate = static_cast<int32_t>(explicit_rate);
  } else {
    rate = kSampleRates[index];
  }
  return true;
}

int HexValue(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string BuildLatmConfigText(const Mpeg4AudioConfig& config) {
  uint8_t buffer[kLatmWriteBufferSize] = {};
  rtc::BitBufferWriter w(buffer, sizeof(buffer));
  w.WriteBits(0, 1);  // audioMuxVersion
  w.WriteBits(1, 1);  // allStreamsSameTimeFraming
  w.WriteBits(0, 6);  // numSubFrames
  w.WriteBits(0, 4);  // numProgram
  w.WriteBits(0, 3);  // numLayer
  WriteAudioSpecificConfig(w, config);
  w.WriteBits(0, 3);  // frameLengthType
  w.WriteBits(0, 8);  // latmBufferFullness
  w.WriteBits(0, 1);  // otherDataPresent
  w.WriteBits(0, 1);  // crcCheckPresent

  size_t bytes = 0;
  size_t bits = 0;
  w.GetCurrentOffset(&bytes, &bits);
  std::string text;
  text.reserve(bytes * 2);
  for (size_t i = 0; i < bytes; ++i) {
    text += kHexDigits[buffer[i] >> 4];
    text += kHexDigits[buffer[i] & 0x0F];
  }
  return text;
}

bool ParseLatmConfigText(std::string_view text, Mpeg4AudioConfig* out) {
  // Reading past the text's end reads zero bits.
  uint8_t buffer[kLatmReadBufferSize] = {};
  const size_t digits = text.size() + (text.size() % 2);
  for (size_t i = 0; i < digits; i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : 0;
    if (hi < 0 || lo < 0) return false;
    if (i / 2 < sizeof(buffer)) buffer[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }

  rtc::BitBuffer r(buffer, sizeof(buffer));
  uint32_t audio_mux_version = 0, same_time_framing = 0, sub_frames = 0,
           programs = 0, layers = 0;
  if (!r.ReadBits(1, audio_mux_version) || audio_mux_version != 0) return false;
  if (!r.ReadBits(1, same_time_framing) || !r.ReadBits(6, sub_frames) ||
      !r.ReadBits(4, programs)) {
    return false;
  }
  if (sub_frames != 0 && programs != 0) return false;
  if (!r.ReadBits(3, layers)) return false;

  Mpeg4AudioConfig config;
  uint32_t channel_config = 0;
  if (!ReadObjectType(r, config.object_type) ||
      !ReadFrequency(r, config.sample_rate) || !r.ReadBits(4, channel_config)) {
    return false;
  }
  config.channels = kChannelCounts[channel_config];
  if (config.object_type == kObjectTypePs && config.channels == 1) {
    config.channels = 2;
  }
  if (HasSbr(config.object_type)) {
    int32_t core_object_type = 0;
    if (!ReadFrequency(r, config.sample_rate) ||
        !ReadObjectType(r, core_object_type)) {
      return false;
    }
  }
  if (out != nullptr) *out = config;
  return true;
}

size_t BuildAacDecoderConfig(const Mpeg4AudioConfig& config, uint8_t* out,
                             size_t out_size) {
  if (out == nullptr || out_size < 4) return 0;
  std::memset(out, 0, 4);
  const int32_t rate = config.sample_rate;
  const int32_t channels = config.channels;
  const int32_t object_type = config.object_type;
  if ((rate != 48000 && rate != 44100) || (channels != 1 && channels != 2)) return 0;
  if (object_type != kObjectTypeAacLc && object_type != kObjectTypeSbr &&
      object_type != kObjectTypePs) {
    return 0;
  }
  if (object_type == kObjectTypePs && channels != 2) return 0;

  rtc::BitBufferWriter w(out, 4);
  if (object_type == kObjectTypeAacLc) {
    w.WriteBits(kObjectTypeAacLc, 5);
    w.WriteBits(static_cast<uint64_t>(SampleRateIndex(rate)), 4);
    w.WriteBits(static_cast<uint64_t>(channels), 4);
    w.WriteBits(0, 3);
    return 2;
  }
  w.WriteBits(static_cast<uint64_t>(object_type), 5);
  w.WriteBits(static_cast<uint64_t>(SampleRateIndex(rate / 2)), 4);
  w.WriteBits(object_type == kObjectTypePs ? 1 : static_cast<uint64_t>(channels), 4);
  w.WriteBits(static_cast<uint64_t>(SampleRateIndex(rate)), 4);
  w.WriteBits(kObjectTypeAacLc, 5);
  w.WriteBits(0, 3);
  return 4;
}

}  // namespace vexa
