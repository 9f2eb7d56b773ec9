#include "src/vexa/base/vx_net_histogram.h"

#include <algorithm>

namespace vexa {

VXNetHistogram::VXNetHistogram(size_t num_buckets, size_t max_num_values)
    : buckets_(std::max<size_t>(num_buckets, 1), 0),
      max_num_values_(std::max<size_t>(max_num_values, 1)) {
  values_.reserve(max_num_values_);
}

void VXNetHistogram::add(size_t value) {
  value = std::min(value, buckets_.size() - 1);
  if (index_ < values_.size()) {
    --buckets_[values_[index_]];
    values_[index_] = value;
  } else {
    values_.push_back(value);
  }
  ++buckets_[value];
  index_ = (index_ + 1) % max_num_values_;
}

size_t VXNetHistogram::inverse_cdf(float probability) const {
  if (!(probability > 0.0f) || values_.empty()) return 0;
  const float total = static_cast<float>(values_.size());
  float sum = 0.0f;
  size_t walked = 0;
  for (size_t count : buckets_) {
    sum += static_cast<float>(count) / total;
    ++walked;
    if (sum >= probability) break;
  }
  return walked;
}

void VXNetHistogram::clear() {
  std::fill(buckets_.begin(), buckets_.end(), 0);
  values_.clear();
  index_ = 0;
}

}  // namespace vexa
