// Pure helpers of the report cycle: the network-quality rating of one
// stream ("netMOS") and the decimal packings that squeeze several counters
// into one printed number. No state; the report manager calls them on its
// report task.
#pragma once

#include <atomic>
#include <cstdint>

namespace vexa {

class VXNetQualityEvaluator;

// Level, verdict and adjusted level (printed as "netMOS") of one stream.
struct VXStreamQuality {
  int32_t level = 5;
  int32_t verdict = 0;
  int32_t adjusted = 5;
};

// Network-quality modes that rate streams; any other mode rates every
// stream 5 with verdict 0.
bool ReportQualityModeRates(int32_t mode);

// A received stream is rated from the preset level, its end-to-end delay and
// its stall ratio (stall count over the ms of the period, 0 outside 0..1).
VXStreamQuality RateReceivedStream(const VXNetQualityEvaluator& evaluator, int32_t mode,
                                   bool audio, bool share, int32_t preset_level,
                                   int32_t e2e_delay_ms, float stuck_ratio);
// The remote end's two quality figures of a received stream (from its RTCP
// quality report) and the second one adjusted by this end's verdict.
struct VXRemoteQuality {
  int32_t remote_rx = 0;
  int32_t remote_tx = 0;
  int32_t remote_tx_qoe = 0;
};

// RateReceivedStream with the remote's figures: while the previous report saw
// a peer-to-peer transport the remote's second figure replaces the preset
// level, and the verdict adjusts that figure. Outside the rating modes every
// remote figure is 0.
VXStreamQuality RateReceivedStreamWithRemote(const VXNetQualityEvaluator& evaluator, int32_t mode,
                                             bool audio, bool share, int32_t preset_level,
                                             bool peer_to_peer, uint32_t remote_first,
                                             uint32_t remote_second, int32_t e2e_delay_ms,
                                             float stuck_ratio, VXRemoteQuality* remote);
// A sent stream is rated from its loss, round trip, the residual loss and
// the ratio of the available to the requested bitrate.
VXStreamQuality RateSentStream(const VXNetQualityEvaluator& evaluator, int32_t mode, bool audio,
                               bool share, float loss, int32_t rtt_ms, float residual_loss,
                               float bandwidth_ratio, float cpu_load);

// The stall ratio of a period: count / (ms + 1), 0 outside 0..1.
float ReportStallRate(uint32_t stall_count, uint32_t period_ms);
// The video send bandwidth ratio: available / (requested + 1), taken as 1
// below 0.001 or above 1.
float ReportBandwidthRatio(uint32_t available_bps, uint32_t requested_bps);

// Decimal packings of the stream records.
// Slot i contributes min(slot, 9) × 10^i; every slot is cleared.
uint64_t FoldDecimalHistogram(std::atomic<uint32_t> (&slots)[18]);
// a × 1,000,000 + b × 1000 + c.
uint32_t PackDecimalTriple(uint32_t a, uint32_t b, uint32_t c);
// percentile + 10000 × average.
uint32_t PackPercentileAverage(uint32_t percentile, uint32_t average);
// I × 1,000,000 + J × 1000 + (J ≠ 0 ? I × 100 / J : 0).
uint32_t PackRecoveredGroups(uint32_t recovered, uint32_t groups);
// (L ≠ 0 ? K × 100 / L : 0) + 1,000,000 × K + 1000 × L.
uint32_t PackFecRate(uint32_t k, uint32_t l);
// min(delay, 9999) + 10000 × ratio.
uint32_t PackDelayRatio(uint32_t delay, uint32_t ratio);
// Three loss fractions, each × 100 and truncated, as a triple.
uint32_t PackLossFractions(float a, float b, float c);
// Five interval-bucket deltas a..e (shortest first):
// ((((min(d, 99) + min(e, 39) × 100) × 100 + min(c, 99)) × 100 + min(b, 99)) × 100 + min(a, 99).
uint32_t PackIntervalBuckets(const int64_t (&deltas)[5]);
// The frame buffer's release calls: the largest gap (INT_MIN: none), the
// smallest (INT_MAX: none), the average and the number of gaps, as
// ((min(Q, 9999) + min(U', 39) × 10000) × 100 + min(S, 99)) × 100 + min(R, 99)
// with U' = U / 10 + 9 above 9.
uint32_t PackReleaseGaps(int64_t largest, int32_t smallest, int64_t average, int32_t count);
// Retransmission requests: the last request's retry count × 1000 (INT_MIN:
// none) / 1000 + 1000 × the average retry figure, plus 1,000,000,000 unless
// `flag` is set.
uint32_t PackRetransmissionTimes(int64_t last_retries, int64_t average_retries, bool flag);

}  // namespace vexa
