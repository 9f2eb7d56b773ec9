#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "src/vexa/core/vx_recv_loss.h"
#include "src/vexa/nodes/network/bandwidth_allocator/vx_network_bwa.h"
#include "src/vexa/nodes/network/resilience_controller/vx_qos_feedback_observer.h"
#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr uint32_t kSendSideProbeStreamSsrc = 0x666;
constexpr int32_t kSendSidePaddingCategory = 8;
// Send-rate category of the bytes audio forward retransmission queues.
constexpr int32_t kSendSideForwardResendCategory = 3;
constexpr uint32_t kSendSideTargetAtFullRate = 100000000;

// The allocation's settings; audio forward retransmission forces the first
// block's allocation mode to 3.
BwaConfig SendSideBwaConfig(const BandwidthAllocationConfig& config) {
  BwaConfig copy = config.bwa;
  if (config.forward_retransmit.enabled != 0) copy.audio_strategy.strategy_mode = 3;
  return copy;
}

// The pacer's media kind of a stream kind: 1 audio, 0 video, 2 any other.
int32_t SendSidePacerKind(int32_t media_kind) {
  if (media_kind == 1 || media_kind == 5) return 1;
  return media_kind == 2 ? 0 : 2;
}

int32_t SendSidePacerKindOfCode(int32_t media_code) {
  if (media_code == 1 || media_code == 5) return 1;
  if (media_code == 2) return 0;
  return 2;
}

int32_t SendSidePacerKindOfCategory(int32_t category) {
  if (category < 0) return 2;
  if (category < 3) return 1;
  if (category <= 5) return 0;
  return 2;
}

std::array<uint8_t, 12> SendSidePackFrameInfo(const RtpPacketFrameInfo& info) {
  std::array<uint8_t, 12> out{};
  out[0] = info.first_packet;
  out[1] = info.last_packet;
  out[2] = info.temporal_id;
  out[3] = info.key_frame;
  out[4] = info.is_sp;
  std::memcpy(&out[8], &info.frame_number, sizeof(info.frame_number));
  return out;
}

VexaNetworkControllerSettings SendSideControllerSettings(const NetworkControllerConfig& config) {
  VexaNetworkControllerSettings s;
  s.pacing_factor = config.stream.pacing_factor;
  s.apply_loss_based = config.congestion.loss_based_enabled;
  s.low_loss_threshold = config.congestion.low_loss_threshold;
  s.high_loss_threshold = config.congestion.high_loss_threshold;
  s.delay_based_enabled = config.congestion.delay_based_enabled;
  s.delay_based_floor_bps = config.congestion.delay_based_floor_bps;
  s.use_video_probe = config.congestion.use_video_probe;
  if (config.constraints.start_bps) {
    s.start_bitrate_bps = static_cast<int32_t>(std::clamp<int64_t>(*config.constraints.start_bps,
                                                                   0, INT32_MAX));
  }
  const CongestionControlConfig& c = config.congestion;
  s.min_bitrate_bps = c.sendside_bwe_min_bps;
  s.first_probe_timeout_ms = c.first_probe_timeout_ms;
  s.low_rate_increase_factor = c.low_rate_increase_factor;
  s.link_quality_enabled = c.link_quality_enabled;
  s.low_quality_boost = c.low_quality_boost;
  s.loss_std_big = c.loss_std_big;
  s.loss_std_small = c.loss_std_small;
  s.remote_low_loss_substitution = c.remote_low_loss_substitution;
  s.enable_jitter_adjust = c.enable_jitter_adjust;
  s.use_gcc_if_higher = c.use_gcc_if_higher;
  s.use_active_rtt = c.use_active_rtt;
  s.num_to_overuse_state = c.num_to_overuse_state;
  s.num_to_heavy_compete_state = c.num_to_heavy_compete_state;
  s.active_prober_enabled = config.feature.active_prober_enabled;
  s.active_prober = c.active_prober;
  if (c.aimd_max_bitrate_kbps) s.delay_based.max_bitrate_kbps = *c.aimd_max_bitrate_kbps;
  s.delay_based.thresholds.min_threshold = c.overuse_threshold_low.value_or(0);
  s.delay_based.thresholds.max_threshold = c.overuse_threshold_high.value_or(0);
  s.delay_based.thresholds.overusing_time_threshold = c.overuse_threshold_time.value_or(0);
  s.delay_based.min_bitrate_bps = c.sendside_bwe_min_bps;
  s.delay_based.low_rate_increase_factor = c.low_rate_increase_factor;
  return s;
}

}  // namespace

int32_t ToMediaDataType(int32_t media_class, int32_t value) {
  switch (media_class) {
    case 1:
      return 4 * (value & 0xFF) + 1;
    case 2:
      return 2 * (value & 0xFF) + 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

int32_t StreamKindClass(int32_t media_data_type) {
  switch (media_data_type) {
    case 0:
      return 0;
    case 1:
    case 5:
      return 1;
    case 2:
    case 4:
      return 2;
    default:
      return 3;
  }
}

NetSenderSideCongestionController::NetSenderSideCongestionController(
    const CongestionControlConfig& config, const PacerConfig& pacer_config,
    const SendSideFeatureConfig& feature_config, const VXClock* clock,
    const RateConstraints& constraints, const BandwidthAllocationConfig& allocation_config,
    int32_t send_mode, bool detector_mode)
    : clock_(clock),
      random_(static_cast<uint32_t>(clock->now() / 1000000)),
      send_mode_(send_mode),
      detector_mode_(detector_mode) {
  padding_use_video_probe_ = config.use_video_probe.value_or(true);
  repeat_resend_off_ = feature_config.repeat_resend_off.value_or(false);
  air_play_ = config.air_play.value_or(false);
  air_play_nack_mode_ = config.air_play_nack_mode.value_or(0);
  transport_cc_for_all_media_ = feature_config.transport_cc_for_all_media.value_or(false);
  history_fetch_flag_ = feature_config.history_fetch_flag.value_or(false);
  long_history_window_ = config.long_history_window.value_or(false);
  audio_only_states_enabled_ = config.audio_only_states.value_or(false);
  min_rate_floor_bps_ = config.rate_floor_bps.value_or(0);

  config_ = config;
  feature_config_ = feature_config;
  category_priorities_ = {{0, 0}, {1, 1}, {2, 0}, {3, 2}, {4, 1}, {5, 2}, {6, 3}, {7, 1}, {8, 3}};
  bwa_extra_settings_ = allocation_config.forward_retransmit;
  pacer_config_ = pacer_config;
  rate_constraints_ = constraints;

  transport_feedback_adapter_ = std::make_unique<TransportFeedbackAdapter>();

  const bool pacer_enable = pacer_config.pacer_enable.value_or(true);
  if (pacer_config.pacer_enable) RTC_LOG(LS_INFO) << " pacer_enable: " << pacer_enable;

  if (detector_mode_) {
    network_detector_ = std::make_unique<NetworkDetector>(constraints.max_bps.value_or(0));
    network_detector_->set_identity(kDetectorSubPipelineId, kDetectorSsrc, kDetectorPayloadType,
                                    NowMs());
    network_detector_->set_send_callback(
        [this](uint32_t id, uint32_t ssrc, std::unique_ptr<VXNetRtpPacket> packet) {
          OnRtpPacket(id, ssrc, 1, kVXPacketMedia, std::move(packet), false);
        });
    transport_cc_for_all_media_ = true;
  }

  pace_at_target_ = config.pace_at_target.value_or(-1);
  if (pace_at_target_ < 0) pace_at_target_ = (air_play_ && send_mode_ == 3) ? 0 : 1;

  double pacing_factor = 1.0;
  if (!pacer_enable || (air_play_ && send_mode_ == 3 && !detector_mode_)) {
    paced_sender_.reset();
    RTC_LOG(LS_WARNING) << " sendside not use pacedsender!";
  } else {
    if (pacer_config.pacer_delay) RTC_LOG(LS_INFO) << " pacer_delay: " << *pacer_config.pacer_delay;
    if (pacer_config.pacer_times) {
      RTC_LOG(LS_INFO) << " pacer_times: " << *pacer_config.pacer_times;
      pacing_factor = static_cast<double>(*pacer_config.pacer_times);
    }
    if (pacer_config.pacer_unique_queue) {
      RTC_LOG(LS_INFO) << " pacer_unique_queue: " << *pacer_config.pacer_unique_queue;
    }
    if (pacer_config.pacer_switch_mode) {
      RTC_LOG(LS_INFO) << " pacer_switch_mode: " << *pacer_config.pacer_switch_mode;
    }
    if (pacer_config.pacer_enable_stream_pacing) {
      RTC_LOG(LS_INFO) << " pacer_enable_stream_pacing: " << *pacer_config.pacer_enable_stream_pacing;
    }
    RTC_LOG(LS_INFO) << "padding use_video_probe: " << padding_use_video_probe_;
    ConfigurePacer();
  }

  extra_resend_count_code2_ = feature_config.extra_resend_count_code2.value_or(1);
  extra_resend_count_code1_ = feature_config.extra_resend_count_code1.value_or(1);
  resend_rtt_threshold_ms_ = feature_config.resend_rtt_threshold_ms.value_or(50);
  max_resend_rounds_ = 2;

  qos_feedback_observer_ = std::make_shared<QosFeedbackObserver>();
  network_statistics_observer_ = std::make_shared<NetworkStatisticsObserver>(feature_config);
  bandwidth_allocation_ = std::make_unique<VXNetworkBWA>(
      SendSideBwaConfig(allocation_config), qos_feedback_observer_, nullptr,
      [observer = network_statistics_observer_](NetworkStatistics* out) {
        observer->GetStatistics(out);
      });
  bandwidth_allocation_->init_allocator(
      make_allocator_limit_config(feature_config.allocator_limits, config.allocator_limits));

  NetworkControllerConfig controller_config;
  BuildControllerConfig(constraints, pacing_factor, &controller_config);
  history_fetch_flag_active_ = history_fetch_flag_;
  MakeNetworkController(controller_config);
}

NetSenderSideCongestionController::~NetSenderSideCongestionController() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    stream_send_controls_.clear();
    media_packet_histories_.clear();
    fec_packet_histories_.clear();
    frame_statistics_.clear();
    history_frame_controls_.clear();
    event_session_ids_.clear();
  }
  // The pacer goes before the maps it calls back into.
  paced_sender_.reset();
}

