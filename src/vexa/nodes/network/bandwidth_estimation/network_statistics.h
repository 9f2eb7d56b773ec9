#pragma once

// Short-term figures from the receiver reports of the outgoing streams, for
// bandwidth allocation: the receivers' loss (a smoothed average and the
// maximum over the last 10 s), the maxima of the three max-loss bytes that
// come with the reports, and a smoothed round-trip time. Loss figures are in
// 1/256, capped at 250 and rounded up to tens. Thread-safe.

#include <cstdint>
#include <list>
#include <map>
#include <mutex>

#include "src/vexa/nodes/network/bandwidth_estimation/send_side_congestion_config.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_types.h"

namespace vexa {

struct NetworkStatistics {
  uint8_t max_loss_a = 0;
  uint8_t max_loss_b = 0;
  uint8_t max_loss_c = 0;
  uint8_t unused = 0;
  uint16_t avg_rtt_ms = 0;
  uint8_t avg_loss = 0;
  uint8_t max_loss = 0;
};

class NetworkStatisticsObserver {
 public:
  static constexpr int kRingSize = 10;
  static constexpr int64_t kSampleLifetimeMs = 10000;
  static constexpr int32_t kMinPacketsForFigure = 20;

  explicit NetworkStatisticsObserver(const SendSideFeatureConfig& feature_config);

  void UpdateFromReportBlocks(const std::list<VXNetReportBlock>& blocks, int32_t rtt_ms,
                              int32_t max_loss_value, int64_t now_ms);
  void GetStatistics(NetworkStatistics* out);

 private:
  // A ring of at most kRingSize samples, oldest at `head`.
  template <class Sample>
  struct Ring {
    Sample samples[kRingSize];
    int32_t count = 0;
    int32_t head = 0;
    const Sample& at(int32_t i) const { return samples[(head + i) % kRingSize]; }
    void add(const Sample& sample, int64_t now_ms);
  };
  struct LossSample {
    int64_t time_ms = -1;
    int32_t loss = 0;
    int32_t packets = 0;
  };
  struct MaxLossSample {
    int64_t time_ms = -1;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;
  };
  struct RttSample {
    int64_t time_ms = -1;
    int32_t rtt_ms = 1;
  };

  bool ComputeLoss(const std::list<VXNetReportBlock>& blocks, int32_t* loss, int32_t* packets);

  std::recursive_mutex stats_lock_;
  std::map<uint32_t, int32_t> last_ext_seq_;
  Ring<LossSample> loss_samples_;
  Ring<MaxLossSample> max_loss_samples_;
  Ring<RttSample> rtt_samples_;
  int32_t max_loss_ = 0;
  int32_t avg_loss_ = 0;
  uint8_t max_loss_a_ = 0;
  uint8_t max_loss_b_ = 0;
  uint8_t max_loss_c_ = 0;
  int32_t avg_rtt_ms_ = 1;
  int32_t weighted_loss_sum_ = 0;
  int32_t packet_sum_ = 0;
  SendSideFeatureConfig feature_config_;
};

}  // namespace vexa
