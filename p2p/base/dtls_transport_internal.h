#pragma once

// cricket::DtlsTransportInternal: a packet transport that runs DTLS over one
// ICE transport (cricket::DtlsTransport) or stands in for it in sessions
// without DTLS (cricket::NoOpDtlsTransport).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/crypto/crypto_options.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/p2p/base/packet_transport_internal.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_certificate.h"
#include "webrtc/rtc_base/ssl_stream_adapter.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace cricket {

class IceTransportInternal;

enum class DtlsState {
  kNew = 0,
  kConnecting = 1,
  kConnected = 2,
  kClosed = 3,
  kFailed = 4,
};

// "new", "connecting", "connected", "closed", "failed"; "unknown" otherwise.
const char* DtlsStateName(DtlsState state);
// "ssl_client", "ssl_server"; "unknown" otherwise.
const char* SslRoleName(int role);

// SendPacket flags: an SRTP or SRTCP packet that goes beside DTLS.
constexpr int PF_NORMAL = 0x0;
constexpr int PF_SRTP_BYPASS = 0x1;

class DtlsTransportInternal : public rtc::PacketTransportInternal {
 public:
  ~DtlsTransportInternal() override;

  virtual const webrtc::CryptoOptions& get_crypto_options() const = 0;
  virtual DtlsState get_dtls_state() const = 0;
  virtual bool is_strongly_writable() const = 0;
  virtual int get_component() const = 0;
  virtual bool is_dtls_active() const = 0;
  virtual bool get_dtls_role(rtc::SSLRole* role) const = 0;
  virtual bool set_dtls_role(rtc::SSLRole role) = 0;
  virtual bool get_srtp_crypto_suite(int* cipher) = 0;
  virtual bool get_ssl_cipher_suite(int* cipher) = 0;
  virtual rtc::scoped_refptr<rtc::RTCCertificate> get_local_certificate() const = 0;
  virtual bool set_local_certificate(
      const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) = 0;
  virtual std::unique_ptr<rtc::SSLCertChain> get_remote_cert_chain() const = 0;
  virtual bool export_keying_material(const std::string& label, const uint8_t* context,
                                      size_t context_len, bool use_context,
                                      uint8_t* result, size_t result_len) = 0;
  virtual bool set_remote_fingerprint(const std::string& digest_alg, const uint8_t* digest,
                                      size_t digest_len) = 0;
  virtual bool set_ssl_max_protocol_version(rtc::SSLProtocolVersion version) = 0;
  virtual IceTransportInternal* get_ice_transport() = 0;
  virtual uint32_t get_stat_1() const = 0;
  virtual uint32_t get_stat_2() const = 0;
  virtual uint32_t get_stat_3() const = 0;
  virtual uint32_t get_stat_4() const = 0;
  virtual uint32_t get_stat_5() const = 0;
  virtual void set_srtp_key_cache_enabled(bool enabled) = 0;
  virtual bool is_srtp_key_cache_enabled() const = 0;
  virtual void cache_srtp_keys(int crypto_suite, const std::vector<uint8_t>& send_key,
                               const std::vector<uint8_t>& recv_key) = 0;
  virtual bool get_cached_srtp_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                                    std::vector<uint8_t>* recv_key) const = 0;
  virtual void notify_transport_switch(DtlsTransportInternal* successor) = 0;
  virtual void notify_rtp_transport_switched(int mode) = 0;
  virtual void set_in_use(bool in_use) = 0;
  virtual bool is_in_use() const = 0;

  // Owner-chosen operation without DTLS (never steered by remote input):
  // packets pass the ICE transport as they are and writability follows it.
  // Refused once a local certificate is set; a transport that supports it
  // answers true.
  virtual bool set_dtls_inactive(bool /*inactive*/) { return false; }
  virtual bool is_dtls_inactive() const { return false; }
  // SDES: SRTP keys come from set_sdes_keys instead of a handshake. Turning
  // it on also makes the transport DTLS-inactive; keys are ignored while off.
  virtual bool set_sdes_mode(bool /*enabled*/) { return false; }
  virtual bool set_sdes_keys(int /*crypto_suite*/, const std::vector<uint8_t>& /*send_key*/,
                             const std::vector<uint8_t>& /*recv_key*/) {
    return false;
  }
  virtual bool get_sdes_keys(int* /*crypto_suite*/, std::vector<uint8_t>* /*send_key*/,
                             std::vector<uint8_t>* /*recv_key*/) const {
    return false;
  }

  // SRTP keys the transport holds itself: SDES keys (SetSdesKeys) or the
  // keys exported from its finished DTLS-SRTP handshake ("EXTRACTOR-dtls_srtp"
  // split by the suite's key and salt lengths). Each key is the master key
  // followed by the master salt; send is this side's write direction.
  // GetSrtpKeys fills nothing and answers false when there are none. Keys
  // never reach a log.
  virtual bool HasSrtpKeys() const { return false; }
  virtual bool GetSrtpKeys(int* /*crypto_suite*/, std::vector<uint8_t>* /*send_key*/,
                           std::vector<uint8_t>* /*recv_key*/) const {
    return false;
  }
  // Switches to SDES and stores the keys; false when the transport refuses
  // SDES (a certificate is set).
  bool SetSdesKeys(int crypto_suite, const std::vector<uint8_t>& send_key,
                   const std::vector<uint8_t>& recv_key) {
    return set_sdes_mode(true) && set_sdes_keys(crypto_suite, send_key, recv_key);
  }
  // False, nothing written, unless DTLS is connected.
  bool GetSrtpCryptoSuite(int* crypto_suite) { return get_srtp_crypto_suite(crypto_suite); }
  // Handshake messages counted in received DTLS records.
  virtual uint32_t client_hello_count() const { return 0; }
  virtual uint32_t server_hello_count() const { return 0; }
  virtual uint32_t client_key_exchange_count() const { return 0; }
  virtual uint32_t server_key_exchange_count() const { return 0; }
  virtual uint32_t session_ticket_count() const { return 0; }
  // A mark set by the transport controller that adopted the transport.
  void set_bound_to_controller(bool bound) { bound_to_controller_ = bound; }
  bool bound_to_controller() const { return bound_to_controller_; }
  // Raises SignalSwitchDtlsTransport(this, successor). A listener may
  // destroy this transport.
  void SwitchDtlsTransport(const std::shared_ptr<DtlsTransportInternal>& successor) {
    SignalSwitchDtlsTransport(this, successor);
  }

  // Re-announcing the state to a listener that connected late (thread of the
  // ICE transport). The state flag is set while the transport is connected.
  bool GetStateFlag() const { return get_dtls_state() == DtlsState::kConnected; }
  // Raises dtls_state_event with the value (0-4) without changing the state;
  // value 1 also sets the connecting-raised flag. Other values are ignored.
  // A listener may destroy the transport.
  void RaiseStateSignal(int value);
  bool connecting_raised() const { return connecting_raised_; }

  // (transport, new state)
  sigslot::signal2<DtlsTransportInternal*, DtlsState> dtls_state_event;
  // The handshake failed: its kind.
  sigslot::signal1<rtc::SSLHandshakeError> handshake_error_event;
  // (transport, successor) raised by notify_transport_switch.
  sigslot::signal2<DtlsTransportInternal*, DtlsTransportInternal*> transport_switch_event;
  // (mode) raised by notify_rtp_transport_switched.
  sigslot::signal1<int> rtp_transport_switched_event;
  // Raised once, from the destructor.
  sigslot::signal1<DtlsTransportInternal*> destroyed_event;

  // (old transport, new transport of the same transport name)
  sigslot::signal2<DtlsTransportInternal*, const std::shared_ptr<DtlsTransportInternal>&>
      SignalSwitchDtlsTransport;
  // (type: 1 direct path, other values the server path); the same signal as
  // rtp_transport_switched_event.
  sigslot::signal1<int>& SignalTransportSwitched = rtp_transport_switched_event;
  // Raised once, from the destructor of a transport that carries packets.
  sigslot::signal1<rtc::PacketTransportInternal*> SignalTransportDestroyed;
  // The same signal as dtls_state_event.
  sigslot::signal2<DtlsTransportInternal*, DtlsState>& SignalDtlsStateChanged =
      dtls_state_event;

 protected:
  DtlsTransportInternal();

 private:
  bool connecting_raised_ = false;
  bool bound_to_controller_ = false;
};

}  // namespace cricket
