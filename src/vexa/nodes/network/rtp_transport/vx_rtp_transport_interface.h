#pragma once

// What the media engine hands around for the RTP transport bound to a track
// (track and pipeline configurations, the network transport pipeline). It
// carries no operations: the network transport node, the only user of the
// transport itself, takes it as the RTP-level transport interface
// (`VXNetRtpTransportInternal`, which derives from it). Kept apart so the
// engine's configuration headers need no transport header.

namespace vexa {

class VXRtpTransportInterface {
 public:
  virtual ~VXRtpTransportInterface() = default;
};

}  // namespace vexa
