#pragma once

// Shares the bandwidth the sender-side congestion controller estimates among
// the sub-pipelines (audio, video, screen streams) of one network transport.
// Each sub-pipeline has a resilience controller made from its kind's
// strategy; every round the controllers' demands go to a bandwidth allocator
// and, in the desired-allocation mode, the allocations come back to them,
// calibrated by the pacer delay, and total limits are derived. No lock: the
// congestion controller owns the balancer and serialises every call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"
#include "src/vexa/nodes/network/bandwidth_allocator/vx_old_bandwidth_allocator.h"
#include "src/vexa/nodes/network/resilience_controller/vx_network_information.h"
#include "src/vexa/nodes/network/resilience_controller/vx_resilience_controller.h"
#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"

namespace vexa {

// The "desired_bwa" configuration handed in by the congestion controller.
struct BwaConfig {
  VXResilienceStrategy audio_strategy;
  VXResilienceStrategy screen_strategy;
  VXResilienceStrategy video_strategy;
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

// Makes the controller of a strategy mode over a sub-pipeline's session
// observer; a factory answering none leaves the sub-pipeline out. The
// balancer's default is CreateResilienceController.
using VXResilienceControllerFactory = std::function<std::unique_ptr<VXResilienceControllerInterface>(
    uint8_t mode, std::shared_ptr<SessionObserver> observer)>;

// The allocator for the desired-allocation flag: VXNetBandwidthAllocator
// with the two options when it is set, else VXOldBandwidthAllocator over the
// network statistics and the QoS feedback.
std::unique_ptr<VXBandwidthAllocatorInterface> MakeBandwidthAllocator(
    bool desired_allocation, VXAllocatorStatisticsReader statistics,
    std::shared_ptr<QosFeedbackObserver> feedback, uint8_t first_option, uint8_t second_option);

class VXNetworkBWA {
 public:
  struct Selection {
    const VXResilienceStrategy* strategy;
    uint8_t mode;
  };
  struct SubPipelineStatus {
    VXResiliencePercentages controller{};
    int32_t calibration_percent = 100;
  };

  static constexpr int64_t kChangeHoldMs = 2000;
  static constexpr int64_t kMinTotalCapBps = 130000;

  // Without a factory the controllers come from CreateResilienceController.
  // `statistics` reads the congestion controller's network statistics for
  // the older allocator (zeros without it).
  VXNetworkBWA(const BwaConfig& config, std::shared_ptr<QosFeedbackObserver> feedback,
               VXResilienceControllerFactory controllers = nullptr,
               VXAllocatorStatisticsReader statistics = nullptr);
  virtual ~VXNetworkBWA();

  void update_config(const BwaConfig& config);
  // The allocator limit configuration (make_allocator_limit_config), kept
  // for the allocators made later.
  void init_allocator(const AllocatorConfig& limits);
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
  // The controller of a sub-pipeline, none for an unregistered id.
  VXResilienceControllerInterface* controller(uint32_t id) const;
  // The demand record of a controller's statistics, under the balancer's id.
  static AllocationRequest demand_of(const VXResilienceStatistics& statistics, uint32_t id);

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
  std::shared_ptr<QosFeedbackObserver> feedback_;
  std::unique_ptr<VXBandwidthAllocatorInterface> allocator_;
  std::map<uint32_t, std::unique_ptr<VXResilienceControllerInterface>> controllers_;
  VXResilienceControllerFactory controller_factory_;
  VXResilienceStrategy default_strategy_;
  VXAllocatorStatisticsReader statistics_;
  std::optional<AllocatorConfig> allocator_limits_;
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
