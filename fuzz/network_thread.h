// What fuzz targets that drive ICE objects share: a network of one address
// and the run of the messages an input's objects post to their thread.
#pragma once

#include <memory>

#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"

namespace fuzz_support {

// Runs what is due on the thread: a connection destroyed (and one replaced)
// is deleted by a message of its own.
inline void RunDue(rtc::Thread& thread) {
  for (int i = 0; i < 64; ++i) thread.ProcessMessages(0);
}

// An Ethernet network 10.0.0.0/8 with the address 10.0.0.1.
inline std::unique_ptr<rtc::Network> OneAddressNetwork() {
  auto network = std::make_unique<rtc::Network>("fz", "fz", rtc::IPAddress(0x0A000000u), 8,
                                                rtc::ADAPTER_TYPE_ETHERNET);
  network->AddIP(rtc::IPAddress(0x0A000001u));
  return network;
}

}  // namespace fuzz_support
