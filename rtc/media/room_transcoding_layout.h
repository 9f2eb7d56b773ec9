// The mixing layout of a client-side transcoding task, sent to the user that
// renders it: at most one send per task every 5 seconds, a request within
// that window answered by one delayed send.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

// The engine's transcoding data (engine component 39) as the room reaches it.
class TranscodingDataManager {
 public:
  virtual ~TranscodingDataManager() = default;
  // JSON of the server-side mixing layout of the task whose parameters are
  // `param_json`, at most `size_limit` bytes.
  virtual std::string GetServerMixImageJson(const std::string& task_id,
                                            const std::string& param_json,
                                            int32_t size_limit) = 0;
};

std::shared_ptr<TranscodingDataManager> GetTranscodingDataManager(
    const std::shared_ptr<EngineContext>& context);

// Send times and pending delayed sends per task id. Not locked: the room
// holds its mutex around every call.
class LayoutSendThrottle {
 public:
  static constexpr int64_t kIntervalMs = 5000;
  struct Decision {
    bool send_now = false;
    // > 0: a delayed send of that many ms is to be posted under `task_id`.
    int64_t delay_ms = 0;
    int64_t task_id = 0;
  };
  // `new_task_id` makes the id of a delayed send when one is needed.
  template <typename NewTaskId>
  Decision Request(const std::string& task, int64_t now_ms, NewTaskId new_task_id) {
    Decision decision;
    auto sent = last_send_ms_.find(task);
    if (sent == last_send_ms_.end() || now_ms - sent->second >= kIntervalMs) {
      last_send_ms_[task] = now_ms;
      decision.send_now = true;
      return decision;
    }
    int64_t& pending = pending_[task];
    if (pending != 0) return decision;
    const int64_t last = sent->second;
    sent->second = now_ms;
    pending = new_task_id();
    decision.task_id = pending;
    decision.delay_ms = last + kIntervalMs - now_ms;
    return decision;
  }
  // The delayed send of the task ran.
  void DelayedSendDone(const std::string& task) { pending_[task] = 0; }
  int64_t pending(const std::string& task) const {
    auto it = pending_.find(task);
    return it == pending_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, int64_t> last_send_ms_;
  std::map<std::string, int64_t> pending_;
};

// The layout message payload: int32 1, int32 text length (little-endian),
// then the text.
std::string MakeLayoutPayload(const std::string& layout_json);

}  // namespace vedodado
