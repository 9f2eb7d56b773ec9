// The call mechanism shared by the public API kits and the public room
// object: the parameter text of a reported call, the API-call report, the
// poster that runs a closure on the worker queue only while its owner lives,
// and the run-and-wait operations of calls that answer a value.
//
// A kit method reports first (before any check or work), then works in one
// of these shapes: direct (a weakly held component called on the caller's
// thread), posted (WeakTaskPoster::Post), or waited (RunOnQueueAndWait*).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/source_location.h"

namespace vedodado {

class EngineContext;

// Result of a waited int call whose closure did not run (queue gone or
// stopped).
inline constexpr int kWaitedCallFailed = -1;

// The task wrapped so that it runs only while `owner` lives, holding the
// owner's shared side while it runs; empty for a null owner or empty task.
inline std::function<void()> MakeOwnerGuardedTask(const OwnerGuard* owner,
                                                  std::function<void()> task) {
  return MakeGuardedTask(owner, std::move(task));
}

// Built on the stack for one post: keeps only a weak reference to the queue.
class WeakTaskPoster {
 public:
  WeakTaskPoster(std::weak_ptr<TaskQueue> queue, const OwnerGuard* owner,
                 const SourceLocation& location)
      : queue_(std::move(queue)), owner_(owner), location_(location) {}

  // Posts the task wrapped with the owner's guard. When the queue is gone the
  // task is destroyed unrun; a stopped queue drops it likewise.
  void Post(std::function<void()> task) const;

 private:
  std::weak_ptr<TaskQueue> queue_;
  const OwnerGuard* owner_;
  SourceLocation location_;
};

// Runs the task on the queue and waits for it: inline when called on the
// queue's own worker; `fallback` without running it when the queue has
// stopped, and when the queue discards the task unrun.
template <typename R>
R InvokeOnQueueWithResult(const std::shared_ptr<TaskQueue>& queue, const SourceLocation& location,
                          const std::function<R()>& task, R fallback = R()) {
  R result = fallback;
  if (!queue || !task) return result;
  // The caller waits until the closure has run or been destroyed, so the
  // closure may refer to this frame.
  queue->PostTaskAndWait(location, [&result, &task]() { result = task(); });
  return result;
}

// Waited calls through a weakly held queue. The int form answers
// kWaitedCallFailed (or the call's own failure code) when the closure did not
// run; the bool form false; the pointer form null.
int RunOnQueueAndWaitInt(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                         const std::function<int()>& task, int failure = kWaitedCallFailed);
bool RunOnQueueAndWaitBool(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                           const std::function<bool()>& task);
template <typename T>
T* RunOnQueueAndWaitPtr(const std::weak_ptr<TaskQueue>& queue, const SourceLocation& location,
                        const std::function<T*()>& task) {
  std::shared_ptr<TaskQueue> locked = queue.lock();
  if (!locked) return nullptr;
  return InvokeOnQueueWithResult<T*>(locked, location, task, nullptr);
}

// One key and value of a parameter text. Integers are written in decimal,
// booleans "1"/"0", floating point in a standard stream's default notation,
// texts as they are (a null character pointer as the empty text). Enumerations
// are passed as their names.
class ApiParam {
 public:
  template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
  ApiParam(const char* key, T value) : key_(key), text_(std::to_string(value)) {}
  ApiParam(const char* key, bool value) : key_(key), text_(value ? "1" : "0") {}
  ApiParam(const char* key, double value);
  ApiParam(const char* key, float value) : ApiParam(key, static_cast<double>(value)) {}
  ApiParam(const char* key, const char* value) : key_(key), text_(value ? value : "") {}
  ApiParam(const char* key, std::string_view value) : key_(key), text_(value) {}
  ApiParam(const char* key, const std::string& value) : key_(key), text_(value) {}

  const char* key() const { return key_; }
  const std::string& text() const { return text_; }

 private:
  const char* key_;
  std::string text_;
};

// "{k1: v1, k2: v2}"; the empty text for no parameters.
std::string FormatApiParams(std::initializer_list<ApiParam> params);

// Reports one API call under the engine's room-user key (configuration key
// 22): the name of `api_id` ("unknow_api" for an id the table lacks), the
// value and the parameter text.
void ReportApiCall(const std::shared_ptr<EngineContext>& context, int32_t api_id,
                   const std::string& params, int64_t value = 0);
// The same with a name of the call's own.
void ReportApiCall(const std::shared_ptr<EngineContext>& context, const std::string& api_name,
                   const std::string& params, int64_t value = 0);

// The marker that stands for a non-empty token, key or password in reports
// and log lines; empty secrets stay empty.
std::string SecretMarker(std::string_view secret);

}  // namespace vedodado