void NetSenderSideCongestionController::ConfigurePacer() {
  const uint16_t queue_limit = pacer_config_.pacer_delay.value_or(2000);
  const float factor = pacer_config_.pacer_times.value_or(6.0f);
  const bool unique_queue = pacer_config_.pacer_unique_queue.value_or(true);
  const bool switch_mode = pacer_config_.pacer_switch_mode.value_or(false);
  if (!paced_sender_) {
    // Configured first, so that the starting rate is paced with the factor.
    paced_sender_ = std::make_unique<PacedSender>(clock_, this);
    paced_sender_->set_pacer_params(queue_limit, factor, unique_queue, switch_mode);
    paced_sender_->set_pacing_rates(kDefaultPacingRateBps, 0);
    return;
  }
  paced_sender_->set_pacer_params(queue_limit, factor, unique_queue, switch_mode);
}

void NetSenderSideCongestionController::BuildControllerConfig(const RateConstraints& constraints,
                                                              double pacing_factor,
                                                              NetworkControllerConfig* out) const {
  out->constraints = constraints;
  out->stream.at_time_us = NowMs() * 1000;
  out->stream.pacing_factor = pacing_factor;
  out->stream.min_bps = constraints.min_bps;
  out->stream.max_bps = constraints.max_bps;
  out->stream.start_bps = constraints.start_bps;
  out->congestion = config_;
  out->feature = feature_config_;
}

void NetSenderSideCongestionController::MakeNetworkController(
    const NetworkControllerConfig& config) {
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  controller_pacing_factor_ = config.stream.pacing_factor.value_or(1.0);
  network_controller_ =
      std::make_unique<VexaNetworkController>(SendSideControllerSettings(config), clock_);
}

// ---- configuration ----

void NetSenderSideCongestionController::UpdateConfig(
    const CongestionControlConfig& config, const PacerConfig& pacer_config,
    const SendSideFeatureConfig& feature_config, const RateConstraints& constraints,
    const BandwidthAllocationConfig& allocation_config, int32_t send_mode) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    padding_use_video_probe_ = config.use_video_probe.value_or(true);
    repeat_resend_off_ = feature_config.repeat_resend_off.value_or(false);
    config_ = config;
    feature_config_ = feature_config;
    air_play_ = config.air_play.value_or(false);
    air_play_nack_mode_ = config.air_play_nack_mode.value_or(0);
    transport_cc_for_all_media_ = feature_config.transport_cc_for_all_media.value_or(false);
    bwa_extra_settings_ = allocation_config.forward_retransmit;
    for (auto& [key, control] : stream_send_controls_) control->apply_settings(bwa_extra_settings_);
    history_fetch_flag_ = feature_config.history_fetch_flag.value_or(false);
    pacer_config_ = pacer_config;
    extra_resend_count_code2_ = feature_config.extra_resend_count_code2.value_or(1);
    extra_resend_count_code1_ = feature_config.extra_resend_count_code1.value_or(1);
    resend_rtt_threshold_ms_ = feature_config.resend_rtt_threshold_ms.value_or(50);
    long_history_window_ = config.long_history_window.value_or(false);
    audio_only_states_enabled_ = config.audio_only_states.value_or(false);
    min_rate_floor_bps_ = config.rate_floor_bps.value_or(0);
    send_mode_ = send_mode;
  }
  transport_feedback_adapter_->set_long_history(long_history_window_);
  {
    std::lock_guard<std::recursive_mutex> controller_guard(controller_lock_);
    bandwidth_allocation_->init_allocator(
        make_allocator_limit_config(feature_config.allocator_limits, config.allocator_limits));
    bandwidth_allocation_->update_config(SendSideBwaConfig(allocation_config));
  }

  if (network_controller_) {
    rate_constraints_ = constraints;
    NetworkControllerConfig controller_config;
    BuildControllerConfig(constraints, pacer_config.pacer_times.value_or(6.0f), &controller_config);
    history_fetch_flag_active_ = history_fetch_flag_;
    controller_pacing_factor_ = controller_config.stream.pacing_factor.value_or(1.0);
    {
      std::lock_guard<std::recursive_mutex> controller_guard(controller_lock_);
      network_controller_->apply_config(SendSideControllerSettings(controller_config));
    }
    const CongestionControlConfig& c = controller_config.congestion;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    thresholds_[0] = {c.audio_only_low_kbps_0.value_or(50), c.audio_only_exlow_kbps_0.value_or(30),
                      c.audio_only_recover_kbps_0.value_or(100)};
    thresholds_[1] = {c.audio_only_low_kbps_1.value_or(50), c.audio_only_exlow_kbps_1.value_or(20),
                      c.audio_only_recover_kbps_1.value_or(50)};
    audio_only_mode_ = c.audio_only_mode.value_or(true);
  }

  if (pacer_config.pacer_enable) RTC_LOG(LS_INFO) << " pacer_enable:" << *pacer_config.pacer_enable;
  if ((pacer_config.pacer_enable && !*pacer_config.pacer_enable) || (air_play_ && send_mode_ == 3)) {
    stream_send_controls_.clear();  // they queue into the pacer
    paced_sender_.reset();
    RTC_LOG(LS_WARNING) << " sendside not use pacedsender!";
  } else {
    RTC_LOG(LS_INFO) << "padding use_video_probe:" << padding_use_video_probe_;
    ConfigurePacer();
  }

  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& [key, history] : media_packet_histories_) history->apply_config(config_);
  for (auto& [key, history] : fec_packet_histories_) history->apply_config(config_);
  for (auto& [key, control] : history_frame_controls_) {
    control->configure(config_.notallowsend_min_unacked_packets, config_.frame_unactive_ms,
                       config_.pacerfree_forwardrtx, config_.forwardrtx_limit_period_ms);
  }
}

// ---- packet intake and registration ----

void NetSenderSideCongestionController::OnRtpPacket(uint32_t sub_pipeline_id, uint32_t media_ssrc,
                                                    int32_t media_type, int32_t packet_type,
                                                    std::unique_ptr<VXNetRtpPacket> packet,
                                                    bool screen) {
  if (!packet || packet->dropped()) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int32_t media_code = ToMediaDataType(media_type, screen ? 1 : 0);
  const uint64_t size = packet->size();
  const uint16_t seq = packet->SequenceNumber();
  const int64_t now_ms = NowMs();
  const StreamKey key = MakeStreamKey(sub_pipeline_id, packet->Ssrc());
  packet_priorities_[key] = {media_code, packet_type};
  const StreamKey media_key = MakeStreamKey(sub_pipeline_id, media_ssrc);
  media_streams_of_ssrc_[key] = media_key;

  int32_t category = 0;
  int32_t priority = 0;
  bool is_fec = false;
  int32_t allow_retransmission = 1;
  if (media_type == 2 || media_type == 3) {
    category = screen ? 6 : 3;
    if (packet_type == kVXPacketFec) {
      is_fec = true;
      category += 2;
      allow_retransmission = repeat_resend_off_ ? 1 : 0;
    }
    priority = category_priorities_[category];
  } else if (media_type == 1) {
    if (packet_type == kVXPacketFec) {
      is_fec = true;
      category = 2;
      allow_retransmission = repeat_resend_off_ ? 1 : 0;
    }
    priority = category_priorities_[category];
  }
  const RtpPacketFrameInfo frame_info = GetRtpPacketFrameInfo(*packet);
  const bool direct = !paced_sender_ || paced_sender_->is_direct_mode_drained();
  bool sent_directly = false;

  auto send_copy = [&]() {
    auto copy = std::make_unique<VXNetRtpPacket>();
    copy->CopyFrom(*packet);
    SendPacket(sub_pipeline_id, std::move(copy), false, false, false, false, PacingInfo(), nullptr);
    sent_directly = true;
  };

  if (packet_type == kVXPacketMedia) {
    if (direct) {
      send_copy();
      if (air_play_ && send_mode_ == 3 && air_play_nack_mode_ == 0) return;
    }
    std::shared_ptr<VxFrameStatistic> stats;
    if (media_type != 1 && frame_stats_on()) {
      auto& slot = frame_statistics_[key];
      if (!slot) slot = std::make_shared<VxFrameStatistic>(clock_);
      stats = slot;
      if (frame_control_on() && history_frame_controls_.count(key) == 0) {
        auto control = std::make_unique<VxHistoryFrameCtl>(clock_, screen, stats);
        control->configure(config_.notallowsend_min_unacked_packets, config_.frame_unactive_ms,
                           config_.pacerfree_forwardrtx, config_.forwardrtx_limit_period_ms);
        history_frame_controls_[key] = std::move(control);
      }
      stats->on_media_packet_input(frame_info, seq, size);
    }
    auto& history = media_packet_histories_[key];
    const bool audio = media_code == 1 || media_code == 5;
    const bool forward = audio && bwa_extra_settings_.enabled != 0;
    const bool existed = history != nullptr;
    if (!history) {
      history = std::make_unique<RtpPacketHistory>(clock_, config_);
      std::optional<uint32_t> configured;
      if (audio) configured = feature_config_.audio_history_size;
      if (media_code == 2) configured = feature_config_.video_history_size;
      if (media_code == 4) configured = feature_config_.screen_history_size;
      const bool cull = feature_config_.cull_on_ack.value_or(false);
      if (forward) {
        history->set_store_status(HistoryMode::kKeep, 40, cull);
        auto limiter = pipeline_rate_counters_.find(sub_pipeline_id);
        if (stream_send_controls_.count(key) == 0 && limiter != pipeline_rate_counters_.end() &&
            paced_sender_) {
          stream_send_controls_[key] = std::make_unique<AudioForwardRetransmitter>(
              paced_sender_.get(), history.get(), 0, limiter->second.get(), bwa_extra_settings_,
              key);
        }
      } else {
        history->set_store_status(screen ? HistoryMode::kKeepAndCull : HistoryMode::kKeep,
                                  configured.value_or(600), cull);
      }
    }
    history->put_packet(std::move(packet), allow_retransmission, std::nullopt, priority, category);
    if (existed && forward) {
      auto control = stream_send_controls_.find(key);
      if (control != stream_send_controls_.end()) {
        const int64_t queued = control->second->resend_sweep(now_ms);
        CountStreamSendRate(media_key, kSendSideForwardResendCategory,
                            static_cast<uint64_t>(std::max<int64_t>(queued, 0)), false, now_ms,
                            /*accounted_only=*/true);
      }
    }
  } else if (packet_type == kVXPacketFec) {
    if (direct) {
      send_copy();
      if (air_play_ && send_mode_ == 3 && air_play_nack_mode_ == 0) return;
    }
    auto& history = fec_packet_histories_[key];
    if (!history) {
      history = std::make_unique<RtpPacketHistory>(clock_, config_);
      history->set_store_status(screen ? HistoryMode::kKeepAndCull : HistoryMode::kKeep, 300,
                                feature_config_.cull_on_ack.value_or(false));
    }
    history->put_packet(std::move(packet), allow_retransmission, std::nullopt, priority, category);
  }

  if (paced_sender_ && !sent_directly) {
    paced_sender_->insert_packet(priority, SendSidePacerKindOfCode(media_code), key, seq, now_ms,
                                 size, false, is_fec, SendSidePackFrameInfo(frame_info));
    CountStreamSendRate(media_key, packet_type, size, false, now_ms, /*accounted_only=*/true);
  }
}

