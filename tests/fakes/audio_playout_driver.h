// Drives an audio jitter buffer the way the decode side does: a scripted
// table of packet arrivals goes in as the fake clock reaches them, and every
// 10 ms a pull is answered by a decoder model that keeps a sync buffer, the
// end timestamp (moved only by decoding), and carries out decode, expand,
// stretch and comfort noise.
#pragma once

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"
#include "tests/fakes/manual_vx_clock.h"

namespace corvane_test {

struct ScriptedAudioPacket {
  int64_t arrival_ms;  // relative to the start of the run
  uint16_t sequence_number;
  uint32_t timestamp;
  int32_t kind = 4;
  bool dtx = false;
};

struct AudioPullRecord {
  int64_t at_ms;
  int32_t code;
  int32_t operation;
  bool extracted;
  uint16_t sequence_number;
  uint64_t packets_in_buffer;
};

// A 20 ms SILK payload at 48 kHz (960 samples) without in-band FEC.
inline std::vector<uint8_t> PlainOpusPayload(bool dtx) {
  if (dtx) return {0x48};
  return std::vector<uint8_t>{0x48, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
}

// Stream of `count` 20 ms packets from sequence number `first_seq`, one every
// 20 ms starting at `start_ms`.
inline std::vector<ScriptedAudioPacket> SteadyAudioStream(int count, uint16_t first_seq = 1000,
                                                          uint32_t first_ts = 48000,
                                                          int64_t start_ms = 0) {
  std::vector<ScriptedAudioPacket> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({start_ms + 20LL * i, static_cast<uint16_t>(first_seq + i),
                   first_ts + 960u * static_cast<uint32_t>(i)});
  }
  return out;
}

class AudioPlayoutDriver {
 public:
  static constexpr uint8_t kPayloadType = 111;
  static constexpr int32_t kRate = 48000;
  static constexpr int32_t kBlock = 480;     // 10 ms
  static constexpr int32_t kStretch = 240;  // samples one accelerate or expand changes

  AudioPlayoutDriver(ManualVXClock& clock, vexa::AudioJitterBufferCore& core)
      : clock_(clock), core_(core), start_ms_(clock.ms.load()) {
    vexa::AudioCodecInfo opus;
    core_.AddPayloadType(kPayloadType, opus);
  }

  // Loads the table and runs until `until_ms` after the start, 10 ms per pull.
  void Run(const std::vector<ScriptedAudioPacket>& table, int64_t until_ms) {
    pending_ = table;
    RunUntil(until_ms);
  }

  // Goes on with the packets not yet delivered.
  void RunUntil(int64_t until_ms) {
    std::vector<ScriptedAudioPacket>& pending = pending_;
    while (clock_.ms.load() - start_ms_ < until_ms) {
      const int64_t now = clock_.ms.load() - start_ms_;
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->arrival_ms > now) {
          ++it;
          continue;
        }
        const std::vector<uint8_t> payload = PlainOpusPayload(it->dtx);
        vexa::AudioRtpPacketIn in;
        in.payload = payload.data();
        in.size = payload.size();
        in.payload_type = kPayloadType;
        in.sequence_number = it->sequence_number;
        in.timestamp = it->timestamp;
        in.kind = it->kind;
        in.voice_activity = 1;
        core_.InsertPacket(in);
        it = pending.erase(it);
      }
      PullOnce(now);
      clock_.ms += 10;
    }
  }

  void PullOnce(int64_t now) {
    vexa::AudioPullRequest request;
    request.sync_buffer_samples = static_cast<uint64_t>(sync_);
    request.end_timestamp = end_ts_;
    request.stretched_samples = stretched_;
    request.decoder_in_dtx = in_dtx_;
    request.generated_noise_samples = generated_noise_;
    stretched_ = 0;
    vexa::AudioPullResult result;
    const int32_t code = core_.Pull(request, &result);
    records_.push_back({now, code, result.operation, result.extracted, result.sequence_number,
                        core_.packet_buffer() ? core_.packet_buffer()->PacketCount() : 0});
    if (code == 0) {
      if (result.extracted) {
        const int64_t decoded = static_cast<int64_t>(result.payload_sizes.size()) * 960;
        if (result.payload_sizes.size() == 1 && result.payload_sizes[0] < 3) {
          in_dtx_ = true;
        } else {
          in_dtx_ = false;
        }
        sync_ += decoded;
        end_ts_ = result.timestamp + 960;
        generated_noise_ = 0;
      }
      switch (result.operation) {
        // Concealment and comfort noise fill the sync buffer; the end
        // timestamp stays at the last decoded audio.
        case vexa::kAudioOpExpand:
          sync_ += kBlock;
          break;
        case vexa::kAudioOpComfortNoise:
          sync_ += kBlock;
          generated_noise_ += kBlock;
          break;
        case vexa::kAudioOpAccelerate:
          if (sync_ >= kBlock + kStretch) {
            sync_ -= kStretch;
            stretched_ = kStretch;
          }
          break;
        case vexa::kAudioOpPreemptiveExpand:
          sync_ += kStretch;
          stretched_ = -kStretch;
          break;
        default:
          break;
      }
    }
    // Play one 10 ms block; nothing to play is silence.
    sync_ = sync_ >= kBlock ? sync_ - kBlock : 0;
  }

  int32_t Count(int32_t operation) const {
    int32_t n = 0;
    for (const AudioPullRecord& r : records_) n += (r.code == 0 && r.operation == operation) ? 1 : 0;
    return n;
  }
  std::vector<uint16_t> ExtractedSequence() const {
    std::vector<uint16_t> out;
    for (const AudioPullRecord& r : records_) {
      if (r.extracted) out.push_back(r.sequence_number);
    }
    return out;
  }
  const std::vector<AudioPullRecord>& records() const { return records_; }
  void set_decoder_in_dtx(bool dtx) { in_dtx_ = dtx; }

 private:
  ManualVXClock& clock_;
  vexa::AudioJitterBufferCore& core_;
  const int64_t start_ms_;
  int64_t sync_ = 0;
  uint32_t end_ts_ = 0;
  int32_t stretched_ = 0;
  bool in_dtx_ = false;
  int32_t generated_noise_ = 0;
  std::vector<AudioPullRecord> records_;
  std::vector<ScriptedAudioPacket> pending_;
};

}  // namespace corvane_test
