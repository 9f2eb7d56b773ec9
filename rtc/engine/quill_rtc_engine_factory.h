// RTCEngineFactory: the one road by which every public engine is made and
// taken down. The exports hand it the callables that install what their
// engine needs and build the engine itself; the factory builds the engine's
// context, has the component manager create, start, stop and release the
// components on the worker queue, and reports the creation and destruction.
#pragma once

#include <functional>
#include <memory>

namespace vedodado {

class EngineContext;

class RTCEngineFactory {
 public:
  // Installs what the engine needs before its components exist (handler,
  // handler manager); runs on the creating thread.
  using PreCreator = std::function<void(const std::shared_ptr<EngineContext>&)>;
  // Builds the engine, registers it as component 0 and starts it; answers
  // the engine's address as registered (or null).
  using Creator = std::function<void*(const std::shared_ptr<EngineContext>&)>;
  using DestroyStep = std::function<void(const std::shared_ptr<EngineContext>&)>;

  // Returns once the components are created and started. Null app id or
  // caller name: null, nothing done. The parameters text may be null.
  static void* CreateEngine(const char* app_id, const char* caller_name, const char* parameters,
                            PreCreator pre_creator, Creator creator);
  // Finds the engine's table (component 0 == engine); does nothing for a
  // pointer that is no registered engine. Returns once the components are
  // stopped and released; a detached thread removes the table afterwards.
  static void DestroyEngine(const void* engine, const char* caller_name, DestroyStep pre_destroy,
                            DestroyStep post_destroy);

  // Persisted key suffixes read at creation (after the app id).
  static constexpr const char kWorkerQueuePriorityKey[] = "worker_queue_priority";
  static constexpr const char kCrashForTestKey[] = "rtc_crash_for_test";
};

}  // namespace vedodado
