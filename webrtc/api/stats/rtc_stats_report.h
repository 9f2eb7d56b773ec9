// A statistics report: the records of one statistics answer, keyed by id in
// byte-wise id order. Built by one thread (the collector) and only read once
// handed out; the reference count is atomic, so references may be taken and
// released on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/api/stats/rtc_stats.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

class RTCStatsReport : public rtc::RefCountInterface {
 public:
  using StatsMap = std::map<std::string, std::unique_ptr<const RTCStats>>;

  // Walks the records in id order; holds a reference to its report.
  class ConstIterator {
   public:
    ConstIterator(const ConstIterator&) = default;
    ConstIterator& operator++() {
      ++it_;
      return *this;
    }
    const RTCStats& operator*() const { return *it_->second; }
    const RTCStats* operator->() const { return it_->second.get(); }
    bool operator==(const ConstIterator& other) const { return it_ == other.it_; }
    bool operator!=(const ConstIterator& other) const { return it_ != other.it_; }

   private:
    friend class RTCStatsReport;
    ConstIterator(rtc::scoped_refptr<const RTCStatsReport> report, StatsMap::const_iterator it)
        : report_(std::move(report)), it_(it) {}
    rtc::scoped_refptr<const RTCStatsReport> report_;
    StatsMap::const_iterator it_;
  };

  // A new, empty report with one reference held by the caller.
  static rtc::scoped_refptr<RTCStatsReport> Create(int64_t timestamp_us);

  int64_t timestamp_us() const { return timestamp_us_; }

  // Files the record under its id; when the id is taken the record is
  // dropped and the report stays as it was.
  void AddStats(std::unique_ptr<const RTCStats> stats);
  const RTCStats* Get(const std::string& id) const;
  std::unique_ptr<const RTCStats> Take(const std::string& id);
  // Moves every record of `other` here (ids already held here keep this
  // report's record), then empties `other` and drops the reference.
  void TakeMembersFrom(rtc::scoped_refptr<RTCStatsReport> other);
  // Same time stamp, a copy of every record.
  rtc::scoped_refptr<RTCStatsReport> Copy() const;

  size_t size() const { return stats_.size(); }
  ConstIterator begin() const;
  ConstIterator end() const;

  // "" when empty, else "[" + the records' texts in id order, comma
  // separated, + "]".
  std::string ToJson() const;

 protected:
  explicit RTCStatsReport(int64_t timestamp_us) : timestamp_us_(timestamp_us) {}
  ~RTCStatsReport() override = default;

 private:
  int64_t timestamp_us_;
  StatsMap stats_;
};

// The ids of other records that `stats` names through its defined id
// members, chosen by its type name; pointers into `stats`.
std::vector<const std::string*> CollectReferencedIds(const RTCStats& stats);

// A new report (with the source's time stamp) holding the records of `ids`
// and, depth first, every record they reference; the records found are
// taken out of `report`, so each is visited once and cycles end.
rtc::scoped_refptr<RTCStatsReport> TakeReferencedStats(rtc::scoped_refptr<RTCStatsReport> report,
                                                       const std::vector<std::string>& ids);

}  // namespace webrtc
