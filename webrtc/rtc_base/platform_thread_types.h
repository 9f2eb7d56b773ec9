#pragma once

// Small operating-system thread helpers shared by every thread class.

namespace rtc {

using PlatformThreadId = int;  // Linux thread id (gettid)

PlatformThreadId CurrentThreadId();

// Names the calling thread for debuggers and tools. Linux keeps at most 15
// characters; longer names are cut. Nothing may look a thread up by this name.
void SetCurrentThreadName(const char* name);

// Thread priority levels are the Windows values the engine speaks:
// -15 idle, -2 lowest, -1 below normal, 0 normal, 1 above normal,
// 2 highest, 15 time critical. Any other value is not a level.
bool IsThreadPriorityLevel(int level);

// The nice value a level maps to (19, 10, 5, 0, -5, -10, -20); 0 for values
// that are not levels.
int NiceValueForPriorityLevel(int level);

// Applies a level to thread `tid` as its nice value. False when `level` is
// not a level or the system refuses (raising priority needs CAP_SYS_NICE).
bool SetThreadPriorityLevel(PlatformThreadId tid, int level);

}  // namespace rtc
