#include "webrtc/api/stats/rtc_stats_report.h"

#include <utility>

#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

rtc::scoped_refptr<RTCStatsReport> RTCStatsReport::Create(int64_t timestamp_us) {
  return rtc::scoped_refptr<RTCStatsReport>(new rtc::RefCountedObject<RTCStatsReport>(timestamp_us));
}

void RTCStatsReport::AddStats(std::unique_ptr<const RTCStats> stats) {
  if (!stats)
    return;
  std::string id = stats->id();
  stats_.emplace(std::move(id), std::move(stats));
}

const RTCStats* RTCStatsReport::Get(const std::string& id) const {
  auto it = stats_.find(id);
  return it == stats_.end() ? nullptr : it->second.get();
}

std::unique_ptr<const RTCStats> RTCStatsReport::Take(const std::string& id) {
  auto it = stats_.find(id);
  if (it == stats_.end())
    return nullptr;
  std::unique_ptr<const RTCStats> stats = std::move(it->second);
  stats_.erase(it);
  return stats;
}

void RTCStatsReport::TakeMembersFrom(rtc::scoped_refptr<RTCStatsReport> other) {
  if (!other || other.get() == this)
    return;
  for (auto& entry : other->stats_)
    AddStats(std::move(entry.second));
  other->stats_.clear();
}

rtc::scoped_refptr<RTCStatsReport> RTCStatsReport::Copy() const {
  rtc::scoped_refptr<RTCStatsReport> copy = Create(timestamp_us_);
  for (const auto& entry : stats_)
    copy->AddStats(entry.second->copy());
  return copy;
}

RTCStatsReport::ConstIterator RTCStatsReport::begin() const {
  return ConstIterator(rtc::scoped_refptr<const RTCStatsReport>(this), stats_.cbegin());
}

RTCStatsReport::ConstIterator RTCStatsReport::end() const {
  return ConstIterator(rtc::scoped_refptr<const RTCStatsReport>(this), stats_.cend());
}

std::string RTCStatsReport::ToJson() const {
  if (stats_.empty())
    return std::string();
  std::string out = "[";
  bool first = true;
  for (const auto& entry : stats_) {
    if (!first)
      out += ',';
    first = false;
    out += entry.second->ToJson();
  }
  out += ']';
  return out;
}

}  // namespace webrtc
