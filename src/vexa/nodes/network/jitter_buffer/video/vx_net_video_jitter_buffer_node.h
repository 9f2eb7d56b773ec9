#pragma once

// The video jitter-buffer node of one received video stream
// ("video_jitterbuffer", tag "NVJb"): RTP packets pushed from the
// packet-recovery side are depacketized, fed to the NACK module, assembled
// into frames by per-stream packet buffers, given references by the frame
// reference finder and ordered by the frame buffer; the decode node pulls
// decodable frames in decode order. NACKs, key-frame requests and frame
// acknowledgements leave as messages 1003, 1002 and 1025.
//
// Threads: pushes on the network thread, pulls on the decode thread, the
// network tick on the node's task queue, other messages on their senders'
// threads.
//
// Lock order (recursive locks, outer first):
//   packet_buffer_lock_ -> reference_finder_lock_ -> picture_map_lock_
//   packet_buffer_lock_ -> the frame buffer's own lock
// `nack_lock_` is a leaf among the node's locks: it is never held while one of
// the others is taken (a continuity update reads the picture map first, lets
// it go, then takes `nack_lock_`), and the NACK and key-frame senders called
// under it take none of the others. Completed frames are collected while the
// reference finder runs and inserted into the frame buffer after the
// picture-map and reference-finder locks are released. `sync_lock_` ->
// `latest_packet_lock_`; `packet_buffer_lock_` -> `sync_lock_` (the
// synchronisation notice of the first assembled frame); under `sync_lock_`
// the audio receive record's `jb_mutex` and statistics mutex are leaves. Message handlers take none of these locks except
// through the tick task, which runs on the task queue, and the peer-to-peer
// state message (1016), which re-applies the screen-cast settings under
// `packet_buffer_lock_` as content changes and reconfiguration do.
// The settings are written under `packet_buffer_lock_` and `sync_lock_`
// together (on the pushing thread, where queued reconfigurations run, or
// under 1016), so the pull reads them under `packet_buffer_lock_` and the
// sync run under `sync_lock_`. Once the frame buffer exists, the jitter
// estimator is touched only under the frame buffer's lock
// (`with_jitter_estimator`), which its release side holds while it updates
// the estimator.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/video/stream_synchronization.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_buffer_callbacks.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_release_meta.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_jitter_buffer_settings.h"

