#include "src/vexa/engine/vx_report_manager.h"

#include "src/vexa/engine/config/vx_global_context.h"

namespace vexa {
namespace {

template <typename Snapshot>
bool ReportManagerCopyOut(std::mutex& mutex,
                          const std::unordered_map<uint32_t, Snapshot>& map,
                          uint32_t track_id, Snapshot* out) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = map.find(track_id);
  if (it == map.end() || !out)
    return false;
  *out = it->second;
  return true;
}

template <typename Snapshot>
void ReportManagerStore(std::mutex& mutex, std::unordered_map<uint32_t, Snapshot>& map,
                        uint32_t track_id, const Snapshot& snapshot) {
  std::lock_guard<std::mutex> lock(mutex);
  map[track_id] = snapshot;
}

}  // namespace

bool VXReportManager::GetAudioSendSnapshot(uint32_t track_id,
                                           AudioSendStreamSnapshot* out) const {
  return ReportManagerCopyOut(audio_send_mutex_, audio_send_, track_id, out);
}

bool VXReportManager::GetAudioRecvSnapshot(uint32_t track_id,
                                           AudioReceiveStreamSnapshot* out) const {
  return ReportManagerCopyOut(audio_recv_mutex_, audio_recv_, track_id, out);
}

bool VXReportManager::GetVideoSendSnapshot(uint32_t track_id,
                                           VideoSendStreamSnapshot* out) const {
  return ReportManagerCopyOut(video_send_mutex_, video_send_, track_id, out);
}

bool VXReportManager::GetVideoRecvSnapshot(uint32_t track_id,
                                           VideoReceiveStreamSnapshot* out) const {
  return ReportManagerCopyOut(video_recv_mutex_, video_recv_, track_id, out);
}

TransportStatsSnapshot VXReportManager::GetTransportSnapshot() const {
  std::lock_guard<std::mutex> lock(transport_mutex_);
  return transport_;
}

void VXReportManager::StoreAudioSendSnapshot(uint32_t track_id,
                                             const AudioSendStreamSnapshot& snapshot) {
  ReportManagerStore(audio_send_mutex_, audio_send_, track_id, snapshot);
}

void VXReportManager::StoreAudioRecvSnapshot(uint32_t track_id,
                                             const AudioReceiveStreamSnapshot& snapshot) {
  ReportManagerStore(audio_recv_mutex_, audio_recv_, track_id, snapshot);
}

void VXReportManager::StoreVideoSendSnapshot(uint32_t track_id,
                                             const VideoSendStreamSnapshot& snapshot) {
  ReportManagerStore(video_send_mutex_, video_send_, track_id, snapshot);
}

void VXReportManager::StoreVideoRecvSnapshot(uint32_t track_id,
                                             const VideoReceiveStreamSnapshot& snapshot) {
  ReportManagerStore(video_recv_mutex_, video_recv_, track_id, snapshot);
}

void VXReportManager::StoreTransportSnapshot(const TransportStatsSnapshot& snapshot) {
  std::lock_guard<std::mutex> lock(transport_mutex_);
  transport_ = snapshot;
}

MachineLoadSnapshot VXReportManager::GetMachineLoad() const {
  MachineLoadSnapshot out;
  if (context_ == nullptr) return out;
  static_cast<VXPerfSamples&>(out) = context_->perf_samples();
  out.bad_alloc_count = context_->buffer_alloc_failures.load();
  return out;
}

PerfControllerStateSnapshot VXReportManager::GetPerfControllerState() const {
  PerfControllerStateSnapshot out;
  if (context_ == nullptr) return out;
  const VXUnitStates states = context_->unit_states();
  out.unit_limit_state = static_cast<int64_t>(states.unit_limit_state);
  out.unit_global_state = static_cast<int64_t>(states.unit_global_state);
  out.unit_local_state = static_cast<int64_t>(states.unit_local_state);
  return out;
}

}  // namespace vexa
