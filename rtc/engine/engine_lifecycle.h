// What the engine factory's creators and destroy steps call on a public
// engine besides its public interface.
#pragma once

namespace vedodado {

class IEngineLifecycle {
 public:
  virtual void Startup() = 0;
  virtual void Shutdown() = 0;
  virtual ~IEngineLifecycle() = default;
};

}  // namespace vedodado
