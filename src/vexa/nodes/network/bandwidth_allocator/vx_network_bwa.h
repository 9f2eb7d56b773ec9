#pragma once

// Shares the bandwidth the sender-side congestion controller estimates among
// the sub-pipelines (audio, video, screen streams) of one network transport.
// Each sub-pipeline has a resilience controller made from its kind's
// strategy; every round the controllers' demands go to a bandwidth allocator
// and, in the desired-allocation mode, the allocations come back to them,
// calibrated by the pacer delay, and total limits are derived. No lock: the
// congestion controller owns the balancer and serialises every call.
//
// SessionObserver is the per-sub-pipeline send-rate bookkeeping the
// controllers read.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"
#include "src/vexa/nodes/network/resilience_controller/vx_network_information.h"

namespace vexa {

class VXQosFeedbackObserver;

struct ResilienceStrategy {
  uint8_t strategy_mode = 0;                // "strategy_mode"; only 1..4 count
  bool enable_pacer_control = false;        // "enable_pacer_control"
  bool enable_qos_feedback_control = false;  // "enable_qos_feedback_control"
  uint8_t enable_min_bitrate_limit = 1;     // "enable_min_bitrate_limit"
  uint8_t enable_max_bitrate_limit = 1;     // "enable_max_bitrate_limit"
  float encode_payload_ratio = 1.0f;        // "encode_payload_ratio"
  int32_t peak_rate_window_size_ms = 300;   // "peak_rate_window_size_ms"
  float max_rtx_budget_ratio = 5.0f;        // "max_rtx_budget_ratio"
};

// The "desired_bwa" configuration handed in by the congestion controller.
struct BwaConfig {
  ResilienceStrategy audio_strategy;
  ResilienceStrategy screen_strategy;
  ResilienceStrategy video_strategy;
  bool desired_allocation = false;
  uint8_t first_allocator_option = 0;
  bool rate_calibration = false;
  uint8_t second_allocator_option = 0;
};

struct NetworkInfo {
  int64_t value = 0;
  VXNetworkInformation estimate;
  uint32_t bandwidth_bps = 0;
  int32_t pacer_delay_ms = 0;
  float media_kind4_scale = 1.0f;
};

struct AllocLimits {
  int64_t fixed = INT64_MAX;
  std::optional<int64_t> min_total_bps;
  std::optional<int64_t> max_total_bps;
  int32_t high_rate_sum = 0;
  std::optional<int64_t> unset;
  bool audio_only = false;
  bool allocator_flag = false;
};

// A bits-per-second counter over a sliding window of byte counts.
class VXWindowRateCounter {
 public:
  VXWindowRateCounter(int64_t window_ms, float scale) : window_ms_(window_ms), scale_(scale) {}
  void update(size_t bytes, int64_t now_ms);
  // Bits per second over the window ending at `now_ms`; 0 without samples.
  uint32_t rate(int64_t now_ms);
  int64_t window_ms() const { return window_ms_; }

 private:
  void Evict(int64_t now_ms);
  int64_t window_ms_;
  float scale_;
  std::deque<std::pair<int64_t, size_t>> samples_;
  uint64_t sum_ = 0;
};

class SessionObserver {
 public:
  struct StreamKey {
    uint32_t key = 0;
    uint8_t flag = 0;
    uint32_t kind = 0;
    bool operator<(const StreamKey& o) const {
      return std::tie(key, flag, kind) < std::tie(o.key, o.flag, o.kind);
    }
  };
  struct StreamEntry {
    int64_t last_update_ms = 0;
    VXWindowRateCounter counter{2000, 8000.0f};
  };
  struct State {
    uint32_t low_rate = 0;
    uint32_t high_rate = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    bool muted = false;
    bool has_sent = false;
    bool recently_sent = false;
  };

  static constexpr int64_t kStreamIdleMs = 10000;
  static constexpr int64_t kRecentlySentMs = 4999;

  void set_rate_window(int32_t ms);
  void on_packet_sent(uint32_t key, uint32_t kind, size_t bytes, bool flag, int64_t now_ms);
  void update_state(bool muted, uint32_t first_rate, uint32_t second_rate, uint32_t value1,
                    uint32_t value2, uint32_t value3, int64_t now_ms);

  const State& state() const { return state_; }
  int32_t rate_window_ms() const { return window_ms_; }
  bool has_stream(uint32_t key, uint32_t kind, bool flag) const {
    return streams_.count({key, static_cast<uint8_t>(flag ? 1 : 0), kind}) != 0;
  }
  // The stream's rate at `now_ms`, 0 when it has no entry.
  uint32_t stream_rate(uint32_t key, uint32_t kind, bool flag, int64_t now_ms);
  // The total counter's rate (media packets with the flag), 0 without one.
  uint32_t total_rate(int64_t now_ms) { return total_ ? total_->rate(now_ms) : 0; }

