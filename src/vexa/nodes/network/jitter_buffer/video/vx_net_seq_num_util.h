#pragma once

// Wrap-aware order of 16-bit sequence numbers and 32-bit RTP timestamps, the
// comparators that keep ordered sets oldest first, and the unwrapper that
// turns wrapping numbers into 64-bit ones.

#include <cstdint>
#include <type_traits>

namespace vexa::video_coding {

// a is newer than b: a != b and (a - b) mod 2^N < 2^(N-1), or the difference
// is exactly 2^(N-1) and a > b as plain numbers.
template <typename T>
constexpr bool AheadOf(T a, T b) {
  static_assert(std::is_unsigned_v<T>);
  constexpr T kHalf = static_cast<T>(static_cast<T>(~T{0}) / 2 + 1);
  if (a == b) return false;
  const T diff = static_cast<T>(a - b);
  if (diff == kHalf) return a > b;
  return diff < kHalf;
}

template <typename T>
constexpr bool AheadOrAt(T a, T b) {
  return a == b || AheadOf(a, b);
}

// Orders oldest first.
template <typename T>
struct DescendingSeqNumComp {
  bool operator()(T a, T b) const { return AheadOf(b, a); }
};

// Unwraps numbers of modulus `M` (a power of two, at most 2^32).
class VXNetSeqUnwrapper {
 public:
  explicit VXNetSeqUnwrapper(int64_t modulus) : modulus_(modulus) {}

  int64_t Unwrap(uint32_t value) {
    const int64_t v = static_cast<int64_t>(value) % modulus_;
    if (!started_) {
      started_ = true;
      last_value_ = v;
      last_unwrapped_ = v;
      return v;
    }
    const int64_t forward = ((v - last_value_) % modulus_ + modulus_) % modulus_;
    int64_t unwrapped = last_unwrapped_ + forward;
    if (forward > modulus_ / 2 || (forward == modulus_ / 2 && v <= last_value_)) {
      unwrapped -= modulus_;
    }
    last_value_ = v;
    last_unwrapped_ = unwrapped;
    return unwrapped;
  }

  // Continues with the last unwrapped value + 1 whatever `value` is.
  int64_t UnwrapRestart(uint32_t value) {
    if (!started_) return Unwrap(value);
    last_value_ = static_cast<int64_t>(value) % modulus_;
    return ++last_unwrapped_;
  }

 private:
  int64_t modulus_;
  bool started_ = false;
  int64_t last_value_ = 0;
  int64_t last_unwrapped_ = 0;
};

}  // namespace vexa::video_coding
