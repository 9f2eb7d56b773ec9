#pragma once

// The transport stack of one transport name (cricket::JsepTransport): the
// ICE and DTLS transports the controller built and one RTP-level transport
// (unencrypted, SDES-SRTP or DTLS-SRTP), to which it applies the transport
// part of every local and remote description: ICE credentials and mode,
// rtcp-mux, SDES keys or the DTLS role and remote fingerprint. Beside it:
// webrtc::DtlsTransport, the counted handle senders and receivers hold on a
// DTLS transport, and the rtcp-mux (RFC 5761) and SDES (RFC 4568)
// negotiators.
//
// Network thread only; no locks. SDES keys never reach a log.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/base/connection_info.h"
#include "p2p/base/dtls_transport_internal.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "webrtc/api/candidate.h"
#include "webrtc/api/dtls_transport_interface.h"
#include "webrtc/api/jsep.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace webrtc {

// The counted handle on one DTLS transport (shared, never solely owned).
// Reports its DTLS state to one observer; closed once it has no transport.
class DtlsTransport : public DtlsTransportInterface, public sigslot::has_slots<> {
 public:
  explicit DtlsTransport(std::shared_ptr<cricket::DtlsTransportInternal> internal);
  ~DtlsTransport() override;

  DtlsTransportInformation Information() override { return {CurrentState()}; }
  DtlsTransportState CurrentState() const;
  void RegisterObserver(DtlsTransportObserverInterface* observer) override {
    observer_ = observer;
  }
  void UnregisterObserver() override { observer_ = nullptr; }
  cricket::DtlsTransportInternal* internal() const { return internal_.get(); }
  const std::shared_ptr<cricket::DtlsTransportInternal>& shared_internal() const {
    return internal_;
  }
  // Drops the transport; the observer hears "closed" unless it already was.
  void Clear();
  void ReplaceDtlsTransportInternal(std::shared_ptr<cricket::DtlsTransportInternal> next);

 private:
  void OnInternalState(cricket::DtlsTransportInternal* transport, cricket::DtlsState state);
  void Notify();

  DtlsTransportObserverInterface* observer_ = nullptr;
  rtc::Thread* const owner_thread_;
  std::shared_ptr<cricket::DtlsTransportInternal> internal_;
};

}  // namespace webrtc

namespace cricket {

enum class ContentSource { kLocal, kRemote };

// RFC 5761 offer/answer of RTP/RTCP multiplexing.
class RtcpMuxFilter {
 public:
  bool IsActive() const { return state_ == kActive || state_ == kProvisionallyActive; }
  bool IsFullyActive() const { return state_ == kActive; }
  bool SetOffer(bool offer_enable, ContentSource source);
  bool SetProvisionalAnswer(bool answer_enable, ContentSource source);
  bool SetAnswer(bool answer_enable, ContentSource source);

 private:
  enum State { kInit, kReceivedOffer, kSentOffer, kSentPrAnswer, kReceivedPrAnswer, kActive,
               kProvisionallyActive };
  bool ExpectAnswer(ContentSource source) const;
  State state_ = kInit;
  bool offer_enable_ = false;
  // Which side gave the provisional answer that made multiplexing active.
  bool pranswer_local_ = false;
};

// RFC 4568 offer/answer of SDES keys.
class SrtpFilter {
 public:
  SrtpFilter();
  ~SrtpFilter();
  bool IsActive() const { return state_ == kActive; }
  bool Process(const std::vector<CryptoParams>& cryptos, webrtc::SdpType type,
               ContentSource source);
  std::optional<int> send_cipher_suite() const { return send_cipher_suite_; }
  std::optional<int> recv_cipher_suite() const { return recv_cipher_suite_; }
  const std::vector<uint8_t>& send_key() const { return send_key_; }
  const std::vector<uint8_t>& recv_key() const { return recv_key_; }

 private:
  enum State { kInit, kSentOffer, kReceivedOffer, kSentPrAnswerNoCrypto,
               kReceivedPrAnswerNoCrypto, kActive, kSentUpdatedOffer, kReceivedUpdatedOffer,
               kSentPrAnswer, kReceivedPrAnswer };
  bool SetOffer(const std::vector<CryptoParams>& offer, ContentSource source);
  bool SetAnswer(const std::vector<CryptoParams>& answer, ContentSource source, bool final);
  bool ExpectAnswer(ContentSource source) const;
  bool ApplyParams(const CryptoParams& send, const CryptoParams& recv);
  void ClearKeys();

  State state_ = kInit;
  std::vector<CryptoParams> offer_params_;
  std::optional<CryptoParams> applied_send_params_;
  std::optional<CryptoParams> applied_recv_params_;
  std::optional<int> send_cipher_suite_;
  std::optional<int> recv_cipher_suite_;
  std::vector<uint8_t> send_key_;
  std::vector<uint8_t> recv_key_;
};

// The transport part of one media section in one description.
struct JsepTransportDescription {
  JsepTransportDescription() = default;
  JsepTransportDescription(const JsepTransportDescription& other);
  JsepTransportDescription& operator=(const JsepTransportDescription& other);

