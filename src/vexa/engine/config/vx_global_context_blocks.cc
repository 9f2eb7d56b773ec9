#include "src/vexa/engine/config/vx_global_context_blocks.h"

namespace vexa {

void VXEngineCounters::push_history(int64_t value) {
  std::lock_guard<std::mutex> lock(mutex);
  history[history_next] = value;
  history_next = (history_next + 1) % kHistorySlots;
  if (history_count < kHistorySlots) ++history_count;
}

std::array<int64_t, VXEngineCounters::kHistorySlots> VXEngineCounters::history_in_order(
    size_t* count) const {
  std::lock_guard<std::mutex> lock(mutex);
  std::array<int64_t, kHistorySlots> out{};
  const size_t first = (history_next + kHistorySlots - history_count) % kHistorySlots;
  for (size_t i = 0; i < history_count; ++i) out[i] = history[(first + i) % kHistorySlots];
  if (count != nullptr) *count = history_count;
  return out;
}

VXPipelineStats::VXPipelineStats()
    : send_rate(std::make_unique<VXRateCounter>(100, 20)),
      receive_rate(std::make_unique<VXRateCounter>(100, 20)),
      rtcp_send_rate(std::make_unique<VXRateCounter>(100, 20)),
      rtcp_recv_rate(std::make_unique<VXRateCounter>(100, 20)),
      arrival_history(std::make_unique<VXSeqWindowLoss>(300, 20)) {}

VXNetworkStateRecord::VXNetworkStateRecord()
    : engine_rate(std::make_unique<VXRateCounter>(500, 4)) {}

void VXNetworkStateRecord::set_connection_type(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  connection_type_ = text;
}

std::string VXNetworkStateRecord::connection_type() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_type_;
}

VXTransportSummary::VXTransportSummary() : engine_rate(std::make_unique<VXRateCounter>(500, 4)) {}

void VXTransportSummary::set_text(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = text;
}

std::string VXTransportSummary::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void VXNodeRuntimeFlags::set_remote_audio_muted(int32_t id, bool muted) {
  std::lock_guard<std::mutex> lock(mutex_);
  remote_audio_muted_[id] = muted;
}

void VXNodeRuntimeFlags::erase_remote_audio(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  remote_audio_muted_.erase(id);
}

std::map<int32_t, bool> VXNodeRuntimeFlags::remote_audio_muted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remote_audio_muted_;
}

}  // namespace vexa
