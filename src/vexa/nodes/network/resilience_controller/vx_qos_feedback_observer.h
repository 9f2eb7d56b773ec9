#pragma once

// Latest QoS feedback the remote receivers send about the local streams,
// for the sending side's readers. At most five receivers are tracked; a
// receiver is forgotten 5 s after its last accepted feedback.

#include <cstdint>
#include <map>
#include <mutex>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"

namespace vexa {

struct QosFeedbackRecord {
  bool valid = false;
  VXNetQoSFeedbackInfo info;  // arrival time and stream id in its spare words
  int64_t reserved = 0;

  int64_t arrival_ms() const {
    return (static_cast<int64_t>(info.spare_time_high) << 32) |
           static_cast<uint32_t>(info.spare_time_low);
  }
};

class QosFeedbackObserver {
 public:
  static constexpr size_t kMaxReceivers = 5;
  static constexpr int64_t kReceiverTimeoutMs = 5000;

  void OnQosFeedback(const VXNetQoSFeedbackInfo& info, int32_t stream_id, int64_t now_ms);
  void Prune(int64_t now_ms);
  void Reset();
  QosFeedbackRecord GetStreamFeedback(int32_t stream_id) const;
  QosFeedbackRecord GetStreamFeedbackSingle(int32_t stream_id) const;
  QosFeedbackRecord GetCurrentFeedback() const;
  int64_t FirstCompleteTime() const;
  bool InStartup() const;
  size_t ReceiverCount() const;

 private:
  void UpdateStartState(int64_t now_ms);
  bool SingleReceiverCurrent() const;

  mutable std::recursive_mutex mutex_;
  std::map<uint32_t, int64_t> receivers_;
  int64_t first_complete_time_ms_ = -1;
  bool startup_ = true;
  QosFeedbackRecord current_;
  std::map<int32_t, QosFeedbackRecord> streams_;
};

}  // namespace vexa