  bool rtcp_mux_enabled = true;
  std::vector<CryptoParams> cryptos;
  std::vector<int> encrypted_header_extension_ids;
  int rtp_abs_sendtime_extn_id = -1;
  TransportDescription transport_desc;
};

struct TransportChannelStats {
  int component = 0;
  CandidateStatsList candidate_stats;
  ConnectionInfos connection_infos;
  int srtp_crypto_suite = 0;
  int ssl_cipher_suite = 0;
  int dtls_client_hellos = 0;
  int dtls_server_hellos = 0;
  int dtls_client_key_exchanges = 0;
  int dtls_server_key_exchanges = 0;
  int session_tickets = 0;
  int dtls_state = 0;
};

struct TransportStats {
  std::string transport_name;
  std::vector<TransportChannelStats> channel_stats;
};

class JsepTransport : public sigslot::has_slots<> {
 public:
  JsepTransport(const std::string& mid,
                const rtc::scoped_refptr<rtc::RTCCertificate>& local_certificate,
                std::unique_ptr<webrtc::RtpTransport> unencrypted_rtp_transport,
                std::unique_ptr<webrtc::SrtpTransport> sdes_transport,
                std::unique_ptr<webrtc::DtlsSrtpTransport> dtls_srtp_transport,
                std::shared_ptr<DtlsTransportInternal> rtp_dtls_transport,
                std::shared_ptr<DtlsTransportInternal> rtcp_dtls_transport);
  ~JsepTransport() override;
  JsepTransport(const JsepTransport&) = delete;
  JsepTransport& operator=(const JsepTransport&) = delete;

  webrtc::RTCError ApplyLocalTransportDescription(const JsepTransportDescription& description,
                                                  webrtc::SdpType type);
  webrtc::RTCError ApplyRemoteTransportDescription(const JsepTransportDescription& description,
                                                   webrtc::SdpType type);
  webrtc::RTCError AddRemoteCandidates(const std::vector<Candidate>& candidates);
  std::optional<rtc::SSLRole> GetDtlsRole() const;
  bool GetStats(TransportStats* stats);
  void SetLocalCertificate(const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) {
    local_certificate_ = certificate;
  }
  rtc::scoped_refptr<rtc::RTCCertificate> GetLocalCertificate() const {
    return local_certificate_;
  }
  void SetActiveResetSrtpParams(bool active_reset);
  bool needs_ice_restart() const { return needs_ice_restart_; }
  void SetNeedsIceRestartFlag();
  void SwitchDtlsTransport(std::shared_ptr<DtlsTransportInternal> transport);

  webrtc::RtpTransport* rtp_transport() const;
  const std::string& mid() const { return mid_; }
  const JsepTransportDescription* local_description() const { return local_description_.get(); }
  const JsepTransportDescription* remote_description() const {
    return remote_description_.get();
  }
  rtc::scoped_refptr<webrtc::DtlsTransport> RtpDtlsTransport() const {
    return rtp_dtls_transport_;
  }
  rtc::scoped_refptr<webrtc::DtlsTransport> RtcpDtlsTransport() const {
    return rtcp_dtls_transport_;
  }
  DtlsTransportInternal* rtp_dtls_transport() const {
    return rtp_dtls_transport_ ? rtp_dtls_transport_->internal() : nullptr;
  }
  DtlsTransportInternal* rtcp_dtls_transport() const {
    return rtcp_dtls_transport_ ? rtcp_dtls_transport_->internal() : nullptr;
  }

  // The state the stack's media transport reported (0 pending, 1 writable,
  // 2 closed); the state callback of a media transport. No part of the
  // engine supplies media transports, so the state stays 0 unless a caller
  // reports one.
  int media_transport_state() const { return media_transport_state_; }
  void OnMediaTransportStateChanged(int state);

  // Multiplexing became active and the RTCP DTLS transport was dropped.
  sigslot::signal0<> SignalRtcpMuxActive;
  // The media transport reported a new state.
  sigslot::signal0<> SignalMediaTransportStateChanged;

 private:
  bool SetRtcpMux(bool enable, webrtc::SdpType type, ContentSource source);
  void ActivateRtcpMux();
  bool SetSdes(const std::vector<CryptoParams>& cryptos, const std::vector<int>& extension_ids,
               webrtc::SdpType type, ContentSource source);
  webrtc::RTCError NegotiateDtlsParameters(webrtc::SdpType local_type);
  webrtc::RTCError ChooseDtlsRole(webrtc::SdpType local_type, ConnectionRole local_role,
                                  ConnectionRole remote_role, std::optional<rtc::SSLRole>* role);
  webrtc::RTCError ApplyNegotiatedDtlsParameters(DtlsTransportInternal* transport,
                                                 std::optional<rtc::SSLRole> role,
                                                 const rtc::SSLFingerprint* fingerprint);
  webrtc::RTCError VerifyLocalFingerprint(const rtc::SSLFingerprint& fingerprint) const;
  bool GetTransportStats(DtlsTransportInternal* transport, TransportStats* stats);

  const std::string mid_;
  bool needs_ice_restart_ = false;
  rtc::scoped_refptr<rtc::RTCCertificate> local_certificate_;
  std::unique_ptr<JsepTransportDescription> local_description_;
  std::unique_ptr<JsepTransportDescription> remote_description_;
  std::unique_ptr<webrtc::RtpTransport> unencrypted_rtp_transport_;
  std::unique_ptr<webrtc::SrtpTransport> sdes_transport_;
  std::unique_ptr<webrtc::DtlsSrtpTransport> dtls_srtp_transport_;
  rtc::scoped_refptr<webrtc::DtlsTransport> rtp_dtls_transport_;
  rtc::scoped_refptr<webrtc::DtlsTransport> rtcp_dtls_transport_;
  SrtpFilter sdes_negotiator_;
  RtcpMuxFilter rtcp_mux_negotiator_;
  std::optional<std::vector<int>> send_extension_ids_;
  std::optional<std::vector<int>> recv_extension_ids_;
  int media_transport_state_ = 0;
};

}  // namespace cricket
