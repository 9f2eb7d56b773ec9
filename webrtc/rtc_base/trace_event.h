#pragma once

// Trace events with a category check.
//
// A program installs a tracer with webrtc::SetupEventTracer: one function
// that answers, per category name, a pointer to a byte that is non-zero
// while the category is traced, and one that receives the events. Without
// a tracer every category is off. Each macro use asks for its category's
// byte once (again after another tracer is installed) and afterwards costs
// one load and one test while the category is off; the event's name is not
// evaluated then.
//
//   TRACE_EVENT0("webrtc", "VXPeerConnection::GetStats");  // begin now, end at scope exit
//   TRACE_EVENT_BEGIN0("webrtc", "name"); ... TRACE_EVENT_END0("webrtc", "name");

#include <atomic>
#include <cstdint>
#include <string>

namespace webrtc {

using GetCategoryEnabledPtr = const unsigned char* (*)(const char* category);
// (phase 'B' begin, 'E' end, 'I' instant; category byte; name).
using AddTraceEventPtr = void (*)(char phase, const unsigned char* category_enabled,
                                  const char* name);

// Installs (or, with nulls, removes) the tracer. Call sites ask for their
// category again afterwards.
void SetupEventTracer(GetCategoryEnabledPtr get_category_enabled,
                      AddTraceEventPtr add_trace_event);

// (phase; category byte; name; argument name; argument value as text).
using AddTraceEventWithArgumentPtr = void (*)(char phase, const unsigned char* category_enabled,
                                              const char* name, const char* arg_name,
                                              const std::string& arg_value);
// Installs (null removes) the receiver of events that carry one argument;
// without it such events reach the plain receiver without their argument.
void SetupEventTracerArgument(AddTraceEventWithArgumentPtr add_trace_event_with_argument);

class EventTracer {
 public:
  static const unsigned char* GetCategoryEnabled(const char* category);
  static void AddTraceEvent(char phase, const unsigned char* category_enabled,
                            const char* name);
  static void AddTraceEventWithArgument(char phase, const unsigned char* category_enabled,
                                        const char* name, const char* arg_name,
                                        const std::string& arg_value);
  // Changes whenever a tracer is installed or removed.
  static uint32_t generation() { return generation_.load(std::memory_order_acquire); }

 private:
  friend void SetupEventTracer(GetCategoryEnabledPtr, AddTraceEventPtr);
  static std::atomic<uint32_t> generation_;
};

namespace trace_event_internal {

// A call site's cached category byte.
class CategorySite {
 public:
  explicit CategorySite(const char* category) : category_(category) {}
  const unsigned char* enabled() {
    const uint32_t generation = EventTracer::generation();
    if (cached_generation_.load(std::memory_order_acquire) != generation) {
      enabled_.store(EventTracer::GetCategoryEnabled(category_), std::memory_order_relaxed);
      cached_generation_.store(generation, std::memory_order_release);
    }
    return enabled_.load(std::memory_order_relaxed);
  }

 private:
  const char* category_;
  std::atomic<const unsigned char*> enabled_{nullptr};
  std::atomic<uint32_t> cached_generation_{~0u};
};

// Ends the event at scope exit when it was begun.
class ScopedTraceEvent {
 public:
  ScopedTraceEvent() = default;
  ScopedTraceEvent(const ScopedTraceEvent&) = delete;
  ScopedTraceEvent& operator=(const ScopedTraceEvent&) = delete;
  void Begin(const unsigned char* enabled, const char* name) {
    enabled_ = enabled;
    name_ = name;
    EventTracer::AddTraceEvent('B', enabled, name);
  }
  ~ScopedTraceEvent() {
    if (enabled_) EventTracer::AddTraceEvent('E', enabled_, name_);
  }

 private:
  const unsigned char* enabled_ = nullptr;
  const char* name_ = nullptr;
};

}  // namespace trace_event_internal
}  // namespace webrtc

#define RTC_TRACE_CONCAT2(a, b) a##b
#define RTC_TRACE_CONCAT(a, b) RTC_TRACE_CONCAT2(a, b)
#define RTC_TRACE_UID(name) RTC_TRACE_CONCAT(rtc_trace_##name, __LINE__)

// True when `category` is traced now.
#define TRACE_EVENT_CATEGORY_ENABLED(category)                                     \
  ([]() -> bool {                                                                   \
    static ::webrtc::trace_event_internal::CategorySite site(category);            \
    const unsigned char* e = site.enabled();                                       \
    return e != nullptr && *e != 0;                                                \
  }())

#define RTC_TRACE_EVENT_PHASE(phase, category, name)                               \
  do {                                                                             \
    static ::webrtc::trace_event_internal::CategorySite rtc_trace_site(category);  \
    const unsigned char* rtc_trace_enabled = rtc_trace_site.enabled();             \
    if (rtc_trace_enabled != nullptr && *rtc_trace_enabled != 0) {                 \
      ::webrtc::EventTracer::AddTraceEvent(phase, rtc_trace_enabled, name);        \
    }                                                                              \
  } while (0)

#define TRACE_EVENT_BEGIN0(category, name) RTC_TRACE_EVENT_PHASE('B', category, name)
#define TRACE_EVENT_END0(category, name) RTC_TRACE_EVENT_PHASE('E', category, name)
#define TRACE_EVENT_INSTANT0(category, name) RTC_TRACE_EVENT_PHASE('I', category, name)
// An instant event with one text argument; `arg_value` is evaluated only
// while the category is traced.
#define TRACE_EVENT_INSTANT1(category, name, arg_name, arg_value)                  \
  do {                                                                             \
    static ::webrtc::trace_event_internal::CategorySite rtc_trace_site(category);  \
    const unsigned char* rtc_trace_enabled = rtc_trace_site.enabled();             \
    if (rtc_trace_enabled != nullptr && *rtc_trace_enabled != 0) {                 \
      ::webrtc::EventTracer::AddTraceEventWithArgument('I', rtc_trace_enabled, name, \
                                                       arg_name, (arg_value));     \
    }                                                                              \
  } while (0)

#define TRACE_EVENT0(category, name)                                               \
  static ::webrtc::trace_event_internal::CategorySite RTC_TRACE_UID(site)(category); \
  ::webrtc::trace_event_internal::ScopedTraceEvent RTC_TRACE_UID(scope);           \
  if (const unsigned char* rtc_trace_e = RTC_TRACE_UID(site).enabled();            \
      rtc_trace_e != nullptr && *rtc_trace_e != 0)                                 \
  RTC_TRACE_UID(scope).Begin(rtc_trace_e, name)