void NetSenderSideCongestionController::CountStreamSendRate(StreamKey media_key, int32_t category,
                                                            uint64_t bytes, bool also_accounted,
                                                            int64_t now_ms, bool accounted_only) {
  if (media_key == 0) return;
  std::shared_ptr<SessionObserver> observer;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = session_observers_.find(static_cast<uint32_t>(media_key >> 32));
    if (it == session_observers_.end()) return;
    observer = it->second;
  }
  const uint32_t ssrc = static_cast<uint32_t>(media_key);
  // The observer has no lock: every count runs where the posted tasks run.
  PostTask([observer, ssrc, category, bytes, also_accounted, accounted_only, now_ms]() {
    if (accounted_only || also_accounted) {
      UpdateStreamSendRate(observer.get(), ssrc, category, bytes, true, now_ms);
    }
    if (!accounted_only) UpdateStreamSendRate(observer.get(), ssrc, category, bytes, false, now_ms);
  });
}

void NetSenderSideCongestionController::SetHeaderExtension(uint32_t sub_pipeline_id, uint32_t ssrc,
                                                           uint8_t type, int id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& list = header_extensions_[MakeStreamKey(sub_pipeline_id, ssrc)];
  auto has = [&list](uint8_t t) {
    return std::any_of(list.begin(), list.end(), [t](const auto& e) { return e.first == t; });
  };
  if (!has(type)) list.emplace_back(type, id);
  if (has(kRtpExtTransportSequenceNumber) && has(kRtpExtAbsoluteSendTime)) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const auto& e) { return e.first == kRtpExtAbsoluteSendTime; }),
               list.end());
  }
}

void NetSenderSideCongestionController::SetRtxPayloadType(uint32_t sub_pipeline_id,
                                                          int rtx_payload_type,
                                                          uint8_t media_payload_type) {
  if (rtx_payload_type < 0) {
    RTC_LOG(LS_ERROR) << "Invalid RTX payload type: " << rtx_payload_type << ".";
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  rtx_payload_types_[(static_cast<uint64_t>(sub_pipeline_id) << 32) + media_payload_type] =
      static_cast<uint8_t>(rtx_payload_type);
}

void NetSenderSideCongestionController::SetRtxSsrc(uint32_t sub_pipeline_id, uint32_t rtx_ssrc,
                                                   uint32_t media_ssrc) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const StreamKey key = MakeStreamKey(sub_pipeline_id, media_ssrc);
  rtx_ssrcs_[key] = rtx_ssrc;
  if (rtx_sequence_numbers_.count(key) == 0) {
    rtx_sequence_numbers_[key] =
        static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 32767)(random_));
  }
}

void NetSenderSideCongestionController::SetRtxStatus(uint32_t sub_pipeline_id, uint32_t media_ssrc,
                                                     int32_t status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  rtx_status_[MakeStreamKey(sub_pipeline_id, media_ssrc)] = status;
}

void NetSenderSideCongestionController::SetRepairedRid(uint32_t sub_pipeline_id, uint32_t ssrc,
                                                       const std::string& rid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  repaired_rids_[MakeStreamKey(sub_pipeline_id, ssrc)] = rid;
}

void NetSenderSideCongestionController::SetMid(uint32_t sub_pipeline_id, uint32_t ssrc,
                                               const std::string& mid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  stream_mids_[MakeStreamKey(sub_pipeline_id, ssrc)] = mid;
}

void NetSenderSideCongestionController::SetPriorityByCategory(
    std::map<int32_t, int32_t>& priorities) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!priorities.empty() && &priorities != &category_priorities_) {
    category_priorities_ = priorities;
  }
  priorities.clear();
}

std::map<int32_t, int32_t> NetSenderSideCongestionController::category_priorities() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return category_priorities_;
}

std::pair<size_t, HistoryMode> NetSenderSideCongestionController::history_status(StreamKey key,
                                                                                   bool fec) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& map = fec ? fec_packet_histories_ : media_packet_histories_;
  auto it = map.find(key);
  if (it == map.end() || !it->second) return {0, HistoryMode::kOff};
  return {it->second->number_to_store(), it->second->get_store_mode()};
}

// ---- send path ----

bool NetSenderSideCongestionController::time_to_send_packet(uint64_t key, uint16_t sequence_number,
                                                            int64_t /*capture_time_ms*/,
                                                            bool retransmission,
                                                            PacingInfo* pacing_info,
                                                            int32_t* bytes_sent, bool is_fec) {
  if (bytes_sent != nullptr) *bytes_sent = 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& map = is_fec ? fec_packet_histories_ : media_packet_histories_;
  auto it = map.find(key);
  if (it == map.end() || !it->second) return true;
  auto packet = it->second->get_packet_and_mark_sent(sequence_number, retransmission, retransmission);
  if (!packet) return true;
  const uint32_t sub_pipeline_id = static_cast<uint32_t>(key >> 32);
  const uint32_t ssrc = static_cast<uint32_t>(key);
  if (frame_stats_on()) {
    auto stats = frame_statistics_.find(key);
    if (stats != frame_statistics_.end()) {
      stats->second->on_packet_send_out(
          VxFrameStatistic::frame_id_of(GetRtpPacketFrameInfo(*packet)), sequence_number,
          retransmission ? VxFrameStatistic::kOutNack : VxFrameStatistic::kOutMedia);
    }
  }
  if (bytes_sent != nullptr) *bytes_sent = static_cast<int32_t>(packet->size());
  const uint8_t payload_type = packet->PayloadType();
  if (!is_fec) {
    uint16_t session_id = 0;
    const VXConstExtensionView ext = packet->FindExtension(kRtpExtStreamEventSessionId);
    if (!ext.empty() && ext.size >= 2) session_id = static_cast<uint16_t>((ext.data[0] << 8) | ext.data[1]);
    event_session_ids_[key] = session_id;
  }
  const bool build_rtx = retransmission && (GetRtxStatus(sub_pipeline_id, ssrc) & 1) != 0;
  int32_t media_code = 0;
  const PacingInfo info = pacing_info != nullptr ? *pacing_info : PacingInfo();
  const bool ok = SendPacket(sub_pipeline_id, std::move(packet), build_rtx, retransmission, false,
                             true, info, is_fec ? nullptr : &media_code);
  if (ok && !is_fec && !retransmission) {
    if (!padding_use_video_probe_ || media_code == 2 || media_code == 4) last_media_key_ = key;
    if ((GetRtxStatus(sub_pipeline_id, ssrc) & 1) != 0) {
      last_rtx_media_key_ = key;
      last_rtx_media_payload_type_ = payload_type;
    }
  }
  if (!ok) {
    RTC_LOG(LS_WARNING) << " time_to_send_packet ssrc: " << ssrc << ", seq: " << sequence_number
                        << ", rtx: " << retransmission << ", ret: " << 0;
    if (bytes_sent != nullptr) *bytes_sent = 0;
    return false;
  }
  return true;
}

bool NetSenderSideCongestionController::SendPacket(uint32_t sub_pipeline_id,
                                                   std::unique_ptr<VXNetRtpPacket> packet,
                                                   bool build_rtx, bool retransmission,
                                                   bool is_padding, bool count_once,
                                                   const PacingInfo& pacing_info,
                                                   int32_t* out_media_code) {
  if (!packet || packet->dropped()) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const uint32_t ssrc = packet->Ssrc();
  const StreamKey key = MakeStreamKey(sub_pipeline_id, ssrc);
  int32_t media_code = 0;
  int32_t packet_type = 0;
  auto prio = packet_priorities_.find(key);
  if (prio == packet_priorities_.end()) {
    RTC_LOG(LS_WARNING) << "send packet but not find its media and packet type";
  } else {
    media_code = prio->second.media_code;
    packet_type = prio->second.packet_type;
    if (out_media_code != nullptr) *out_media_code = media_code;
  }
  const uint16_t original_seq = packet->SequenceNumber();

  if (build_rtx || retransmission) {
    if (packet_type == kVXPacketFec) {
      if (retransmission) packet_type = 7;
    } else {
      if ((GetRtxStatus(sub_pipeline_id, ssrc) & 1) != 0) {
        auto rtx = BuildRtxPacket(sub_pipeline_id, *packet);
        if (!rtx) {
          RTC_LOG(LS_WARNING) << "build rtx fail! subid: " << sub_pipeline_id << " ssrc: " << ssrc
                              << " media: " << media_code;
          return false;
        }
        packet = std::move(rtx);
      }
      packet_type = kVXPacketRetransmission;
    }
  }
  if (VXRtpMeta* meta = packet->meta()) meta->packet_type = packet_type;

  const int64_t now_ms = NowMs();
  VXExtensionView abs = packet->AllocateExtension(kRtpExtAbsoluteSendTime, 3);
  if (!abs.empty() && abs.size >= 3) {
    const uint32_t value = static_cast<uint32_t>(((now_ms << 18) + 500) / 1000) & 0x00FFFFFF;
    abs.data[0] = static_cast<uint8_t>(value >> 16);
    abs.data[1] = static_cast<uint8_t>(value >> 8);
    abs.data[2] = static_cast<uint8_t>(value);
  }

  int32_t transport_seq = -1;
  int32_t assigned = 0;
  StreamKey media_key = 0;
  if (AssignTransportSequenceNumber(key, *packet, &assigned, &media_key, media_code)) {
    transport_feedback_adapter_->add_packet(packet->Ssrc(), static_cast<uint16_t>(assigned),
                                            packet->size(), pacing_info, now_ms * 1000,
                                            original_seq, media_key,
                                            static_cast<uint8_t>(packet_type));
    transport_seq = assigned;
  }

  CountStreamSendRate(media_key, is_padding ? kSendSidePaddingCategory : packet_type,
                      packet->size(), !count_once, now_ms);

  if (send_packet_callback_) {
    send_packet_callback_(std::move(packet), media_code, packet_type, sub_pipeline_id,
                          transport_seq);
  }
  return true;
}

