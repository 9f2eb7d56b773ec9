#include "src/vexa/engine/vx_report_quality.h"

#include <algorithm>
#include <cstdint>

#include "src/vexa/nodes/network/quality/vx_net_quality_evaluator.h"

namespace vexa {
namespace {

VXStreamQuality ReportQualityEvaluate(const VXNetQualityEvaluator& evaluator,
                                      const NetQualityInput& input) {
  VXStreamQuality out;
  evaluator.evaluate(input, &out.level, &out.verdict, &out.adjusted);
  return out;
}

}  // namespace

bool ReportQualityModeRates(int32_t mode) { return mode == 2 || mode == 3; }

VXStreamQuality RateReceivedStream(const VXNetQualityEvaluator& evaluator, int32_t mode,
                                   bool audio, bool share, int32_t preset_level,
                                   int32_t e2e_delay_ms, float stuck_ratio) {
  if (!ReportQualityModeRates(mode)) return VXStreamQuality();
  NetQualityInput input;
  input.use_network_metrics = 0;
  input.is_audio = audio ? 1 : 0;
  input.is_screen = share ? 1 : 0;
  input.bandwidth_ratio = 1.0f;
  input.preset_level = preset_level;
  input.e2e_delay = e2e_delay_ms;
  input.stuck_ratio = stuck_ratio;
  return ReportQualityEvaluate(evaluator, input);
}

VXStreamQuality RateReceivedStreamWithRemote(const VXNetQualityEvaluator& evaluator, int32_t mode,
                                             bool audio, bool share, int32_t preset_level,
                                             bool peer_to_peer, uint32_t remote_first,
                                             uint32_t remote_second, int32_t e2e_delay_ms,
                                             float stuck_ratio, VXRemoteQuality* remote) {
  *remote = VXRemoteQuality();
  if (!ReportQualityModeRates(mode)) return VXStreamQuality();
  remote->remote_rx = static_cast<int32_t>(remote_first);
  remote->remote_tx = static_cast<int32_t>(remote_second);
  const int32_t preset = peer_to_peer ? remote->remote_tx : preset_level;
  const VXStreamQuality quality =
      RateReceivedStream(evaluator, mode, audio, share, preset, e2e_delay_ms, stuck_ratio);
  int32_t second = 0;
  evaluator.adjust_quality(quality.verdict, remote->remote_tx, &remote->remote_tx_qoe, &second);
  return quality;
}

VXStreamQuality RateSentStream(const VXNetQualityEvaluator& evaluator, int32_t mode, bool audio,
                               bool share, float loss, int32_t rtt_ms, float residual_loss,
                               float bandwidth_ratio, float cpu_load) {
  if (!ReportQualityModeRates(mode)) return VXStreamQuality();
  NetQualityInput input;
  input.use_network_metrics = 1;
  input.is_audio = audio ? 1 : 0;
  input.is_screen = share ? 1 : 0;
  input.loss = loss;
  input.rtt = rtt_ms;
  input.bandwidth_ratio = bandwidth_ratio;
  input.residual_loss = residual_loss;
  input.cpu_load = cpu_load;
  return ReportQualityEvaluate(evaluator, input);
}

float ReportStallRate(uint32_t stall_count, uint32_t period_ms) {
  const float rate = static_cast<float>(stall_count) / (static_cast<float>(period_ms) + 1.0f);
  return rate < 0.0f || rate > 1.0f ? 0.0f : rate;
}

float ReportBandwidthRatio(uint32_t available_bps, uint32_t requested_bps) {
  const double ratio =
      static_cast<double>(available_bps) / (static_cast<double>(requested_bps) + 1.0);
  return ratio < 0.001 || ratio > 1.0 ? 1.0f : static_cast<float>(ratio);
}

uint64_t FoldDecimalHistogram(std::atomic<uint32_t> (&slots)[18]) {
  uint64_t folded = 0;
  uint64_t place = 1;
  for (std::atomic<uint32_t>& slot : slots) {
    folded += std::min<uint64_t>(slot.exchange(0), 9) * place;
    place *= 10;
  }
  return folded;
}

uint32_t PackDecimalTriple(uint32_t a, uint32_t b, uint32_t c) {
  return a * 1000000u + b * 1000u + c;
}

uint32_t PackPercentileAverage(uint32_t percentile, uint32_t average) {
  return percentile + 10000u * average;
}

uint32_t PackRecoveredGroups(uint32_t recovered, uint32_t groups) {
  const uint32_t percent =
      groups != 0 ? static_cast<uint32_t>(uint64_t{recovered} * 100 / groups) : 0;
  return recovered * 1000000u + groups * 1000u + percent;
}

uint32_t PackFecRate(uint32_t k, uint32_t l) {
  const uint32_t percent = l != 0 ? static_cast<uint32_t>(uint64_t{k} * 100 / l) : 0;
  return percent + 1000000u * k + 1000u * l;
}

uint32_t PackDelayRatio(uint32_t delay, uint32_t ratio) {
  return std::min<uint32_t>(delay, 9999) + 10000u * ratio;
}

uint32_t PackLossFractions(float a, float b, float c) {
  auto percent = [](float fraction) {
    return static_cast<uint32_t>(std::clamp(fraction * 100.0f, 0.0f, 999.0f));
  };
  return PackDecimalTriple(percent(a), percent(b), percent(c));
}

uint32_t PackIntervalBuckets(const int64_t (&deltas)[5]) {
  auto at_most = [](int64_t v, int64_t limit) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, limit));
  };
  uint32_t packed = at_most(deltas[3], 99) + at_most(deltas[4], 39) * 100;
  packed = packed * 100 + at_most(deltas[2], 99);
  packed = packed * 100 + at_most(deltas[1], 99);
  return packed * 100 + at_most(deltas[0], 99);
}

uint32_t PackReleaseGaps(int64_t largest, int32_t smallest, int64_t average, int32_t count) {
  const int64_t q = largest == INT32_MIN ? 0 : std::clamp<int64_t>(largest, 0, 9999);
  const int64_t r = smallest == INT32_MAX ? 0 : std::clamp<int32_t>(smallest, 0, 99);
  const int64_t u = std::min<int64_t>(count > 9 ? count / 10 + 9 : std::max(count, 0), 39);
  const int64_t s = std::clamp<int64_t>(average, 0, 99);
  return static_cast<uint32_t>(((q + u * 10000) * 100 + s) * 100 + r);
}

uint32_t PackRetransmissionTimes(int64_t last_retries, int64_t average_retries, bool flag) {
  const int64_t last = last_retries == INT32_MIN ? 0 : last_retries;
  const int64_t packed = last / 1000 + 1000 * average_retries + (flag ? 0 : 1000000000);
  return static_cast<uint32_t>(packed);
}

}  // namespace vexa
