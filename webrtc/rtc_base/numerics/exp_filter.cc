#include "webrtc/rtc_base/numerics/exp_filter.h"

#include <cmath>

namespace rtc {

ExpFilter::ExpFilter(float alpha, float max)
    : alpha_(alpha), filtered_(kValueUndefined), max_(max) {}

void ExpFilter::Reset(float alpha) {
  alpha_ = alpha;
  filtered_ = kValueUndefined;
}

float ExpFilter::Apply(float exp, float sample) {
  if (filtered_ == kValueUndefined) {
    filtered_ = sample;
  } else if (exp == 1.0f) {
    filtered_ = alpha_ * filtered_ + (1.0f - alpha_) * sample;
  } else {
    const float alpha = std::pow(alpha_, exp);
    filtered_ = alpha * filtered_ + (1.0f - alpha) * sample;
  }
  if (max_ != kValueUndefined && filtered_ > max_) filtered_ = max_;
  return filtered_;
}

}  // namespace rtc
