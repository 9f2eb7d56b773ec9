#pragma once

// Bounded queue of owned engine messages between the threads that send a
// node messages and the thread that pushes buffers through the node.

#include "src/vexa/base/vx_bounded_queue.h"
#include "src/vexa/base/vx_message.h"

namespace vexa {

class VXMessageQueue : public VXBlockingQueue<VXMessage> {
 public:
  using VXBlockingQueue::VXBlockingQueue;
};

// The same queue for use by one thread.
using VXLocalMessageQueue = VXBoundedQueue<VXMessage>;

}  // namespace vexa
