// The media engine's statistics store: the latest snapshot of every stream,
// one map per media kind and direction keyed by the engine's numeric track
// id, each under its own mutex, and the transport-wide block. The engine's
// report cycle stores snapshots; the peer connection's statistics producers
// (signaling and network threads) copy single snapshots out.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/vx_stats_snapshots.h"

namespace vexa {

// The machine-load figures of a statistics report: the performance
// collector's samples with the two counts the record adds.
struct MachineLoadSnapshot : VXPerfSamples {
  uint32_t cpu_state_change = 0;
  uint32_t bad_alloc_count = 0;
};

// The performance controllers' unit states.
struct PerfControllerStateSnapshot {
  int64_t unit_limit_state = 0;
  int64_t unit_global_state = 0;
  int64_t unit_local_state = 0;
};

class VXReportManager {
 public:
  // `context` gives the engine-wide figures the performance collector and
  // controllers publish; without one they keep their initial values.
  explicit VXReportManager(const VXGlobalContext* context = nullptr) : context_(context) {}
  VXReportManager(const VXReportManager&) = delete;
  VXReportManager& operator=(const VXReportManager&) = delete;

  // Copy the snapshot of `track_id` into `out` under the kind's mutex and
  // answer true; false, with `out` untouched, when the store has none.
  bool GetAudioSendSnapshot(uint32_t track_id, AudioSendStreamSnapshot* out) const;
  bool GetAudioRecvSnapshot(uint32_t track_id, AudioReceiveStreamSnapshot* out) const;
  bool GetVideoSendSnapshot(uint32_t track_id, VideoSendStreamSnapshot* out) const;
  bool GetVideoRecvSnapshot(uint32_t track_id, VideoReceiveStreamSnapshot* out) const;
  TransportStatsSnapshot GetTransportSnapshot() const;
  MachineLoadSnapshot GetMachineLoad() const;
  PerfControllerStateSnapshot GetPerfControllerState() const;

  // The report cycle's side: replace the stored snapshot of a track.
  void StoreAudioSendSnapshot(uint32_t track_id, const AudioSendStreamSnapshot& snapshot);
  void StoreAudioRecvSnapshot(uint32_t track_id, const AudioReceiveStreamSnapshot& snapshot);
  void StoreVideoSendSnapshot(uint32_t track_id, const VideoSendStreamSnapshot& snapshot);
  void StoreVideoRecvSnapshot(uint32_t track_id, const VideoReceiveStreamSnapshot& snapshot);
  void StoreTransportSnapshot(const TransportStatsSnapshot& snapshot);

 private:
  const VXGlobalContext* const context_;
  mutable std::mutex audio_send_mutex_;
  std::unordered_map<uint32_t, AudioSendStreamSnapshot> audio_send_;
  mutable std::mutex audio_recv_mutex_;
  std::unordered_map<uint32_t, AudioReceiveStreamSnapshot> audio_recv_;
  mutable std::mutex video_send_mutex_;
  std::unordered_map<uint32_t, VideoSendStreamSnapshot> video_send_;
  mutable std::mutex video_recv_mutex_;
  std::unordered_map<uint32_t, VideoReceiveStreamSnapshot> video_recv_;
  mutable std::mutex transport_mutex_;
  TransportStatsSnapshot transport_;
};

}  // namespace vexa
