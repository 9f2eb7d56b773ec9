#pragma once

// Resilience controllers: for one sending sub-pipeline, how much of the
// allocated bitrate goes to protection (retransmission, Reed-Solomon FEC or
// forward RTX copies) and how much to the encoder. The bandwidth allocation
// owns one per sub-pipeline and makes one call at a time; a controller has no
// lock and reads the sub-pipeline's SessionObserver under that same
// serialisation.

#include <array>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>

#include "src/vexa/nodes/network/fec/vx_net_rs_fec_generator.h"
#include "src/vexa/nodes/network/resilience_controller/vx_fec_control.h"
#include "src/vexa/nodes/network/resilience_controller/vx_network_information.h"
#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"

namespace vexa {

class QosFeedbackObserver;

// One strategy section of the "desired_bwa" configuration.
struct VXResilienceStrategy {
  uint8_t strategy_mode = 0;
  bool enable_qos_feedback_control = false;
  bool enable_min_bitrate_limit = true;
  bool enable_max_bitrate_limit = true;
  float encode_payload_ratio = 1.0f;
  bool bounds_use_upper = false;
  bool takes_spare = true;
  bool discount_below_threshold = false;
  bool reduant_ratio_limit = true;
  int32_t peak_rate_window_size_ms = 300;
  uint8_t max_fec_times = 0;
  float max_rtx_budget_ratio = 5.0f;
  bool report_spare = true;
  int32_t discount_fec_kbps = 0;
  std::optional<float> rtx_max_redundancy;
  std::optional<float> rtx_fec_max_redundancy;
  float min_fec_ratio = 0.0f;
  std::array<float, 4> forward_rtx_loss_thresholds{0.1f, 0.25f, 0.55f, 1.0f};
  int32_t forward_rtx_spacing_ms = 400;
  int32_t forward_rtx_low_rtt_ms = 100;
  int32_t forward_rtx_high_rtt_ms = 400;
  float update_factor = 0.04f;
  float loss_raise_update_factor = 0.04f;
  uint16_t max_resend_delay = 500;
  uint8_t max_resend_times = 10;
  float loss_increase = 0.05f;
  float recover_probability = 0.995f;
  uint8_t max_media_packet_nums = 10;
  std::optional<float> max_redundant_ratio;
  // Read by the bandwidth balancer only: its rate calibration applies to
  // this sub-pipeline ("enable_pacer_control").
  bool enable_pacer_control = false;
};

// Input and output of `allocate` for one sub-pipeline.
struct VXResilienceAllocation {
  // In.
  uint32_t allocated_bps = 0;
  int32_t mode = 0;  // 1: snap to the maximum
  float discount_ratio = 1.0f;
  uint32_t discount_threshold_bps = 0;
  // Out.
  uint32_t protection_bps = 0;
  uint32_t encoder_bps = 0;
  bool spare = false;
  uint32_t spare_bps = 0;
  uint64_t forward_rtx_copies = 0;
  FecParameters fec;
  FecParameters key_frame_fec;
};

struct VXForwardRtxParameters {
  uint64_t copies = 0;
  int32_t second_count = 0;
  int32_t spacing_ms = 0;
};

struct VXResilienceStatistics {
  VXSessionLimits limits;
  VXSessionTotals totals;
  uint32_t pipeline_id = 0;
  int32_t media_type = 0;
  uint8_t priority = 0;
  uint32_t min_media_bitrate = 0;
  uint32_t min_protected_bitrate = 0;
  uint32_t max_protected_bitrate = 0;
  uint32_t max_redundant_bitrate = 0;
  bool limits_flag_inverted = false;
  bool takes_spare = false;
  bool bounds_use_upper = false;
  uint32_t max_bitrate = 0;
  bool spare_ratio_valid = false;
  float spare_ratio = 0;
  uint32_t total_sent_bitrate = 0;
  float rate_factor = 1.0f;
};

// Media rate, overhead %, RTX %, FEC %, protection %, RTX ratio × 100,
// applied FEC ratio × 100, 100.
using VXResiliencePercentages = std::array<int32_t, 8>;

class VXResilienceControllerInterface {
 public:
  virtual void update(const VXNetworkInformation& info, uint32_t bandwidth_bps, int64_t now_ms) = 0;
  virtual void allocate(VXResilienceAllocation& entry) = 0;
  virtual void set_strategy(const VXResilienceStrategy& strategy) = 0;
  virtual VXResilienceStrategy strategy() const = 0;
  virtual void set_qos_feedback_table(std::shared_ptr<QosFeedbackObserver> observer) = 0;
  virtual float max_redundancy_ratio() const = 0;
  virtual VXForwardRtxParameters forward_rtx_parameters() const = 0;
  virtual FecParameters fec_parameters() const = 0;
  virtual FecParameters key_frame_fec_parameters() const = 0;
  virtual int64_t extra_parameter() const = 0;
  virtual VXResilienceStatistics statistics(int64_t now_ms) = 0;
  virtual void set_fec_correction(bool enabled) = 0;
  virtual void set_pipeline_id(uint32_t id) = 0;
  virtual void set_rate_factor_pinned(bool pinned) = 0;
  virtual float rate_factor() const = 0;
  virtual VXResiliencePercentages percentages() const = 0;
  virtual ~VXResilienceControllerInterface() = default;
};

class VXBaseResilienceController : public VXResilienceControllerInterface {
 public:
  VXBaseResilienceController(std::shared_ptr<SessionObserver> observer, float max_redundancy);
  ~VXBaseResilienceController() override;

