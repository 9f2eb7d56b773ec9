// Feeds arbitrary bytes to a relay port as if its TURN server sent them:
// ChannelData, Data indications and responses, with one peer entry in place.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/connection.h"
#include "p2p/base/turn_port.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace {

struct Setup {
  Setup() {
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);
    thread = rtc::Thread::CreateWithSocketServer();
    thread->WrapCurrent();
    factory = std::make_unique<rtc::BasicPacketSocketFactory>(thread.get());
    rtc::IPAddress ip;
    rtc::IPFromString("127.0.0.1", &ip);
    network = std::make_unique<rtc::Network>("lo", "lo", ip, 32, rtc::ADAPTER_TYPE_LOOPBACK);
    network->AddIP(ip);
    server = rtc::SocketAddress(ip, 9);
    port.reset(cricket::TurnPort::Create(
        thread.get(), factory.get(), network.get(), 0, 0, cricket::CreateRandomIceString(16),
        cricket::CreateRandomIceString(24), cricket::ProtocolAddress(server, cricket::PROTO_UDP),
        cricket::RelayCredentials{"user", "pass"}, 1));
    port->PrepareAddress();
    port->OnAllocateSuccess(rtc::SocketAddress(ip, 50000), rtc::SocketAddress(ip, 40000), 600);
    cricket::Candidate peer;
    peer.set_component(1);
    peer.set_protocol(cricket::UDP_PROTOCOL_NAME);
    peer.set_type(cricket::RELAY_PORT_TYPE);
    peer.set_address(rtc::SocketAddress(ip, 50001));
    port->CreateConnection(peer, cricket::ORIGIN_MESSAGE);
  }
  std::unique_ptr<rtc::Thread> thread;
  std::unique_ptr<rtc::BasicPacketSocketFactory> factory;
  std::unique_ptr<rtc::Network> network;
  rtc::SocketAddress server;
  std::unique_ptr<cricket::TurnPort> port;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  setup->port->HandleIncomingPacket(nullptr, reinterpret_cast<const char*>(data), size,
                                    setup->server, 0);
  setup->thread->ProcessMessages(0);
  return 0;
}