bool NetSenderSideCongestionController::AssignTransportSequenceNumber(StreamKey key,
                                                                      VXNetRtpPacket& packet,
                                                                      int32_t* sequence,
                                                                      StreamKey* media_key,
                                                                      int32_t media_code) {
  auto media = media_streams_of_ssrc_.find(key);
  if (media == media_streams_of_ssrc_.end()) {
    RTC_LOG(LS_WARNING) << " ssrc: " << static_cast<uint32_t>(key) << ", id: " << (key >> 32)
                        << " not find media_ssrcid";
    return false;
  }
  *media_key = media->second;
  auto ext = header_extensions_.find(media->second);
  if (ext == header_extensions_.end()) return false;
  const bool registered =
      std::any_of(ext->second.begin(), ext->second.end(),
                  [](const auto& e) { return e.first == kRtpExtTransportSequenceNumber; });
  if (!registered) return false;
  if ((media_code == 1 || media_code == 5) && !transport_cc_for_all_media_) return false;
  uint32_t old_value = transport_sequence_number_.load();
  uint32_t new_value = 0;
  do {
    new_value = (old_value + 1) & 0xFFFF;
  } while (!transport_sequence_number_.compare_exchange_weak(old_value, new_value));
  *sequence = static_cast<int32_t>(new_value);
  VXExtensionView view = packet.AllocateExtension(kRtpExtTransportSequenceNumber, 2);
  if (view.empty() || view.size < 2) return false;
  view.data[0] = static_cast<uint8_t>(new_value >> 8);
  view.data[1] = static_cast<uint8_t>(new_value);
  return true;
}

int32_t NetSenderSideCongestionController::GetRtxStatus(uint32_t sub_pipeline_id, uint32_t ssrc) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const StreamKey key = MakeStreamKey(sub_pipeline_id, ssrc);
  auto media = media_streams_of_ssrc_.find(key);
  if (media == media_streams_of_ssrc_.end()) {
    RTC_LOG(LS_WARNING) << "ssrcid: " << key << " not find media_ssrc";
    return 0;
  }
  auto status = rtx_status_.find(media->second);
  if (status == rtx_status_.end()) {
    RTC_LOG(LS_WARNING) << "media_ssrcid: " << media->second << " not find rtx_status";
    return 0;
  }
  return status->second;
}

std::unique_ptr<VXNetRtpPacket> NetSenderSideCongestionController::BuildRtxPacket(
    uint32_t sub_pipeline_id, const VXNetRtpPacket& packet) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const StreamKey key = MakeStreamKey(sub_pipeline_id, packet.Ssrc());
  auto media = media_streams_of_ssrc_.find(key);
  if (media == media_streams_of_ssrc_.end()) {
    RTC_LOG(LS_WARNING) << "ssrcid: " << key << " not find media_ssrc";
    return nullptr;
  }
  auto rtx_ssrc = rtx_ssrcs_.find(key);
  if (rtx_ssrc == rtx_ssrcs_.end()) {
    RTC_LOG(LS_WARNING) << "ssrcid: " << key << " not find rtx_ssrc";
    return nullptr;
  }
  auto rtx_seq = rtx_sequence_numbers_.find(key);
  if (rtx_seq == rtx_sequence_numbers_.end()) {
    RTC_LOG(LS_WARNING) << "ssrcid: " << key << " not find rtx_seq_number";
    return nullptr;
  }
  const uint8_t payload_type = packet.PayloadType();
  auto rtx_pt = rtx_payload_types_.find((static_cast<uint64_t>(sub_pipeline_id) << 32) | payload_type);
  if (rtx_pt == rtx_payload_types_.end()) {
    RTC_LOG(LS_WARNING) << "ssrcid: " << key << " payloadtype: " << static_cast<int>(payload_type)
                        << " not find rtx_payloadtype";
    return nullptr;
  }
  auto copy = std::make_unique<VXNetRtpPacket>();
  copy->CopyFrom(packet);
  auto write_text = [&copy](int32_t type, const std::string& text) {
    if (text.empty()) return;
    VXExtensionView view = copy->AllocateExtension(type, text.size());
    if (!view.empty() && view.size >= text.size()) std::memcpy(view.data, text.data(), text.size());
  };
  auto rid = repaired_rids_.find(media->second);
  if (rid != repaired_rids_.end()) write_text(kRtpExtRepairedRtpStreamId, rid->second);
  auto mid = stream_mids_.find(media->second);
  if (mid != stream_mids_.end()) write_text(kRtpExtMid, mid->second);
  const uint16_t seq = rtx_seq->second;
  rtx_seq->second = static_cast<uint16_t>(seq + 1);
  MakeRtxPacket(*copy, seq, rtx_ssrc->second, rtx_pt->second);
  return copy;
}

// ---- NACK, frame resends, discards ----

void NetSenderSideCongestionController::OnNack(uint32_t sub_pipeline_id, uint32_t ssrc,
                                               const std::vector<uint16_t>& sequence_numbers) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const StreamKey key = MakeStreamKey(sub_pipeline_id, ssrc);
  if (air_play_ && send_mode_ == 3) {
    if (air_play_nack_mode_ == 0) return;
    auto prio = packet_priorities_.find(key);
    if (air_play_nack_mode_ == 1 && prio != packet_priorities_.end() &&
        prio->second.media_code == 1) {
      return;
    }
  }
  if (frame_control_on()) {
    auto control = history_frame_controls_.find(key);
    if (control != history_frame_controls_.end()) control->second->update_network(rtt_ms_, loss_ratio_);
  }
  auto media = media_packet_histories_.find(key);
  if (media != media_packet_histories_.end() && media->second) {
    media->second->set_rtt(rtt_ms_);
    OnNackList(sub_pipeline_id, key, media->second.get(), sequence_numbers, rtt_ms_, false);
    return;
  }
  auto fec = fec_packet_histories_.find(key);
  if (fec != fec_packet_histories_.end() && fec->second) {
    fec->second->set_rtt(rtt_ms_);
    OnNackList(sub_pipeline_id, key, fec->second.get(), sequence_numbers, rtt_ms_, true);
  }
}

void NetSenderSideCongestionController::OnNackList(uint32_t sub_pipeline_id, StreamKey key,
                                                   RtpPacketHistory* history,
                                                   const std::vector<uint16_t>& sequence_numbers,
                                                   int64_t rtt_ms, bool is_fec) {
  if (history == nullptr) return;
  std::shared_ptr<VxFrameStatistic> stats;
  if (frame_stats_on()) {
    auto it = frame_statistics_.find(key);
    if (it != frame_statistics_.end()) stats = it->second;
  }
  std::vector<PacketState> resend;
  std::vector<PacketState> duplicates;
  int32_t previous = 0;
  for (uint16_t seq : sequence_numbers) {
    const std::optional<PacketState> state = history->get_packet_state(seq);
    if (!state) continue;
    if (stats) stats->on_nack_packet_input(static_cast<uint64_t>(state->frame_id), seq);
    auto prio_of = packet_priorities_.find(key);
    const int32_t code = prio_of == packet_priorities_.end() ? 0 : prio_of->second.media_code;
    if ((code == 1 || code == 5) && bwa_extra_settings_.enabled != 0) {
      auto control = stream_send_controls_.find(key);
      if (control != stream_send_controls_.end()) {
        if (!control->second->may_resend(state->first_send_ms, NowMs())) continue;
        for (int32_t i = 0; i < control->second->resend_copies(); ++i) resend.push_back(*state);
      }
    } else {
      resend.push_back(*state);
    }
    bool candidate = false;
    if (static_cast<int32_t>(seq) == previous + 1) {
      previous = 0;
      candidate = true;
    } else {
      previous = seq;
      const bool low_priority_ok =
          ((state->pacer_priority != 0 || bwa_extra_settings_.enabled != 0) &&
           state->meta_category != 3) ||
          rtt_ms < resend_rtt_threshold_ms_;
      const bool rounds_left =
          static_cast<int64_t>(state->times_retransmitted) + 1 < max_resend_rounds_;
      candidate = !(low_priority_ok && rounds_left);
    }
    if (candidate && resend_duplicates_) duplicates.push_back(*state);
  }
  if (!repeat_resend_off_ && !duplicates.empty()) {
    int32_t repeat = 0;
    auto prio = packet_priorities_.find(key);
    const int32_t code = prio == packet_priorities_.end() ? 0 : prio->second.media_code;
    if (code == 1) repeat = extra_resend_count_code1_;
    if (code == 2) repeat = extra_resend_count_code2_;
    for (int32_t i = 0; i < repeat; ++i) resend.insert(resend.end(), duplicates.begin(), duplicates.end());
  }
  auto prio = packet_priorities_.find(key);
  const bool fec_type = prio != packet_priorities_.end() && prio->second.packet_type == kVXPacketFec;
  auto limiter = pipeline_rate_counters_.find(sub_pipeline_id);
  for (const PacketState& state : resend) {
    if (limiter != pipeline_rate_counters_.end() &&
        !limiter->second->try_use_rate(state.packet_size)) {
      continue;
    }
    if (!paced_sender_ || paced_sender_->is_direct_mode_drained()) {
      auto packet = history->get_packet_and_mark_sent(state.rtp_sequence_number, true, true);
      if (!packet) continue;
      if (stats) {
        stats->on_packet_send_out(static_cast<uint64_t>(state.frame_id), state.rtp_sequence_number,
                                  VxFrameStatistic::kOutNack);
      }
      const bool build_rtx = (GetRtxStatus(sub_pipeline_id, packet->Ssrc()) & 1) != 0;
      SendPacket(sub_pipeline_id, std::move(packet), build_rtx, true, false, false, PacingInfo(),
                 nullptr);
    } else {
      int32_t category = state.packet_category;
      if (fec_type) {
        category -= 1;
      } else if (category % 3 == 0) {
        category += 1;
      }
      const int32_t priority = category_priorities_[category];
      RtpPacketFrameInfo frame_info;
      history->peek_packet(state.rtp_sequence_number,
                           [&frame_info](const VXNetRtpPacket& p) { frame_info = GetRtpPacketFrameInfo(p); });
      paced_sender_->insert_packet(priority, SendSidePacerKindOfCategory(category), key,
                                   state.rtp_sequence_number, state.capture_time_ms,
                                   state.packet_size, true, is_fec,
                                   SendSidePackFrameInfo(frame_info));
    }
  }
}

