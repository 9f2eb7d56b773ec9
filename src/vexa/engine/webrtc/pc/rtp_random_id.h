#pragma once

// Random ids of the peer-connection layer (transaction ids, sender,
// receiver and stream ids): version-4 UUIDs in their 36-character
// lower-case text form.

#include <string>

namespace webrtc {

std::string CreateRandomUuid();

}  // namespace webrtc
