// The engine's signaling manager (component 29) for the media-link tests:
// started over the connection double of `state`, registered in the context
// while the object lives. Its own file keeps the manager's header apart from
// the public headers, which name another ConnectionState.
#pragma once

#include <memory>

namespace fakes {
struct FakeConnectionState;
}
namespace vedodado {
class EngineContext;
}

namespace vedodado::testing {

class LinkSignalingManager {
 public:
  LinkSignalingManager(std::shared_ptr<EngineContext> context,
                       std::shared_ptr<fakes::FakeConnectionState> state);
  ~LinkSignalingManager();
  LinkSignalingManager(const LinkSignalingManager&) = delete;
  LinkSignalingManager& operator=(const LinkSignalingManager&) = delete;

  // Whether the manager made its connection (the double).
  bool connected() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vedodado::testing