int64_t NetSenderSideCongestionController::TimeToResendFrames(uint64_t budget) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!config_.frame_control || !config_.frame_forward_send) return 0;
  int64_t sum = 0;
  for (const auto& [key, prio] : packet_priorities_) {
    if (prio.packet_type != kVXPacketMedia) continue;
    auto history = media_packet_histories_.find(key);
    auto control = history_frame_controls_.find(key);
    if (history == media_packet_histories_.end() || !history->second ||
        control == history_frame_controls_.end()) {
      continue;
    }
    RtpPacketHistory* h = history->second.get();
    const StreamKey k = key;
    sum += static_cast<int64_t>(control->second->resend_frames(
        budget, [this, k, h](uint16_t seq) { ResendPacketTask(k, h, seq); }));
  }
  return sum;
}

void NetSenderSideCongestionController::ResendPacketTask(StreamKey key, RtpPacketHistory* history,
                                                         uint16_t sequence_number) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto packet = history->get_packet_and_mark_sent(sequence_number, true, true);
  if (!packet) return;
  if (frame_stats_on()) {
    auto stats = frame_statistics_.find(key);
    if (stats != frame_statistics_.end()) {
      stats->second->on_packet_send_out(
          VxFrameStatistic::frame_id_of(GetRtpPacketFrameInfo(*packet)), sequence_number,
          VxFrameStatistic::kOutForward);
    }
  }
  SendPacket(static_cast<uint32_t>(key >> 32), std::move(packet), true, false, false, true,
             PacingInfo(), nullptr);
}

void NetSenderSideCongestionController::DiscardPacket(StreamKey key, uint16_t sequence_number,
                                                      bool is_fec) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& map = is_fec ? fec_packet_histories_ : media_packet_histories_;
  auto it = map.find(key);
  if (it == map.end() || !it->second) return;
  if (frame_stats_on()) {
    auto stats = frame_statistics_.find(key);
    if (stats != frame_statistics_.end()) {
      if (auto state = it->second->get_packet_state(sequence_number)) {
        stats->second->on_packet_removed(static_cast<uint64_t>(state->frame_id), sequence_number);
      }
    }
  }
  it->second->remove_packet(sequence_number);
}

bool NetSenderSideCongestionController::CanSendFrame(StreamKey key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!frame_control_on()) return true;
  auto control = history_frame_controls_.find(key);
  return control == history_frame_controls_.end() || control->second->allow_media_send();
}

void NetSenderSideCongestionController::ReportSendState(StreamKey key, bool flag, int64_t value) {
  if (send_state_callback_) {
    send_state_callback_(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), flag, value);
  }
}

// ---- padding ----

int64_t NetSenderSideCongestionController::time_to_send_padding(int64_t bytes,
                                                                PacingInfo* pacing_info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const PacingInfo info = pacing_info != nullptr ? *pacing_info : PacingInfo();
  const int64_t budget = std::max<int64_t>(bytes, 0);
  int64_t sum = 0;
  if (last_media_key_ != 0) {
    auto it = media_packet_histories_.find(last_media_key_);
    if (it != media_packet_histories_.end() && it->second) {
      sum = SendPaddingFromHistory(static_cast<uint32_t>(last_media_key_ >> 32),
                                   static_cast<uint32_t>(last_media_key_), it->second.get(), budget,
                                   info);
    }
  }
  if (sum < budget) {
    bool reached = false;
    for (auto& [key, history] : media_packet_histories_) {
      if (key == last_media_key_) continue;
      if (!history) {
        RTC_LOG(LS_WARNING) << "try send padding but packet_history null pointer! ssrc: "
                            << static_cast<uint32_t>(key) << ", subid: " << (key >> 32);
        continue;
      }
      sum += SendPaddingFromHistory(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key),
                                    history.get(), budget - sum, info);
      if (sum >= budget) {
        reached = true;
        break;
      }
    }
    if (!reached && history_fetch_flag_active_) sum += SendGeneratedPadding(budget - sum, info);
  }
  const int64_t now_ms = NowMs();
  const int64_t total = sum;
  PostTask([this, total, now_ms]() { CountPadding(total, now_ms); });
  return sum;
}

int64_t NetSenderSideCongestionController::SendPaddingFromHistory(uint32_t sub_pipeline_id,
                                                                  uint32_t ssrc,
                                                                  RtpPacketHistory* history,
                                                                  int64_t budget,
                                                                  const PacingInfo& pacing_info) {
  if ((GetRtxStatus(sub_pipeline_id, ssrc) & 2) == 0) return 0;
  int64_t remaining = budget;
  while (remaining > 0) {
    if (history == nullptr) {
      RTC_LOG(LS_WARNING) << "try send padding but packethistory null pointer";
      break;
    }
    auto packet = history->get_best_fitting_packet(static_cast<size_t>(remaining),
                                                   !history_fetch_flag_active_);
    if (!packet) break;
    const int64_t size = static_cast<int64_t>(packet->size());
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      auto id = event_session_ids_.find(MakeStreamKey(sub_pipeline_id, ssrc));
      if (!packet->FindExtension(kRtpExtStreamEventSessionId).empty() &&
          id != event_session_ids_.end()) {
        SetStreamEventSessionId(*packet, id->second);
      }
    }
    if (!SendPacket(sub_pipeline_id, std::move(packet), true, false, true, false, pacing_info,
                    nullptr)) {
      break;
    }
    remaining -= size;
  }
  return budget - remaining;
}

int64_t NetSenderSideCongestionController::SendGeneratedPadding(int64_t budget,
                                                                const PacingInfo& pacing_info) {
  if (last_rtx_media_key_ == 0) return 0;
  auto media = media_streams_of_ssrc_.find(last_rtx_media_key_);
  if (media == media_streams_of_ssrc_.end()) return 0;
  const StreamKey media_key = media->second;
  auto ext = header_extensions_.find(media_key);
  if (ext == header_extensions_.end()) return 0;
  VXRtpExtensionMap map;
  for (const auto& [type, id] : ext->second) map.push_back({type, id});
  int64_t sum = 0;
  while (sum < budget) {
    auto packet = std::make_unique<VXNetRtpPacket>(map);
    packet->SetMarker(false);
    packet->SetSsrc(static_cast<uint32_t>(media_key));
    packet->SetPayloadType(last_rtx_media_payload_type_);
    packet->SetPadding(kPaddingPacketPadding);
    const int64_t size = static_cast<int64_t>(packet->size());
    const bool ok = SendPacket(static_cast<uint32_t>(media_key >> 32), std::move(packet), true,
                               false, true, true, pacing_info, nullptr);
    sum += size;
    if (!ok) break;
  }
  return sum;
}

void NetSenderSideCongestionController::PostTask(std::function<void()> task) {
  if (post_task_callback_) {
    post_task_callback_(std::move(task));
  } else {
    task();
  }
}

void NetSenderSideCongestionController::CountPadding(int64_t bytes, int64_t now_ms) {
  send_rate_.update_at(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)), now_ms);
}

int64_t NetSenderSideCongestionController::padding_send_rate_bps() {
  return static_cast<int64_t>(send_rate_.rate_at(kStatsWindowMs, NowMs()) * 8.0);
}

// ---- feedback ----

void NetSenderSideCongestionController::ApplyControlUpdate(const VXNetworkControlUpdate& update) {
  if (!paced_sender_) return;
  for (const ProbeClusterRequest& request : update.probe_clusters) {
    ProbeClusterConfig cluster;
    cluster.target_bitrate_bps = request.target_rate_bps;
    cluster.target_duration_us = request.target_duration_us;
    cluster.target_probe_count = request.target_probe_count;
    paced_sender_->create_probe_cluster(cluster);
  }
}

void NetSenderSideCongestionController::OnQosFeedback(const VXNetQoSFeedbackInfo& info) {
  uint32_t sub_pipeline_id = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const uint32_t media_ssrc = static_cast<uint32_t>(info.media_ssrc);
    if (media_ssrc != 0) {
      for (const auto& [key, media_key] : media_streams_of_ssrc_) {
        if (static_cast<uint32_t>(media_key) == media_ssrc) {
          sub_pipeline_id = static_cast<uint32_t>(media_key >> 32);
          break;
        }
      }
    }
  }
  qos_feedback_observer_->OnQosFeedback(info, static_cast<int32_t>(sub_pipeline_id), NowMs());
}

