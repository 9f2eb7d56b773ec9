// StreamStatsReport: every statistic of one published or subscribed stream
// for one reporting cycle, one optional member per row of the member table
// (stream_stats_fields.h). A member is a shared immutable value: setting
// makes a new value, copies share values, a move leaves the source empty.
// Built and filled on "rtc_worker_queue"; read-only once handed on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rtc/stats/stream_stats_fields.h"

namespace vedodado {

// One member value. Enumerations are int32_t; every integer list (bool,
// int32, uint32, enumeration, int64) is a list of int64_t.
using StreamStatsValue =
    std::variant<bool, int32_t, uint32_t, int64_t, uint64_t, float, double, std::string,
                 std::vector<int64_t>, std::vector<double>, std::vector<std::string>>;

// The value of a member's kind that stands for "missing" where a member is
// always written: 0, 0.0, false, "" or an empty list.
StreamStatsValue DefaultStreamStatsValue(StreamStatsKind kind);
// True when the value's alternative is the one the kind is stored as.
bool StreamStatsValueFits(StreamStatsKind kind, const StreamStatsValue& value);

class StreamStatsReport {
 public:
  using Member = std::shared_ptr<const StreamStatsValue>;

  StreamStatsReport() = default;
  StreamStatsReport(const StreamStatsReport&) = default;
  StreamStatsReport& operator=(const StreamStatsReport&) = default;
  StreamStatsReport(StreamStatsReport&& other) noexcept;
  StreamStatsReport& operator=(StreamStatsReport&& other) noexcept;

  // Stores a new value; ignored for a member number out of range or a
  // value of another kind than the member's.
  void Set(size_t member, StreamStatsValue value);
  void Clear(size_t member);
  const Member& Get(size_t member) const;
  bool Has(size_t member) const { return Get(member) != nullptr; }
  template <typename T>
  const T* GetAs(size_t member) const {
    const Member& m = Get(member);
    return m ? std::get_if<T>(m.get()) : nullptr;
  }
  size_t CountSet() const;

 private:
  std::array<Member, kStreamStatsMemberCount> members_;
};

}  // namespace vedodado