 private:
  std::map<StreamKey, StreamEntry> streams_;
  std::unique_ptr<VXWindowRateCounter> total_;
  int32_t window_ms_ = 0;
  std::optional<int64_t> last_packet_ms_;
  State state_;
};

// What the balancer asks of a sub-pipeline's resilience controller.
class VXBaseResilienceController {
 public:
  struct Status {
    int32_t values[4] = {0, 0, 0, 0};
  };
  virtual ~VXBaseResilienceController() = default;
  virtual void update_network(const VXNetworkInformation& estimate, uint32_t bandwidth_bps,
                              int64_t now_ms) = 0;
  virtual void set_allocation(const AllocationResult& entry) = 0;
  virtual void set_strategy(const ResilienceStrategy& strategy) = 0;
  virtual const ResilienceStrategy& strategy() const = 0;
  virtual void set_feedback_source(std::shared_ptr<VXQosFeedbackObserver> source) = 0;
  virtual AllocationRequest demand(int64_t now_ms) = 0;
  virtual void set_rate_calibration(bool on) = 0;
  virtual void set_sub_pipeline_id(uint32_t id) = 0;
  virtual void set_flag(bool on) = 0;
  virtual Status status() const = 0;
};

// Makes the controller of a strategy mode over a sub-pipeline's session
// observer; none when no controller kind is available.
using VXResilienceControllerFactory = std::function<std::unique_ptr<VXBaseResilienceController>(
    uint8_t mode, std::shared_ptr<SessionObserver> observer)>;

// The allocator for the desired-allocation flag: VXNetBandwidthAllocator
// with the two options when it is set; none otherwise (the older allocator
// is not part of this build).
std::unique_ptr<VXBandwidthAllocatorInterface> MakeBandwidthAllocator(
    bool desired_allocation, uint8_t first_option, uint8_t second_option);

class VXNetworkBWA {
 public:
  struct Selection {
    const ResilienceStrategy* strategy;
    uint8_t mode;
  };
  struct SubPipelineStatus {
    VXBaseResilienceController::Status controller;
    int32_t calibration_percent = 100;
  };

  static constexpr int64_t kChangeHoldMs = 2000;
  static constexpr int64_t kMinTotalCapBps = 130000;

  VXNetworkBWA(const BwaConfig& config, std::shared_ptr<VXQosFeedbackObserver> feedback,
               VXResilienceControllerFactory controllers = nullptr);
  virtual ~VXNetworkBWA();

  void update_config(const BwaConfig& config);
  void add_sub_pipeline(uint32_t id, int32_t media_type, std::shared_ptr<SessionObserver> holder);
  void update_sub_pipeline(uint32_t id, int32_t media_type, std::optional<int32_t> content_type,
                           std::shared_ptr<SessionObserver> holder);
  void remove_sub_pipeline(uint32_t id);
  // True to the controller when the fourth or fifth of the record's leading
  // eight flag bytes is set.
  void set_sub_pipeline_flag(const uint8_t (&flags)[8], uint32_t id);
  SubPipelineStatus get_sub_pipeline_status(uint32_t id) const;
  AllocLimits get_alloc_limits();
  virtual AllocationResults allocate(const NetworkInfo& info, int64_t now_ms);

  Selection select_strategy(int32_t media_type, std::optional<int32_t> content_type) const;
  Selection select_strategy_by_index(int32_t index) const;
  // Whether the bandwidth, round-trip time or loss moved enough for a
  // detailed round.
  static bool network_info_changed(const NetworkInfo& now, const NetworkInfo& before);
  void calibrate_rates(AllocationResults& result, int32_t pacer_delay_ms);
  float calibration_factor() const { return calibration_factor_; }
  bool has_controller(uint32_t id) const { return controllers_.count(id) != 0; }

 private:
  void MakeAllocator();
  void AddOrReplace(uint32_t id, int32_t media_type, std::optional<int32_t> content_type,
                    const std::shared_ptr<SessionObserver>& holder, bool update);
  void UpdateAllocLimits(int64_t now_ms, bool detail);

  int64_t last_change_ms_ = 0;
  NetworkInfo last_info_;
  float calibration_factor_ = 1.0f;
  AllocLimits limits_;
  bool limits_set_ = false;
  BwaConfig config_;
  std::shared_ptr<VXQosFeedbackObserver> feedback_;
  std::unique_ptr<VXBandwidthAllocatorInterface> allocator_;
  std::map<uint32_t, std::unique_ptr<VXBaseResilienceController>> controllers_;
  VXResilienceControllerFactory controller_factory_;
  ResilienceStrategy default_strategy_;
};

// The allocators' limit configuration from the congestion controller's two
// configuration records: every field its source marks present is copied.
struct AllocatorLimitSource {
  std::optional<uint8_t> loss_table, keep_first, table_off;
  std::optional<uint16_t> statistics_threshold, extra_repair_count, repair_step;
  std::optional<uint8_t> group_size;
  std::optional<uint16_t> fec_cap_type2, fec_cap_type1, fec_cap_type4;
  std::optional<uint16_t> group_high_threshold, group_low_threshold, group_interval;
  std::optional<int32_t> startup_hold_ms;
  std::optional<uint8_t> receiver_rate, averaging, averaged_loss;
  std::optional<uint8_t> direct_loss;
  std::optional<uint32_t> video_min_bps;
  std::optional<int32_t> video_max_bps;
  std::optional<uint8_t> high_loss_cap_enabled;
  std::optional<int32_t> high_loss_cap_bps;
};
AllocatorConfig make_allocator_limit_config(const AllocatorLimitSource& first,
                                            const AllocatorLimitSource& second);

}  // namespace vexa
