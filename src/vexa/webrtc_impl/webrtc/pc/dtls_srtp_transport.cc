#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"

#include <openssl/crypto.h>

#include <cstdint>

#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

void DtlsSrtpWipe(std::vector<uint8_t>* key) { OPENSSL_cleanse(key->data(), key->size()); }

}  // namespace

DtlsSrtpTransport::DtlsSrtpTransport(bool rtcp_mux_enabled) : SrtpTransport(rtcp_mux_enabled) {}

DtlsSrtpTransport::~DtlsSrtpTransport() {
  if (rtp_dtls_transport_) rtp_dtls_transport_->dtls_state_event.disconnect(this);
  if (rtcp_dtls_transport_) rtcp_dtls_transport_->dtls_state_event.disconnect(this);
}

void DtlsSrtpTransport::SetDtlsTransports(cricket::DtlsTransportInternal* rtp_dtls_transport,
                                          cricket::DtlsTransportInternal* rtcp_dtls_transport) {
  // A replaced transport (or the same one again, when asked) brings new keys.
  if (IsSrtpActive() &&
      (rtp_dtls_transport != rtp_dtls_transport_ || active_reset_srtp_params_)) {
    ResetParams();
  }
  SetDtlsTransport(rtcp_dtls_transport, &rtcp_dtls_transport_);
  SetRtcpPacketTransport(rtcp_dtls_transport);
  SetDtlsTransport(rtp_dtls_transport, &rtp_dtls_transport_);
  SetRtpPacketTransport(rtp_dtls_transport);
  MaybeSetupDtlsSrtp();
}

void DtlsSrtpTransport::SetDtlsTransport(cricket::DtlsTransportInternal* new_transport,
                                         cricket::DtlsTransportInternal** old_transport) {
  if (*old_transport == new_transport) return;
  if (*old_transport) (*old_transport)->dtls_state_event.disconnect(this);
  *old_transport = new_transport;
  if (new_transport) {
    new_transport->dtls_state_event.connect(this, &DtlsSrtpTransport::OnDtlsState);
  }
}

void DtlsSrtpTransport::SetRtcpMuxEnabled(bool enable) {
  SrtpTransport::SetRtcpMuxEnabled(enable);
  if (enable) MaybeSetupDtlsSrtp();
}

void DtlsSrtpTransport::UpdateSendEncryptedHeaderExtensionIds(const std::vector<int>& ids) {
  if (send_extension_ids_ == ids) return;
  send_extension_ids_ = ids;
  if (IsDtlsActive() && IsDtlsWritable()) SetupRtpDtlsSrtp();
}

void DtlsSrtpTransport::UpdateRecvEncryptedHeaderExtensionIds(const std::vector<int>& ids) {
  if (recv_extension_ids_ == ids) return;
  recv_extension_ids_ = ids;
  if (IsDtlsActive() && IsDtlsWritable()) SetupRtpDtlsSrtp();
}

bool DtlsSrtpTransport::IsDtlsActive() const {
  const bool rtcp_ok = rtcp_mux_enabled() || rtcp_dtls_transport_ == nullptr ||
                       rtcp_dtls_transport_->is_dtls_active();
  return rtp_dtls_transport_ != nullptr && rtp_dtls_transport_->is_dtls_active() && rtcp_ok;
}

bool DtlsSrtpTransport::IsDtlsConnected() const {
  const bool rtcp_ok =
      rtcp_mux_enabled() || rtcp_dtls_transport_ == nullptr ||
      rtcp_dtls_transport_->get_dtls_state() == cricket::DtlsState::kConnected;
  return rtp_dtls_transport_ != nullptr &&
         rtp_dtls_transport_->get_dtls_state() == cricket::DtlsState::kConnected && rtcp_ok;
}

bool DtlsSrtpTransport::IsDtlsWritable() const {
  const bool rtcp_ok = rtcp_mux_enabled() || rtcp_dtls_transport_ == nullptr ||
                       rtcp_dtls_transport_->writable();
  return rtp_dtls_transport_ != nullptr && rtp_dtls_transport_->writable() && rtcp_ok;
}

void DtlsSrtpTransport::MaybeSetupDtlsSrtp() {
  if (IsSrtpActive() || !IsDtlsActive() || !IsDtlsConnected() || !IsDtlsWritable()) return;
  SetupRtpDtlsSrtp();
  if (!rtcp_mux_enabled() && rtcp_dtls_transport_) SetupRtcpDtlsSrtp();
}

void DtlsSrtpTransport::SetupRtpDtlsSrtp() {
  int suite = 0;
  std::vector<uint8_t> send_key;
  std::vector<uint8_t> recv_key;
  if (!rtp_dtls_transport_ || !rtp_dtls_transport_->GetSrtpKeys(&suite, &send_key, &recv_key) ||
      !SetRtpParams(suite, send_key.data(), static_cast<int>(send_key.size()),
                    send_extension_ids_, suite, recv_key.data(),
                    static_cast<int>(recv_key.size()), recv_extension_ids_)) {
    RTC_LOG(LS_WARNING) << "DTLS-SRTP key installation for RTP failed";
  }
  DtlsSrtpWipe(&send_key);
  DtlsSrtpWipe(&recv_key);
}

void DtlsSrtpTransport::SetupRtcpDtlsSrtp() {
  int suite = 0;
  std::vector<uint8_t> send_key;
  std::vector<uint8_t> recv_key;
  if (!rtcp_dtls_transport_->GetSrtpKeys(&suite, &send_key, &recv_key) ||
      !SetRtcpParams(suite, send_key.data(), static_cast<int>(send_key.size()),
                     send_extension_ids_, suite, recv_key.data(),
                     static_cast<int>(recv_key.size()), recv_extension_ids_)) {
    RTC_LOG(LS_WARNING) << "DTLS-SRTP key installation for RTCP failed";
  }
  DtlsSrtpWipe(&send_key);
  DtlsSrtpWipe(&recv_key);
}

void DtlsSrtpTransport::OnDtlsState(cricket::DtlsTransportInternal* transport,
                                    cricket::DtlsState state) {
  SignalDtlsStateChange(transport, state);
  if (state != cricket::DtlsState::kConnected) {
    if (IsSrtpActive()) ResetParams();
    return;
  }
  MaybeSetupDtlsSrtp();
}

void DtlsSrtpTransport::OnWritableState(rtc::PacketTransportInternal* transport) {
  if (IsTransportWritable()) MaybeSetupDtlsSrtp();
  SrtpTransport::OnWritableState(transport);
}

}  // namespace webrtc
