// The engine's signaling manager (component 29) for room tests, built with
// the connection double and registered while the object lives. Its own file
// keeps the manager's header apart from the public headers, which name
// another ConnectionState.
#pragma once

#include <memory>

namespace vedodado {
class EngineContext;
}

namespace vedodado::testing {

class ScopedSignalingManager {
 public:
  // `start`: the manager starts and makes its connection, whose double
  // answers channel mode 1; unstarted it has no connection (mode 0).
  ScopedSignalingManager(std::shared_ptr<EngineContext> context, bool start);
  ~ScopedSignalingManager();
  ScopedSignalingManager(const ScopedSignalingManager&) = delete;
  ScopedSignalingManager& operator=(const ScopedSignalingManager&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vedodado::testing
