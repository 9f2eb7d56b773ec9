#include "rtc/media/probe_pipeline_source.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/engine/pipelines/vx_probe_channel.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"

namespace vedodado {
namespace {

class PeerConnectionProbePipelineSource : public ProbePipelineSource {
 public:
  explicit PeerConnectionProbePipelineSource(std::shared_ptr<EngineContext> context)
      : context_(std::move(context)) {}

  bool Available() override { return Factory() != nullptr; }

  std::shared_ptr<vexa::VXProbeTransportFactory> NewTransportFactory() override {
    return std::make_shared<ProbeTransportFactory>();
  }

  std::unique_ptr<vexa::VXProbePipeline> CreateProbePipeline(
      const vexa::VXProbeConfig& config) override {
    webrtc::PeerConnectionFactoryInterface* factory = Factory();
    return factory ? factory->create_probe_pipeline(config) : nullptr;
  }

 private:
  webrtc::PeerConnectionFactoryInterface* Factory() {
    std::shared_ptr<EngineContext> context = context_.lock();
    std::shared_ptr<PeerConnectionFactoryWrapper> wrapper =
        context ? GetPeerConnectionFactoryWrapper(context) : nullptr;
    return wrapper ? wrapper->GetFactory() : nullptr;
  }

  std::weak_ptr<EngineContext> context_;
};

}  // namespace

std::shared_ptr<vexa::VXRtpTransportInterface> ProbeTransportFactory::create(
    const vexa::VXProbeTransportRequest& request) {
  std::shared_ptr<cricket::DtlsTransportInternal> dtls =
      request.probe_channel ? request.probe_channel->GetTransport() : nullptr;
  if (!dtls) return nullptr;
  std::unique_ptr<webrtc::RtpTransport> transport;
  if (dtls->HasSrtpKeys()) {
    auto srtp = std::make_unique<webrtc::SrtpTransport>(/*rtcp_mux_enabled=*/true);
    srtp->SetRtpPacketTransport(dtls.get());
    int suite = 0;
    std::vector<uint8_t> send_key;
    std::vector<uint8_t> recv_key;
    const bool keyed = dtls->GetSrtpKeys(&suite, &send_key, &recv_key) &&
                       srtp->SetRtpParams(suite, send_key.data(), static_cast<int>(send_key.size()),
                                          {}, suite, recv_key.data(),
                                          static_cast<int>(recv_key.size()), {});
    OPENSSL_cleanse(send_key.data(), send_key.size());
    OPENSSL_cleanse(recv_key.data(), recv_key.size());
    // Keys that do not take: no probe rather than a probe in the clear.
    if (!keyed) return nullptr;
    transport = std::move(srtp);
  } else if (request.channel_flag && !dtls->is_dtls_active()) {
    auto plain = std::make_unique<webrtc::RtpTransport>(/*rtcp_mux_enabled=*/true);
    plain->SetRtpPacketTransport(dtls.get());
    transport = std::move(plain);
  } else {
    auto dtls_srtp = std::make_unique<webrtc::DtlsSrtpTransport>(/*rtcp_mux_enabled=*/true);
    dtls_srtp->SetDtlsTransports(dtls.get(), nullptr);
    transport = std::move(dtls_srtp);
  }
  webrtc::RtpTransport* raw = transport.release();
  return std::shared_ptr<vexa::VXRtpTransportInterface>(
      static_cast<vexa::VXRtpTransportInterface*>(raw),
      [dtls](vexa::VXRtpTransportInterface* t) { delete t; });
}

std::shared_ptr<ProbePipelineSource> MakePeerConnectionProbePipelineSource(
    std::shared_ptr<EngineContext> context) {
  return std::make_shared<PeerConnectionProbePipelineSource>(std::move(context));
}

}  // namespace vedodado
