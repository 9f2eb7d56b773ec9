// Feeds arbitrary bytes to the STUN message parser and the integrity and
// fingerprint checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webrtc/api/transport/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cricket;
  StunMessage::ValidateFingerprint(data, size);
  StunMessage::ValidateMessageIntegrity(data, size, "key");
  StunMessage msg;
  if (msg.Read(data, size)) {
    // A parsed message writes back at the same size (reserved bits are
    // written as 0), and what it writes parses and writes back unchanged.
    std::string out = msg.Write();
    if (out.size() != size) std::abort();
    StunMessage again;
    if (!again.Read(out) || again.Write() != out) std::abort();
    msg.GetErrorCodeValue();
    msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  }
  return 0;
}