void NetSenderSideCongestionController::OnReportBlocks(const std::list<VXNetReportBlock>& blocks,
                                                       uint64_t rtt_ms, int64_t now_ms,
                                                       uint32_t value) {
  if (blocks.empty()) return;
  uint32_t expected = 0;
  uint32_t lost = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const VXNetReportBlock& block : blocks) {
      auto last = last_report_blocks_.find(block.source_ssrc);
      if (last != last_report_blocks_.end()) {
        expected += block.extended_highest_sequence_number -
                    last->second.extended_highest_sequence_number;
        lost += static_cast<uint32_t>(block.cumulative_lost - last->second.cumulative_lost);
      }
      last_report_blocks_[block.source_ssrc] = block;
    }
  }
  if (expected == 0 || static_cast<int32_t>(expected - lost) < 1) return;
  {
    std::lock_guard<std::recursive_mutex> guard(controller_lock_);
    if (network_controller_ && rtt_ms > 0) {
      network_controller_->on_round_trip_time(now_ms * 1000, static_cast<int64_t>(rtt_ms) * 1000);
      network_controller_->on_transport_loss_report(now_ms * 1000, static_cast<int32_t>(lost),
                                                    static_cast<int32_t>(expected));
    }
  }
  network_statistics_observer_->UpdateFromReportBlocks(
      blocks, static_cast<int32_t>(std::min<uint64_t>(rtt_ms, INT32_MAX)),
      static_cast<int32_t>(value), now_ms);
}

void NetSenderSideCongestionController::OnRemoteBitrate(uint32_t bitrate_bps, int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  if (network_controller_) network_controller_->on_receiver_estimate(now_ms * 1000, bitrate_bps);
}

void NetSenderSideCongestionController::OnTransportFeedbackData(const uint8_t* data,
                                                                uint32_t length, int64_t now_ms) {
  if (data == nullptr || length == 0) return;
  std::unique_ptr<TransportFeedback> parsed = TransportFeedback::ParseFrom(data, length);
  if (!parsed) return;
  TransportFeedbackRecord record;
  record.base_sequence = parsed->GetBaseSequence();
  record.packet_status_count = parsed->status_count();
  record.reference_time =
      static_cast<uint32_t>(parsed->GetBaseTimeUs() / TransportFeedback::kBaseTimeTickUs);
  for (const auto& p : parsed->GetReceivedPackets()) {
    record.received.push_back({p.sequence_number, p.delta_ticks});
  }
  OnTransportFeedback(record, now_ms);
}

void NetSenderSideCongestionController::OnTransportFeedback(const TransportFeedbackRecord& feedback,
                                                            int64_t now_ms) {
  std::optional<TransportFeedbackReport> report =
      transport_feedback_adapter_->process_transport_feedback(feedback, now_ms * 1000);
  transport_feedback_adapter_->remove_old_packets(now_ms);
  if (!report) return;
  OnPacketsAcknowledged(*report);
  if (network_detector_) {
    ApplyControlUpdate(network_detector_->on_transport_feedback(*report));
    return;
  }
  if (detector_mode_) return;
  VXNetworkControlUpdate update;
  {
    std::lock_guard<std::recursive_mutex> guard(controller_lock_);
    if (!network_controller_) return;
    update = network_controller_->on_transport_packets_feedback(*report);
  }
  ApplyControlUpdate(update);
}

void NetSenderSideCongestionController::OnPacketsAcknowledged(const TransportFeedbackReport& report) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const PacketFeedbackResult& result : report.packet_results) {
    if (IsInfinite(result.receive_time_us)) continue;
    const StreamKey packet_key = result.sent.stream_key;
    const uint16_t seq = result.sent.rtp_sequence_number;
    auto& map = result.sent.media_type == kVXPacketMedia ? media_packet_histories_
                                                         : fec_packet_histories_;
    auto it = map.find(packet_key);
    if (it == map.end() || !it->second) continue;
    it->second->set_rtt(rtt_ms_);
    if (result.sent.media_type == kVXPacketMedia && frame_stats_on()) {
      auto stats = frame_statistics_.find(packet_key);
      if (stats != frame_statistics_.end()) {
        it->second->peek_packet(seq, [&](const VXNetRtpPacket& p) {
          stats->second->on_packet_acked(VxFrameStatistic::frame_id_of(GetRtpPacketFrameInfo(p)),
                                         seq);
        });
      }
    }
    it->second->mark_acked(seq);
  }
}

void NetSenderSideCongestionController::OnNetworkRouteReport(const NetworkRouteRecord& record) {
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  if (!network_controller_) {
    network_route_flag_ = record.route_flag != 0;
    return;
  }
  if ((record.route_flag != 0) != network_route_flag_) transport_feedback_adapter_->clear_history();
  const VXNetworkControlUpdate update = network_controller_->on_network_route_change();
  ApplyControlUpdate(update);
  network_route_flag_ = record.route_flag != 0;
}

void NetSenderSideCongestionController::OnFramesAcknowledged(uint32_t sub_pipeline_id,
                                                             uint32_t ssrc,
                                                             const std::vector<uint16_t>& frame_ids) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (frame_ids.empty()) return;
  const StreamKey key = MakeStreamKey(sub_pipeline_id, ssrc);
  RtpPacketHistory* history = nullptr;
  auto media = media_packet_histories_.find(key);
  if (media != media_packet_histories_.end()) {
    history = media->second.get();
  } else {
    auto fec = fec_packet_histories_.find(key);
    if (fec != fec_packet_histories_.end()) history = fec->second.get();
  }
  if (history != nullptr) history->drop_acknowledged_frames(frame_ids.back());
}

void NetSenderSideCongestionController::OnSentPacket(const SentPacketNotice& notice) {
  std::optional<VXSentPacket> sent = transport_feedback_adapter_->process_sent_packet(notice);
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  if (!sent || !network_controller_) return;
  sent->allocated_bitrate_bps = static_cast<int32_t>(
      std::min<uint32_t>(allocated_send_bitrate_bps_.load(), static_cast<uint32_t>(INT32_MAX)));
  network_controller_->on_sent_packet(*sent);
}

// ---- rate updates ----

std::map<int32_t, AllocationResult> NetSenderSideCongestionController::OnProcessInterval(
    int64_t now_ms) {
  VXNetworkControlUpdate update;
  {
    std::lock_guard<std::recursive_mutex> guard(controller_lock_);
    if (network_controller_) update = network_controller_->on_process_interval(now_ms * 1000);
  }
  VXTargetRateUpdate& target = update.target_rate;
  if (min_rate_floor_bps_ != 0 && network_route_flag_) {
    if (static_cast<uint32_t>(target.target_bitrate_bps) < min_rate_floor_bps_) {
      target.target_bitrate_bps = static_cast<int32_t>(min_rate_floor_bps_);
    }
    if (update.pacer_settings &&
        update.pacer_settings->pacing_rate_bps < static_cast<int64_t>(min_rate_floor_bps_)) {
      update.pacer_settings->pacing_rate_bps = min_rate_floor_bps_;
    }
  }
  if (audio_only_states_enabled_) UpdateAudioOnlyState(target.target_bitrate_bps, now_ms * 1000);
  send_mode_ = 7;

  LinkQualityReport& report = target.link_quality;
  bool feedback_period = false;
  if (report.feedback_period) {
    report.remote_quality_b = report.loss_fraction;
    report.sender_rtt_ms = report.rtt_ms;
    feedback_period = true;
  }
  if (feedback_period != no_feedback_period_) {
    RTC_LOG(LS_INFO) << "no feed back period changeto:" << feedback_period;
    no_feedback_period_ = feedback_period;
  }

  uint32_t pacing = static_cast<uint32_t>(std::max(target.target_bitrate_bps, 0));
  if (update.pacer_settings) {
    padding_rate_bps_ = static_cast<uint32_t>(std::clamp<int64_t>(
        update.pacer_settings->padding_rate_bps, 0, UINT32_MAX));
    pacing = static_cast<uint32_t>(
        std::clamp<int64_t>(update.pacer_settings->pacing_rate_bps, 0, UINT32_MAX));
    if (padding_rate_bps_ > 0 &&
        (padding_rate_bps_ != last_logged_padding_bps_ || pacing != last_logged_pacing_bps_)) {
      RTC_LOG(LS_INFO) << "Trigger PaddingRate: " << padding_rate_bps_ << ", PacingRate: " << pacing;
    }
    last_logged_padding_bps_ = padding_rate_bps_;
    last_logged_pacing_bps_ = pacing;
  }
  uint32_t allocation_target = static_cast<uint32_t>(std::max(target.target_bitrate_bps, 0));
  if (pace_at_target_ == 0) allocation_target = kSendSideTargetAtFullRate;

  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (report.rtt_ms >= 1 && report.rtt_ms <= 9999) {
      rtt_ms_ = report.rtt_ms;
      loss_ratio_ = report.remote_quality_b;
    }
    history_fetch_flag_active_ = history_fetch_flag_;
  }
  int64_t pacer_queue_ms = 0;
  const bool direct = report.rtt_ms != 0 && report.loss_fraction < 0.05f &&
                      static_cast<uint64_t>(report.rtt_ms) < 200;
  if (paced_sender_) {
    if (allocation_target != 0) {
      if (update.pacing_gain_info) {
        paced_sender_->set_pacing_rates_tagged(pacing, padding_rate_bps_,
                                               update.pacing_gain_info->cycle_index);
      } else {
        paced_sender_->set_pacing_rates(pacing, padding_rate_bps_);
      }
    }
    if (direct != pacer_direct_mode_) {
      RTC_LOG(LS_INFO) << "pacer direct mode change to: " << direct;
      pacer_direct_mode_ = direct;
    }
    paced_sender_->set_direct_mode(direct);
    pacer_queue_ms = std::max<int64_t>(paced_sender_->oldest_packet_wait_ms(), 0);
  }
  qos_feedback_observer_->Prune(now_ms);
  if (paced_sender_) {
    if (!probing_enabled_) {
      paced_sender_->set_probing_enabled(true);
      probing_enabled_ = true;
    }
  }
  ApplyControlUpdate(update);
  last_target_bps_ = allocation_target;
  last_pacing_bps_ = pacing;

  // Observed send rates of every sub-pipeline (the reported-only kind left out).
  std::map<uint32_t, std::shared_ptr<SessionObserver>> observers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    observers = session_observers_;
  }
  uint64_t allocated = 0;
  std::map<uint32_t, uint32_t> media_rates;
  for (const auto& [id, observer] : observers) {
    const VXSessionTotals t = observer->totals(now_ms, false);
    allocated += static_cast<uint32_t>(t.media) + static_cast<uint32_t>(t.fec) +
                 static_cast<uint32_t>(t.rtx) + static_cast<uint32_t>(t.kind7) +
                 static_cast<uint32_t>(t.kind3);
    media_rates[id] = static_cast<uint32_t>(std::max(t.media, 0));
  }
  allocated_send_bitrate_bps_ = static_cast<uint32_t>(std::min<uint64_t>(allocated, UINT32_MAX));

  std::map<int32_t, AllocationResult> results;
  bool audio_only = false;
  {
    std::lock_guard<std::recursive_mutex> controller_guard(controller_lock_);
    NetworkInfo info;
    info.bandwidth_bps = allocation_target;
    info.estimate.loss = report.loss_fraction;
    info.estimate.rtt_ms = static_cast<int32_t>(std::clamp<int64_t>(report.rtt_ms, 0, INT32_MAX));
    // The link-quality figures the older allocator reads.
    info.estimate.rate_bps = static_cast<uint32_t>(std::max(report.receive_rate_bps, 0));
    info.estimate.loss_percent = report.mean_loss_percent;
    info.estimate.flags = static_cast<uint8_t>(report.flags & 0xff);
    info.pacer_delay_ms = static_cast<int32_t>(std::min<int64_t>(pacer_queue_ms, INT32_MAX));
    results = bandwidth_allocation_->allocate(info, now_ms);
    const AllocLimits limits = bandwidth_allocation_->get_alloc_limits();
    audio_only = limits.audio_only;
    if (long_history_window_ && audio_only_states_enabled_ && audio_only != audio_only_profile_) {
      RTC_LOG(LS_INFO) << "quill audio_only state changeto: " << audio_only;
      audio_only_profile_ = audio_only;
    }
    resend_duplicates_ = limits.allocator_flag;
  }

  const int64_t forward_rtt_ms = report.sender_rtt_ms != 0 ? report.sender_rtt_ms : report.rtt_ms;
  for (const auto& [id, result] : results) {
    const uint32_t sub_id = static_cast<uint32_t>(id);
    uint64_t ratio = 0;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (session_observers_.count(sub_id) == 0) continue;
      auto limiter = pipeline_rate_counters_.find(sub_id);
      if (limiter != pipeline_rate_counters_.end()) {
        limiter->second->set_max_rate(result.allocated_bps);
      }
      ratio = static_cast<uint64_t>(static_cast<float>(result.allocated_bps) /
                                    (static_cast<float>(media_rates[sub_id]) + 1.0f));
    }
    if (paced_sender_) {
      paced_sender_->set_pipeline_share(SendSidePacerKind(result.mode), result.share_bps,
                                        result.allocated_bps);
    }
    if ((result.mode == 1 || result.mode == 5) && bwa_extra_settings_.enabled != 0) {
      AudioForwardRetransmitter::Rate rate;
      rate.resends = result.forward_resends;
      rate.copies = result.forward_copies;
      rate.allow_delay_ms = result.forward_allow_delay_ms;
      std::lock_guard<std::recursive_mutex> guard(lock_);
      for (auto& [key, control] : stream_send_controls_) {
        if ((key >> 32) != sub_id) continue;
        control->update_rate(rate, ratio, now_ms);
        control->set_rtt(forward_rtt_ms);
      }
    }
  }

  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& [key, priority] : packet_priorities_) {
      const uint32_t sub_id = static_cast<uint32_t>(key >> 32);
      const uint32_t ssrc = static_cast<uint32_t>(key);
      const int64_t rate = first_query_callback_ ? first_query_callback_(sub_id, ssrc) : 0;
      const int64_t feedback = second_query_callback_ ? second_query_callback_(sub_id, ssrc) : 0;
      if (!paced_sender_) continue;
      const int32_t kind = SendSidePacerKind(priority.media_code);
      if (rate > 0) {
        paced_sender_->set_stream_active(kind, key, true);
        paced_sender_->set_stream_rate(kind, key, rate);
      }
      const int64_t feedback_bps = feedback > 0 ? feedback : -1;
      if (priority.media_code == 4 &&
          pacer_config_.pacer_enable_feedback_control_for_share.value_or(false)) {
        paced_sender_->set_stream_feedback_rate(2, key, feedback_bps);
      } else if (priority.media_code == 2 &&
                 pacer_config_.pacer_enable_feedback_control_for_video.value_or(false)) {
        paced_sender_->set_stream_feedback_rate(0, key, feedback_bps);
      }
      if (rate == kQueryLayerDisabled) paced_sender_->set_stream_active(kind, key, false);
    }
  }
  return results;
}

