// The base of the two NAT probe sessions: one STUN request manager on the
// network thread, sending through one probe socket (owned by the prober)
// and matching the probe server's answers. Request-manager work runs on the
// network thread; the sessions move their results to the owner's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/p2p/nat_probe/nat_probe.h"
#include "webrtc/p2p/base/stun_request.h"
#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class AsyncPacketSocket;
}  // namespace rtc

namespace vedodado {
namespace nat_probe {

class NatProbeSession : public sigslot::has_slots<> {
 public:
  NatProbeSession(rtc::Thread* network_thread, rtc::AsyncPacketSocket* socket,
                  NatProbeServerInfo server, const std::vector<rtc::IPAddress>* local_addresses);
  ~NatProbeSession() override;

  virtual void OnStunProbeSuccess(const rtc::SocketAddress& server,
                                  const rtc::SocketAddress& mapped) = 0;
  virtual std::string GetSessionId() const { return session_id_; }
  // Drops every outstanding request (network thread, synchronously).
  virtual void Clean();
  // Takes the request and sends it at once (network thread, synchronously).
  virtual void SendRequest(cricket::StunRequest* request);
  virtual void OnSendPacket(const void* data, size_t size, cricket::StunRequest* request);
  virtual void OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                            const rtc::SocketAddress& remote, const int64_t& packet_time);

  bool IsLocalAddress(const rtc::IPAddress& ip) const;
  rtc::SocketAddress LocalAddress() const;

 protected:
  rtc::Thread* network_thread_;
  rtc::AsyncPacketSocket* socket_;
  NatProbeServerInfo server_;
  const std::vector<rtc::IPAddress>* local_addresses_;
  std::unique_ptr<cricket::StunRequestManager> requests_;
  std::string session_id_;
};

// 12 characters of A-Z, a-z, 0-9, "+" and "/", from the CSPRNG.
std::string MakeProbeSessionId();

}  // namespace nat_probe
}  // namespace vedodado
