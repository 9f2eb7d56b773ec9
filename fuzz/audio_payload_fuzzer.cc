// Received audio payloads through the payload readers and the
// audio jitter buffer's insertion and playout: no fault, and the reported
// sizes stay inside the payload and the plausible durations.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_payload_reader.h"

namespace {

struct FuzzAudioClock : vexa::VXClock {
  int64_t now() const override { return ms * 1000000; }
  int64_t ms = 1000;
};

void FuzzAudioCheck(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool enabled = (data[0] & 1) != 0;
  const uint8_t* payload = data + 1;
  const size_t length = size - 1;
  const int32_t padding = vexa::OpusPaddingLength(payload, length);
  FuzzAudioCheck(padding >= 0 && (padding == 0 || static_cast<size_t>(padding) < length));
  vexa::OpusPacketHasLbrr(payload, length);
  vexa::HasPaddingRedundancy(payload, length);
  vexa::HasPaddingFrameCopy(10001, payload, length, enabled);
  vexa::HasRedundantCopy(10001, payload, length, enabled);
  const int32_t distance = vexa::RedundancyDistance(10001, payload, length, enabled);
  FuzzAudioCheck(distance >= 0 && distance <= 16);
  const int32_t frames = vexa::FramesToDecode(10001, 2, payload, length, false, enabled);
  FuzzAudioCheck(frames == 1 || frames == 2);
  vexa::AudioCodecInfo info;
  for (bool fec : {false, true}) {
    const int32_t samples = vexa::PacketDurationSamples(info, payload, length, fec, enabled);
    FuzzAudioCheck(samples >= 0 && samples <= 48000 * 120 / 1000);
  }

  // The same bytes as a short stream of packets through the jitter buffer.
  FuzzAudioClock clock;
  vexa::VXNetAudioJitterBufferConfig config;
  config.padding_redundancy_enabled = enabled;
  vexa::AudioJitterBufferCore core(clock, config);
  core.SetSampleRate(48000);
  core.Setup();
  core.AddPayloadType(111, info);
  for (int i = 0; i < 4; ++i) {
    vexa::AudioRtpPacketIn in;
    in.payload = payload;
    in.size = length;
    in.payload_type = 111;
    in.sequence_number = static_cast<uint16_t>(100 + i);
    in.timestamp = 960u * static_cast<uint32_t>(i);
    core.InsertPacket(in);
    vexa::AudioPullRequest request;
    request.padding_redundancy_enabled = enabled;
    vexa::AudioPullResult result;
    core.Pull(request, &result);
    size_t total = 0;
    for (int32_t s : result.payload_sizes) total += static_cast<size_t>(s);
    FuzzAudioCheck(total == result.payload.size());
    clock.ms += 10;
  }
  return 0;
}
