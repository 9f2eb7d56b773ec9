// The engine's internal event bus (component 7). Listeners subscribe per
// event type and run synchronously on the thread that posts, one after the
// other in list order, with no bus lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/source_location.h"

namespace vedodado {

class EngineContext;

// One argument value: the value (type-erased, with the type it was stored as)
// and its text rendering.
class BusArg {
 public:
  BusArg(std::shared_ptr<void> value, const std::type_info& type, std::string text)
      : value_(std::move(value)),
        type_(&type),
        text_(std::make_shared<const std::string>(std::move(text))) {}

  // The value as T; empty when the argument holds another type.
  template <typename T>
  std::shared_ptr<T> Value() const {
    if (!value_ || *type_ != typeid(T)) return {};
    return std::static_pointer_cast<T>(value_);
  }
  const std::string& Text() const { return *text_; }
  const std::shared_ptr<void>& RawValue() const { return value_; }
  const std::type_info& Type() const { return *type_; }

 private:
  std::shared_ptr<void> value_;
  const std::type_info* type_;
  std::shared_ptr<const std::string> text_;
};

// Holds a copy (or the moved value) of `value` with the given text. The
// makers for further value types are built on it.
template <typename T>
std::shared_ptr<BusArg> MakeBusArgWithText(T&& value, std::string text) {
  using V = std::decay_t<T>;
  auto holder = std::make_shared<V>(std::forward<T>(value));
  return std::make_shared<BusArg>(std::shared_ptr<void>(std::move(holder)), typeid(V),
                                  std::move(text));
}

// Ids whose text comes from the name tables; the value is the int32 id.
struct ApiId {
  int32_t id;
};
struct CallbackId {
  int32_t id;
};

// Base makers: integers, bytes and bools as decimal numbers; texts as
// themselves (stored as std::string); API and callback ids by their names;
// callables "function_type"; shared objects "Obj"; anything else
// "unknow_conversion".
std::shared_ptr<BusArg> MakeBusArg(int32_t value);
std::shared_ptr<BusArg> MakeBusArg(uint32_t value);
std::shared_ptr<BusArg> MakeBusArg(int64_t value);
std::shared_ptr<BusArg> MakeBusArg(uint64_t value);
std::shared_ptr<BusArg> MakeBusArg(uint8_t value);
std::shared_ptr<BusArg> MakeBusArg(bool value);
std::shared_ptr<BusArg> MakeBusArg(const std::string& value);
std::shared_ptr<BusArg> MakeBusArg(std::string&& value);
std::shared_ptr<BusArg> MakeBusArg(const char* value);
std::shared_ptr<BusArg> MakeBusArg(char* value);
std::shared_ptr<BusArg> MakeBusArg(ApiId value);
std::shared_ptr<BusArg> MakeBusArg(CallbackId value);
template <typename R, typename... A>
std::shared_ptr<BusArg> MakeBusArg(std::function<R(A...)> value) {
  return MakeBusArgWithText(std::move(value), "function_type");
}
template <typename T>
std::shared_ptr<BusArg> MakeBusArg(std::shared_ptr<T> value) {
  return MakeBusArgWithText(std::move(value), "Obj");
}
template <typename T>
std::shared_ptr<BusArg> MakeBusArg(const T& value) {
  return MakeBusArgWithText(value, "unknow_conversion");
}

// One event: a type, a process-wide sequence number, the sender's location
// and named arguments in the order they were added. Copies share the
// argument values.
class BusEvent {
 public:
  using Args = std::vector<std::pair<std::string, std::shared_ptr<BusArg>>>;

  BusEvent(uint32_t type, const SourceLocation& location);
  virtual ~BusEvent() = default;
  BusEvent(const BusEvent&) = default;
  BusEvent& operator=(const BusEvent&) = default;

  virtual BusEvent& AddArg(std::string name, std::shared_ptr<BusArg> value);
  BusEvent& AddArg(const char* name, std::shared_ptr<BusArg> value) {
    return AddArg(std::string(name ? name : ""), std::move(value));
  }
  // Dispatches on the context's bus, if it has a live one.
  virtual void Post(const EngineContext& context);
  void Post(const std::shared_ptr<EngineContext>& context);
  // Dispatches on the bus of the engine created last, if any.
  void PostToLatest();

  uint32_t type() const { return type_; }
  int32_t sequence() const { return sequence_; }
  const SourceLocation& location() const { return location_; }
  const Args& args() const { return args_; }

 private:
  uint32_t type_;
  int32_t sequence_;
  SourceLocation location_;
  Args args_;
};

// First argument with the name (byte-wise), or empty.
std::shared_ptr<BusArg> FindBusArg(const BusEvent& event, std::string_view name);
// Value of the first argument with the name as T; empty when absent or when
// the argument holds another type.
template <typename T>
std::shared_ptr<T> GetArg(const BusEvent& event, std::string_view name) {
  std::shared_ptr<BusArg> arg = FindBusArg(event, name);
  return arg ? arg->Value<T>() : std::shared_ptr<T>();
}

using BusCallback = std::function<void(const BusEvent&)>;

class EventBus {
 public:
  EventBus() = default;
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  static std::weak_ptr<EventBus> FromContext(const EngineContext& context);
  static std::weak_ptr<EventBus> FromContext(const std::shared_ptr<EngineContext>& context);
  static std::weak_ptr<EventBus> FromLatestContext();

  void SetEnabled(bool enabled);
  bool IsEnabled();
  // With a callback: adds a listener at the end (append) or the front of the
  // type's list. With an empty callback: removes the type's listeners of that
  // name, or the whole list when the name is empty.
  void AddListener(uint32_t type, BusCallback callback, bool once, const std::string& name,
                   bool append);
  // Runs the type's listeners on the calling thread (not when disabled).
  void Dispatch(uint32_t type, const BusEvent& event);
  // Drops every listener of every type.
  void ClearListeners();
  size_t ListenerCount(uint32_t type);

 private:
  struct Listener {
    std::string name;
    BusCallback callback;
    bool once;
  };

  std::mutex state_mutex_;
  std::mutex listener_mutex_;
  bool enabled_ = false;
  std::unordered_map<uint32_t, std::vector<Listener>> listeners_;
};

// Subscriptions through an engine context; nothing happens when the context
// has no bus.
void SubscribeEvent(uint32_t type, BusCallback callback, const std::string& name,
                    const std::shared_ptr<EngineContext>& context, bool append = true);
void SubscribeEvent(uint32_t type, BusCallback callback,
                    const std::shared_ptr<EngineContext>& context, bool append = true);
void SubscribeEventOnce(uint32_t type, BusCallback callback, const std::string& name,
                        const std::shared_ptr<EngineContext>& context, bool append = true);
void SubscribeEventOnce(uint32_t type, BusCallback callback,
                        const std::shared_ptr<EngineContext>& context, bool append = true);
// Removes the type's listeners of that name (all of the type's listeners for
// an empty name).
void UnsubscribeEvent(uint32_t type, const std::string& name,
                      const std::shared_ptr<EngineContext>& context);
void UnsubscribeAll(uint32_t type, const std::shared_ptr<EngineContext>& context);

// "0x%016lx" of an address: the listener name of subscribers named by
// their own address.
std::string ListenerNameOf(const void* address);

}  // namespace vedodado
