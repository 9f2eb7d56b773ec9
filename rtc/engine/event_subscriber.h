// How an engine starts and stops a component that listens on its event bus.
#pragma once

namespace vedodado {

class IEventSubscriber {
 public:
  virtual void SubscribeEvents() = 0;
  virtual void UnsubscribeEvents() = 0;
  virtual ~IEventSubscriber() = default;
};

}  // namespace vedodado
