#pragma once

// The working core of the send-side congestion-control node. It keeps per
// stream the packet histories for retransmission and padding, the frame
// statistics and frame controls, the RTX mapping and the header-extension
// registrations; owns the pacer (and is its packet sender), the
// transport-feedback adapter and the network controller; and feeds them with
// the RTCP feedback the node hands over.
//
// Threads: the pacer calls time_to_send_packet / time_to_send_padding on its
// own queue; the node calls the intake on its input thread, the feedback
// entries on the RTCP threads and OnProcessInterval / Process on its
// statistics task. `lock_` guards the per-stream maps and the histories; the
// calls into the network controller are serialised by `controller_lock_`.
// Every packet that leaves goes through SendPacket and the node's send
// callback.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_window_stats.h"
#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"
#include "src/vexa/nodes/network/bandwidth_allocator/vx_network_bwa.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/frame_statistic.h"
#include "src/vexa/nodes/network/bandwidth_estimation/history_frame_ctl.h"
#include "src/vexa/nodes/network/bandwidth_estimation/network_detector.h"
#include "src/vexa/nodes/network/bandwidth_estimation/network_statistics.h"
#include "src/vexa/nodes/network/bandwidth_estimation/rtp_packet_history.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_side_congestion_config.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {
class SessionObserver;
class VXRateLimiter;
class VXNetworkBWA;
struct RtpPacketFrameInfo;
}  // namespace vexa

namespace vexa {

class QosFeedbackObserver;
struct VXNetQoSFeedbackInfo;

using StreamKey = uint64_t;

constexpr StreamKey MakeStreamKey(uint32_t sub_pipeline_id, uint32_t ssrc) {
  return (static_cast<uint64_t>(sub_pipeline_id) << 32) | ssrc;
}

// The node's route record: rate constraints and a route flag.
struct NetworkRouteRecord {
  RateConstraints constraints;
  uint8_t route_flag = 1;
};

// What the pacer reports about a layer: a flag that restarts the layer's
// flag times in its video-send record, and the layer's pacer figure (1 or
// more: the layer still has packets to pace).
struct VXPacerControlInfo {
  bool flag = false;
  int64_t figure = 0;
};

// A stream's kind as the send side records it: 1 audio, 2 video, 4 video
// with the screen flag, 5 audio with the screen flag, 3 a third kind.
int32_t ToMediaDataType(int32_t media_class, int32_t value);
int32_t StreamKindClass(int32_t media_data_type);

class NetSenderSideCongestionController : public PacedSenderInterface::PacketSender {
 public:
  using SendPacketCallback = std::function<void(std::unique_ptr<VXNetRtpPacket>, int32_t media_code,
                                                int32_t packet_type, uint32_t sub_pipeline_id,
                                                int32_t transport_sequence_number)>;
  // Answers a layer's figure, or kQueryLayerDisabled, kQueryNoLayer or
  // kQueryUnknownPipeline.
  using QueryCallback = std::function<int(uint32_t, uint32_t)>;
  static constexpr int kQueryNoLayer = -1;
  static constexpr int kQueryLayerDisabled = -2;
  static constexpr int kQueryUnknownPipeline = -3;
  using SendStateCallback = std::function<void(uint32_t, uint32_t, bool, int64_t)>;
  using PacerControlCallback = std::function<void(uint32_t, uint32_t, VXPacerControlInfo*)>;
  using PostTaskCallback = std::function<void(std::function<void()>)>;

  static constexpr uint32_t kDefaultPacingRateBps = 300000;
  static constexpr int32_t kPaddingPacketPadding = 224;
  static constexpr int64_t kStatsWindowMs = 2000;

  NetSenderSideCongestionController(const CongestionControlConfig& config,
                                    const PacerConfig& pacer_config,
                                    const SendSideFeatureConfig& feature_config,
                                    const VXClock* clock, const RateConstraints& constraints,
                                    const BandwidthAllocationConfig& allocation_config,
                                    int32_t send_mode, bool detector_mode);
  ~NetSenderSideCongestionController() override;
  NetSenderSideCongestionController(const NetSenderSideCongestionController&) = delete;
  NetSenderSideCongestionController& operator=(const NetSenderSideCongestionController&) = delete;

