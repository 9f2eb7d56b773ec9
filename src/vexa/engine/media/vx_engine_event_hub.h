#pragma once

// Where the pipeline manager forwards the node messages the engine reports to
// its senders and receivers.

#include <memory>

#include "src/vexa/base/vx_message.h"

namespace vexa {

class VXEngineEventHub {
 public:
  virtual ~VXEngineEventHub() = default;
  // Takes the message over; true when it was accepted.
  virtual bool on_message(std::unique_ptr<VXMessage> message) = 0;
};

}  // namespace vexa
