#pragma once

// Histogram of small non-negative integers over the last N samples.
// Samples above the last bucket count in the last bucket.

#include <cstddef>
#include <vector>

namespace vexa {

class VXNetHistogram {
 public:
  // Both arguments must be greater than 0.
  VXNetHistogram(size_t num_buckets, size_t max_num_values);

  void add(size_t value);
  // Number of leading buckets whose share of the samples first reaches
  // `probability` (one past the percentile bucket); 0 for a probability of 0
  // or less, or when the histogram is empty.
  size_t inverse_cdf(float probability) const;
  size_t num_values() const { return values_.size(); }
  void clear();

  // Samples in ring order (position 0 first), and per-bucket counts.
  const std::vector<size_t>& values() const { return values_; }
  const std::vector<size_t>& buckets() const { return buckets_; }

 private:
  std::vector<size_t> values_;
  std::vector<size_t> buckets_;
  size_t max_num_values_;
  size_t index_ = 0;
};

}  // namespace vexa
