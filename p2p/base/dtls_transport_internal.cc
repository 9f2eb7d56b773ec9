#include "p2p/base/dtls_transport_internal.h"

namespace cricket {

const char* DtlsStateName(DtlsState state) {
  switch (state) {
    case DtlsState::kNew:
      return "new";
    case DtlsState::kConnecting:
      return "connecting";
    case DtlsState::kConnected:
      return "connected";
    case DtlsState::kClosed:
      return "closed";
    case DtlsState::kFailed:
      return "failed";
  }
  return "unknown";
}

const char* SslRoleName(int role) {
  switch (role) {
    case rtc::SSL_CLIENT:
      return "ssl_client";
    case rtc::SSL_SERVER:
      return "ssl_server";
    default:
      return "unknown";
  }
}

DtlsTransportInternal::DtlsTransportInternal() = default;

void DtlsTransportInternal::RaiseStateSignal(int value) {
  if (value < static_cast<int>(DtlsState::kNew) || value > static_cast<int>(DtlsState::kFailed)) {
    return;
  }
  if (value == static_cast<int>(DtlsState::kConnecting)) connecting_raised_ = true;
  dtls_state_event(this, static_cast<DtlsState>(value));
}
DtlsTransportInternal::~DtlsTransportInternal() = default;

}  // namespace cricket