  void update(const VXNetworkInformation& info, uint32_t bandwidth_bps, int64_t now_ms) override;
  void allocate(VXResilienceAllocation& entry) override;
  void set_strategy(const VXResilienceStrategy& strategy) override { strategy_ = strategy; }
  VXResilienceStrategy strategy() const override { return strategy_; }
  void set_qos_feedback_table(std::shared_ptr<QosFeedbackObserver> observer) override;
  float max_redundancy_ratio() const override { return max_redundancy_; }
  VXForwardRtxParameters forward_rtx_parameters() const override { return forward_rtx_; }
  FecParameters fec_parameters() const override { return fec_; }
  FecParameters key_frame_fec_parameters() const override { return key_fec_; }
  int64_t extra_parameter() const override { return 0; }
  VXResilienceStatistics statistics(int64_t now_ms) override;
  void set_fec_correction(bool enabled) override { correction_enabled_ = enabled; }
  void set_pipeline_id(uint32_t id) override { pipeline_id_ = id; }
  void set_rate_factor_pinned(bool pinned) override { rate_factor_pinned_ = pinned; }
  float rate_factor() const override { return rate_factor_; }
  VXResiliencePercentages percentages() const override { return percentages_; }

  virtual uint32_t min_media_bitrate();
  virtual uint32_t min_protected_bitrate();
  virtual uint32_t max_protected_bitrate();
  virtual uint32_t max_redundant_bitrate();
  virtual void update_rate_factor(int64_t now_ms, const VXSessionTotals& totals);

  float lower_redundancy() const { return lower_redundancy_; }
  float upper_redundancy() const { return upper_redundancy_; }
  float smoothed_loss() const { return smoothed_loss_; }
  float fec_correction_factor() const { return correction_factor_; }
  const VXFecControl& fec_control() const { return fec_control_; }

 protected:
  // Retransmission ÷ media of the counted totals, at most 5; 0 without media.
  float rtx_ratio(int64_t now_ms);
  void smooth_loss(float sample);
  // The QoS limit in bit/s, when QoS feedback control has one.
  std::optional<uint32_t> qos_limit() const;
  // max(target, qos_value1) × 1000, or 0 without a valid record.
  uint32_t qos_target() const;
  void set_redundancy(float ratio) { lower_redundancy_ = upper_redundancy_ = ratio; }

