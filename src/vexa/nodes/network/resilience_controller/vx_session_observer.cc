#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
constexpr double kBitsPerSecondScale = 8000.0;
}  // namespace

SessionObserver::SessionObserver(uint32_t pipeline_id, uint8_t priority, int32_t media_type)
    : total_(std::make_unique<VXRateStatistics>(300, kBitsPerSecondScale)),
      pipeline_id_(pipeline_id),
      priority_(priority),
      media_type_(media_type) {}

SessionObserver::~SessionObserver() = default;

void SessionObserver::set_peak_window(int64_t window_ms) {
  peak_window_ms_ = window_ms;
  total_ = std::make_unique<VXRateStatistics>(window_ms, kBitsPerSecondScale);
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

void UpdateStreamSendRate(SessionObserver* observer, uint32_t ssrc, int32_t kind, uint64_t bytes,
                          bool counted, int64_t now_ms) {
  if (observer == nullptr) return;
  observer->prune(now_ms);
  const SessionObserver::Key key{ssrc, counted ? 1 : 0, kind};
  auto& entry = observer->entries_[key];
  if (!entry.rate) {
    entry.rate = std::make_unique<VXRateStatistics>(SessionObserver::kEntryWindowMs,
                                                    kBitsPerSecondScale);
  }
  if (kind == 4 && counted) observer->total_->update(bytes, now_ms);
  entry.last_update_ms = now_ms;
  entry.rate->update(bytes, now_ms);
  observer->last_update_ms_ = now_ms;
}

void UpdateSessionLimits(SessionObserver* observer, uint8_t flag, uint32_t a, uint32_t b,
                         uint32_t packets_per_frame, uint32_t rtx_round_time_ms, uint32_t further,
                         int64_t now_ms) {
  if (observer == nullptr) return;
  const uint32_t first = b != 0 ? a : 0;
  VXSessionLimits& l = observer->limits_;
  l.min_bitrate = std::min(first, b);
  l.max_bitrate = std::max(first, b);
  l.packets_per_frame = packets_per_frame;
  l.rtx_round_time_ms = rtx_round_time_ms;
  l.further = further;
  l.flag = flag;
  const int64_t last = observer->last_update_ms_;
  l.has_data = last > 0 ? 1 : 0;
  l.active = (last > 0 && now_ms - last < 5000) ? 1 : 0;
}

}  // namespace vexa
