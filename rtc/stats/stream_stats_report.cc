#include "rtc/stats/stream_stats_report.h"

#include <utility>

namespace vedodado {

StreamStatsValue DefaultStreamStatsValue(StreamStatsKind kind) {
  switch (kind) {
    case StreamStatsKind::kBool:
      return false;
    case StreamStatsKind::kInt32:
    case StreamStatsKind::kEnum:
      return int32_t{0};
    case StreamStatsKind::kUint32:
      return uint32_t{0};
    case StreamStatsKind::kInt64:
      return int64_t{0};
    case StreamStatsKind::kUint64:
      return uint64_t{0};
    case StreamStatsKind::kFloat:
      return 0.0f;
    case StreamStatsKind::kDouble:
      return 0.0;
    case StreamStatsKind::kString:
      return std::string();
    case StreamStatsKind::kListDouble:
      return std::vector<double>();
    case StreamStatsKind::kListString:
      return std::vector<std::string>();
    default:
      return std::vector<int64_t>();
  }
}

bool StreamStatsValueFits(StreamStatsKind kind, const StreamStatsValue& value) {
  return DefaultStreamStatsValue(kind).index() == value.index();
}

StreamStatsReport::StreamStatsReport(StreamStatsReport&& other) noexcept
    : members_(std::move(other.members_)) {
  for (Member& m : other.members_) m.reset();
}

StreamStatsReport& StreamStatsReport::operator=(StreamStatsReport&& other) noexcept {
  if (this != &other) {
    members_ = std::move(other.members_);
    for (Member& m : other.members_) m.reset();
  }
  return *this;
}

void StreamStatsReport::Set(size_t member, StreamStatsValue value) {
  if (member >= kStreamStatsMemberCount) return;
  if (!StreamStatsValueFits(StreamStatsFields()[member].kind, value)) return;
  members_[member] = std::make_shared<const StreamStatsValue>(std::move(value));
}

void StreamStatsReport::Clear(size_t member) {
  if (member < kStreamStatsMemberCount) members_[member].reset();
}

const StreamStatsReport::Member& StreamStatsReport::Get(size_t member) const {
  static const Member kNoMember;
  return member < kStreamStatsMemberCount ? members_[member] : kNoMember;
}

size_t StreamStatsReport::CountSet() const {
  size_t n = 0;
  for (const Member& m : members_) n += m ? 1 : 0;
  return n;
}

}  // namespace vedodado
