#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
constexpr double kSessionBitsPerSecondScale = 8000.0;
}  // namespace

SessionObserver::SessionObserver(uint32_t pipeline_id, uint8_t priority, int32_t media_type)
    : total_(std::make_unique<VXRateStatistics>(kDefaultRateWindowMs, kSessionBitsPerSecondScale)),
      pipeline_id_(pipeline_id),
      priority_(priority),
      media_type_(media_type) {}

SessionObserver::~SessionObserver() = default;

void SessionObserver::set_peak_window(int64_t window_ms) {
  rate_window_ms_ = window_ms;
  total_ = std::make_unique<VXRateStatistics>(window_ms, kSessionBitsPerSecondScale);
}

uint32_t SessionObserver::total_rate(int64_t now_ms) { return total_->rate(now_ms).value_or(0); }

void SessionObserver::prune(int64_t now_ms) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now_ms - it->second.last_update_ms > kEntryTimeoutMs) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void SessionObserver::on_packet_sent(uint32_t ssrc, int32_t kind, uint64_t bytes, bool counted,
                                     int64_t now_ms) {
  prune(now_ms);
  Entry& entry = entries_[Key{ssrc, counted ? 1 : 0, kind}];
  if (!entry.rate) {
    entry.rate = std::make_unique<VXRateStatistics>(kEntryWindowMs, kSessionBitsPerSecondScale);
  }
  if (kind == 4 && counted) total_->update(bytes, now_ms);
  entry.last_update_ms = now_ms;
  entry.rate->update(bytes, now_ms);
  last_update_ms_ = now_ms;
  sent_ = true;
}

void SessionObserver::update_state(uint8_t muted, uint32_t first_rate, uint32_t second_rate,
                                   uint32_t packets_per_frame, uint32_t rtx_round_time_ms,
                                   uint32_t further, int64_t now_ms) {
  const uint32_t first = second_rate != 0 ? first_rate : 0;
  limits_.min_bitrate = std::min(first, second_rate);
  limits_.max_bitrate = std::max(first, second_rate);
  limits_.packets_per_frame = packets_per_frame;
  limits_.rtx_round_time_ms = rtx_round_time_ms;
  limits_.further = further;
  limits_.flag = muted;
  // A packet at time 0 counts as sent: the flag, not the time, says so.
  limits_.has_data = sent_ ? 1 : 0;
  limits_.active = sent_ && now_ms - last_update_ms_ < kActiveMs ? 1 : 0;
}

VXSessionTotals SessionObserver::sum(int64_t now_ms, bool counted, const uint32_t* ssrc) {
  VXSessionTotals t;
  for (auto& [key, entry] : entries_) {
    if (std::get<1>(key) != (counted ? 1 : 0)) continue;
    if (ssrc != nullptr && std::get<0>(key) != *ssrc) continue;
    int32_t* slot = nullptr;
    switch (std::get<2>(key)) {
      case 4: slot = &t.media; break;
      case 1: slot = &t.fec; break;
      case 2: slot = &t.rtx; break;
      case 7: slot = &t.kind7; break;
      case 8: slot = &t.kind8; break;
      case 3: slot = &t.kind3; break;
      default:
        RTC_LOG(LS_WARNING) << "Unknown packet type when updating session statistic";
        continue;
    }
    *slot += static_cast<int32_t>(entry.rate->rate(now_ms).value_or(0));
  }
  return t;
}

VXSessionTotals SessionObserver::totals(int64_t now_ms, bool counted) {
  return sum(now_ms, counted, nullptr);
}

VXSessionTotals SessionObserver::totals_for(uint32_t ssrc, int64_t now_ms, bool counted) {
  return sum(now_ms, counted, &ssrc);
}

uint32_t SessionObserver::stream_rate(uint32_t ssrc, int32_t kind, bool counted, int64_t now_ms) {
  auto it = entries_.find(Key{ssrc, counted ? 1 : 0, kind});
  return it == entries_.end() ? 0 : it->second.rate->rate(now_ms).value_or(0);
}

void UpdateStreamSendRate(SessionObserver* observer, uint32_t ssrc, int32_t kind, uint64_t bytes,
                          bool counted, int64_t now_ms) {
  if (observer != nullptr) observer->on_packet_sent(ssrc, kind, bytes, counted, now_ms);
}

void UpdateSessionLimits(SessionObserver* observer, uint8_t flag, uint32_t a, uint32_t b,
                         uint32_t packets_per_frame, uint32_t rtx_round_time_ms, uint32_t further,
                         int64_t now_ms) {
  if (observer != nullptr) {
    observer->update_state(flag, a, b, packets_per_frame, rtx_round_time_ms, further, now_ms);
  }
}

}  // namespace vexa
