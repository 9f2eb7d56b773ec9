// Scoring of the server path and the direct path: loss and round-trip time
// become a quality level (1 best, 11 worst), windows of levels are
// aggregated, and the rules decide whether the direct path is better and
// whether a series of probe ticks was stable enough to switch. Pure code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedodado {

// 1 + loss band + round-trip band.
int32_t QualityFromLossAndRtt(double loss, uint32_t rtt_ms);
// One level for a window: 11 when empty, median of medians of five otherwise.
int32_t AggregateQuality(const std::vector<int32_t>& window);
// Own P2P, own SFU, peer P2P, peer SFU levels; `normal` is the highest
// level that counts as a normal network.
bool IsP2PBetter(uint32_t p, uint32_t s, uint32_t pr, uint32_t sr, uint32_t normal);
// Bad tick numbers (ascending) out of `ticks` ticks.
bool IsSwitchStable(const std::vector<uint32_t>& bad_ticks, uint32_t ticks, double threshold);

struct P2PQualityWindows {
  std::vector<int32_t> local_p2p;
  std::vector<int32_t> local_sfu;
  std::vector<int32_t> peer_p2p;
  std::vector<int32_t> peer_sfu;
  std::vector<uint32_t> bad_ticks;
  uint32_t ticks = 0;
  void Clear();
  // "{[a,b,],[],[],[]}"
  std::string ToString() const;
};

}  // namespace vedodado
