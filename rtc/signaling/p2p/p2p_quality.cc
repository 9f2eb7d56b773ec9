#include "rtc/signaling/p2p/p2p_quality.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vedodado {

int32_t QualityFromLossAndRtt(double loss, uint32_t rtt_ms) {
  int32_t loss_band = 5;
  if (loss == 0.0) {
    loss_band = 0;
  } else if (loss > 0.0 && loss <= 0.15) {
    loss_band = 1;
  } else if (loss > 0.15 && loss <= 0.3) {
    loss_band = 2;
  } else if (loss > 0.3 && loss <= 0.45) {
    loss_band = 3;
  } else if (loss > 0.45 && loss <= 0.6) {
    loss_band = 4;
  }
  int32_t rtt_band = 5;
  if (rtt_ms <= 50) {
    rtt_band = 0;
  } else if (rtt_ms <= 250) {
    rtt_band = 1;
  } else if (rtt_ms <= 500) {
    rtt_band = 2;
  } else if (rtt_ms <= 750) {
    rtt_band = 3;
  } else if (rtt_ms <= 1000) {
    rtt_band = 4;
  }
  return 1 + loss_band + rtt_band;
}

int32_t AggregateQuality(const std::vector<int32_t>& w) {
  const size_t n = w.size();
  if (n == 0) return 11;
  if (n == 1) return w[0];
  if (n == 2) return (w[0] + w[1]) >> 1;
  std::vector<int32_t> padded;
  padded.reserve(n + 4);
  padded.push_back(w[1]);
  padded.push_back(w[0]);
  padded.insert(padded.end(), w.begin(), w.end());
  padded.push_back(w[n - 1]);
  padded.push_back(w[n - 2]);
  std::vector<int32_t> medians;
  medians.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    int32_t five[5] = {padded[i], padded[i + 1], padded[i + 2], padded[i + 3], padded[i + 4]};
    std::sort(five, five + 5);
    medians.push_back(five[2]);
  }
  std::sort(medians.begin(), medians.end());
  if (n % 2 == 1) return medians[n / 2];
  return (medians[n / 2 - 1] + medians[n / 2]) >> 1;
}

bool IsP2PBetter(uint32_t p, uint32_t s, uint32_t pr, uint32_t sr, uint32_t n) {
  if (p == 1 && pr == 1) return true;
  if (p <= n && pr <= n && p <= s && pr <= sr) return true;
  if (p <= n && pr > n && p <= s && pr + 1 <= sr) return true;
  if (p > n && pr <= n && p + 1 <= s && pr <= sr) return true;
  return p + 1 < s && pr + 1 < sr;
}

bool IsSwitchStable(const std::vector<uint32_t>& b, uint32_t ticks, double threshold) {
  const size_t n = b.size();
  if (n == 0) return true;
  const double f = ticks == 0 ? 1.0 : static_cast<double>(n) / static_cast<double>(ticks);
  if (f >= threshold) return false;
  if (n >= 2) {
    uint32_t longest = 0;
    uint32_t run = 0;
    for (size_t i = 1; i < n; ++i) {
      run = b[i] - b[i - 1] == 1 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const double weight = 1.0 + 0.1 * static_cast<double>(std::min<uint32_t>(longest, 19));
    if (weight * f >= threshold) return false;
  }
  if (b.back() == ticks) return false;
  if (n == 1) return true;
  if (ticks == 0 || b.back() != ticks - 1) return true;
  return !(ticks >= 2 && b[n - 2] == ticks - 2);
}

void P2PQualityWindows::Clear() {
  local_p2p.clear();
  local_sfu.clear();
  peer_p2p.clear();
  peer_sfu.clear();
  bad_ticks.clear();
  ticks = 0;
}

std::string P2PQualityWindows::ToString() const {
  std::ostringstream out;
  out << "{";
  const std::vector<int32_t>* lists[] = {&local_p2p, &local_sfu, &peer_p2p, &peer_sfu};
  for (int i = 0; i < 4; ++i) {
    out << "[";
    for (int32_t v : *lists[i]) out << v << ",";
    out << (i < 3 ? "]," : "]");
  }
  out << "}";
  return out.str();
}

}  // namespace vedodado