  // Paced sender callbacks.
  bool time_to_send_packet(uint64_t key, uint16_t sequence_number, int64_t capture_time_ms,
                           bool retransmission, PacingInfo* pacing_info, int32_t* bytes_sent,
                           bool is_fec) override;
  int64_t time_to_send_padding(int64_t bytes, PacingInfo* pacing_info) override;
  int64_t TimeToResendFrames(uint64_t budget);
  void DiscardPacket(StreamKey key, uint16_t sequence_number, bool is_fec);
  bool CanSendFrame(StreamKey key);
  void ReportSendState(StreamKey key, bool flag, int64_t value);
  void ReportPacerControl(StreamKey key, VXPacerControlInfo* info);

  // Configuration.
  void UpdateConfig(const CongestionControlConfig& config, const PacerConfig& pacer_config,
                    const SendSideFeatureConfig& feature_config,
                    const RateConstraints& constraints,
                    const BandwidthAllocationConfig& allocation_config, int32_t send_mode);

  // Packet intake and stream registration.
  void OnRtpPacket(uint32_t sub_pipeline_id, uint32_t media_ssrc, int32_t media_type,
                   int32_t packet_type, std::unique_ptr<VXNetRtpPacket> packet, bool screen);
  void SetHeaderExtension(uint32_t sub_pipeline_id, uint32_t ssrc, uint8_t type, int id);
  void SetRtxPayloadType(uint32_t sub_pipeline_id, int rtx_payload_type,
                         uint8_t media_payload_type);
  void SetRtxSsrc(uint32_t sub_pipeline_id, uint32_t rtx_ssrc, uint32_t media_ssrc);
  void SetRtxStatus(uint32_t sub_pipeline_id, uint32_t media_ssrc, int32_t status);
  void SetRepairedRid(uint32_t sub_pipeline_id, uint32_t ssrc, const std::string& rid);
  void SetMid(uint32_t sub_pipeline_id, uint32_t ssrc, const std::string& mid);
  void SetPriorityByCategory(std::map<int32_t, int32_t>& priorities);

  // Feedback.
  void OnQosFeedback(const VXNetQoSFeedbackInfo& info);
  void OnNack(uint32_t sub_pipeline_id, uint32_t ssrc, const std::vector<uint16_t>& sequence_numbers);
  void OnReportBlocks(const std::list<VXNetReportBlock>& blocks, uint64_t rtt_ms, int64_t now_ms,
                      uint32_t value);
  void OnRemoteBitrate(uint32_t bitrate_bps, int64_t now_ms);
  void OnTransportFeedbackData(const uint8_t* data, uint32_t length, int64_t now_ms);
  void OnTransportFeedback(const TransportFeedbackRecord& feedback, int64_t now_ms);
  void OnNetworkRouteReport(const NetworkRouteRecord& record);
  void OnFramesAcknowledged(uint32_t sub_pipeline_id, uint32_t ssrc,
                            const std::vector<uint16_t>& frame_ids);
  void OnSentPacket(const SentPacketNotice& notice);

  // Rate updates and periodic steps.
  // Runs one controller round; returns bandwidth allocation's results per
  // sub-pipeline id.
  std::map<int32_t, AllocationResult> OnProcessInterval(int64_t now_ms);
  int64_t Process();
  void OnRouteChange();
  void UpdateAudioOnlyState(int32_t target_bps, int64_t now_us);

