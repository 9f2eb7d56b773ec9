// Dispatch procedures of EventHandlerManager (internal to it): each takes a
// queued callback event on the callback thread, reads its arguments, chooses
// the application's handler and calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/vexa/base/event_bus.h"

namespace vedodado {

class EventHandlerManager;

// Reads the arguments of one event by position or by name. A read that
// finds no argument, or one of another type, marks the reader failed and
// yields a neutral value; the dispatcher then drops the event. Pointers stay
// valid while the event lives.
class CallbackArgs {
 public:
  explicit CallbackArgs(const BusEvent& event) : event_(event) {}

  size_t size() const { return event_.args().size(); }
  bool ok() const { return ok_; }

  // A record or other value held exactly as T.
  template <typename T>
  const T* At(size_t index) {
    return Checked(ValueAt<T>(index).get());
  }
  template <typename T>
  const T* Named(std::string_view name) {
    std::shared_ptr<BusArg> arg = FindBusArg(event_, name);
    return Checked(arg ? arg->Value<T>().get() : nullptr);
  }

  // Texts and byte strings (held as std::string).
  const char* Text(size_t index);
  const char* NamedText(std::string_view name);
  const uint8_t* Bytes(size_t index);
  // int32 (also read from a uint32 with the same bits).
  int32_t Int(size_t index);
  int32_t NamedInt(std::string_view name);
  // int64 (also widened with its sign from an int32).
  int64_t Int64(size_t index);
  // uint32 / uint64 (also from the signed type of the same width).
  uint32_t Uint32(size_t index);
  uint64_t Uint64(size_t index);
  double Double(size_t index);
  // bool (also from a byte).
  bool Bool(size_t index);

 private:
  const std::shared_ptr<BusArg>* Arg(size_t index) const {
    return index < event_.args().size() ? &event_.args()[index].second : nullptr;
  }
  template <typename T>
  std::shared_ptr<T> ValueAt(size_t index) const {
    const std::shared_ptr<BusArg>* arg = Arg(index);
    return arg && *arg ? (*arg)->Value<T>() : nullptr;
  }
  template <typename T>
  const T* Checked(const T* value) {
    if (value == nullptr) ok_ = false;
    return value;
  }

  const BusEvent& event_;
  bool ok_ = true;
};

class CallbackDispatcher {
 public:
  static void DispatchEngineEvent(EventHandlerManager& manager, const BusEvent& event);
  static void DispatchEngineEventEx(EventHandlerManager& manager, const BusEvent& event);
  static void DispatchRoomEvent(EventHandlerManager& manager, const BusEvent& event);
  static void DispatchRoomEventEx(EventHandlerManager& manager, const BusEvent& event);
  static void DispatchLogReport(EventHandlerManager& manager, const BusEvent& event);
  static void RunTaskEvent(EventHandlerManager& manager, const BusEvent& event);

 private:
  // The common body of the two room-level procedures.
  static void DispatchRoomLevel(EventHandlerManager& manager, const BusEvent& event, bool frequent);
};

// The callback id of argument 0, or -1 when it is missing.
int32_t CallbackIdOf(const BusEvent& event);

}  // namespace vedodado
