// RTP packets per second (parse, serialise), packetizing a 100 kB frame, and
// the pacer's cost per packet.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_h264.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_video_generic.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace {

using vexa::VXNetRtpPacket;

std::vector<uint8_t> TypicalVideoPacket() {
  VXNetRtpPacket packet(vexa::DefaultVideoExtensionMap());
  packet.SetPayloadType(96);
  packet.SetSequenceNumber(1);
  packet.SetTimestamp(90000);
  packet.SetSsrc(0x12345678);
  vexa::SetRtpExtension<vexa::TransportSequenceNumberExtension>(packet, 2, uint16_t{7});
  vexa::SetRtpExtension<vexa::AbsoluteSendTimeExtension>(packet, 3, uint32_t{1234});
  vexa::FrameMarkingInfo info;
  info.start_of_frame = 1;
  info.frame_number = 9;
  vexa::SetRtpExtension<vexa::FrameDescriptorExtension>(
      packet, vexa::FrameDescriptorExtension::Size(info), info);
  std::memset(packet.AllocatePayload(1100), 0x5A, 1100);
  return packet.Serialize();
}

void BM_ParsePacket(benchmark::State& state) {
  const std::vector<uint8_t> wire = TypicalVideoPacket();
  const vexa::VXRtpExtensionMap map = vexa::DefaultVideoExtensionMap();
  for (auto _ : state) {
    VXNetRtpPacket packet(map);
    benchmark::DoNotOptimize(packet.Parse(wire.data(), wire.size()));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ParsePacket);

void BM_SerializePacket(benchmark::State& state) {
  const std::vector<uint8_t> wire = TypicalVideoPacket();
  VXNetRtpPacket packet(vexa::DefaultVideoExtensionMap());
  packet.Parse(wire.data(), wire.size());
  std::vector<uint8_t> out(2000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(packet.CopyTo(out.data(), out.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializePacket);

void BM_PacketizeFrame(benchmark::State& state) {
  const size_t kFrameBytes = 100 * 1024;
  std::vector<uint8_t> frame(kFrameBytes, 0x11);
  frame[0] = 0x65;
  const std::vector<vexa::NalUnitSpan> units = {{0, frame.size()}};
  vexa::PayloadSizeLimits limits;
  limits.max_payload_len = 1188;
  const bool generic = state.range(0) != 0;
  for (auto _ : state) {
    std::unique_ptr<vexa::VXNetRtpPacketizer> packetizer;
    if (generic) {
      packetizer = std::make_unique<vexa::VXNetRtpPacketizerGeneric>(frame.data(), frame.size(),
                                                                      limits, 1);
    } else {
      packetizer = std::make_unique<vexa::VXNetRtpPacketizerH264>(
          vexa::FragmentsOf(frame.data(), frame.size(), units, 1), limits);
    }
    const size_t count = packetizer->NumPackets();
    for (size_t i = 0; i < count; ++i) {
      VXNetRtpPacket packet;
      packetizer->NextPacket(&packet);
      benchmark::DoNotOptimize(packet.payload_size());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_PacketizeFrame)->Arg(0)->Arg(1)->ArgName("generic");

class BenchClock : public vexa::VXClock {
 public:
  int64_t now() const override { return now_ns; }
  int64_t now_ns = 1000000000;
};

class NullSender : public vexa::PacedSenderInterface::PacketSender {
 public:
  bool time_to_send_packet(uint64_t, uint16_t, int64_t, bool, vexa::PacingInfo*,
                           int32_t* bytes_sent, bool) override {
    *bytes_sent = 1;
    return true;
  }
  int64_t time_to_send_padding(int64_t bytes, vexa::PacingInfo*) override { return bytes; }
};

// One insert and its share of the steps that send it, over several streams.
void BM_PacerPerPacket(benchmark::State& state) {
  BenchClock clock;
  NullSender sender;
  vexa::PacedSender pacer(&clock, &sender);
  pacer.set_pacing_rates(50000000, 0);
  const std::array<uint8_t, 12> frame_info{};
  uint16_t seq = 0;
  const int streams = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int s = 0; s < streams; ++s) {
      pacer.insert_packet(2, 1, static_cast<uint64_t>(s + 1), seq, -1, 1200, false, true,
                          frame_info);
    }
    ++seq;
    clock.now_ns += 1000000;
    pacer.process();
  }
  state.SetItemsProcessed(state.iterations() * streams);
}
BENCHMARK(BM_PacerPerPacket)->Arg(1)->Arg(8)->ArgName("streams");

}  // namespace

BENCHMARK_MAIN();
