// The network probe's way to the media engine: probe pipelines come from the
// engine's peer-connection factory (component 12), and the probe's RTP
// transport is built on the probe channel's DTLS transport.
//
// Threads: the source is asked on the signaling queue; the transport
// factory runs on the network thread the probe pipeline calls it on.
#pragma once

#include <memory>

#include "rtc/signaling/net_probe/network_probe_manager.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"

namespace vedodado {

class EngineContext;

// Builds the probe's RTP transport over the probe channel's transport: SRTP
// keyed from the transport's own keys when it has them, plain RTP when the
// request's flag is set and the transport runs without DTLS, otherwise
// DTLS-SRTP. The transport keeps the DTLS transport alive while it lives.
class ProbeTransportFactory : public vexa::VXProbeTransportFactory {
 public:
  std::shared_ptr<vexa::VXRtpTransportInterface> create(
      const vexa::VXProbeTransportRequest& request) override;
};

// The source the engine kit hands its probe manager.
std::shared_ptr<ProbePipelineSource> MakePeerConnectionProbePipelineSource(
    std::shared_ptr<EngineContext> context);

}  // namespace vedodado
