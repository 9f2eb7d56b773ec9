#pragma once

// The audio jitter-buffer node of one received audio stream ("audio_jitterbuffer",
// tag "NAJb"): RTP packets pushed from the packet-recovery side are stored
// and timed by its AudioJitterBufferCore; every 10 ms the audio decode side
// pulls one playout operation and the packets to decode. Pushes come from the
// network thread, pulls from the playout thread, messages from their senders'
// threads: everything runs under `node_lock_`; `receive_time_lock_` guards
// only the receive-time values and is taken after `node_lock_`, never before.
// Lock order: the message manager's dispatch lock before `node_lock_` (the
// handlers take it); the node therefore sends no message while it holds
// `node_lock_`.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"

#include "webrtc/api/crypto/frame_decryptor_interface.h"
#include "webrtc/api/scoped_refptr.h"

namespace webrtc {
class RtpToNtpEstimator;
}

namespace vexa {

class VXGlobalContext;
class VXNetRtpPacket;
struct BufferedPacket;
struct VXAudioRecvInfo;
struct VXAudioRecvStats;
struct VXPipelineInfo;
struct VXTrackStreamInfo;
class VXRemoteNtpTimeEstimator;

class VXNetAudioJitterBufferNode : public VXNode {
 public:
  static constexpr int32_t kNotPlaying = 1001;
  static constexpr int32_t kNotReady = 1003;
  // A received packet that could not be stored.
  static constexpr int32_t kInsertFailed = -1;

  static constexpr int32_t kMsgSubscribeSessionId = 7;
  static constexpr int32_t kMsgPublishStatistics = 11;
  static constexpr int32_t kMsgStreamSyncText = 12;
  static constexpr int32_t kMsgNack = 1003;
  static constexpr int32_t kMsgSessionId = 1009;
  static constexpr int32_t kMsgP2PState = 1016;
  static constexpr int32_t kMsgSyncEstimator = 1027;
  static constexpr int32_t kMsgReconfigure = 4000;
  // Key of message 1027: a std::shared_ptr<const webrtc::RtpToNtpEstimator>,
  // an immutable snapshot the node keeps as long as it needs it.
  static constexpr int32_t kKeySyncEstimator = 1021;

  using NackObserver = std::function<void(uint32_t pipeline_id, const std::vector<uint16_t>&)>;

  explicit VXNetAudioJitterBufferNode(const VXNetAudioJitterBufferConfig& config);
  ~VXNetAudioJitterBufferNode() override;

  bool handle_message(const VXMessage& message) override;
  void on_queued_message(std::unique_ptr<VXMessage> message) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override;
  int32_t on_pull_buffer(VXOutputPort* port, std::unique_ptr<VXBuffer>* buffer_out,
                         VXPullBufferOptions* options) override;

  // Registers a payload type (kept when the type is already known).
  void AddPayloadType(uint8_t payload_type, const AudioCodecInfo& info);
  std::vector<uint16_t> NackList(int64_t rtt_ms);
  int32_t CurrentDelayMs();
  void SetNackObserver(NackObserver observer);
  uint16_t subscribe_event_session_id() const { return subscribe_event_session_id_; }
  // The stream's remote NTP time estimator (set up at kReady), or null.
  VXRemoteNtpTimeEstimator* remote_ntp_estimator() { return remote_ntp_.get(); }
  bool has_sync_estimator();
  // Payloads go through `decryptor` before they are buffered; with
  // `required` and no decryptor, packets are dropped.
  void SetFrameDecryptor(rtc::scoped_refptr<webrtc::FrameDecryptorInterface> decryptor,
                         bool required);
  // Presentation time (ms) of an RTP timestamp from the stream-sync anchor;
  // 0 without a valid anchor.
  int64_t PresentationTimeMs(uint32_t rtp_timestamp);
  // Runs `fn` on the core under the node lock (tests and statistics).
  void WithCore(const std::function<void(AudioJitterBufferCore&)>& fn);

