// Bus subscriptions whose calls reach an AliveGuard object only while it
// lives: each call holds the object's shared side, a destroyed object is
// skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {

template <typename T>
void SubscribeGuarded(uint32_t type, const AliveGuard::Handle& handle,
                      void (T::*method)(const BusEvent&), const std::string& name,
                      const std::shared_ptr<EngineContext>& context) {
  SubscribeEvent(
      type,
      [handle, method](const BusEvent& event) {
        AliveGuard::Ref ref = handle.Lock();
        if (ref) (ref.As<T>()->*method)(event);
      },
      name, context, true);
}

}  // namespace vedodado
