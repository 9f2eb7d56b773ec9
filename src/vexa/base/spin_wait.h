// A short busy wait before a worker goes to sleep: work posted within a few
// microseconds of the last task (the next step of a chain, a reply) is taken
// without a sleep and a wake-up.
#pragma once

namespace vedodado {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `keep_waiting` for a few microseconds; true when it turned false.
template <class KeepWaiting>
bool SpinBriefly(KeepWaiting keep_waiting) {
  // About 3 us at the 20-30 ns a pause takes here.
  constexpr int kRounds = 128;
  for (int i = 0; i < kRounds; ++i) {
    if (!keep_waiting()) return true;
    CpuRelax();
  }
  return !keep_waiting();
}

}  // namespace vedodado