 private:
  int32_t Setup();
  int32_t ProcessPacket(std::unique_ptr<VXBuffer> buffer);
  // The NACK list when the polling interval has passed (under the node lock).
  std::vector<uint16_t> PollNack();
  // Message 1003 and the observer; called without the node lock.
  void SendNack(const std::vector<uint16_t>& list, const NackObserver& observer);
  // The receive timing and delay for audio/video synchronisation, and the
  // delays it asks for; −1 when nothing can be published yet.
  int32_t PublishTiming();
  // The payload after decryption; false when the packet must be dropped.
  bool DecryptPayload(const VXNetRtpPacket& packet, std::vector<uint8_t>* plain);
  // The pipeline record's three receive-statistics trackers get a packet
  // with payload, by its kind (under the node lock).
  void FeedReceiveTrackers(const AudioRtpPacketIn& in);
  void StampPresentationTime(BufferedPacket& record);
  void OnStreamSyncSei(int64_t presentation_ms, int32_t payload_length,
                       const uint8_t* signature, size_t signature_length);
  void WritePullStatistics(int64_t buffered_samples);
  void PublishStatistics();
  void SubscribeFilters();
  int64_t NowMs() const { return clock_->now() / 1000000; }

  std::shared_ptr<VXClock> clock_;
  VXNetAudioJitterBufferConfig jb_config_;
  const uint32_t pipeline_id_;
  std::recursive_mutex node_lock_;
  std::mutex receive_time_lock_;
  std::unique_ptr<AudioJitterBufferCore> core_;
  VXGlobalContext* context_ = nullptr;
  VXAudioRecvInfo* recv_info_ = nullptr;
  VXAudioRecvStats* recv_stats_ = nullptr;
  // Optional records (null when absent) and the stream's RTP-to-local time
  // mapping fed from the sender reports at each publication.
  VXPipelineInfo* pipeline_info_ = nullptr;
  VXTrackStreamInfo* track_info_ = nullptr;
  std::unique_ptr<VXRemoteNtpTimeEstimator> remote_ntp_;
  std::vector<std::pair<uint8_t, AudioCodecInfo>> pending_payload_types_;
  NackObserver nack_observer_;
  std::unique_ptr<TickTimer::Stopwatch> nack_stopwatch_;
  std::shared_ptr<const webrtc::RtpToNtpEstimator> sync_estimator_;
  uint16_t subscribe_event_session_id_ = 0;
  uint16_t newest_session_id_ = 0;
  uint16_t newest_subscribe_session_id_ = 0;
  int32_t min_time_scale_interval_ = 6;
  int64_t not_playing_pulls_ = 0;
  bool sample_rate_error_logged_ = false;
  // Guarded by receive_time_lock_.
  int64_t last_rtp_timestamp_ = -1;
  int64_t last_arrival_ms_ = -1;
  int64_t last_publish_ms_ = 0;
  // Guarded by node_lock_: decryption, and presentation-time stamping in
  // channel profile 4 (the decoding timestamp of the packet being inserted,
  // the stream-sync anchor and the pending SEI values).
  rtc::scoped_refptr<webrtc::FrameDecryptorInterface> frame_decryptor_;
  bool decryption_required_ = false;
  bool channel_profile_4_ = false;
  bool enable_sr_sync_monitor_ = false;
  uint32_t packet_decoding_timestamp_ = 0;
  bool anchor_valid_ = false;
  int64_t anchor_pts_ms_ = 0;
  uint32_t anchor_timestamp_ = 0;
  int64_t pending_pts_ms_ = 0;
  int32_t pending_length_ = 0;
  std::vector<uint8_t> pending_signature_;
  int32_t anchor_misses_ = 0;
  // Guarded by receive_time_lock_.
  int64_t last_pts_ms_ = -1;
  int64_t last_pts_arrival_ms_ = -1;
};

class VXNetAudioJitterBufferNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
