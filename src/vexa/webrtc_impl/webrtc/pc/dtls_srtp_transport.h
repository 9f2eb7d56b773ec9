#pragma once

// webrtc::DtlsSrtpTransport: the SRTP transport keyed by DTLS-SRTP
// (RFC 5764). Once its DTLS transport is connected and writable it installs
// the keys that transport exported from the handshake; it drops them
// whenever the DTLS state leaves "connected" and when the DTLS transport is
// replaced. Without keys nothing is sent and everything received is
// dropped.
//
// Network thread only.

#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"

namespace webrtc {

class DtlsSrtpTransport : public SrtpTransport {
 public:
  explicit DtlsSrtpTransport(bool rtcp_mux_enabled);
  ~DtlsSrtpTransport() override;

  // Binds the DTLS transports (RTCP none when muxed); they are also the
  // packet transports. Not owned: the caller unbinds them before they go.
  void SetDtlsTransports(cricket::DtlsTransportInternal* rtp_dtls_transport,
                         cricket::DtlsTransportInternal* rtcp_dtls_transport);
  void SetRtcpMuxEnabled(bool enable) override;
  // Encrypted header-extension ids (RFC 6904) used at the next keying.
  void UpdateSendEncryptedHeaderExtensionIds(const std::vector<int>& ids);
  void UpdateRecvEncryptedHeaderExtensionIds(const std::vector<int>& ids);
  // Drop the keys also when the same DTLS transport is set again.
  void SetActiveResetSrtpParams(bool active_reset) { active_reset_srtp_params_ = active_reset; }

  // (transport, state) of either DTLS transport.
  sigslot::signal2<cricket::DtlsTransportInternal*, cricket::DtlsState> SignalDtlsStateChange;

 protected:
  void OnWritableState(rtc::PacketTransportInternal* transport) override;

 private:
  bool IsDtlsActive() const;
  bool IsDtlsConnected() const;
  bool IsDtlsWritable() const;
  void MaybeSetupDtlsSrtp();
  void SetupRtpDtlsSrtp();
  void SetupRtcpDtlsSrtp();
  void SetDtlsTransport(cricket::DtlsTransportInternal* new_transport,
                        cricket::DtlsTransportInternal** old_transport);
  void OnDtlsState(cricket::DtlsTransportInternal* transport, cricket::DtlsState state);

  cricket::DtlsTransportInternal* rtp_dtls_transport_ = nullptr;
  cricket::DtlsTransportInternal* rtcp_dtls_transport_ = nullptr;
  std::vector<int> send_extension_ids_;
  std::vector<int> recv_extension_ids_;
  bool active_reset_srtp_params_ = false;
};

}  // namespace webrtc
