#pragma once

// Exponential smoothing filter in single precision:
//   value = a * value + (1 - a) * sample, with a = alpha ^ exponent.
// The first sample after construction or Reset becomes the value.

namespace rtc {

class ExpFilter {
 public:
  // Marks "no value yet" and "no upper limit".
  static constexpr float kValueUndefined = -1.0f;

  explicit ExpFilter(float alpha, float max = kValueUndefined);

  // Sets the weight and forgets the value.
  void Reset(float alpha);

  // Applies `sample` with weight alpha ^ `exp`; returns the new value, limited
  // to the maximum when one is set.
  float Apply(float exp, float sample);

  // Current value, kValueUndefined before the first sample.
  float filtered() const { return filtered_; }

  // Changes the weight, keeping the value.
  void UpdateBase(float alpha) { alpha_ = alpha; }

 private:
  float alpha_;
  float filtered_;
  const float max_;
};

}  // namespace rtc
