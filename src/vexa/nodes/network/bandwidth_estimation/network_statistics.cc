#include "src/vexa/nodes/network/bandwidth_estimation/network_statistics.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
int32_t NetStatsCeilToTens(int32_t x) { return x <= 0 ? 0 : ((x + 9) / 10) * 10; }
}  // namespace

template <class Sample>
void NetworkStatisticsObserver::Ring<Sample>::add(const Sample& sample, int64_t now_ms) {
  // Drop expired samples from the oldest, at most about half of them a step.
  int32_t dropped = 0;
  while (count > 0 && at(0).time_ms < now_ms - (kSampleLifetimeMs - 1)) {
    --count;
    head = (head + 1) % kRingSize;
    ++dropped;
    if (dropped >= count) break;
  }
  samples[(head + count) % kRingSize] = sample;
  if (count == kRingSize) {
    head = (head + 1) % kRingSize;
  } else {
    ++count;
  }
}

NetworkStatisticsObserver::NetworkStatisticsObserver(const SendSideFeatureConfig& feature_config)
    : feature_config_(feature_config) {}

bool NetworkStatisticsObserver::ComputeLoss(const std::list<VXNetReportBlock>& blocks,
                                            int32_t* loss, int32_t* packets) {
  std::lock_guard<std::recursive_mutex> guard(stats_lock_);
  for (const VXNetReportBlock& block : blocks) {
    auto it = last_ext_seq_.find(block.source_ssrc);
    if (it == last_ext_seq_.end()) {
      last_ext_seq_[block.source_ssrc] =
          static_cast<int32_t>(block.extended_highest_sequence_number);
      continue;
    }
    const int32_t diff = static_cast<int32_t>(
        static_cast<uint32_t>(block.extended_highest_sequence_number) -
        static_cast<uint32_t>(it->second));
    if (diff < 0) {
      RTC_LOG(LS_ERROR) << "Received report block where extended high sequence number goes "
                           "backwards, ignoring.";
      return false;
    }
    if (diff == 0) continue;
    weighted_loss_sum_ += static_cast<int32_t>(block.fraction_lost) * diff;
    packet_sum_ += diff;
    it->second = static_cast<int32_t>(block.extended_highest_sequence_number);
  }
  if (packet_sum_ < kMinPacketsForFigure) return false;
  int32_t v = static_cast<uint8_t>((weighted_loss_sum_ + packet_sum_ - 1) / packet_sum_);
  v = std::min(v, 250);
  *loss = NetStatsCeilToTens(v);
  *packets = packet_sum_;
  weighted_loss_sum_ = 0;
  packet_sum_ = 0;
  return true;
}

void NetworkStatisticsObserver::UpdateFromReportBlocks(const std::list<VXNetReportBlock>& blocks,
                                                       int32_t rtt_ms, int32_t max_loss_value,
                                                       int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> guard(stats_lock_);
  if (blocks.empty()) return;
  int32_t loss = 0;
  int32_t packets = 0;
  if (!ComputeLoss(blocks, &loss, &packets)) return;

  loss_samples_.add({now_ms, loss, packets}, now_ms);
  {
    int64_t weighted = 0;
    int64_t weights = 0;
    int32_t maximum = 0;
    for (int32_t i = 0; i < loss_samples_.count; ++i) {
      const LossSample& s = loss_samples_.at(i);
      weighted += static_cast<int64_t>(s.loss) * s.packets;
      weights += s.packets;
      maximum = std::max(maximum, s.loss);
    }
    if (loss_samples_.count > 2) {
      const int32_t average = weights <= 0 ? 0 : static_cast<int32_t>(weighted / weights);
      const int32_t newest = loss_samples_.at(loss_samples_.count - 1).loss;
      avg_loss_ = NetStatsCeilToTens((newest + 1) / 2 + (average + 1) / 2);
    } else {
      avg_loss_ = 0;
    }
    max_loss_ = NetStatsCeilToTens(maximum);
  }

  const uint32_t bytes = static_cast<uint32_t>(max_loss_value);
  max_loss_samples_.add({now_ms, static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
                         static_cast<uint8_t>(bytes >> 16)},
                        now_ms);
  {
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;
    for (int32_t i = 0; i < max_loss_samples_.count; ++i) {
      const MaxLossSample& s = max_loss_samples_.at(i);
      a = std::max(a, s.a);
      b = std::max(b, s.b);
      c = std::max(c, s.c);
    }
    if (max_loss_samples_.count <= 2 && a == 0) b = c = 0;
    max_loss_a_ = a;
    max_loss_b_ = b;
    max_loss_c_ = c;
  }

  rtt_samples_.add({now_ms, rtt_ms}, now_ms);
  {
    int64_t sum = 0;
    for (int32_t i = 0; i < rtt_samples_.count; ++i) sum += rtt_samples_.at(i).rtt_ms;
    const int32_t newest = rtt_samples_.at(rtt_samples_.count - 1).rtt_ms;
    avg_rtt_ms_ = static_cast<int32_t>((sum / rtt_samples_.count + 1) / 2 + (newest + 1) / 2);
  }
}

void NetworkStatisticsObserver::GetStatistics(NetworkStatistics* out) {
  if (out == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(stats_lock_);
  out->max_loss_a = max_loss_a_;
  out->max_loss_b = max_loss_b_;
  out->max_loss_c = max_loss_c_;
  out->avg_rtt_ms = static_cast<uint16_t>(avg_rtt_ms_);
  out->avg_loss = static_cast<uint8_t>(avg_loss_);
  out->max_loss = static_cast<uint8_t>(max_loss_);
}

}  // namespace vexa
