// A STUN server on the loopback interface that answers binding requests
// with a mapped address the test chooses (as a NAT would show it).
#pragma once

#include <memory>

#include "p2p/base/basic_packet_socket_factory.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/thread.h"

namespace corvane_test {

class FakeStunServer : public sigslot::has_slots<> {
 public:
  FakeStunServer(rtc::Thread* thread, const std::string& ip, const rtc::IPAddress& mapped_ip)
      : factory_(thread), mapped_ip_(mapped_ip) {
    rtc::IPAddress addr;
    rtc::IPFromString(ip, &addr);
    socket_.reset(factory_.CreateUdpSocket(rtc::SocketAddress(addr, 0), 0, 0));
    if (socket_) socket_->SignalReadPacket.connect(this, &FakeStunServer::OnPacket);
  }
  bool ok() const { return socket_ != nullptr; }
  rtc::SocketAddress address() const { return socket_->GetLocalAddress(); }
  int requests() const { return requests_; }

 private:
  void OnPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                const rtc::SocketAddress& from, const int64_t&) {
    cricket::StunMessage req;
    if (!req.Read(reinterpret_cast<const uint8_t*>(data), size) ||
        req.type() != cricket::STUN_BINDING_REQUEST)
      return;
    ++requests_;
    cricket::StunMessage resp(cricket::STUN_BINDING_RESPONSE, req.transaction_id());
    resp.AddAttribute(std::make_unique<cricket::StunXorAddressAttribute>(
        cricket::STUN_ATTR_XOR_MAPPED_ADDRESS, rtc::SocketAddress(mapped_ip_, from.port())));
    resp.AddFingerprint();
    std::string bytes = resp.Write();
    socket_->SendTo(bytes.data(), bytes.size(), from, rtc::PacketOptions());
  }

  rtc::BasicPacketSocketFactory factory_;
  rtc::IPAddress mapped_ip_;
  std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  int requests_ = 0;
};

}  // namespace corvane_test
