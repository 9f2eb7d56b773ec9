#pragma once

// The network probe's channel as the probe pipeline's transport factory sees
// it: the DTLS transport the probe's RTP transport is built on. The probe's
// connection manager implements it; the pipeline only passes it on.

#include <memory>

namespace cricket {
class DtlsTransportInternal;
}  // namespace cricket

namespace vexa {

class VXProbeChannel {
 public:
  virtual ~VXProbeChannel() = default;
  // The channel's transport; empty without a channel. Any thread.
  virtual std::shared_ptr<cricket::DtlsTransportInternal> GetTransport() = 0;
};

}  // namespace vexa
