#include "rtc/signaling/channel/ice_channel_interface.h"

#include "p2p/base/dtls_transport.h"
#include "p2p/base/p2p_transport_channel.h"
#include "rtc/signaling/channel/kcp_data_channel.h"
#include "rtc/signaling/channel/usrsctp_transport.h"

namespace vedodado {

ICEChannelObserver::~ICEChannelObserver() = default;
ICEChannelInterface::~ICEChannelInterface() = default;
SctpTransportInternal::~SctpTransportInternal() = default;
ICEChannelTransportFactory::~ICEChannelTransportFactory() = default;
ICEChannelFactory::~ICEChannelFactory() = default;

std::unique_ptr<cricket::IceTransportInternal> ICEChannelTransportFactory::CreateIceTransport(
    const std::string& transport_name, int component, cricket::PortAllocator* allocator) {
  return std::make_unique<cricket::P2PTransportChannel>(transport_name, component, allocator);
}

std::unique_ptr<cricket::DtlsTransportInternal> ICEChannelTransportFactory::CreateDtlsTransport(
    std::unique_ptr<cricket::IceTransportInternal> ice_transport) {
  return std::make_unique<cricket::DtlsTransport>(std::move(ice_transport),
                                                  webrtc::CryptoOptions());
}

std::unique_ptr<SctpTransportInternal> ICEChannelTransportFactory::CreateSctpTransport(
    rtc::Thread* network_thread, cricket::DtlsTransportInternal* dtls_transport) {
  return std::make_unique<UsrsctpTransport>(network_thread, dtls_transport);
}

std::unique_ptr<KcpDataChannel> ICEChannelTransportFactory::CreateKcpDataChannel(
    KcpSession* session, rtc::Thread* network_thread,
    cricket::DtlsTransportInternal* dtls_transport, int32_t kcp_rcv_timeout,
    int32_t kcp_max_trans) {
  return std::make_unique<KcpDataChannel>(session, network_thread, dtls_transport,
                                          kcp_rcv_timeout, kcp_max_trans);
}

}  // namespace vedodado
