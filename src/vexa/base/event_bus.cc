#include "src/vexa/base/event_bus.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "rtc/util/api_names.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {

namespace {

std::atomic<int32_t> g_next_sequence{0};

}  // namespace

// Argument makers ----------------------------------------------------------

std::shared_ptr<BusArg> MakeBusArg(int32_t value) {
  return MakeBusArgWithText(value, std::to_string(value));
}
std::shared_ptr<BusArg> MakeBusArg(uint32_t value) {
  return MakeBusArgWithText(value, std::to_string(value));
}
std::shared_ptr<BusArg> MakeBusArg(int64_t value) {
  return MakeBusArgWithText(value, std::to_string(value));
}
std::shared_ptr<BusArg> MakeBusArg(uint64_t value) {
  return MakeBusArgWithText(value, std::to_string(value));
}
std::shared_ptr<BusArg> MakeBusArg(uint8_t value) {
  return MakeBusArgWithText(value, std::to_string(static_cast<unsigned>(value)));
}
std::shared_ptr<BusArg> MakeBusArg(bool value) {
  return MakeBusArgWithText(value, value ? "1" : "0");
}
std::shared_ptr<BusArg> MakeBusArg(const std::string& value) {
  return MakeBusArgWithText(value, value);
}
std::shared_ptr<BusArg> MakeBusArg(std::string&& value) {
  std::string text = value;
  return MakeBusArgWithText(std::move(value), std::move(text));
}
std::shared_ptr<BusArg> MakeBusArg(const char* value) {
  return MakeBusArg(std::string(value ? value : ""));
}
std::shared_ptr<BusArg> MakeBusArg(char* value) {
  return MakeBusArg(static_cast<const char*>(value));
}
std::shared_ptr<BusArg> MakeBusArg(ApiId value) {
  return MakeBusArgWithText(value.id, ApiNameOf(value.id));
}
std::shared_ptr<BusArg> MakeBusArg(CallbackId value) {
  return MakeBusArgWithText(value.id, CallbackNameOf(value.id));
}

// BusEvent ------------------------------------------------------------------

BusEvent::BusEvent(uint32_t type, const SourceLocation& location)
    : type_(type), sequence_(g_next_sequence.fetch_add(1)), location_(location) {}

BusEvent& BusEvent::AddArg(std::string name, std::shared_ptr<BusArg> value) {
  args_.emplace_back(std::move(name), std::move(value));
  return *this;
}

void BusEvent::Post(const EngineContext& context) {
  if (std::shared_ptr<EventBus> bus = EventBus::FromContext(context).lock()) {
    bus->Dispatch(type_, *this);
  }
}

void BusEvent::Post(const std::shared_ptr<EngineContext>& context) {
  if (context) Post(*context);
}

void BusEvent::PostToLatest() {
  if (std::shared_ptr<EventBus> bus = EventBus::FromLatestContext().lock()) {
    bus->Dispatch(type_, *this);
  }
}

std::shared_ptr<BusArg> FindBusArg(const BusEvent& event, std::string_view name) {
  for (const auto& arg : event.args()) {
    if (arg.first == name) return arg.second;
  }
  return nullptr;
}

// EventBus -------------------------------------------------------------------

std::weak_ptr<EventBus> EventBus::FromContext(const EngineContext& context) {
  return context.GetComponentAs<EventBus>(kComponentEventBus);
}

std::weak_ptr<EventBus> EventBus::FromContext(const std::shared_ptr<EngineContext>& context) {
  if (!context) return {};
  return FromContext(*context);
}

std::weak_ptr<EventBus> EventBus::FromLatestContext() {
  std::shared_ptr<ComponentTable> table = ContextRegistry::Instance().Latest();
  if (!table) return {};
  return table->Get(kComponentEventBus).As<EventBus>();
}

void EventBus::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  enabled_ = enabled;
}

bool EventBus::IsEnabled() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return enabled_;
}

