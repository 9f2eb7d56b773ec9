#include "src/vexa/nodes/network/resilience_controller/vx_qos_feedback_observer.h"

namespace vexa {

void QosFeedbackObserver::OnQosFeedback(const VXNetQoSFeedbackInfo& info, int32_t stream_id,
                                        int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  current_.info = info;
  current_.valid = true;
  const uint32_t sender = static_cast<uint32_t>(info.sender_ssrc);
  if (receivers_.size() < kMaxReceivers) receivers_[sender] = now_ms;
  current_.info.spare_time_low = static_cast<int32_t>(static_cast<uint32_t>(now_ms));
  current_.info.spare_time_high = static_cast<int32_t>(now_ms >> 32);
  current_.info.spare_stream_id = stream_id;
  streams_[stream_id] = current_;
  UpdateStartState(now_ms);
}

void QosFeedbackObserver::UpdateStartState(int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (receivers_.size() != 1 || !current_.valid) return;
  const VXNetQoSFeedbackInfo& info = current_.info;
  if (info.qos_value1 != 0 && info.qos_value7 != 0 && first_complete_time_ms_ == -1) {
    first_complete_time_ms_ = now_ms;
  }
  const uint32_t v2 = static_cast<uint32_t>(info.qos_value2);
  const uint32_t v5 = static_cast<uint32_t>(info.qos_value5);
  if (v2 >= 3 || (v5 >= 1 && v5 <= 1499)) startup_ = false;
}

void QosFeedbackObserver::Prune(int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = receivers_.begin(); it != receivers_.end();) {
    it = now_ms - it->second > kReceiverTimeoutMs ? receivers_.erase(it) : std::next(it);
  }
  if (receivers_.empty()) {
    first_complete_time_ms_ = -1;
    startup_ = true;
    current_.valid = false;
  }
  for (auto it = streams_.begin(); it != streams_.end();) {
    it = now_ms - it->second.arrival_ms() > kReceiverTimeoutMs ? streams_.erase(it) : std::next(it);
  }
  UpdateStartState(now_ms);
}

void QosFeedbackObserver::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  first_complete_time_ms_ = -1;
  startup_ = true;
  receivers_.clear();
  current_.valid = false;
}

QosFeedbackRecord QosFeedbackObserver::GetStreamFeedback(int32_t stream_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = streams_.find(stream_id);
  if (it == streams_.end() || !it->second.valid ||
      !receivers_.count(static_cast<uint32_t>(it->second.info.sender_ssrc))) {
    return QosFeedbackRecord();
  }
  return it->second;
}

bool QosFeedbackObserver::SingleReceiverCurrent() const {
  return receivers_.size() == 1 && current_.valid &&
         receivers_.count(static_cast<uint32_t>(current_.info.sender_ssrc));
}

QosFeedbackRecord QosFeedbackObserver::GetStreamFeedbackSingle(int32_t stream_id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = streams_.find(stream_id);
  if (it == streams_.end() || !SingleReceiverCurrent()) return QosFeedbackRecord();
  return it->second;
}

QosFeedbackRecord QosFeedbackObserver::GetCurrentFeedback() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return SingleReceiverCurrent() ? current_ : QosFeedbackRecord();
}

int64_t QosFeedbackObserver::FirstCompleteTime() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return first_complete_time_ms_;
}

bool QosFeedbackObserver::InStartup() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return startup_;
}

size_t QosFeedbackObserver::ReceiverCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return receivers_.size();
}

}  // namespace vexa
