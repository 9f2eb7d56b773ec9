#pragma once

// The NACK generator an RS-FEC receiver runs over the repair stream's
// sequence numbers: the receive side's NACK module, whose requests go to the
// receiver's NACK-list hand-over. Used under the owner's lock, like the
// receiver itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/fec/vx_net_rs_fec_receiver.h"

namespace vexa {

// A maker for VXPacketRecoveryNodeFactory.
std::unique_ptr<VXNetFecNackGenerator> MakeFecStreamNackGenerator(
    const VXClock* clock, std::function<void(const std::vector<uint16_t>*)> send);

}  // namespace vexa