int64_t NetSenderSideCongestionController::Process() {
  int64_t result = 5;
  if (paced_sender_) {
    paced_sender_->process();
    result = paced_sender_->time_until_next_process();
  }
  if (network_detector_) {
    const VXNetworkControlUpdate update = network_detector_->on_process(NowMs());
    if (update.pacer_settings && paced_sender_) {
      paced_sender_->set_pacing_rates(
          static_cast<uint32_t>(std::clamp<int64_t>(update.pacer_settings->pacing_rate_bps, 0,
                                                    UINT32_MAX)),
          static_cast<uint32_t>(std::clamp<int64_t>(update.pacer_settings->padding_rate_bps, 0,
                                                    UINT32_MAX)));
    }
    if (paced_sender_) {
      if (!probing_enabled_) {
        paced_sender_->set_probing_enabled(true);
        probing_enabled_ = true;
      }
      ApplyControlUpdate(update);
    }
  }
  return result;
}

void NetSenderSideCongestionController::OnRouteChange() {
  {
    std::lock_guard<std::recursive_mutex> guard(controller_lock_);
    if (network_controller_) {
      const VXNetworkControlUpdate update = network_controller_->on_network_route_change();
      if (paced_sender_) {
        if (!probing_enabled_) {
          paced_sender_->set_probing_enabled(true);
          probing_enabled_ = true;
        }
        ApplyControlUpdate(update);
      }
    }
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    last_report_blocks_.clear();
  }
  RTC_LOG(LS_INFO) << " remove all last report blocks map";
  qos_feedback_observer_->Reset();
}

void NetSenderSideCongestionController::UpdateAudioOnlyState(int32_t target_bps, int64_t now_us) {
  const int profile = audio_only_profile_ ? 1 : 0;
  const int64_t high = static_cast<int64_t>(thresholds_[profile][0]) * 1000;
  const int64_t low = static_cast<int64_t>(thresholds_[profile][1]) * 1000;
  const int64_t recover = static_cast<int64_t>(thresholds_[profile][2]) * 1000;
  const int64_t now_ms = (now_us + 500) / 1000;
  const int64_t x = target_bps;
  if (low_since_ms_ == -1 && x <= low) {
    high_since_ms_ = -1;
    low_since_ms_ = now_ms;
    mid_since_ms_ = -1;
  } else if (mid_since_ms_ == -1 && x > low && x < high) {
    high_since_ms_ = -1;
    low_since_ms_ = -1;
    mid_since_ms_ = now_ms;
  } else if (high_since_ms_ == -1 && x >= high) {
    low_since_ms_ = -1;
    high_since_ms_ = now_ms;
    mid_since_ms_ = -1;
  }
  const int32_t state = audio_only_state_;
  if ((state == 2 || state == 3) && x < recover) return;
  int32_t next = state;
  if (state != 0 && high_since_ms_ != -1 && now_ms - high_since_ms_ > 1000) {
    next = 0;
  } else if (state != 1 && mid_since_ms_ != -1 && now_ms - mid_since_ms_ > 1000) {
    next = 1;
  } else if ((state == 0 || state == 1) && low_since_ms_ != -1) {
    next = audio_only_mode_ ? 3 : 2;
  }
  if (next == state) return;
  audio_only_state_ = next;
  // The process-wide transport-event sink hears every change (nothing without one).
  rtc::NotifyBandwidthState(rtc::GetTransportEventSink(), next);
}

// ---- streams and callbacks ----

