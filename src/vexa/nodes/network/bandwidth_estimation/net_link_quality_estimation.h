#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace vexa {

// Link figures that bound the rate (flags: 1 good link, 2 low rate, 4 steady
// random loss, 8 high jitter).
struct LinkQualityReport {
  int32_t receive_rate_bps = 0;
  int32_t best_low_loss_rate_kbps = 0;
  int32_t mean_loss_percent = 0;
  int32_t smoothed_delay_ms = 0;
  int32_t delay_deviation_ms = 0;
  int64_t flags = 0;
  float remote_quality_c = 0;
  float remote_quality_b = 0;
  uint8_t reserved1 = 0;
  int32_t sender_rtt_ms = 0;
  int32_t rtt_ms = 0;
  float loss_fraction = 0;
  uint8_t reserved2 = 1;
  uint8_t reserved3 = 0;
  uint8_t feedback_period = 0;
  int32_t reserved4 = 0;
};

// Characterises the path from transport feedback: windowed loss and its
// stability, the receive rate of packet trains, a smoothed send-to-report
// delay and the delay variation between packets.
class NetLinkQualityEstimation {
 public:
  static constexpr int64_t kFlagGoodLink = 1;
  static constexpr int64_t kFlagLowRate = 2;
  static constexpr int64_t kFlagSteadyLoss = 4;
  static constexpr int64_t kFlagHighJitter = 8;

  void set_loss_thresholds(std::optional<float> big, std::optional<float> small);
  void on_feedback(const TransportFeedbackReport& report, int64_t now_ms);
  void report(LinkQualityReport* out, int64_t now_ms);

  float loss_std_big() const { return loss_std_big_thresh_; }
  float loss_std_small() const { return loss_std_small_thresh_; }
  size_t loss_sample_count() const { return loss_samples_.size(); }
  size_t stored_train_count() const { return trains_.size(); }

 private:
  static constexpr int64_t kBucketMs = 10;
  static constexpr int64_t kRing = 350;
  static constexpr int64_t kSampleSpacing = 50;
  static constexpr int64_t kMinLead = 250;
  static constexpr int64_t kSpan = 200;

  struct Bucket {
    int64_t max_send = 0, min_send = 0, max_seq = 0, min_seq = 0;
    int32_t bytes = 0;
    uint8_t received = 0;
    bool empty() const { return max_send == 0 && min_send == 0; }
  };
  struct Train {
    int64_t first_seq = -1, first_send = 0, first_arrival = 0, first_size = 0;
    int64_t last_seq = -1, last_send = 0, last_size = 0, last_arrival = 0;
    int64_t accumulated = 0;
  };
  struct Received {
    int64_t send_ms;
    int64_t arrival_ms;
    int64_t seq;
  };

  Bucket& at(int64_t bucket_number) { return ring_[pos(bucket_number)]; }
  int64_t pos(int64_t bucket_number) const;
  void advance_base();
  void loss_window_step(int64_t s, int64_t a, int64_t z, int64_t q, int64_t now);
  void loss_sample_step();
  void loss_statistics();
  void train_step(int64_t q, int64_t s, int64_t a, int64_t z);
  void receive_rate_step(int64_t now);
  void delay_step(const TransportFeedbackReport& report, int64_t largest_arrival_us);
  void delay_variation_step(std::vector<Received> received);

  // Loss window.
  Bucket ring_[kRing];
  bool started_ = false;
  int64_t base_ = 0;
  int64_t frontier_ = 0;
  int64_t last_sample_base_ = 0;
  std::deque<std::pair<float, float>> loss_samples_;
  int32_t unsteady_count_ = 0;
  int32_t steady_count_ = 0;
  float mean_loss_ = 0;
  float best_low_loss_rate_ = 0;
  float loss_std_big_thresh_ = 0.2f;
  float loss_std_small_thresh_ = 0.125f;
  // Trains.
  Train open_;
  std::deque<Train> trains_;
  bool new_trains_ = false;
  uint16_t far_below_ = 0;
  uint16_t far_above_ = 0;
  float receive_rate_kbps_ = 0;
  int64_t last_rate_update_ms_ = 0;
  // Delay.
  int64_t smoothed_delay_ms_ = 0;
  int64_t prev_send_ = 0;
  int64_t prev_arrival_ = 0;
  uint64_t variation_count_ = 0;
  std::vector<int32_t> first_variations_;
  float variation_mean_ = 0;
  float variation_var_ = 0;
  uint32_t jitter_ = 0;
  int64_t flags_ = 0;
};

}  // namespace vexa