void EventBus::AddListener(uint32_t type, BusCallback callback, bool once,
                           const std::string& name, bool append) {
  std::vector<Listener> removed;  // released after the mutex
  std::lock_guard<std::mutex> lock(listener_mutex_);
  auto it = listeners_.find(type);
  if (callback) {
    std::vector<Listener>& list = it == listeners_.end() ? listeners_[type] : it->second;
    Listener listener{name, std::move(callback), once};
    if (append) {
      list.push_back(std::move(listener));
    } else {
      list.insert(list.begin(), std::move(listener));
    }
    return;
  }
  if (it == listeners_.end()) return;
  if (name.empty()) {
    removed.swap(it->second);
    listeners_.erase(it);
    return;
  }
  std::vector<Listener>& list = it->second;
  std::vector<Listener> kept;
  for (Listener& l : list) {
    (l.name == name ? removed : kept).push_back(std::move(l));
  }
  list.swap(kept);
}

void EventBus::Dispatch(uint32_t type, const BusEvent& event) {
  std::vector<BusCallback> calls;
  std::vector<Listener> removed;
  {
    std::scoped_lock lock(state_mutex_, listener_mutex_);
    if (!enabled_) return;
    auto it = listeners_.find(type);
    if (it == listeners_.end()) return;
    std::vector<Listener>& list = it->second;
    calls.reserve(list.size());
    bool remove_some = false;
    for (const Listener& l : list) {
      calls.push_back(l.callback);
      remove_some = remove_some || l.once || !l.callback;
    }
    if (remove_some) {
      std::vector<Listener> kept;
      for (Listener& l : list) {
        (l.once || !l.callback ? removed : kept).push_back(std::move(l));
      }
      list.swap(kept);
    }
  }
  for (const BusCallback& call : calls) {
    if (call) call(event);
  }
}

void EventBus::ClearListeners() {
  std::unordered_map<uint32_t, std::vector<Listener>> removed;
  std::lock_guard<std::mutex> lock(listener_mutex_);
  removed.swap(listeners_);
}

size_t EventBus::ListenerCount(uint32_t type) {
  std::lock_guard<std::mutex> lock(listener_mutex_);
  auto it = listeners_.find(type);
  return it == listeners_.end() ? 0 : it->second.size();
}

// Subscriptions -----------------------------------------------------------

namespace {

void AddThroughContext(uint32_t type, BusCallback callback, bool once, const std::string& name,
                       const std::shared_ptr<EngineContext>& context, bool append) {
  if (std::shared_ptr<EventBus> bus = EventBus::FromContext(context).lock()) {
    bus->AddListener(type, std::move(callback), once, name, append);
  }
}

}  // namespace

void SubscribeEvent(uint32_t type, BusCallback callback, const std::string& name,
                    const std::shared_ptr<EngineContext>& context, bool append) {
  AddThroughContext(type, std::move(callback), false, name, context, append);
}

void SubscribeEvent(uint32_t type, BusCallback callback,
                    const std::shared_ptr<EngineContext>& context, bool append) {
  AddThroughContext(type, std::move(callback), false, std::string(), context, append);
}

void SubscribeEventOnce(uint32_t type, BusCallback callback, const std::string& name,
                        const std::shared_ptr<EngineContext>& context, bool append) {
  AddThroughContext(type, std::move(callback), true, name, context, append);
}

void SubscribeEventOnce(uint32_t type, BusCallback callback,
                        const std::shared_ptr<EngineContext>& context, bool append) {
  AddThroughContext(type, std::move(callback), true, std::string(), context, append);
}

void UnsubscribeEvent(uint32_t type, const std::string& name,
                      const std::shared_ptr<EngineContext>& context) {
  AddThroughContext(type, BusCallback(), false, name, context, true);
}

void UnsubscribeAll(uint32_t type, const std::shared_ptr<EngineContext>& context) {
  AddThroughContext(type, BusCallback(), false, std::string(), context, true);
}

std::string ListenerNameOf(const void* address) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(address));
  return std::string(buf);
}

}  // namespace vedodado
