// The media engine's statistics store: the latest snapshot of every stream,
// one map per media kind and direction keyed by the engine's numeric track
// id, each under its own mutex, and the transport-wide block. The engine's
// report cycle stores snapshots; the peer connection's statistics producers
// (signaling and network threads) copy single snapshots out.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/vx_report_lines.h"
#include "src/vexa/engine/vx_stats_snapshots.h"
#include "src/vexa/nodes/network/quality/vx_net_quality_evaluator.h"

namespace vexa {

struct VXRemoteQuality;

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

  // One periodic report, on the engine's report task: the lines of audio
  // send, audio receive, video send and video receive, each kind under its
  // table's mutex, then "STAT_META". The first context the manager has
  // (its constructor's, else the first one given here) stays for good;
  // without any the report does nothing. Each listed stream's snapshot
  // takes the network figures its nodes keep in the context; each kind's
  // table keeps the snapshots of the listed streams only, and a listed
  // stream without one reports the defaults. A video receive stream whose
  // pipeline record is gone (parked) loses its snapshot and record and
  // writes no line. Under network-quality mode 2 or 3 every stream is rated
  // (netMOS, kept in its record and snapshot); the send streams' ratings
  // give the context's reference quality unless that is fixed, and the
  // audio send streams its all-silent flag. The receive pipelines' records
  // give the downlink queue-delay jitter and the original bandwidth.
  void update_report(const std::vector<VXReportStream>& audio_send,
                     const std::vector<VXReportStream>& audio_recv,
                     const std::vector<VXReportStream>& video_send,
                     const std::vector<VXReportStream>& video_recv,
                     const VXGlobalContext* context);
  // The last report's record of `stream`, copied under the kind's mutex;
  // false, with `out` untouched, when the last report had none.
  bool get_audio_send_stats(const VXReportStream& stream, VXAudioSendStreamStats* out) const;
  bool get_audio_recv_stats(const VXReportStream& stream, VXAudioRecvStreamStats* out) const;
  bool get_video_send_stats(const VXReportStream& stream, VXVideoSendStreamStats* out) const;
  bool get_video_recv_stats(const VXReportStream& stream, VXVideoRecvStreamStats* out) const;
  // Receive streams with traffic in the last report.
  uint32_t active_audio_recv_streams() const { return active_audio_recv_streams_; }
  uint32_t active_video_recv_streams() const { return active_video_recv_streams_; }
  // Audio send streams and video send layers with traffic in the last report.
  uint32_t active_send_streams() const { return active_send_streams_; }

 private:
  // The context's figures of one listed stream into its snapshot; a video
  // receive stream answers false when its pipeline record is missing.
  void fill_audio_send_stream(uint32_t id, AudioSendStreamSnapshot* out);
  void fill_audio_receive_stream(uint32_t id, AudioReceiveStreamSnapshot* out);
  void fill_video_send_stream(uint32_t id, VideoSendStreamSnapshot* out);
  bool fill_video_receive_stream(uint32_t id, VideoReceiveStreamSnapshot* out);
  void fill_transport(TransportStatsSnapshot* out);
  // Record figures the snapshots do not carry: the audio send stream's
  // largest sequence steps per packet type, and the packets FEC rebuilt for
  // an audio receive stream.
  void fill_audio_send_record(uint32_t id, VXAudioSendStreamStats* record);
  void fill_audio_receive_record(uint32_t id, VXAudioRecvStreamStats* record);
  // Bits per second the send side put on the wire (0 before any).
  uint32_t sent_bitrate() const;

