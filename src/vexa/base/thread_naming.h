// Naming and prioritising the calling thread on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vedodado {

// Linux allows 15 characters for a thread name; longer names are cut.
inline constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread (cut to kMaxThreadNameLength bytes).
void SetCurrentThreadName(std::string_view name);
// The calling thread's name as the system has it.
std::string CurrentThreadName();

// Priority levels as the engine's callers give them (idle -15, lowest -2,
// below normal -1, normal 0, above normal 1, highest 2, time critical 15);
// -100 means leave the priority unchanged.
inline constexpr int32_t kThreadPriorityUnchanged = -100;
// Nice value for a priority level: -15 and below 19, -14..-2 10, -1 5, 0 0,
// 1 -5, 2..14 -10, 15 and above -20.
int ThreadPriorityToNice(int32_t priority);
// Sets the calling thread's nice value for the level. Returns false (and
// logs a warning) when the system refuses; -100 changes nothing and returns
// true.
bool SetCurrentThreadPriority(int32_t priority);
// The calling thread's operating-system id.
int32_t CurrentThreadId();

}  // namespace vedodado
