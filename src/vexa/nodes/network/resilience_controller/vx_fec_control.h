#pragma once

// Switches FEC off while the network is congested but shows no loss worth
// protecting against: Normal -> Congest on a congestion signal, Congest ->
// NoFec after 500 ms without loss, back to Normal on loss or after the
// Congest timeouts. Time advances only with the owner's updates.

#include <cstdint>

#include "src/vexa/nodes/network/resilience_controller/vx_network_information.h"

namespace vexa {

class VXFecControl {
 public:
  enum State : int32_t { kNormal = 0, kCongest = 1, kNoFec = 2 };

  void update(const VXNetworkInformation& info, int64_t now_ms);
  bool is_no_fec() const { return enabled_ && state_ == kNoFec; }
  void set_enabled(bool enabled);
  State state() const { return state_; }

 private:
  void EnterNormal();

  State state_ = kNormal;
  int64_t congestion_time_ms_ = 0;
  int64_t last_loss_time_ms_ = 0;
  int64_t no_fec_time_ms_ = 0;
  bool enabled_ = true;
};

}  // namespace vexa