namespace vexa {

class VXClock;
class VXTaskQueue;
class VXNetNackModule;
class VXNetFrameDelayEstimator;
class VXNetVCMTiming;
class VXNetVCMJitterEstimator;
class VXNetH264SpsPpsTracker;
class VXNetQuillVC1VpsSpsPpsTracker;
class VXNetRtpPacket;
struct VXNetVCMPacket;
struct VXAudioRecvInfo;
struct VXVideoRecvInfo;
struct VXVideoDecodeInfo;
namespace video_coding {
class PacketBuffer;
class VXNetFrameBuffer;
class VXNetRtpFrameReferenceFinder;
}  // namespace video_coding

class VXNetVideoJitterBufferNode : public VXNode,
                                   public NackSender,
                                   public KeyFrameRequestSender,
                                   public RevFrameAckSender,
                                   public video_coding::OnReceivedFrameCallback,
                                   public video_coding::OnCompleteFrameCallback,
                                   public VXNetVideoJitterBufferService {
 public:
  static constexpr int32_t kNotPlaying = 1001;
  static constexpr int32_t kNotDue = 1003;

  static constexpr int32_t kMsgAudioRemoved = 2;
  static constexpr int32_t kMsgAudioAdded = 4;
  static constexpr int32_t kMsgSyncEstimator = 1027;
  static constexpr int32_t kMsgStreamSyncSei = 1017;
  static constexpr int32_t kMsgAvSyncBind = 1028;
  static constexpr int32_t kMsgKeyFrameRequest = 1002;
  static constexpr int32_t kMsgNack = 1003;
  static constexpr int32_t kMsgSessionId = 1009;
  static constexpr int32_t kMsgP2PState = 1016;
  static constexpr int32_t kMsgNetworkTick = 1018;
  static constexpr int32_t kMsgFrameAck = 1025;
  static constexpr int32_t kMsgFrameContinuous = 1030;
  static constexpr int32_t kMsgReconfigure = 4000;

  // Codec types of `add_receive_codec`.
  static constexpr int32_t kCodecGeneric = 1;
  static constexpr int32_t kCodecH264 = 3;
  static constexpr int32_t kCodecQuillVC1 = 4;

  VXNetVideoJitterBufferNode(const VXNetVideoJitterBufferConfig& config,
                             std::shared_ptr<VXClock> clock);
  ~VXNetVideoJitterBufferNode() override;

  bool handle_message(const VXMessage& message) override;
  void on_queued_message(std::unique_ptr<VXMessage> message) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override;
  int32_t on_pull_buffer(VXOutputPort* port, std::unique_ptr<VXBuffer>* buffer_out,
                         VXPullBufferOptions* options) override;

  // Before start: a payload type, its codec type (3 H.264, 4 QuillVC1,
  // 1 generic, 0 other) and its SDP format parameters.
  void add_receive_codec(uint8_t payload_type, int32_t codec_type,
                         const std::map<std::string, std::string>& parameters);
  void register_payload_type(uint8_t payload_type, int32_t codec_kind,
                             const std::map<std::string, std::string>& parameters) override;

  // NackSender, KeyFrameRequestSender, RevFrameAckSender.
  void SendNack(const std::vector<uint16_t>& sequence_numbers) override;
  void RequestKeyFrame(bool prefer_fir) override;
  void SendFrameAck(int32_t flag_a, bool flag_b, const std::vector<uint16_t>& frame_ids,
                    int32_t stream_index) override;
  void SendFrameAckUpTo(uint16_t seq_num, int32_t flag_a, bool flag_b,
                        const std::vector<uint16_t>& frame_ids, int32_t stream_index) override;

  // Frame callbacks of the packet buffers and the reference finder.
  void OnReceivedFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override;
  void OnCompleteFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override;

  // The network tick's work (message 1018 posts it to the task queue).
  void run_network_tick();

  // Audio/video synchronisation with one received audio stream: binds to
  // the audio receive pipeline `audio_id` (0 unbinds); 0, or -1 when no
  // audio record exists for it (the node then runs unsynchronised).
  int32_t setup_av_sync(uint32_t audio_id, bool quick);
  // One synchronisation run: 0 when new delays were computed and applied.
  int32_t process_av_sync();
  uint32_t bound_audio_id();

  // Set-up. `build_components` makes the timing, reference finder, frame
  // delay estimator, jitter estimator, frame buffer and NACK module anew (the
  // move to ready runs it); `apply_content_settings` re-applies the camera or
  // screen set of the current content to them.
  void build_components();
  void apply_content_settings();
  // Peer-to-peer screen-sharing delays of the global context to the timing
  // and the jitter estimator.
  void update_screen_cast_p2p_settings();
  // A completed frame's content type (0 camera, 1 screen): a type that
  // differs from the current one, on a frame newer than the one that set
  // it, switches the content set. True when it switched.
  bool change_content_type(int32_t content_type, uint32_t rtp_timestamp);
  // Keeps the newer of the stored and the given (time, RTP timestamp) pair;
  // true when the given one was stored.
  bool update_time_reference(int64_t time_ms, uint32_t rtp_timestamp);
  // A 90 kHz RTP timestamp in ms: from the sender-report estimator with the
  // sender-report sync monitor on, else from the time reference (0 without
  // one).
  int64_t rtp_timestamp_to_ms(uint32_t rtp_timestamp);

  // The components, for inspection on the thread that drives the node.
  const VXNetVCMTiming* timing() const { return timing_.get(); }
  const video_coding::VXNetFrameBuffer* frame_buffer() const { return frame_buffer_.get(); }
  const VXNetNackModule* nack_module() const { return nack_module_.get(); }
  const VXNetFrameDelayEstimator* frame_delay_estimator() const {
    return frame_delay_estimator_.get();
  }
  const VXVideoJitterBufferContentSettings& content_settings() const { return content_settings_; }

  // The stream's statistics records (its video-receive record in the
  // global context); null before kReady found it.
  VXVideoRecvInfo* receive_record() const { return recv_info_; }

  int32_t keyframe_requests() const { return keyframe_requests_.load(); }
  bool keyframe_required() const { return keyframe_required_.load(); }
  bool is_screen_content() const { return is_screen_content_.load(); }
  const VXNetVideoJitterBufferSettings& settings() const { return settings_; }

 private:
  int32_t receive_packet(std::unique_ptr<VXBuffer> buffer);
  void full_reset(int64_t now);
  void on_padding(uint16_t seq_num, uint32_t rtp_timestamp);
  void insert_out_of_band_parameter_sets(uint8_t payload_type);
  void count_frame_timestamp(uint32_t rtp_timestamp);
  void FrameContinuous(int64_t picture_id);
  void FrameDecoded(int64_t picture_id, uint32_t rtp_timestamp);
  void insert_completed_frames();
  int64_t max_wait_time(const VXPullBufferOptions& options, bool want_keyframe);
  std::unique_ptr<video_coding::VXNetRtpFrameReferenceFinder> new_reference_finder();
  std::array<video_coding::PacketBuffer*, 4> packet_buffer_pointers();
  int64_t NowMs() const;
  bool on_av_sync_bind(uint32_t audio_id, uint32_t video_id, bool bind);
  void write_base_min_delay(VXAudioRecvInfo* audio, int32_t delay_ms);
  // `decoding_timestamp` (two values) when the packet carried one.
  void note_latest_packet(uint32_t rtp_timestamp, int64_t now,
                          const uint32_t* decoding_timestamp);
  bool sei_sync_mode();
  void maybe_run_av_sync(bool first_packet_of_frame, int64_t now);
  void send_sync_notice_once();
  // The SEI steps of an assembled frame: extraction, and for a key frame in
  // SEI sync mode the stream-sync values sent to the audio node (1017).
  void run_sei_steps(video_coding::VXNetRtpFrameObject* frame, int64_t now);
  // Statistics (vx_net_video_jitter_buffer_stats.cc).
  bool find_statistics_records();
  void install_nack_statistics();
  void note_packet_statistics(uint16_t seq_num, uint32_t rtp_timestamp, int32_t origin,
                              bool stored, int64_t now);
  void note_assembled_frame(const video_coding::VXNetRtpFrameObject& frame, int64_t now);
  void note_complete_frame();
  // The decode record's sequence-window loss tracker gets every packet.
  void feed_sequence_window(const VXNetRtpPacket& packet, int64_t now);
  int64_t stream_rtt_ms();
  // Under packet_buffer_lock_: restarts and configures the estimator when the
  // current content set has it on.
  void configure_frame_delay_estimator(int64_t now);
  // The estimator while the current content set has it on, else null.
  VXNetFrameDelayEstimator* active_frame_delay_estimator();
  void apply_frame_delay_estimate(int64_t now);
  // 1500 ms for screen content, else the engine's video stall threshold.
  int32_t video_stall_threshold_ms();
  // The jitter estimator's parameter set 0 or 1 and its extrapolation limit.
  void apply_jitter_parameter_set(int set);
  // The engine's NACK limits to the NACK module (takes nack_lock_).
  void apply_nack_settings();
  // The settings of a bound stream synchronization and the timing's quick
  // mode (takes sync_lock_).
  void apply_sync_settings();
  // Runs `fn` on the jitter estimator under the frame buffer's lock (the
  // pull thread's release side updates it there); not at all without one.
  void with_jitter_estimator(const std::function<void(VXNetVCMJitterEstimator*)>& fn);

  std::shared_ptr<VXClock> clock_;
  VXNetVideoJitterBufferConfig video_config_;
  VXNetVideoJitterBufferSettings settings_;
  VXVideoJitterBufferEnvironment environment_;
  const uint32_t pipeline_id_;

  std::recursive_mutex nack_lock_;
  std::recursive_mutex packet_buffer_lock_;
  std::recursive_mutex reference_finder_lock_;
  std::recursive_mutex picture_map_lock_;
  std::recursive_mutex sync_lock_;
  std::recursive_mutex latest_packet_lock_;
  std::mutex codec_lock_;
  std::mutex queue_lock_;

  std::unique_ptr<VXNetVCMTiming> timing_;
  std::unique_ptr<video_coding::VXNetRtpFrameReferenceFinder> reference_finder_;
  std::unique_ptr<VXNetVCMJitterEstimator> jitter_estimator_;
  std::unique_ptr<video_coding::VXNetFrameBuffer> frame_buffer_;
  std::unique_ptr<VXNetNackModule> nack_module_;
  std::array<std::shared_ptr<video_coding::PacketBuffer>, 4> packet_buffers_;
  std::unique_ptr<VXNetH264SpsPpsTracker> h264_tracker_;
  std::unique_ptr<VXNetQuillVC1VpsSpsPpsTracker> quillvc1_tracker_;
  std::unique_ptr<VXTaskQueue> task_queue_;
  // Guarded by packet_buffer_lock_; built with the other components, fed and
  // consulted while the current content set has it on.
  std::unique_ptr<VXNetFrameDelayEstimator> frame_delay_estimator_;
  VXVideoRecvInfo* recv_info_ = nullptr;

  // Guarded by picture_map_lock_.
  std::map<int64_t, uint16_t> picture_continuous_seq_;
  std::map<int64_t, std::pair<uint16_t, uint8_t>> picture_decoded_seq_;
  uint8_t current_stream_index_ = 255;
  // Frames resolved by the reference finder, waiting for the frame buffer.
  std::vector<std::unique_ptr<video_coding::VXNetRtpFrameObject>> completed_frames_;

  // Guarded by codec_lock_ (filled before start).
  std::map<uint8_t, int32_t> payload_types_;
  std::map<uint8_t, std::map<std::string, std::string>> codec_parameters_;

  // Pushing thread only.
  int32_t last_payload_type_ = -1;
  int64_t last_packet_ms_ = -1;
  int64_t last_rtt_ms_ = -1;
  bool seen_first_frame_ = false;
  bool has_session_id_ = false;
  uint16_t stored_session_id_ = 0;
  bool has_subscribe_session_id_ = false;
  uint16_t stored_subscribe_session_id_ = 0;
  int64_t last_descriptor_rtp_timestamp_ = -1;
  std::deque<uint32_t> recent_frame_timestamps_;
  int64_t received_frames_ = 0;
  int32_t content_type_ = -1;
  int64_t content_type_timestamp_ = -1;
  int64_t last_complete_frame_ms_ = -1;
  int64_t complete_key_frames_ = 0;
  int64_t complete_delta_frames_ = 0;
  int64_t descriptor_kind_count_ = 0;

  // Guarded by reference_finder_lock_.
  int64_t last_reference_finder_call_ms_ = -1;

  // Pull thread only (under packet_buffer_lock_).
  int64_t next_pull_time_ms_ = 0;
  int64_t last_periodic_request_ms_ = 0;
  VXVideoReleasedSize last_sps_size_;  // SPS size of the last released key frame

  std::atomic<int32_t> pull_error_budget_{100};
  std::atomic<int32_t> keyframe_requests_{0};
  std::atomic<bool> keyframe_required_{false};
  std::atomic<bool> is_screen_content_{false};
  std::atomic<bool> route_change_pending_{false};
  std::atomic<bool> has_frame_descriptor_{false};
  std::atomic<bool> p2p_connected_{false};
  std::atomic<uint16_t> subscribe_event_session_id_{0};

  // Guarded by sync_lock_.
  std::unique_ptr<StreamSynchronization> sync_;
  uint32_t bound_audio_id_ = 0;
  int64_t org_audio_id_ = -1;
  bool quick_av_sync_mode_ = false;
  StreamSynchronization::Measurement audio_estimator_;
  StreamSynchronization::Measurement video_estimator_;
  int64_t good_network_count_ = 0;
  int32_t last_role_ = 0;
  int32_t muted_state_ = 0;
  int64_t muted_change_ms_ = 0;
  bool sei_sync_mode_ = false;
  bool sync_notice_sent_ = false;
  // Largest capture time of a stream-sync SEI and its RTP timestamp.
  int64_t sei_ntp_ms_ = 0;
  uint32_t sei_rtp_timestamp_ = 0;
  // Guarded by latest_packet_lock_: the newest video packet.
  int64_t latest_rtp_timestamp_ = -1;
  int64_t latest_receive_ms_ = -1;
  int64_t latest_capture_ms_ = 0;
  int64_t latest_second_receive_ms_ = -1;
  // Pushing thread only: the sync trigger and the last run.
  bool sync_trigger_armed_ = true;
  int64_t last_sync_run_ms_ = -1;
  // Pushing thread only: LTR parameter-set switching and the key/delta
  // balance of assembled frames.
  int64_t last_ltr_check_ms_ = -1;
  int64_t frame_kind_balance_ = 0;
  // Guarded by latest_packet_lock_: a packet carried a decoding timestamp.
  bool has_decoding_timestamp_ = false;
  // The content set in use (camera or screen), copied by
  // apply_content_settings.
  VXVideoJitterBufferContentSettings content_settings_;
  // Guarded by time_reference_lock_: 0 means no reference.
  std::mutex time_reference_lock_;
  int64_t reference_time_ms_ = 0;
  uint32_t reference_rtp_timestamp_ = 0;
  // The stream's video-decode record (its sequence-window loss tracker),
  // found with `recv_info_`; null when absent.
  VXVideoDecodeInfo* decode_info_ = nullptr;
};

class VXNetVideoJitterBufferNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