  VXFecControl fec_control_;
  VXResilienceStrategy strategy_;
  std::shared_ptr<SessionObserver> observer_;
  int64_t last_statistics_ms_ = 0;
  std::shared_ptr<QosFeedbackObserver> qos_;
  uint32_t pipeline_id_ = 0;
  float lower_redundancy_ = 0;
  float upper_redundancy_ = 0;
  float measured_rtx_ratio_ = 0;
  int64_t last_rate_factor_ms_ = 0;
  VXForwardRtxParameters forward_rtx_;
  FecParameters fec_{0, 0, 0, 0, 0, 0};
  FecParameters key_fec_{0, 0, 0, 0, 0, 0};
  float max_redundancy_;
  float smoothed_loss_ = 0;
  float rate_factor_ = 1.0f;
  bool rate_factor_pinned_ = false;
  VXResiliencePercentages percentages_{0, 0, 0, 0, 0, 0, 0, 100};
  float correction_factor_ = 1.0f;
  int64_t correction_time_ms_ = 0;
  float applied_fec_ratio_ = 0;
  bool correction_enabled_ = false;
};

class VXRtxResilienceController : public VXBaseResilienceController {
 public:
  explicit VXRtxResilienceController(std::shared_ptr<SessionObserver> observer);
  void update(const VXNetworkInformation& info, uint32_t bandwidth_bps, int64_t now_ms) override;
};

class VXRtxFecResilienceController : public VXBaseResilienceController {
 public:
  explicit VXRtxFecResilienceController(std::shared_ptr<SessionObserver> observer);
  void update(const VXNetworkInformation& info, uint32_t bandwidth_bps, int64_t now_ms) override;

 private:
  float loss_run_ = 0;
  float fec_times_ = 1.0f;
};

class VXForwardRtxResilienceController : public VXBaseResilienceController {
 public:
  explicit VXForwardRtxResilienceController(std::shared_ptr<SessionObserver> observer);
  void update(const VXNetworkInformation& info, uint32_t bandwidth_bps, int64_t now_ms) override;
  void allocate(VXResilienceAllocation& entry) override;
  uint32_t min_media_bitrate() override;
  uint32_t min_protected_bitrate() override;
  uint32_t max_protected_bitrate() override;
  uint32_t max_redundant_bitrate() override;
  void update_rate_factor(int64_t now_ms, const VXSessionTotals& totals) override;
  int32_t level() const { return level_; }

 private:
  VXFecControl own_fec_control_;
  float last_loss_ = 0;
  int32_t last_rtt_ms_ = 0;
  int32_t level_ = 0;
  int64_t level_time_ms_ = 0;
};

class VXExperimentalResilienceController : public VXBaseResilienceController {
 public:
  static constexpr int kBudgets = 25;
  static constexpr int kLossSteps = 101;
  static constexpr int kRounds = 21;

  explicit VXExperimentalResilienceController(std::shared_ptr<SessionObserver> observer);
  void update(const VXNetworkInformation& info, uint32_t bandwidth_bps, int64_t now_ms) override;
  uint32_t min_media_bitrate() override;
  uint32_t min_protected_bitrate() override;
  uint32_t max_protected_bitrate() override;

  // The fewest FEC packets (0..budget) that bring a group of `media` packets
  // through loss `q` with `rounds` retransmission rounds to `probability`;
  // -1 when the budget does not reach it.
  static int32_t RequiredFecPackets(int32_t media, int32_t budget, int32_t rounds, double q,
                                    double probability);
  // How many model computations ran (the rest came from the cache).
  uint64_t model_runs() const { return model_runs_; }
  int32_t smoothed_rtt_ms() const { return smoothed_rtt_ms_; }
  float model_loss() const { return model_loss_; }
  uint32_t smoothed_round_ms() const { return smoothed_round_ms_; }

 private:
  // max(retransmission × 1.03 + media, (RTX ratio + 1.03) × minimum).
  uint32_t protected_floor();

  int64_t last_update_ms_ = 0;
  std::unique_ptr<uint8_t[]> cache_;
  int32_t smoothed_rtt_ms_ = -1;
  float model_loss_ = -1.0f;
  uint32_t smoothed_round_ms_ = 0;
  float last_rtx_ratio_ = 0;
  uint64_t model_runs_ = 0;
};

// Strategy 1 Rtx, 3 ForwardRtx, 4 Experimental, any other RtxFec.
std::unique_ptr<VXBaseResilienceController> CreateResilienceController(
    int32_t strategy_type, std::shared_ptr<SessionObserver> observer);

}  // namespace vexa