  // Streams and callbacks.
  bool RemoveStream(uint32_t sub_pipeline_id, uint32_t media_ssrc, uint32_t fec_ssrc);
  // One session observer and one rate limiter (500 ms window) per
  // sub-pipeline; adding twice keeps the first of each.
  void AddPipeline(uint32_t sub_pipeline_id, uint8_t category, int32_t media_kind);
  std::shared_ptr<SessionObserver> GetOrCreateSessionObserver(uint32_t sub_pipeline_id,
                                                              uint8_t category, int32_t media_kind);
  void RemovePipeline(uint32_t sub_pipeline_id);
  // Re-registers a sub-pipeline with bandwidth allocation under a new kind
  // and content mode; logs and returns when it has no session observer.
  void UpdatePipelineAllocation(uint32_t sub_pipeline_id, int32_t media_kind,
                                const std::optional<int32_t>& content_mode);
  // Hands a frame's flags to bandwidth allocation for sub-pipeline `value`.
  void ForwardAllocationRecord(const RtpPacketFrameInfo& record, uint32_t value);
  void SetPipelineCategory(uint32_t sub_pipeline_id, uint8_t category);
  // The node's state figures of a sub-pipeline, with the average NACK resend
  // delay of its streams' frame statistics, to its session observer.
  void UpdateSessionObserverState(uint32_t sub_pipeline_id, uint32_t a, uint32_t b, uint32_t c,
                                  uint32_t d, uint32_t e, int64_t w);
  void OnRemoteQualityValues(uint8_t q1, uint8_t q2, uint8_t q3, int64_t time, uint32_t value);
  std::shared_ptr<SessionObserver> FindSessionObserver(uint32_t sub_pipeline_id);
  VXRateLimiter* FindRateLimiter(uint32_t sub_pipeline_id);
  AudioForwardRetransmitter* FindForwardRetransmitter(StreamKey key);
  void SetSendPacketCallback(SendPacketCallback callback);
  void SetFirstQueryCallback(QueryCallback callback);
  void SetSecondQueryCallback(QueryCallback callback);
  void SetSendStateCallback(SendStateCallback callback);
  void SetPacerControlCallback(PacerControlCallback callback);
  // Detector mode: the network detector's results (nothing without one).
  void SetDetectorResultCallback(NetworkDetector::ResultCallback callback);
  NetworkDetector* network_detector() { return network_detector_.get(); }
  static constexpr uint32_t kDetectorSubPipelineId = 43981;
  static constexpr uint32_t kDetectorSsrc = 1638;
  static constexpr uint8_t kDetectorPayloadType = 111;
  void SetPostTaskCallback(PostTaskCallback callback);

  // Queries.
  // Sums of the sub-pipeline's sent rates of the entries that match the
  // selector (non-zero: counted media), in the observer's kind order; all 0
  // for an unknown sub-pipeline.
  void GetSessionStats(uint32_t sub_pipeline_id, uint32_t selector, int32_t* out1, int32_t* out2,
                       int32_t* out3, int32_t* out4, int32_t* out5);
  // Leaves `out` empty without a network controller.
  void GetNetworkControllerState(std::optional<VXNetworkControllerStats>* out);
  void GetStreamAllocation(VXNetworkBWA::SubPipelineStatus* out, uint32_t sub_pipeline_id);
  void GetPacerStats(PacerStats* out);
  int64_t GetPacerQueueFigure();
  // The QoS feedback observer's first-complete time (ms, -1 none); 0
  // without an observer.
  int64_t QosFeedbackFigure();
  void GetStreamHistoryStats(std::map<StreamKey, std::pair<int32_t, int32_t>>* out);
  void GetStreamFrameStats(std::map<StreamKey, std::array<uint32_t, 7>>* out);
  std::shared_ptr<VxFrameStatistic> FindFrameStatistic(StreamKey key);

  // Send path (also used by the resend paths).
  bool SendPacket(uint32_t sub_pipeline_id, std::unique_ptr<VXNetRtpPacket> packet, bool build_rtx,
                  bool retransmission, bool is_padding, bool count_once,
                  const PacingInfo& pacing_info, int32_t* out_media_code);
  std::unique_ptr<VXNetRtpPacket> BuildRtxPacket(uint32_t sub_pipeline_id,
                                                 const VXNetRtpPacket& packet);
  int32_t GetRtxStatus(uint32_t sub_pipeline_id, uint32_t ssrc);