void NetSenderSideCongestionController::AddPipeline(uint32_t sub_pipeline_id, uint8_t category,
                                                    int32_t media_kind) {
  if (media_kind == 5) media_kind = 1;
  std::shared_ptr<SessionObserver> observer =
      GetOrCreateSessionObserver(sub_pipeline_id, category, media_kind);
  {
    std::lock_guard<std::recursive_mutex> controller_guard(controller_lock_);
    bandwidth_allocation_->add_sub_pipeline(sub_pipeline_id, media_kind, observer);
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (pipeline_rate_counters_.count(sub_pipeline_id) == 0) {
    pipeline_rate_counters_[sub_pipeline_id] = std::make_unique<VXRateLimiter>(
        500, [clock = clock_]() { return clock->now() / 1000000; });
  }
}

std::shared_ptr<SessionObserver> NetSenderSideCongestionController::GetOrCreateSessionObserver(
    uint32_t sub_pipeline_id, uint8_t category, int32_t media_kind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& observer = session_observers_[sub_pipeline_id];
  if (!observer) observer = std::make_shared<SessionObserver>(sub_pipeline_id, category, media_kind);
  return observer;
}

void NetSenderSideCongestionController::RemovePipeline(uint32_t sub_pipeline_id) {
  {
    std::lock_guard<std::recursive_mutex> controller_guard(controller_lock_);
    bandwidth_allocation_->remove_sub_pipeline(sub_pipeline_id);
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  session_observers_.erase(sub_pipeline_id);
  // Retransmitters of the sub-pipeline use its rate limiter.
  for (auto it = stream_send_controls_.begin(); it != stream_send_controls_.end();) {
    it = (it->first >> 32) == sub_pipeline_id ? stream_send_controls_.erase(it) : std::next(it);
  }
  pipeline_rate_counters_.erase(sub_pipeline_id);
}

void NetSenderSideCongestionController::UpdatePipelineAllocation(
    uint32_t sub_pipeline_id, int32_t media_kind, const std::optional<int32_t>& content_mode) {
  std::shared_ptr<SessionObserver> observer = FindSessionObserver(sub_pipeline_id);
  if (!observer) {
    RTC_LOG(LS_WARNING) << "pipeline_id: " << sub_pipeline_id << " not found in observer_map_";
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  bandwidth_allocation_->update_sub_pipeline(sub_pipeline_id, media_kind, content_mode, observer);
}

void NetSenderSideCongestionController::ForwardAllocationRecord(const RtpPacketFrameInfo& record,
                                                                uint32_t value) {
  const uint8_t flags[8] = {record.first_packet, record.last_packet, record.temporal_id,
                            record.key_frame,    record.is_sp,       0, 0, 0};
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  bandwidth_allocation_->set_sub_pipeline_flag(flags, value);
}

void NetSenderSideCongestionController::SetPipelineCategory(uint32_t sub_pipeline_id,
                                                            uint8_t category) {
  std::shared_ptr<SessionObserver> observer = FindSessionObserver(sub_pipeline_id);
  if (observer) observer->set_priority(category);
}

void NetSenderSideCongestionController::UpdateSessionObserverState(uint32_t sub_pipeline_id,
                                                                   uint32_t a, uint32_t b,
                                                                   uint32_t c, uint32_t d,
                                                                   uint32_t e, int64_t w) {
  uint64_t delay_sum = 0;
  uint64_t count_sum = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& [key, stats] : frame_statistics_) {
      if ((key >> 32) != sub_pipeline_id || !stats) continue;
      uint32_t delay = 0;
      uint32_t count = 0;
      stats->get_nack_resend_stats(&delay, &count);
      if (count == 0) continue;
      delay_sum += delay;
      count_sum += count;
    }
  }
  const uint32_t average = count_sum == 0 ? 0 : static_cast<uint32_t>(delay_sum / count_sum);
  std::shared_ptr<SessionObserver> observer = FindSessionObserver(sub_pipeline_id);
  if (!observer) {
    RTC_LOG(LS_WARNING) << "Cannot update id " << sub_pipeline_id << " session observer state";
    return;
  }
  std::lock_guard<std::recursive_mutex> controller_guard(controller_lock_);
  UpdateSessionLimits(observer.get(), static_cast<uint8_t>(a), b, c, d, e, average, w);
}

void NetSenderSideCongestionController::OnRemoteQualityValues(uint8_t q1, uint8_t q2, uint8_t q3,
                                                              int64_t time, uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  if (network_controller_) {
    network_controller_->on_remote_network_quality(q2, q1, q3, static_cast<int32_t>(value), time);
  }
}

std::shared_ptr<SessionObserver> NetSenderSideCongestionController::FindSessionObserver(
    uint32_t sub_pipeline_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = session_observers_.find(sub_pipeline_id);
  return it == session_observers_.end() ? nullptr : it->second;
}

VXRateLimiter* NetSenderSideCongestionController::FindRateLimiter(uint32_t sub_pipeline_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = pipeline_rate_counters_.find(sub_pipeline_id);
  return it == pipeline_rate_counters_.end() ? nullptr : it->second.get();
}

AudioForwardRetransmitter* NetSenderSideCongestionController::FindForwardRetransmitter(StreamKey key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = stream_send_controls_.find(key);
  return it == stream_send_controls_.end() ? nullptr : it->second.get();
}

bool NetSenderSideCongestionController::RemoveStream(uint32_t sub_pipeline_id, uint32_t media_ssrc,
                                                     uint32_t fec_ssrc) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const StreamKey key = MakeStreamKey(sub_pipeline_id, media_ssrc);
  bool removed = false;
  // The retransmitter sweeps the history erased below.
  stream_send_controls_.erase(key);
  if (frame_statistics_.erase(key) != 0) {
    RTC_LOG(LS_INFO) << " remove media_frame_statistic_map map ssrc: " << media_ssrc
                     << ", subid: " << sub_pipeline_id;
    removed = true;
  }
  if (history_frame_controls_.erase(key) != 0) {
    RTC_LOG(LS_INFO) << " remove media_frame_control_map map ssrc: " << media_ssrc
                     << ", subid: " << sub_pipeline_id;
    removed = true;
  }
  if (media_packet_histories_.erase(key) != 0) {
    RTC_LOG(LS_INFO) << " remove media_packet_history map ssrc: " << media_ssrc
                     << ", subid: " << sub_pipeline_id;
    removed = true;
  }
  if (fec_packet_histories_.erase(MakeStreamKey(sub_pipeline_id, fec_ssrc)) != 0) {
    RTC_LOG(LS_INFO) << " remove fec_packet_history map ssrc: " << fec_ssrc
                     << ", subid: " << sub_pipeline_id;
    removed = true;
  }
  if (header_extensions_.erase(key) != 0) {
    RTC_LOG(LS_INFO) << " remove ssrc_rtp_extension map ssrc: " << media_ssrc
                     << ", subid: " << sub_pipeline_id;
    removed = true;
  }
  if (event_session_ids_.erase(key) != 0) {
    RTC_LOG(LS_INFO) << " remove publish_event_session_id_history map ssrc: " << media_ssrc
                     << ", subid: " << sub_pipeline_id;
    removed = true;
  }
  if (last_media_key_ == key) last_media_key_ = 0;
  return removed;
}

void NetSenderSideCongestionController::SetSendPacketCallback(SendPacketCallback callback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  send_packet_callback_ = std::move(callback);
}

void NetSenderSideCongestionController::SetFirstQueryCallback(QueryCallback callback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  first_query_callback_ = std::move(callback);
}

void NetSenderSideCongestionController::SetSecondQueryCallback(QueryCallback callback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  second_query_callback_ = std::move(callback);
}

void NetSenderSideCongestionController::SetSendStateCallback(SendStateCallback callback) {
  send_state_callback_ = std::move(callback);
}

void NetSenderSideCongestionController::SetPacerControlCallback(PacerControlCallback callback) {
  pacer_control_callback_ = std::move(callback);
}

void NetSenderSideCongestionController::SetDetectorResultCallback(
    NetworkDetector::ResultCallback callback) {
  if (network_detector_) network_detector_->set_result_callback(std::move(callback));
}

void NetSenderSideCongestionController::ReportPacerControl(StreamKey key,
                                                           VXPacerControlInfo* info) {
  if (pacer_control_callback_) {
    pacer_control_callback_(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), info);
  }
}

void NetSenderSideCongestionController::SetPostTaskCallback(PostTaskCallback callback) {
  post_task_callback_ = std::move(callback);
}

// ---- queries ----

void NetSenderSideCongestionController::GetSessionStats(uint32_t sub_pipeline_id, uint32_t selector,
                                                        int32_t* out1, int32_t* out2,
                                                        int32_t* out3, int32_t* out4,
                                                        int32_t* out5) {
  int32_t* outs[5] = {out1, out2, out3, out4, out5};
  for (int32_t* o : outs) {
    if (o != nullptr) *o = 0;
  }
  std::shared_ptr<SessionObserver> observer = FindSessionObserver(sub_pipeline_id);
  if (!observer) return;
  const VXSessionTotals t = observer->totals(NowMs(), selector != 0);
  const int32_t sums[5] = {t.media, t.fec, t.rtx, t.kind7, t.kind8};
  for (int i = 0; i < 5; ++i) {
    if (outs[i] != nullptr) *outs[i] += sums[i];
  }
}

void NetSenderSideCongestionController::GetNetworkControllerState(
    std::optional<VXNetworkControllerStats>* out) {
  if (out == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  if (!network_controller_) return;
  *out = network_controller_->get_network_stats();
}

void NetSenderSideCongestionController::GetStreamAllocation(VXNetworkBWA::SubPipelineStatus* out,
                                                            uint32_t sub_pipeline_id) {
  if (out == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(controller_lock_);
  *out = bandwidth_allocation_->get_sub_pipeline_status(sub_pipeline_id);
}

void NetSenderSideCongestionController::GetPacerStats(PacerStats* out) {
  if (paced_sender_ && out != nullptr) paced_sender_->get_stats(out);
}

int64_t NetSenderSideCongestionController::GetPacerQueueFigure() {
  return paced_sender_ ? paced_sender_->queue_size_bytes() : 0;
}

int64_t NetSenderSideCongestionController::QosFeedbackFigure() {
  return qos_feedback_observer_ ? qos_feedback_observer_->FirstCompleteTime() : 0;
}

void NetSenderSideCongestionController::GetStreamHistoryStats(
    std::map<StreamKey, std::pair<int32_t, int32_t>>* out) {
  if (out == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& [key, media_key] : media_streams_of_ssrc_) {
    auto it = media_packet_histories_.find(key);
    if (it == media_packet_histories_.end() || !it->second) continue;
    int32_t span = 0;
    int32_t count = 0;
    it->second->get_retransmit_stats(kStatsWindowMs, &span, &count);
    (*out)[key] = {std::max(span, 0), std::max(count, 0)};
  }
}

void NetSenderSideCongestionController::GetStreamFrameStats(
    std::map<StreamKey, std::array<uint32_t, 7>>* out) {
  const int64_t now = NowMs();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (out == nullptr || now - last_stream_stats_ms_ < kStatsWindowMs) return;
  last_stream_stats_ms_ = now;
  for (const auto& [key, media_key] : media_streams_of_ssrc_) {
    if (!frame_control_on()) continue;
    auto control = history_frame_controls_.find(key);
    if (control == history_frame_controls_.end()) continue;
    const HistoryFrameCtlStats s = control->second->take_stats(now);
    const int64_t t = s.last_snapshot_ms;
    const int64_t elapsed = now - t;
    auto rate = [elapsed](int32_t bytes) -> uint32_t {
      if (elapsed <= 0) return 0;
      return static_cast<uint32_t>(
          static_cast<int64_t>(static_cast<uint32_t>(bytes) * 8u) / elapsed);
    };
    (*out)[key] = {static_cast<uint32_t>(s.pause_count), static_cast<uint32_t>(s.paused_ms),
                   s.avg_nack_resend_delay_ms, static_cast<uint32_t>(s.unacked_frames),
                   static_cast<uint32_t>(s.unacked_packets), rate(s.paused_resend_size),
                   rate(s.forward_rtx_size)};
  }
}

std::shared_ptr<VxFrameStatistic> NetSenderSideCongestionController::FindFrameStatistic(
    StreamKey key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!frame_stats_on()) return nullptr;
  auto it = frame_statistics_.find(key);
  return it == frame_statistics_.end() ? nullptr : it->second;
}

}  // namespace vexa
