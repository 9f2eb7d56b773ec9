// The STUN Binding Requests of the NAT probes. Each holds its target; a
// change request also names, in REPLY-FROM, the address from which the
// probe server is asked to answer. Once sent, a request belongs to its
// session's request manager. Callbacks run on the network thread.
#pragma once

#include <cstdint>
#include <string>

#include "webrtc/p2p/base/stun_request.h"
#include "webrtc/rtc_base/socket_address.h"

namespace vedodado {
namespace nat_probe {

class NatProbeSession;
class NatFilterProbeSession;

class ProbeRequestBase : public cricket::StunRequest {
 public:
  explicit ProbeRequestBase(const rtc::SocketAddress& target);
  const rtc::SocketAddress& target() const { return target_; }
  // Binding Request with ORIGIN.
  void Prepare(cricket::StunMessage* request) override;

 protected:
  rtc::SocketAddress target_;
};

class StunProbeRequest : public ProbeRequestBase {
 public:
  StunProbeRequest(NatProbeSession* session, const rtc::SocketAddress& target);
  void OnResponse(cricket::StunMessage* response) override;
  void OnErrorResponse(cricket::StunMessage* response) override;

 private:
  NatProbeSession* session_;
};

class ChangeIPProbeRequest : public ProbeRequestBase {
 public:
  ChangeIPProbeRequest(NatFilterProbeSession* session, const rtc::SocketAddress& target,
                       const std::string& changed_ip);
  void Prepare(cricket::StunMessage* request) override;
  void OnResponse(cricket::StunMessage* response) override;
  void OnErrorResponse(cricket::StunMessage* response) override;

 private:
  NatFilterProbeSession* session_;
  std::string changed_ip_;
};

class ChangePortProbeRequest : public ProbeRequestBase {
 public:
  ChangePortProbeRequest(NatFilterProbeSession* session, const rtc::SocketAddress& target,
                         uint16_t changed_port);
  void Prepare(cricket::StunMessage* request) override;
  void OnResponse(cricket::StunMessage* response) override;
  void OnErrorResponse(cricket::StunMessage* response) override;

 private:
  NatFilterProbeSession* session_;
  uint16_t changed_port_;
};

// ERROR-CODE class x 100 + number; 600 when the attribute is missing.
int32_t ProbeErrorCode(const cricket::StunMessage* response);

}  // namespace nat_probe
}  // namespace vedodado
