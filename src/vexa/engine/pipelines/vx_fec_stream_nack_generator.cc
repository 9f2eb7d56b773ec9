#include "src/vexa/engine/pipelines/vx_fec_stream_nack_generator.h"

#include <utility>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_buffer_callbacks.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"

namespace vexa {
namespace {

class FecStreamNackGenerator : public VXNetFecNackGenerator, public NackSender {
 public:
  FecStreamNackGenerator(const VXClock* clock,
                         std::function<void(const std::vector<uint16_t>*)> send)
      : send_(std::move(send)), module_(clock, this, nullptr) {}

  void RecordPacket(uint16_t sequence_number) override {
    module_.IncomingPacket(sequence_number, false, VXNetNackModule::kKindPadding, -1, -1);
  }
  void ProcessNacks() override { module_.Process(); }
  void AddRecoveredPackets(uint16_t first, uint16_t count) override {
    module_.AddRecoveredPackets(first, count);
  }
  void SetRtt(uint32_t rtt_ms) override { module_.SetRtt(rtt_ms); }

  void SendNack(const std::vector<uint16_t>& sequence_numbers) override {
    if (send_) send_(&sequence_numbers);
  }

 private:
  std::function<void(const std::vector<uint16_t>*)> send_;
  VXNetNackModule module_;
};

}  // namespace

std::unique_ptr<VXNetFecNackGenerator> MakeFecStreamNackGenerator(
    const VXClock* clock, std::function<void(const std::vector<uint16_t>*)> send) {
  return std::make_unique<FecStreamNackGenerator>(clock, std::move(send));
}

}  // namespace vexa
