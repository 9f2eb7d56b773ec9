// A symmetric UDP forwarder on the loopback interface: packets a client
// sends to the forwarder reach `target` from a socket of that client's own,
// and the target's answers go back to the client. Blackholing a client's IP
// drops everything from and to it, as a link that stopped answering.
#pragma once

#include <map>
#include <memory>

#include "p2p/base/basic_packet_socket_factory.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/thread.h"

namespace corvane_test {

class UdpForwarder : public sigslot::has_slots<> {
 public:
  UdpForwarder(rtc::Thread* thread, const std::string& ip, const rtc::SocketAddress& target)
      : factory_(thread), ip_(ip), target_(target) {
    rtc::IPAddress addr;
    rtc::IPFromString(ip, &addr);
    front_.reset(factory_.CreateUdpSocket(rtc::SocketAddress(addr, 0), 0, 0));
    if (front_) front_->SignalReadPacket.connect(this, &UdpForwarder::OnFrontPacket);
  }

  bool ok() const { return front_ != nullptr; }
  rtc::SocketAddress address() const { return front_->GetLocalAddress(); }
  void BlackholeClient(const rtc::IPAddress& ip) { blackholed_ = ip; }
  int forwarded() const { return forwarded_; }

 private:
  void OnFrontPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                     const rtc::SocketAddress& from, const int64_t&) {
    if (from.ipaddr() == blackholed_) return;
    auto it = backs_.find(from);
    if (it == backs_.end()) {
      rtc::IPAddress addr;
      rtc::IPFromString(ip_, &addr);
      std::unique_ptr<rtc::AsyncPacketSocket> back(
          factory_.CreateUdpSocket(rtc::SocketAddress(addr, 0), 0, 0));
      if (!back) return;
      back->SignalReadPacket.connect(this, &UdpForwarder::OnBackPacket);
      back_to_client_[back.get()] = from;
      it = backs_.emplace(from, std::move(back)).first;
    }
    ++forwarded_;
    it->second->SendTo(data, size, target_, rtc::PacketOptions());
  }

  void OnBackPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                    const rtc::SocketAddress&, const int64_t&) {
    const rtc::SocketAddress& client = back_to_client_[socket];
    if (client.ipaddr() == blackholed_) return;
    ++forwarded_;
    front_->SendTo(data, size, client, rtc::PacketOptions());
  }

  rtc::BasicPacketSocketFactory factory_;
  std::string ip_;
  rtc::SocketAddress target_;
  std::unique_ptr<rtc::AsyncPacketSocket> front_;
  std::map<rtc::SocketAddress, std::unique_ptr<rtc::AsyncPacketSocket>> backs_;
  std::map<rtc::AsyncPacketSocket*, rtc::SocketAddress> back_to_client_;
  rtc::IPAddress blackholed_;
  int forwarded_ = 0;
};

}  // namespace corvane_test