  // Read-outs for the node's statistics and tests.
  PacedSender* paced_sender() { return paced_sender_.get(); }
  VexaNetworkController* network_controller() { return network_controller_.get(); }
  // Runs `f` with the network controller under the controller's lock, as
  // the controller's own threads reach it.
  template <class F>
  void WithNetworkController(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(controller_lock_);
    f(network_controller_.get());
  }
  NetworkStatisticsObserver* network_statistics() { return network_statistics_observer_.get(); }
  int64_t rtt_ms() const { return rtt_ms_; }
  int32_t pace_at_target() const { return pace_at_target_; }
  bool padding_use_video_probe() const { return padding_use_video_probe_; }
  bool transport_cc_for_all_media() const { return transport_cc_for_all_media_; }
  int32_t audio_only_state() const { return audio_only_state_; }
  bool pacer_direct_mode() const { return pacer_direct_mode_; }
  int32_t send_mode() const { return send_mode_; }
  uint32_t last_target_bps() const { return last_target_bps_; }
  uint32_t last_pacing_bps() const { return last_pacing_bps_; }
  double controller_pacing_factor() const { return controller_pacing_factor_; }
  std::map<int32_t, int32_t> category_priorities();
  // Thresholds (kbps) of the audio-only states: [profile][T1, T2, T3].
  std::array<std::array<int32_t, 3>, 2> audio_only_thresholds() const { return thresholds_; }
  bool audio_only_mode() const { return audio_only_mode_; }
  // Capacity and mode of a stream's history; (0, kOff) when it has none.
  std::pair<size_t, HistoryMode> history_status(StreamKey key, bool fec);
  // Padding bytes sent over the last 2000 ms, in bits per second.
  int64_t padding_send_rate_bps();
  VXNetworkBWA* bandwidth_allocation() { return bandwidth_allocation_.get(); }
  uint32_t allocated_send_bitrate_bps() const { return allocated_send_bitrate_bps_.load(); }
  bool resend_duplicates() const { return resend_duplicates_; }
  uint16_t transport_sequence_number() const {
    return static_cast<uint16_t>(transport_sequence_number_.load());
  }

 private:
  struct PacketPriority {
    int32_t media_code = 0;
    int32_t packet_type = 0;
  };

  int64_t NowMs() const { return clock_->now() / 1000000; }
  void BuildControllerConfig(const RateConstraints& constraints, double pacing_factor,
                             NetworkControllerConfig* out) const;
  void MakeNetworkController(const NetworkControllerConfig& config);
  void ApplyControlUpdate(const VXNetworkControlUpdate& update);
  void OnPacketsAcknowledged(const TransportFeedbackReport& report);
  void OnNackList(uint32_t sub_pipeline_id, StreamKey key, RtpPacketHistory* history,
                  const std::vector<uint16_t>& sequence_numbers, int64_t rtt_ms, bool is_fec);
  bool AssignTransportSequenceNumber(StreamKey key, VXNetRtpPacket& packet, int32_t* sequence,
                                     StreamKey* media_key, int32_t media_code);
  int64_t SendPaddingFromHistory(uint32_t sub_pipeline_id, uint32_t ssrc,
                                 RtpPacketHistory* history, int64_t budget,
                                 const PacingInfo& pacing_info);
  int64_t SendGeneratedPadding(int64_t budget, const PacingInfo& pacing_info);
  void ResendPacketTask(StreamKey key, RtpPacketHistory* history, uint16_t sequence_number);
  void PostTask(std::function<void()> task);
  void CountPadding(int64_t bytes, int64_t now_ms);
  void ConfigurePacer();
  bool frame_stats_on() const { return config_.frame_statistics; }
  bool frame_control_on() const { return config_.frame_control; }

