#include "rtc/signaling/p2p/nat_probe/probe_requests.h"

#include <memory>

#include "rtc/signaling/p2p/nat_probe/nat_filter_prober.h"
#include "rtc/signaling/p2p/nat_probe/probe_session.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace nat_probe {

int32_t ProbeErrorCode(const cricket::StunMessage* response) {
  const cricket::StunErrorCodeAttribute* error = response ? response->GetErrorCode() : nullptr;
  return error ? error->code() : 600;
}

ProbeRequestBase::ProbeRequestBase(const rtc::SocketAddress& target)
    : cricket::StunRequest(std::make_unique<cricket::StunMessage>(cricket::STUN_BINDING_REQUEST)),
      target_(target) {}

void ProbeRequestBase::Prepare(cricket::StunMessage* request) {
  request->SetType(cricket::STUN_BINDING_REQUEST);
  request->AddAttribute(
      std::make_unique<cricket::StunByteStringAttribute>(kStunAttrOrigin, kProbeOrigin));
}

StunProbeRequest::StunProbeRequest(NatProbeSession* session, const rtc::SocketAddress& target)
    : ProbeRequestBase(target), session_(session) {}

void StunProbeRequest::OnResponse(cricket::StunMessage* response) {
  const cricket::StunAddressAttribute* mapped =
      response->GetAddress(cricket::STUN_ATTR_MAPPED_ADDRESS);
  if (mapped == nullptr) mapped = response->GetAddress(cricket::STUN_ATTR_XOR_MAPPED_ADDRESS);
  if (mapped == nullptr || (mapped->GetAddress().family() != AF_INET &&
                            mapped->GetAddress().family() != AF_INET6)) {
    VD_LOG_TAG(kLogError, "Conn")
        << "Binding response missing mapped address or address family is invalid!";
    return;
  }
  session_->OnStunProbeSuccess(target_, mapped->GetAddress());
}

void StunProbeRequest::OnErrorResponse(cricket::StunMessage* response) {
  VD_LOG_TAG(kLogError, "Conn") << "Bind request recv error response, id="
                                << response->TransactionIdHex()
                                << ", code=" << ProbeErrorCode(response);
}

ChangeIPProbeRequest::ChangeIPProbeRequest(NatFilterProbeSession* session,
                                           const rtc::SocketAddress& target,
                                           const std::string& changed_ip)
    : ProbeRequestBase(target), session_(session), changed_ip_(changed_ip) {}

void ChangeIPProbeRequest::Prepare(cricket::StunMessage* request) {
  ProbeRequestBase::Prepare(request);
  request->AddAttribute(std::make_unique<cricket::StunAddressAttribute>(
      STUN_ATTR_REPLY_FROM, rtc::SocketAddress(changed_ip_, target_.port())));
}

void ChangeIPProbeRequest::OnResponse(cricket::StunMessage*) {
  VD_LOG_TAG(kLogInfo, "Conn") << "ChangeIPProbeRequest recv binding response with changed ip: "
                               << changed_ip_ << ", probe server: " << target_.ToString();
  session_->OnChangeIPProbeSuccess();
}

void ChangeIPProbeRequest::OnErrorResponse(cricket::StunMessage* response) {
  VD_LOG_TAG(kLogError, "Conn") << "ChangeIP Bind request recv error response, id="
                                << response->TransactionIdHex()
                                << ", code=" << ProbeErrorCode(response) << ", probe server"
                                << target_.ToString();
}

ChangePortProbeRequest::ChangePortProbeRequest(NatFilterProbeSession* session,
                                               const rtc::SocketAddress& target,
                                               uint16_t changed_port)
    : ProbeRequestBase(target), session_(session), changed_port_(changed_port) {}

void ChangePortProbeRequest::Prepare(cricket::StunMessage* request) {
  ProbeRequestBase::Prepare(request);
  request->AddAttribute(std::make_unique<cricket::StunAddressAttribute>(
      STUN_ATTR_REPLY_FROM, rtc::SocketAddress(target_.ipaddr(), changed_port_)));
}

void ChangePortProbeRequest::OnResponse(cricket::StunMessage*) {
  VD_LOG_TAG(kLogInfo, "Conn")
      << "ChangePortProbeRequest recv binding response with changed port: " << changed_port_
      << ", probe server: " << target_.ToString();
  session_->OnChangePortProbeSuccess();
}

void ChangePortProbeRequest::OnErrorResponse(cricket::StunMessage* response) {
  VD_LOG_TAG(kLogError, "Conn") << "ChangePort Bind request recv error response, id="
                                << response->TransactionIdHex()
                                << ", code=" << ProbeErrorCode(response) << ", probe server"
                                << target_.ToString();
}

}  // namespace nat_probe
}  // namespace vedodado
