#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

std::string RateText(int64_t bps) {
  if (IsInfinite(bps)) return "inf bps";
  if (bps % 1000 == 0) return std::to_string(bps / 1000) + " kbps";
  return std::to_string(bps) + " bps";
}

int64_t RoundDiv1000(int64_t us) {
  return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
}

}  // namespace

VexaNetworkController::VexaNetworkController(const VexaNetworkControllerSettings& s,
                                             const VXClock* clock)
    : clock_(clock),
      current_bitrate_(s.start_bitrate_bps.value_or(350000)),
      apply_loss_based_(s.apply_loss_based.value_or(true)),
      low_loss_threshold_(s.low_loss_threshold.value_or(0.02f)),
      high_loss_threshold_(s.high_loss_threshold.value_or(0.1f)),
      link_quality_enabled_(s.link_quality_enabled.value_or(false)),
      enable_jitter_adjust_(s.enable_jitter_adjust.value_or(false)),
      delay_based_bwe_(s.delay_based),
      delay_based_enabled_(s.delay_based_enabled.value_or(false)),
      delay_based_floor_(s.delay_based_floor_bps.value_or(0)),
      start_bitrate_(s.start_bitrate_bps.value_or(350000)),
      low_rate_increase_factor_(s.low_rate_increase_factor.value_or(1.08f)),
      use_video_probe_(s.use_video_probe.value_or(true)),
      first_probe_timeout_ms_(s.first_probe_timeout_ms.value_or(0)),
      pacing_factor_(s.pacing_factor.value_or(4.5)),
      active_prober_enabled_(s.active_prober_enabled.value_or(false)),
      use_gcc_if_higher_(s.use_gcc_if_higher.value_or(true)),
      use_active_rtt_(s.use_active_rtt.value_or(false)),
      num_to_overuse_state_(s.num_to_overuse_state.value_or(5)),
      num_to_heavy_compete_state_(s.num_to_heavy_compete_state.value_or(50)),
      active_prober_(s.active_prober, clock) {
  delay_based_bwe_.set_min_bitrate(200000);
  delay_based_bwe_.set_start_bitrate(start_bitrate_);
  if (s.min_bitrate_bps && *s.min_bitrate_bps >= 7000) {
    min_bitrate_configured_ = *s.min_bitrate_bps;
    delay_based_bwe_.set_min_bitrate(min_bitrate_configured_);
    RTC_LOG(LS_INFO) << " sendside_bwe_min: " << min_bitrate_configured_;
  }
  delay_based_bwe_.set_low_rate_increase_factor(low_rate_increase_factor_);
  low_quality_boost_ = s.low_quality_boost.value_or(false);
  remote_low_loss_substitution_ = s.remote_low_loss_substitution.value_or(false);
  if (link_quality_enabled_) link_quality_.set_loss_thresholds(s.loss_std_big, s.loss_std_small);
}

