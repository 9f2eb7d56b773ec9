#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {
namespace {

std::atomic<GetCategoryEnabledPtr> g_get_category_enabled{nullptr};
std::atomic<AddTraceEventPtr> g_add_trace_event{nullptr};
std::atomic<AddTraceEventWithArgumentPtr> g_add_trace_event_with_argument{nullptr};
constexpr unsigned char kOff = 0;

}  // namespace

std::atomic<uint32_t> EventTracer::generation_{0};

void SetupEventTracer(GetCategoryEnabledPtr get_category_enabled,
                      AddTraceEventPtr add_trace_event) {
  g_get_category_enabled.store(get_category_enabled, std::memory_order_release);
  g_add_trace_event.store(add_trace_event, std::memory_order_release);
  EventTracer::generation_.fetch_add(1, std::memory_order_acq_rel);
}

void SetupEventTracerArgument(AddTraceEventWithArgumentPtr add_trace_event_with_argument) {
  g_add_trace_event_with_argument.store(add_trace_event_with_argument, std::memory_order_release);
}

const unsigned char* EventTracer::GetCategoryEnabled(const char* category) {
  GetCategoryEnabledPtr get = g_get_category_enabled.load(std::memory_order_acquire);
  const unsigned char* enabled = get ? get(category) : nullptr;
  return enabled ? enabled : &kOff;
}

void EventTracer::AddTraceEvent(char phase, const unsigned char* category_enabled,
                                const char* name) {
  AddTraceEventPtr add = g_add_trace_event.load(std::memory_order_acquire);
  if (add) add(phase, category_enabled, name);
}

void EventTracer::AddTraceEventWithArgument(char phase, const unsigned char* category_enabled,
                                            const char* name, const char* arg_name,
                                            const std::string& arg_value) {
  AddTraceEventWithArgumentPtr add =
      g_add_trace_event_with_argument.load(std::memory_order_acquire);
  if (add) {
    add(phase, category_enabled, name, arg_name, arg_value);
  } else {
    AddTraceEvent(phase, category_enabled, name);
  }
}

}  // namespace webrtc
