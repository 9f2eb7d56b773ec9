#pragma once

// Cycle-based rate and round-trip estimator of the network controller. The
// sender is paced in gain cycles (probe up, drain, cruise); packets carry the
// cycle index they were paced in, and the feedback of each cycle gives a
// delivery-rate sample. The largest acceptable sample of recent periods is
// the bandwidth estimate. The enhanced mode measures over a sliding window of
// per-packet records instead and adapts the cycle, the gain and the target to
// queueing delay, reordering and the remote loss report.
//
// Owned and called by one network controller; calls must not overlap. The
// process-wide minimum bitrate is shared by every prober (atomic).

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa {

// The prober's settings; an absent value takes its default.
struct VXActiveProberSettings {
  std::optional<bool> enable_loss_gain;                 // false
  std::optional<int32_t> base_cycle_time_ms;            // 90
  std::optional<float> pacing_gain_offset;              // 0.25
  std::optional<int32_t> gain_normal_length;            // 6
  std::optional<double> low_sendrate_filter_ratio;      // 0.9
  std::optional<double> high_sendrate_filter_ratio;     // 1.3
  std::optional<double> send_receive_sharp_down_ratio;  // 1.4
  std::optional<double> sharp_down_count_ratio;         // 0.5
  std::optional<uint16_t> num_to_enter_sharp_down;      // 2
  std::optional<uint16_t> sharp_down_probertt_length;   // 15
  std::optional<int32_t> sharp_down_probertt_mode;      // 3
  std::optional<int64_t> min_rtt_expire_time_ms;        // 3000
  std::optional<int64_t> rtt_history_thresh_ms;         // 15000
  std::optional<double> disorder_jitter_weight;         // 1.0
  std::optional<bool> enable_new_active_probe;          // false
  std::optional<bool> enable_check_max_limit;           // false
  std::optional<int32_t> ploss_for_loss_gain_thresh;    // 15
  std::optional<float> check_max_decline_factor;        // 0.0
  std::optional<int64_t> sendside_bwe_min;              // process minimum when >= 7000
};

// Windowed maximum of three (value, period) samples over a window of
// base + extension periods.
class VXBandwidthMaxFilter {
 public:
  struct Sample {
    int64_t value = 0;
    int64_t period = 0;
  };

  void update(int64_t value, int64_t period, int64_t floor_bps);
  void reset(int64_t value, int64_t period);
  int64_t best() const { return s_[0].value; }
  const Sample& sample(int i) const { return s_[i]; }
  void set_extension(int64_t periods) { extension_ = periods; }
  int64_t extension() const { return extension_; }
  int64_t window() const { return base_window_ + extension_; }

 private:
  Sample s_[3];
  int64_t base_window_ = 10;
  int64_t extension_ = 0;
};

class VXActiveProber {
 public:
  enum State : int32_t { kProbingUp = 0, kDraining = 1, kCruising = 2, kRttProbing = 3 };

  struct GroupStats {
    int64_t first_send_ms = 0;
    int64_t last_send_ms = 0;
    int64_t first_recv_ms = 0;
    int64_t last_recv_ms = 0;
    int32_t last_send_bits = 0;
    int32_t first_recv_bits = 0;
    int32_t total_bits = 0;
    int32_t count = 0;
  };

  // `clock` (not owned) gives the times of sharp drops, credits and filter
  // updates; null uses the steady clock.
  VXActiveProber(const VXActiveProberSettings& settings, const VXClock* clock);

  void apply_config(const VXActiveProberSettings& settings);

  void on_sent_packet(int64_t send_time_us, int32_t allocated_bitrate, int64_t sequence_number,
                      int64_t size);
  void on_feedback(const TransportFeedbackReport& report);
  void on_remote_quality(uint8_t q1, uint8_t q2, uint8_t q3);
  void add_bandwidth_sample(int64_t bitrate);
  void reset_bandwidth(int64_t bitrate);

  int64_t target_rate() const;
  int64_t pacing_rate_or_default() const { return pacing_rate_ != 0 ? pacing_rate_ : 350000; }
  double pacing_gain() const;
  int32_t cycle_index() const { return cycle_index_; }
  int32_t state() const { return state_; }
  int64_t congestion_window() const;
  double smoothed_rtt_ms() const { return smoothed_rtt_ms_; }
  double loss_gain() const { return loss_gain_; }
  double send_ratio() const { return send_ratio_; }
  // Accepted samples, considered samples, accepted send kbps sum, accepted
  // receive kbps sum, sharp-down entries, reports without an accepted sample;
  // all but the sharp-down entries are cleared.
  void take_counters(int32_t out[6]);

  static int64_t process_min_bitrate();

  // Inspection for tests and statistics.
  int64_t pacing_rate() const { return pacing_rate_; }
  const VXBandwidthMaxFilter& filter() const { return bandwidth_filter_; }
  const std::map<int32_t, GroupStats>& groups() const { return groups_; }
  int64_t period_count() const { return period_count_; }
  int64_t min_rtt_us() const { return min_rtt_; }
  int64_t cycle_time_us() const { return cycle_time_; }
  int32_t cycle_time_ms() const { return cycle_time_ms_; }
  float cycle_time_ms_f() const { return cycle_time_ms_f_; }
  float pacing_gain_offset() const { return pacing_gain_offset_; }
  int32_t rtt_probe_length() const { return rtt_probe_length_; }
  int32_t sharp_down_count() const { return sharp_down_count_; }
  int64_t bandwidth_estimate() const { return bandwidth_estimate_; }
  double queue_delay_ms() const { return queue_delay_ms_; }
  double disorder() const { return disorder_; }
  double smoothed_q2() const { return smoothed_q2_; }
  double smoothed_q3() const { return smoothed_q3_; }
  double slow_q2() const { return slow_q2_; }
  double q2_deviation() const { return q2_deviation_; }
  size_t sent_record_count() const { return sent_packets_.size(); }
  size_t received_record_count() const { return received_packets_.size(); }
  bool enhanced() const { return enhanced_; }
  void set_smoothed_rtt_for_test(double ms) { smoothed_rtt_ms_ = ms; }
  void set_queue_delay_for_test(double ms) { queue_delay_ms_ = ms; }

 private:
  struct SentRecord {
    int64_t seq = 0;
    int64_t size = 0;
    int64_t send_ms = 0;
    int64_t recv_ms = 0;  // 0 unreported, -1 lost
    int32_t cycle = -1;
  };
  struct Burst {
    int64_t first_seq = 0;
    int64_t last_seq = 0;
    int64_t start_ms = 0;
    int64_t last_ms = 0;
    int64_t bytes = 0;
  };
  struct RatioSample {
    int64_t t_ms;
    double ratio;
    double rate_kbps;
    int64_t estimate;
  };

  void read_settings(const VXActiveProberSettings& s);
  int64_t clock_ms() const;
  void count_period();
  void run_state_machine();
  void update_pacing_rate();
  void enter_rtt_probing();

  void basic_feedback(const TransportFeedbackReport& report);
  bool group_sample(const GroupStats& g, float limit, bool loss_gain_on);

  void enhanced_sent(int64_t send_time_us, int64_t seq, int64_t size);
  void enhanced_remote_quality(uint8_t q1, uint8_t q2, uint8_t q3);
  void enhanced_feedback(const TransportFeedbackReport& report);
  bool window_sample(double& limit, bool loss_gain_on, double& report_largest);
  void rate_ratio_sample(int64_t t, double ratio, double rate_kbps);
  void update_loss_gain();
  void update_send_ratio();
  double enhanced_pacing_gain() const;
  int64_t enhanced_target_rate() const;
  int32_t base_cycle_ms() const { return base_cycle_time_ms_; }

  const VXClock* clock_;

  int64_t pacing_rate_ = 0;
  VXBandwidthMaxFilter bandwidth_filter_;
  int32_t gain_normal_length_ = 6;
  float pacing_gain_offset_ = 0.25f;
  float configured_gain_offset_ = 0.25f;
  int32_t base_cycle_time_ms_ = 90;
  int64_t cycle_time_ = 90000;
  float cycle_time_ms_f_ = 90.0f;
  int32_t cycle_time_ms_ = 90;
  uint8_t remote_q1_ = 0, remote_q2_ = 0, remote_q3_ = 0;
  std::map<int32_t, GroupStats> groups_;
  int32_t state_ = kCruising;
  int64_t period_count_ = 0;
  int64_t state_start_ = 0;
  int64_t period_start_ = 0;
  int32_t cycle_index_ = 0;
  int32_t sharp_down_count_ = 0;
  int32_t counters_[6] = {0, 0, 0, 0, 0, 0};
  float last_sample_rate_ = 0;
  int32_t allocated_bitrate_ = 0;
  int32_t rtt_probe_length_ = 2;
  int64_t now_ = 0;
  int64_t min_rtt_ = 0;
  int64_t min_rtt_time_ = 0;
  int64_t min_rtt_expiry_ = 3000000;

  bool enable_loss_gain_ = false;
  double low_sendrate_filter_ratio_ = 0.9;
  double high_sendrate_filter_ratio_ = 1.3;
  double send_receive_sharp_down_ratio_ = 1.4;
  double sharp_down_count_ratio_ = 0.5;
  uint16_t num_to_enter_sharp_down_ = 2;
  uint16_t sharp_down_probertt_length_ = 15;
  int32_t sharp_down_probertt_mode_ = 3;
  int64_t rtt_history_thresh_ms_ = 15000;
  double disorder_jitter_weight_ = 1.0;
  bool enhanced_ = false;
  bool check_max_limit_ = false;
  int32_t ploss_for_loss_gain_thresh_ = 15;
  float check_max_decline_factor_ = 0.0f;
  int64_t bandwidth_estimate_ = 350000;

  // Enhanced mode.
  std::map<std::pair<int64_t, int64_t>, SentRecord> sent_packets_;
  std::map<std::pair<int64_t, int64_t>, SentRecord> received_packets_;
  Burst send_burst_;
  std::list<Burst> send_bursts_;
  std::list<RatioSample> rate_ratio_samples_;
  std::deque<std::pair<int32_t, int64_t>> delay_samples_;
  std::list<std::pair<int64_t, double>> delay_history_;
  double loss_gain_limit_ = 0;
  double smoothed_q3_ = 0, smoothed_q2_ = 0, slow_q2_ = 0, q2_deviation_ = 0;
  double smoothed_rtt_ms_ = 50.0;
  double queue_delay_ms_ = 50.0;
  double ratio_filter_ = 1.0;
  double disorder_ = 0;
  int64_t last_send_ms_ = 0;
  int64_t last_receive_ms_ = 0;
  double send_ratio_ = 1.0;
  double max_limit_kbps_ = 1000000.0;
  double loss_gain_ = 0;
  int64_t last_loss_gain_update_ms_;
  double smoothed_send_rate_ = 0;
  double delay_factor_ = 1.0;
  int64_t last_credit_ms_;
  double accumulated_delay_ = 0;
  double smoothed_accumulated_delay_ = 0;
  int32_t acked_send_rate_ = 0;
  int64_t last_filter_update_ms_;
  int64_t sharp_down_time_ms_;
};

}  // namespace vexa
