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
    // A parsed message writes back to exactly the bytes it came from.
    std::string out = msg.Write();
    if (out.size() != size || out.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
      std::abort();
    msg.GetErrorCodeValue();
    msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  }
  return 0;
}