  std::recursive_mutex lock_;
  std::recursive_mutex controller_lock_;
  std::unique_ptr<TransportFeedbackAdapter> transport_feedback_adapter_;
  const VXClock* clock_;
  std::mt19937 random_;
  std::map<StreamKey, std::unique_ptr<RtpPacketHistory>> media_packet_histories_;
  std::map<StreamKey, std::unique_ptr<RtpPacketHistory>> fec_packet_histories_;
  std::map<StreamKey, std::shared_ptr<VxFrameStatistic>> frame_statistics_;
  std::map<StreamKey, std::unique_ptr<VxHistoryFrameCtl>> history_frame_controls_;
  int64_t last_stream_stats_ms_ = 0;
  std::unique_ptr<PacedSender> paced_sender_;
  std::atomic<uint32_t> transport_sequence_number_{0};
  std::map<StreamKey, std::string> repaired_rids_;
  std::map<StreamKey, std::string> stream_mids_;
  std::map<StreamKey, std::vector<std::pair<uint8_t, int>>> header_extensions_;
  std::map<StreamKey, StreamKey> media_streams_of_ssrc_;
  std::map<StreamKey, PacketPriority> packet_priorities_;
  std::map<StreamKey, int32_t> rtx_status_;
  std::map<uint64_t, uint8_t> rtx_payload_types_;
  std::map<StreamKey, uint32_t> rtx_ssrcs_;
  std::map<StreamKey, uint16_t> rtx_sequence_numbers_;
  bool padding_use_video_probe_ = true;
  bool repeat_resend_off_ = false;
  int32_t pace_at_target_ = -1;
  int32_t max_resend_rounds_ = 2;
  int32_t extra_resend_count_code2_ = 1;
  int32_t extra_resend_count_code1_ = 1;
  int32_t resend_rtt_threshold_ms_ = 50;
  CongestionControlConfig config_;
  int64_t rtt_ms_ = 50;
  float loss_ratio_ = 0;
  QueryCallback first_query_callback_;
  QueryCallback second_query_callback_;
  SendPacketCallback send_packet_callback_;
  SendStateCallback send_state_callback_;
  PacerControlCallback pacer_control_callback_;
  std::shared_ptr<QosFeedbackObserver> qos_feedback_observer_;
  std::shared_ptr<NetworkStatisticsObserver> network_statistics_observer_;
  VXRateCounter send_rate_{10, 200};  // bytes over 2000 ms
  StreamKey last_media_key_ = 0;
  StreamKey last_rtx_media_key_ = 0;
  uint8_t last_rtx_media_payload_type_ = 0;
  std::map<StreamKey, uint16_t> event_session_ids_;
  int32_t send_mode_;
  SendSideFeatureConfig feature_config_;
  bool air_play_ = false;
  bool no_feedback_period_ = false;
  uint32_t padding_rate_bps_ = 0;
  uint32_t last_logged_padding_bps_ = 0;
  uint32_t last_logged_pacing_bps_ = 0;
  bool probing_enabled_ = false;
  bool resend_duplicates_ = false;
  uint32_t last_target_bps_ = 0;
  uint32_t last_pacing_bps_ = 0;
  int32_t air_play_nack_mode_ = 0;
  bool transport_cc_for_all_media_ = false;
  std::map<int32_t, int32_t> category_priorities_;
  PostTaskCallback post_task_callback_;
  std::unique_ptr<VexaNetworkController> network_controller_;
  std::map<uint32_t, VXNetReportBlock> last_report_blocks_;
  AudioForwardRetransmitSettings bwa_extra_settings_;
  PacerConfig pacer_config_;
  bool network_route_flag_ = false;
  bool pacer_direct_mode_ = false;
  bool history_fetch_flag_ = false;
  bool history_fetch_flag_active_ = false;
  RateConstraints rate_constraints_;
  bool long_history_window_ = false;
  uint32_t min_rate_floor_bps_ = 0;
  bool detector_mode_;
  double controller_pacing_factor_ = 1.0;
  int32_t audio_only_state_ = 0;
  int64_t high_since_ms_ = -1;
  int64_t mid_since_ms_ = -1;
  int64_t low_since_ms_ = -1;
  bool audio_only_states_enabled_ = false;
  bool audio_only_profile_ = false;
  std::array<std::array<int32_t, 3>, 2> thresholds_{{{50, 20, 100}, {20, 20, 50}}};
  bool audio_only_mode_ = true;
  // Sub-pipelines and audio forward retransmission. The retransmitters point
  // at histories, the pacer and rate limiters: declared last, destroyed first.
  std::map<uint32_t, std::shared_ptr<SessionObserver>> session_observers_;
  std::map<uint32_t, std::unique_ptr<VXRateLimiter>> pipeline_rate_counters_;
  std::map<StreamKey, std::unique_ptr<AudioForwardRetransmitter>> stream_send_controls_;
  // Shares the target among the sub-pipelines' observers above.
  std::unique_ptr<VXNetworkBWA> bandwidth_allocation_;
  std::atomic<uint32_t> allocated_send_bitrate_bps_{0};
  // Detector mode only; its send callback reaches the packet intake.
  std::unique_ptr<NetworkDetector> network_detector_;
};

}  // namespace vexa
