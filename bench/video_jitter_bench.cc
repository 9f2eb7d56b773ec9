// Packets per second through the video packet buffer and the frame reference
// finder: generic frames of five 1100-byte packets, and H.264 frames whose
// packets also pass the parameter-set tracker.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"

namespace {

struct BenchClock : vexa::VXClock {
  int64_t now() const override { return 1000000000; }
};

class BenchChain : public vexa::video_coding::OnReceivedFrameCallback,
                   public vexa::video_coding::OnCompleteFrameCallback {
 public:
  BenchChain() : buffer(vexa::video_coding::PacketBuffer::Create(&clock, 512, 2048, this)) {}
  ~BenchChain() override { buffer->Clear(); }
  void OnReceivedFrame(std::unique_ptr<vexa::video_coding::VXNetRtpFrameObject> frame) override {
    finder.ManageFrame(std::move(frame));
  }
  void OnCompleteFrame(std::unique_ptr<vexa::video_coding::VXNetRtpFrameObject> frame) override {
    benchmark::DoNotOptimize(frame->id.picture_id);
    ++frames;
  }
  BenchClock clock;
  std::shared_ptr<vexa::video_coding::PacketBuffer> buffer;
  vexa::video_coding::VXNetRtpFrameReferenceFinder finder{this};
  vexa::VXNetH264SpsPpsTracker tracker;
  int64_t frames = 0;
};

constexpr int kPacketsPerFrame = 5;
constexpr int kFramesPerGop = 60;
constexpr size_t kPayloadBytes = 1100;

vexa::VXNetVCMPacket MakePacket(uint32_t index, bool h264, const std::vector<uint8_t>& payload) {
  const uint32_t frame = index / kPacketsPerFrame;
  const uint32_t k = index % kPacketsPerFrame;
  vexa::VXNetVCMPacket p;
  p.seq_num = static_cast<uint16_t>(index);
  p.rtp_seq_num = p.seq_num;
  p.timestamp = frame * 3000;
  p.is_first_packet_in_frame = k == 0;
  p.is_last_packet_in_frame = k == kPacketsPerFrame - 1;
  p.marker_bit = p.is_last_packet_in_frame;
  const bool key = frame % kFramesPerGop == 0;
  p.frame_type = key ? 3 : 4;
  p.video_header.is_first_packet_in_frame = p.is_first_packet_in_frame;
  if (h264) {
    p.codec = 3;
    auto header = std::make_shared<vexa::RTPVideoHeaderH264>();
    header->packetization_type = 2;  // one FU-A per frame
    if (k == 0) {
      header->nalus_length = 3;
      header->nalus[0] = {static_cast<uint8_t>(key ? 7 : 1), -1, 0, -1, 0};
      header->nalus[1] = {static_cast<uint8_t>(key ? 8 : 1), -1, 0, 0, 0};
      header->nalus[2] = {static_cast<uint8_t>(key ? 5 : 1), -1, -1, 0, 0};
    }
    p.video_header.h264_header = header;
  }
  p.SetPayload(payload.data(), payload.size());
  return p;
}

void RunChain(benchmark::State& state, bool h264) {
  const std::vector<uint8_t> payload(kPayloadBytes, 0x5A);
  BenchChain chain;
  uint32_t index = 0;
  for (auto _ : state) {
    vexa::VXNetVCMPacket p = MakePacket(index++, h264, payload);
    if (h264) chain.tracker.fix_packet_bitstream(&p);
    chain.buffer->InsertPacket(&p, 4);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames"] = static_cast<double>(chain.frames);
}

void BM_GenericPacketsThroughBufferAndFinder(benchmark::State& state) { RunChain(state, false); }
BENCHMARK(BM_GenericPacketsThroughBufferAndFinder);

void BM_H264PacketsThroughTrackerBufferAndFinder(benchmark::State& state) {
  RunChain(state, true);
}
BENCHMARK(BM_H264PacketsThroughTrackerBufferAndFinder);

}  // namespace

BENCHMARK_MAIN();