  const VXGlobalContext* context_;
  mutable std::mutex audio_send_mutex_;
  std::unordered_map<uint32_t, AudioSendStreamSnapshot> audio_send_;
  mutable std::mutex audio_recv_mutex_;
  std::unordered_map<uint32_t, AudioReceiveStreamSnapshot> audio_recv_;
  mutable std::mutex video_send_mutex_;
  std::unordered_map<uint32_t, VideoSendStreamSnapshot> video_send_;
  mutable std::mutex video_recv_mutex_;
  std::unordered_map<uint32_t, VideoReceiveStreamSnapshot> video_recv_;
  // The last report's records, beside the snapshots under the same mutexes.
  std::unordered_map<uint32_t, VXAudioSendStreamStats> audio_send_records_;
  std::unordered_map<uint32_t, VXAudioRecvStreamStats> audio_recv_records_;
  std::unordered_map<uint32_t, VXVideoSendStreamStats> video_send_records_;
  std::unordered_map<uint32_t, VXVideoRecvStreamStats> video_recv_records_;
  mutable std::mutex transport_mutex_;
  TransportStatsSnapshot transport_;
  // Report counters, restarted by every report (report task only).
  uint32_t active_audio_recv_streams_ = 0;
  uint32_t active_video_recv_streams_ = 0;
  // Stall totals of each audio receive stream at the previous report, kept
  // as 32-bit values (under audio_recv_mutex_).
  struct StallTotals {
    uint32_t stuck_count = 0, stuck_length = 0, active_length = 0;
  };
  std::unordered_map<uint32_t, StallTotals> audio_recv_stall_totals_;
  // The original receive bandwidth of the report ("rxoribw"): the last
  // non-zero figure of the receive pipelines' records.
  int32_t rx_ori_bw_ = 0;
  uint32_t active_send_streams_ = 0;
  // Rates the send and receive bandwidth of the engine for the meta line;
  // report task only. Its thresholds follow the context's
  // bandwidth-control setting from the second report on.
  VXNetQualityEvaluator evaluator_;
  bool reported_once_ = false;
  // The evaluator's settings from the network settings' "net_quality_report"
  // values, taken again before every report.
  void apply_quality_settings();
  // The evaluator's bandwidth figures of a report: thresholds from the
  // context, then one filter step each way.
  void update_bandwidth_levels(VXTransportReport* meta);

  // Per-cycle figures, zeroed at the start of every report: the quality
  // noted for the audio and video send streams by screen flag, and the
  // downlink queue-delay jitter.
  int32_t audio_camera_quality_ = 0, audio_screen_quality_ = 0;
  int32_t video_camera_quality_ = 0, video_screen_quality_ = 0;
  int32_t dn_qdly_jitter_ = 0;
  // The requested bitrate of the previous report (0 in the first).
  uint32_t previous_request_bps_ = 0;
  // Whether the previous report's transport ran peer-to-peer (false in the
  // first): received streams are then rated from the remote's figure.
  bool previous_p2p_ = false;
  // Counters of each video receive stream at the previous report (under
  // video_recv_mutex_): its FEC receiver's groups and its frame buffer's
  // insert and output interval buckets.
  struct FecGroupTotals {
    uint32_t opened = 0, recovered = 0;
    int64_t in_buckets[5] = {0, 0, 0, 0, 0};
    int64_t out_buckets[5] = {0, 0, 0, 0, 0};
  };
  std::unordered_map<uint32_t, FecGroupTotals> video_recv_fec_totals_;
  // The received-stream figures of one video receive stream that the
  // snapshot does not carry: stall figures, rating, histogram, FEC groups,
  // and the cycle's downlink jitter and original bandwidth.
  void fill_video_receive_record(const VXReportStream& stream,
                                 const VideoReceiveStreamSnapshot& snapshot,
                                 VXVideoRecvStreamStats* record,
                                 std::unordered_map<uint32_t, FecGroupTotals>* fec_totals,
                                 VXRemoteQuality* remote);
  // The downlink jitter and original bandwidth counters from one receive
  // pipeline record.
  void take_receive_pipeline_counters(uint32_t id);
  // Writes the reference quality unless the context holds it fixed.
  void write_reference_quality();
};

}  // namespace vexa