namespace {
int32_t VexaStatsClampTo32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

VXNetworkControllerStats VexaNetworkController::get_network_stats() {
  VXNetworkControllerStats st;
  st.delay_based_bps = VexaStatsClampTo32(delay_based_bitrate_);
  st.receiver_estimate_bps = VexaStatsClampTo32(bwe_incoming_);
  st.loss_based_bps = VexaStatsClampTo32(loss_based_bitrate_);
  st.delay_detector_state = delay_detector_state_;
  st.link_quality = link_quality_report_;
  if (active_prober_enabled_) {
    st.prober_target_bps = VexaStatsClampTo32(active_prober_.target_rate());
    active_prober_.take_counters(st.prober_counters);
    st.gcc_target_count = gcc_target_count_;
    st.process_count = process_count_;
    gcc_target_count_ = 0;
    process_count_ = 0;
  }
  for (int i = 0; i < 3; ++i) st.remote_quality[i] = remote_quality_[i];
  st.overuse_count = overuse_count_;
  st.loss_decrease_count = loss_decrease_count_;
  st.estimate_decrease_count = estimate_decrease_count_;
  st.last_probe_bps = probe_bitrate_for_stats_;
  probe_bitrate_for_stats_ = 0;
  st.last_reported_target_bps = last_reported_target_;
  return st;
}

void VexaNetworkController::apply_config(const VexaNetworkControllerSettings& s) {
  apply_loss_based_ = s.apply_loss_based.value_or(true);
  low_loss_threshold_ = s.low_loss_threshold.value_or(0.02f);
  high_loss_threshold_ = s.high_loss_threshold.value_or(0.1f);
  link_quality_enabled_ = s.link_quality_enabled.value_or(false);
  enable_jitter_adjust_ = s.enable_jitter_adjust.value_or(false);
  delay_based_enabled_ = s.delay_based_enabled.value_or(false);
  delay_based_floor_ = s.delay_based_floor_bps.value_or(0);
  start_bitrate_ = s.start_bitrate_bps.value_or(350000);
  low_rate_increase_factor_ = s.low_rate_increase_factor.value_or(1.08f);
  use_video_probe_ = s.use_video_probe.value_or(true);
  first_probe_timeout_ms_ = s.first_probe_timeout_ms.value_or(0);
  pacing_factor_ = s.pacing_factor.value_or(4.5);
  active_prober_enabled_ = s.active_prober_enabled.value_or(false);
  use_gcc_if_higher_ = s.use_gcc_if_higher.value_or(true);
  use_active_rtt_ = s.use_active_rtt.value_or(false);
  enable_new_active_probe_ = s.active_prober.enable_new_active_probe.value_or(false);
  num_to_overuse_state_ = s.num_to_overuse_state.value_or(5);
  num_to_heavy_compete_state_ = s.num_to_heavy_compete_state.value_or(50);
  low_quality_boost_ = s.low_quality_boost.value_or(false);
  remote_low_loss_substitution_ = s.remote_low_loss_substitution.value_or(false);
  if (link_quality_enabled_) link_quality_.set_loss_thresholds(s.loss_std_big, s.loss_std_small);
  delay_based_bwe_.apply_config(s.delay_based);
  active_prober_.apply_config(s.active_prober);
  if (s.min_bitrate_bps && *s.min_bitrate_bps >= 7000) {
    min_bitrate_configured_ = *s.min_bitrate_bps;
    RTC_LOG(LS_INFO) << " sendside_bwe_min:" << min_bitrate_configured_;
  }
}

int64_t VexaNetworkController::clock_ms() const {
  return clock_ ? clock_->now() / 1000000 : 0;
}

VXNetworkControlUpdate VexaNetworkController::on_network_route_change() {
  current_bitrate_ = start_bitrate_;
  last_low_bitrate_log_ = last_loss_feedback_ = last_loss_packet_report_ = kMinusInfinity;
  time_last_decrease_ = first_report_time_ = kMinusInfinity;
  lost_packets_since_last_loss_update_ = 0;
  expected_packets_since_last_loss_update_ = 0;
  has_decreased_since_last_fraction_loss_ = false;
  last_fraction_loss_ = 0;
  last_round_trip_time_ = 0;
  bwe_incoming_ = 0;
  delay_based_bitrate_ = 0;
  delay_detector_state_ = 0;
  max_bitrate_configured_ = 1000000000;
  delay_based_bwe_.set_min_bitrate(min_bitrate_configured_);
  delay_based_bwe_.set_start_bitrate(start_bitrate_);
  min_bitrate_history_.clear();
  initial_probe_time_ms_ = -1;
  probing_allowed_ = false;
  first_send_time_ms_ = 0;
  RTC_LOG(LS_INFO) << "on_network_route_change, min_bitrate_configured_: "
                   << static_cast<int32_t>(min_bitrate_configured_);
  return {};
}

VXNetworkControlUpdate VexaNetworkController::on_process_interval(int64_t now_us) {
  VXNetworkControlUpdate update;
  update_loss_based_estimate(now_us);
  const int64_t now_ms = (now_us + 500) / 1000;
  if (remote_quality_time_ms_ + 3000 < now_ms) {
    remote_quality_[0] = remote_quality_[1] = remote_quality_[2] = 0;
  }
  int64_t target = current_bitrate_;
  uint8_t loss = last_fraction_loss_;
  int64_t rtt_ms = RoundDiv1000(last_round_trip_time_);
  int64_t pacing_rate = 0;
  VXPacingGainInfo gain_info;
  if (active_prober_enabled_) {
    int32_t selected = 0;
    select_target(&selected, &loss, &rtt_ms, &gain_info);
    target = selected;
    pacing_rate = DoubleToSat(static_cast<double>(target) * gain_info.pacing_gain);
  } else {
    pacing_rate = DoubleToSat(static_cast<double>(target) * pacing_factor_);
  }

  if (initial_probe_time_ms_ == -1 && probing_allowed_) {
    probe_controller_.reset(now_ms);
    if (first_probe_timeout_ms_ > 0 && first_send_time_ms_ + first_probe_timeout_ms_ < clock_ms()) {
      probe_controller_.set_probing_complete();
    } else {
      auto clusters = probe_controller_.set_bitrates(static_cast<int32_t>(min_bitrate_configured_),
                                                     300000, -1, now_ms);
      update.probe_clusters.insert(update.probe_clusters.end(), clusters.begin(), clusters.end());
    }
    initial_probe_time_ms_ = now_ms;
  }
  update.target_rate.link_quality = link_quality_report_;
  update.target_rate.link_quality.loss_fraction = static_cast<float>(loss) / 255.0f;
  update.target_rate.link_quality.rtt_ms = static_cast<int32_t>(rtt_ms);
  update.target_rate.link_quality.remote_quality_b = static_cast<float>(remote_quality_[1]) / 100.0f;
  update.target_rate.link_quality.remote_quality_c = static_cast<float>(remote_quality_[2]) / 100.0f;
  update.target_rate.target_bitrate_bps = static_cast<int32_t>(target);
  update.target_rate.at_time_us = now_us;
  if (active_prober_enabled_) update.pacing_gain_info = gain_info;

  if (static_cast<int32_t>(target) != last_reported_target_ || loss != last_reported_loss_ ||
      rtt_ms != last_reported_rtt_ms_) {
    auto a = probe_controller_.set_estimated_bitrate(target, now_ms);
    auto b = probe_controller_.process(now_ms);
    update.probe_clusters.insert(update.probe_clusters.end(), a.begin(), a.end());
    update.probe_clusters.insert(update.probe_clusters.end(), b.begin(), b.end());
    last_reported_target_ = static_cast<int32_t>(target);
    last_reported_loss_ = loss;
    last_reported_rtt_ms_ = rtt_ms;
  }
  VXPacerSettings pacer;
  pacer.pacing_rate_bps = pacing_rate;
  update.pacer_settings = pacer;
  return update;
}

VXNetworkControlUpdate VexaNetworkController::on_receiver_estimate(int64_t now_us,
                                                                   int64_t bitrate_bps) {
  if (bitrate_bps < bwe_incoming_ && bitrate_bps < current_bitrate_ &&
      current_bitrate_ != min_bitrate_configured_) {
    ++estimate_decrease_count_;
  }
  bwe_incoming_ = bitrate_bps;
  cap_bitrate_to_thresholds(now_us, current_bitrate_);
  return {};
}

VXNetworkControlUpdate VexaNetworkController::on_round_trip_time(int64_t /*now_us*/,
                                                                 int64_t rtt_us) {
  if (rtt_us > 0) last_round_trip_time_ = rtt_us;
  return {};
}

VXNetworkControlUpdate VexaNetworkController::on_sent_packet(const VXSentPacket& packet) {
  if (!use_video_probe_ || packet.size > 120) probing_allowed_ = true;
  if (first_send_time_ms_ <= 0) first_send_time_ms_ = clock_ms();
  active_prober_.on_sent_packet(packet.send_time_us, packet.allocated_bitrate_bps,
                                packet.sequence_number, packet.size);
  return {};
}

VXNetworkControlUpdate VexaNetworkController::on_transport_loss_report(int64_t now_us, int32_t lost,
                                                                       int32_t expected) {
  VXNetworkControlUpdate update;
  last_loss_feedback_ = now_us;
  if (IsInfinite(first_report_time_)) first_report_time_ = now_us;
  if (expected > 0) {
    lost_packets_since_last_loss_update_ += lost;
    expected_packets_since_last_loss_update_ += expected;
    if (expected_packets_since_last_loss_update_ < 20) return update;
    has_decreased_since_last_fraction_loss_ = false;
    const int64_t lost_q8 = std::max<int64_t>(0, lost_packets_since_last_loss_update_) * 256;
    last_fraction_loss_ = static_cast<uint8_t>(
        std::min<int64_t>(255, lost_q8 / expected_packets_since_last_loss_update_));
    lost_packets_since_last_loss_update_ = 0;
    expected_packets_since_last_loss_update_ = 0;
    last_loss_packet_report_ = now_us;
    update_loss_based_estimate(now_us);
  }
  update.pacing_gain_info = VXPacingGainInfo{};
  return update;
}

VXNetworkControlUpdate VexaNetworkController::on_transport_packets_feedback(
    const TransportFeedbackReport& report) {
  VXNetworkControlUpdate update;
  const int64_t now_ms = (report.feedback_time_us + 500) / 1000;
  if (link_quality_enabled_) {
    link_quality_.on_feedback(report, now_ms);
    link_quality_.report(&link_quality_report_, now_ms);
    if (enable_jitter_adjust_) {
      if (link_quality_report_.flags & NetLinkQualityEstimation::kFlagHighJitter) {
        delay_based_bwe_.set_trend_min_threshold(30);
      } else {
        delay_based_bwe_.restore_trend_min_threshold();
      }
    }
  }
  std::optional<int64_t> probe;
  uint8_t report_detector_state = 0;
  bool recovered = false;
  if (delay_based_enabled_) {
    std::vector<SentPacketRecord> packets;
    for (const auto& r : report.packet_results) {
      if (IsInfinite(r.receive_time_us)) continue;
      SentPacketRecord p;
      p.creation_time_ms = report.feedback_time_us / 1000;
      p.arrival_time_ms = (r.receive_time_us + 500) / 1000;
      p.send_time_ms = (r.sent.send_time_us + 500) / 1000;
      p.unwrapped_sequence_number = r.sent.sequence_number;
      p.sequence_number = static_cast<uint16_t>(r.sent.sequence_number);
      p.payload_size = static_cast<uint64_t>(r.sent.size);
      p.unacked_data = static_cast<uint64_t>(r.sent.prior_unacked_data);
      p.pacing_info = r.sent.pacing_info;
      packets.push_back(p);
    }
    for (const auto& p : packets) {
      if (p.pacing_info.probe_cluster_id != -1) {
        probe_bitrate_estimator_.handle_probe_and_estimate_bitrate(p);
      }
    }
    if (auto b = probe_bitrate_estimator_.fetch_and_reset_estimate()) {
      probe = *b;
      probe_bitrate_for_stats_ = *b;
    }
    const DelayBasedBweResult result =
        delay_based_bwe_.incoming_packet_feedback_vector(packets, probe, false, report.feedback_time_us);
    if (result.updated) {
      if (result.probe) {
        delay_based_bitrate_ = 0;
        delay_detector_state_ = 0;
        cap_bitrate_to_thresholds(report.feedback_time_us, result.target_bitrate_bps);
        min_bitrate_history_.clear();
      }
      if (result.target_bitrate_bps == delay_based_bitrate_) {
        equal_delay_result_count_ = std::min(equal_delay_result_count_ + 1, 1000);
      } else {
        equal_delay_result_count_ = 0;
      }
      if (result.target_bitrate_bps < delay_based_bitrate_ &&
          result.target_bitrate_bps < current_bitrate_ &&
          current_bitrate_ != min_bitrate_configured_) {
        ++estimate_decrease_count_;
      }
      delay_based_bitrate_ = std::max<int64_t>(result.target_bitrate_bps, delay_based_floor_);
      delay_detector_state_ = result.detector_state;
      cap_bitrate_to_thresholds(report.feedback_time_us, current_bitrate_);
    }
    report_detector_state = static_cast<uint8_t>(result.detector_state);
    recovered = result.recovered_from_overuse;
  }
  if (active_prober_enabled_) {
    if (probe && !competing_) active_prober_.add_bandwidth_sample(*probe);
    active_prober_.on_feedback(report);
    overuse_count_ = std::max(0, overuse_count_ + (report_detector_state != 0 ? 1 : -1));
    if (num_to_heavy_compete_state_ != 0 && overuse_count_ >= num_to_overuse_state_) {
      competing_ = true;
    } else if (overuse_count_ == 0) {
      competing_ = false;
    }
  }
  if (recovered) {
    update.probe_clusters = probe_controller_.request_probe(now_ms);
  }
  return update;
}

void VexaNetworkController::on_remote_network_quality(uint8_t q2, uint8_t q1, uint8_t q3,
                                                      int32_t /*unused*/, int64_t time_ms) {
  active_prober_.on_remote_quality(q1, q2, q3);
  remote_quality_[0] = q1;
  remote_quality_[1] = q2;
  remote_quality_[2] = q3;
  remote_quality_time_ms_ = time_ms;
}

void VexaNetworkController::select_target(int32_t* target, uint8_t* loss, int64_t* rtt_ms,
                                          VXPacingGainInfo* info) {
  VXActiveProber& p = active_prober_;
  *target = static_cast<int32_t>(p.target_rate());
  if (enable_new_active_probe_ && pacing_factor_ > 2.0) {
    *target = static_cast<int32_t>(p.pacing_rate_or_default());
  }
  *loss = last_fraction_loss_;
  *rtt_ms = RoundDiv1000(last_round_trip_time_);
  if (use_active_rtt_ && p.smoothed_rtt_ms() > 5.0) {
    *rtt_ms = std::max(*rtt_ms, static_cast<int64_t>(p.smoothed_rtt_ms() - 20));
  }
  info->kind = 0;
  info->pacing_gain = p.pacing_gain();
  info->cycle_index = p.cycle_index();
  info->congestion_window = p.congestion_window();
  if (p.state() == VXActiveProber::kRttProbing) {
    *target = static_cast<int32_t>(p.pacing_rate_or_default());
    info->pacing_gain = 1.0;
  }
  if (blend_competing_target(target)) {
    info->pacing_gain = 1.0;
    info->congestion_window = 0;
  }
  if (use_gcc_if_higher_ && current_bitrate_ >= p.target_rate()) {
    *target = static_cast<int32_t>(current_bitrate_);
    if (enable_new_active_probe_) {
      const double t = static_cast<double>(p.target_rate());
      const double r = p.send_ratio();
      const double g = p.loss_gain();
      *target = static_cast<int32_t>(std::max(t, *target * std::max(0.8, (r + 1) * 0.5)));
      double limit = t * 1.15;
      if (g - 0.04 > 0) {
        limit = t * std::max(1.01, 1.15 - (g - 0.04));
      } else if (r > 0.9 && p.smoothed_rtt_ms() < 300) {
        limit = std::max(t * 1.5, r * 80000 + t);
      } else if (r > 0.7 && p.smoothed_rtt_ms() < 300) {
        limit = std::max(t * 1.3, r * 80000 + t);
      }
      *target = std::min(static_cast<int32_t>(limit), *target);
    }
    info->pacing_gain = pacing_factor_;
    info->congestion_window = 0;
    ++gcc_target_count_;
  }
  ++process_count_;
}

bool VexaNetworkController::blend_competing_target(int32_t* target) {
  if (!competing_) return false;
  int64_t d = 0;
  if (active_prober_.target_rate() > current_bitrate_) {
    d = active_prober_.target_rate() - current_bitrate_;
  } else if (enable_new_active_probe_) {
    return false;
  }
  const float w = std::clamp(
      static_cast<float>(num_to_heavy_compete_state_ - overuse_count_) /
          static_cast<float>(std::max(num_to_heavy_compete_state_, 1)),
      0.0f, 1.0f);
  *target = static_cast<int32_t>(current_bitrate_ + std::lround(w * static_cast<float>(d)));
  if (overuse_count_ > num_to_heavy_compete_state_ && !enable_new_active_probe_) {
    active_prober_.reset_bandwidth(current_bitrate_);
  }
  return true;
}

void VexaNetworkController::update_min_history(int64_t now_us) {
  while (!min_bitrate_history_.empty()) {
    if (now_us == kMinusInfinity) break;
    const int64_t front = min_bitrate_history_.front().first;
    if (now_us == kPlusInfinity || front == kMinusInfinity ||
        SatAdd(SatSub(now_us, front), 1000) > 1000000) {
      min_bitrate_history_.pop_front();
    } else {
      break;
    }
  }
  while (!min_bitrate_history_.empty() && min_bitrate_history_.back().second >= current_bitrate_) {
    min_bitrate_history_.pop_back();
  }
  min_bitrate_history_.emplace_back(now_us, current_bitrate_);
}

void VexaNetworkController::update_loss_based_estimate(int64_t now_us) {
  if (last_fraction_loss_ == 0 &&
      (IsInfinite(first_report_time_) || now_us == kMinusInfinity ||
       (now_us != kPlusInfinity && SatSub(now_us, first_report_time_) < 2000000))) {
    const int64_t candidate =
        std::max(delay_based_bitrate_, std::max(bwe_incoming_, current_bitrate_));
    if (candidate != current_bitrate_) {
      min_bitrate_history_.clear();
      min_bitrate_history_.emplace_back(now_us, current_bitrate_);
      cap_bitrate_to_thresholds(now_us, candidate);
      return;
    }
  }
  update_min_history(now_us);
  if (IsInfinite(last_loss_packet_report_)) {
    cap_bitrate_to_thresholds(now_us, current_bitrate_);
    return;
  }
  int64_t new_bitrate = current_bitrate_;
  if (SatSub(now_us, last_loss_packet_report_) < 6000000) {
    float loss = static_cast<float>(last_fraction_loss_) / 256.0f;
    if (enable_jitter_adjust_ &&
        (link_quality_report_.flags & NetLinkQualityEstimation::kFlagHighJitter) &&
        remote_quality_[2] <= 5) {
      loss = 0.0f;
    }
    if (remote_low_loss_substitution_ && remote_quality_[0] >= 1 && remote_quality_[0] <= 20 &&
        remote_quality_[2] <= 5 && link_quality_report_.receive_rate_bps > 600000) {
      loss = static_cast<float>(remote_quality_[2] * 255 / 100) / 256.0f;
    }
    if (loss <= low_loss_threshold_) {
      double factor = 1.08;
      if (current_bitrate_ < 400000) factor = std::max<double>(low_rate_increase_factor_, 1.08);
      const int64_t base = min_bitrate_history_.front().second;
      const float product = static_cast<float>(base) * static_cast<float>(factor);
      if (std::isinf(product) || IsInfinite(base)) {
        new_bitrate = kPlusInfinity;
      } else {
        new_bitrate = DoubleToSat(static_cast<double>(product) + 0.5) + 1000;
      }
    } else if (current_bitrate_ > 0 && loss > high_loss_threshold_ &&
               !has_decreased_since_last_fraction_loss_) {
      if (SatSub(now_us, time_last_decrease_) >= last_round_trip_time_ + 300000) {
        time_last_decrease_ = now_us;
        new_bitrate = static_cast<int64_t>(static_cast<double>(512 - last_fraction_loss_) *
                                           static_cast<double>(current_bitrate_) / 512.0);
        has_decreased_since_last_fraction_loss_ = true;
      }
    }
  }
  loss_based_bitrate_ = new_bitrate;
  if (new_bitrate < current_bitrate_ && current_bitrate_ != min_bitrate_configured_) {
    ++loss_decrease_count_;
  }
  if (apply_loss_based_) cap_bitrate_to_thresholds(now_us, new_bitrate);
}

void VexaNetworkController::cap_bitrate_to_thresholds(int64_t now_us, int64_t bitrate) {
  if (bwe_incoming_ > 0) bitrate = std::min(bitrate, bwe_incoming_);
  if (delay_based_bitrate_ > 0) bitrate = std::min(bitrate, delay_based_bitrate_);
  if (!apply_loss_based_ && delay_based_bitrate_ > 0) bitrate = delay_based_bitrate_;
  if (low_quality_boost_ && (link_quality_report_.flags & NetLinkQualityEstimation::kFlagSteadyLoss) &&
      link_quality_report_.smoothed_delay_ms < 300) {
    bitrate = std::max(bitrate, delay_based_bitrate_);
    if (equal_delay_result_count_ >= 12) {
      const int32_t share = static_cast<int32_t>(
          static_cast<double>(link_quality_report_.receive_rate_bps) * 0.33);
      bitrate = std::max<int64_t>(bitrate, share);
    }
    bitrate = std::min<int64_t>(bitrate, 800000);
  } else {
    equal_delay_result_count_ = 0;
  }
  if (link_quality_enabled_ && now_us != kMinusInfinity && now_us != kPlusInfinity) {
    link_quality_.report(&link_quality_report_, (now_us + 500) / 1000);
  }
  if (active_prober_enabled_ && enable_new_active_probe_) {
    link_quality_report_.smoothed_delay_ms = static_cast<int32_t>(active_prober_.smoothed_rtt_ms());
  }
  const int64_t flags = link_quality_report_.flags;
  const int64_t receive_rate = link_quality_report_.receive_rate_bps;
  const bool low_rate = flags & NetLinkQualityEstimation::kFlagLowRate;
  const bool high_jitter = flags & NetLinkQualityEstimation::kFlagHighJitter;
  if (low_rate && !high_jitter && receive_rate > 0 && receive_rate < bitrate) {
    bitrate = receive_rate;
  }
  // The best low-loss rate is kept in kbps; the floor compares it in bps.
  const int64_t best_low_loss_bps = int64_t{link_quality_report_.best_low_loss_rate_kbps} * 1000;
  if (low_rate && high_jitter && best_low_loss_bps > 0 && best_low_loss_bps > bitrate) {
    bitrate = best_low_loss_bps;
  }
  bitrate = std::min(bitrate, max_bitrate_configured_);
  if (bitrate < min_bitrate_configured_) {
    if (now_us != kMinusInfinity &&
        (IsInfinite(last_low_bitrate_log_) || now_us == kPlusInfinity ||
         SatSub(now_us, last_low_bitrate_log_) > 10000000)) {
      RTC_LOG(LS_WARNING) << "Estimated available bandwidth " << RateText(bitrate)
                          << " is below configured min bitrate "
                          << RateText(min_bitrate_configured_) << ".";
      last_low_bitrate_log_ = now_us;
    }
    bitrate = min_bitrate_configured_;
  }
  current_bitrate_ = bitrate;
}

}  // namespace vexa
