#pragma once

// Splits the estimated bandwidth of one peer connection between its send
// streams. VXNetBandwidthAllocator fills four rate levels per stream in
// priority order (water filling), caps each stream at its top level and hands
// what a stream does not use on to the streams after it.

#include <cstdint>
#include <map>
#include <sstream>
#include <vector>

namespace vexa {

struct AllocatorConfig {
  uint8_t loss_table = 0;
  uint8_t keep_first = 0;
  uint8_t table_off = 0;
  uint8_t keep_second = 0;
  uint32_t statistics_threshold = 500;
  uint32_t extra_repair_count = 4;
  uint32_t repair_step = 1;
  uint8_t group_size = 0;
  uint16_t fec_cap_type2 = 0;
  uint16_t fec_cap_type1 = 0;
  uint16_t fec_cap_type4 = 0;
  uint16_t group_high_threshold = 100;
  uint16_t group_low_threshold = 5;
  uint16_t group_interval = 200;
  int32_t startup_hold_ms = 10000;
  uint8_t receiver_rate = 0;
  uint8_t averaging = 0;
  uint8_t averaged_loss = 1;
  int32_t overuse_numerator = 600;
  int32_t overuse_denominator = 100;
  int32_t audio_default_max_bps = 60000;
  int32_t other_default_max_bps = 100000;
  uint8_t direct_loss = 0;
  uint32_t video_min_bps = 0;
  int32_t video_max_bps = 0;
  uint8_t high_loss_cap_enabled = 0;
  int32_t high_loss_cap_bps = 200000;
  int32_t last_value = 0;
};

struct AllocatorNetworkState {
  int64_t value = 0;
  uint32_t rate_bps = 0;  // the rate value h
  int32_t loss_percent = 0;
  int32_t first_delay_ms = 0;
  uint8_t flags = 0;
  float loss = 0;
  int32_t second_delay_ms = 0;
  float second_loss = 0;
  uint32_t bandwidth_bps = 0;
  int32_t pacer_queue_ms = 0;
  float scaling = 1.0f;
};

struct AllocationRequest {
  uint32_t min_rate_bps = 0;
  uint32_t max_rate_bps = 0;
  uint8_t limits_flags = 0;
  bool active = false;
  int32_t stream_id = 0;
  int32_t media_type = 0;
  uint8_t priority = 0;
  uint32_t bt = 0;
  uint32_t mi = 0;
  uint32_t be = 0;
  uint32_t ma = 0;
  bool sends = true;
  bool accepts_spare = false;
  uint32_t me = 0;
  bool ratio_valid = false;
  float ratio = 0;
  uint32_t realsend = 0;
  float factor = 1.0f;
  // Sent rates (bps) by packet kind, in the order 4, 1, 2, 7, 8, 3.
  uint32_t sent_by_kind[6] = {0, 0, 0, 0, 0, 0};
};

struct AllocationResult {
  uint32_t allocated_bps = 0;
  int32_t mode = 0;
  int32_t high_loss_a = -1;
  int32_t high_loss_b = -1;
  uint32_t final_rate_copy_bps = 0;
  uint32_t share_bps = 0;
  uint32_t final_rate_bps = 0;
  float discount_ratio = 1.0f;
  uint32_t discount_threshold_bps = 0;
  // Filled by the owner's rate calibration: the pacing flag, the rate held
  // back from every calibrated entry and the part held back from paced ones.
  bool pacing = false;
  uint32_t calibration_held_bps = 0;
  uint32_t paced_calibration_held_bps = 0;
  // Forward retransmission of the sub-pipeline's packets, from its
  // resilience controller: resends wanted per packet, copies per NACKed
  // packet and the delay budget in ms.
  uint64_t forward_resends = 0;
  int32_t forward_copies = 0;
  uint32_t forward_allow_delay_ms = 0;
};

using AllocationResults = std::map<int32_t, AllocationResult>;
using AllocationLogLines = std::map<int32_t, std::ostringstream>;

class VXBandwidthAllocatorInterface {
 public:
  virtual AllocationResults& allocate(AllocationResults& results, int64_t now_ms,
                                      const std::vector<AllocationRequest>& requests, bool log,
                                      AllocationLogLines& log_lines) = 0;
  virtual bool is_bandwidth_sufficient() = 0;
  virtual void set_config(const AllocatorConfig& config) = 0;
  virtual void set_network_state(const AllocatorNetworkState& state) = 0;
  virtual void set_proportional_extra(bool on) = 0;
  virtual void set_rate_cap(bool on) = 0;
  virtual ~VXBandwidthAllocatorInterface() = default;
};

class VXBaseBandwidthAllocator : public VXBandwidthAllocatorInterface {
 public:
  AllocationResults& allocate(AllocationResults& results, int64_t now_ms,
                              const std::vector<AllocationRequest>& requests, bool log,
                              AllocationLogLines& log_lines) override;
  bool is_bandwidth_sufficient() override { return false; }
  void set_config(const AllocatorConfig& config) override { config_ = config; }
  void set_network_state(const AllocatorNetworkState& state) override { state_ = state; }

 protected:
  AllocatorConfig config_;
  AllocatorNetworkState state_;
};

class VXNetBandwidthAllocator : public VXBaseBandwidthAllocator {
 public:
  VXNetBandwidthAllocator(bool proportional_extra, bool rate_cap)
      : proportional_extra_(proportional_extra), rate_cap_(rate_cap) {}

  AllocationResults& allocate(AllocationResults& results, int64_t now_ms,
                              const std::vector<AllocationRequest>& requests, bool log,
                              AllocationLogLines& log_lines) override;
  void set_proportional_extra(bool on) override { proportional_extra_ = on; }
  void set_rate_cap(bool on) override { rate_cap_ = on; }

 private:
  bool proportional_extra_;
  bool rate_cap_;
};

}  // namespace vexa
