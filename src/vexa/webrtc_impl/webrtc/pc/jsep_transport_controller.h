#pragma once

// JsepTransportController: the transports of one peer connection. For
// every media section that needs one it builds a transport stack (ICE, DTLS,
// an RTCP pair under rtcp-mux "negotiate", and one RTP-level transport:
// DTLS-SRTP, SDES-SRTP or plain RTP), files it under the section's MID, and
// keeps the table from MID to the stack each MID uses (several under
// BUNDLE). Every change of a MID's transports goes to the observer.
//
// All state belongs to the network thread; the blocking queries move
// themselves there with a blocking invoke. DTLS transports are shared: a
// pre-connected one (from the pre-ICE transport factory) can serve several
// stacks and outlive them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "src/vexa/nodes/network/rtp_transport/network_transport/vx_reliable_message_observer.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/crypto/crypto_options.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/jsep.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/ssl_stream_adapter.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace cricket {
class PortAllocator;
}
namespace rtc {
class AsyncResolverFactory;
}

namespace webrtc {

// Supplies the ICE and DTLS transports of a link connected before the
// descriptions were exchanged.
class PreIceTransportFactory {
 public:
  virtual ~PreIceTransportFactory() = default;
  virtual std::unique_ptr<cricket::IceTransportInternal> CreateIceTransport(
      const std::string& transport_name, int component) = 0;
  // Takes the ICE transport; empty when it has no DTLS transport for it.
  virtual std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      std::unique_ptr<cricket::IceTransportInternal> ice_transport,
      const CryptoOptions& crypto_options, const std::string& conn_id) = 0;
  virtual cricket::IceRole GetIceRole() const = 0;
  virtual vexa::VXReliableMessageChannel* GetReliableMessageSource() = 0;
};

class JsepTransportController : public sigslot::has_slots<>,
                                public vexa::VXStreamCreatorInterface {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // The MID's transports changed (all empty: it has none any more).
    virtual bool OnTransportChanged(const std::string& mid,
                                    vexa::VXNetRtpTransportInternal* rtp_transport,
                                    cricket::DtlsTransportInternal* dtls_transport,
                                    void* media_transport) = 0;
    virtual void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>& r) = 0;
    virtual void on_packet_active_stream_n(uint32_t ssrc) = 0;
  };

  enum RtcpMuxPolicy { kRtcpMuxPolicyNegotiate = 0, kRtcpMuxPolicyRequire = 1 };

  struct RtpTransportConfig {
    bool cache_until_ready = false;
    bool read_stream_start = false;
    bool notify_active_stream = false;
  };

  struct Config {
    bool redetermine_role_on_ice_restart = true;
    rtc::SSLProtocolVersion ssl_max_version = rtc::SSL_PROTOCOL_DTLS_12;
    CryptoOptions crypto_options;
    int bundle_policy = 0;
    int rtcp_mux_policy = kRtcpMuxPolicyRequire;
    bool disable_encryption = false;
    bool enable_external_auth = false;
    PreIceTransportFactory* pre_ice_transport_factory = nullptr;
    Observer* transport_observer = nullptr;
    bool active_reset_srtp_params = false;
    RtpTransportConfig rtp_transport_config;
    std::string conn_id;
    // Stored by SetMediaTransportFactory; the engine never sets one, so no
    // media transport is made.
    void* media_transport_factory = nullptr;
  };

  // Raised on the signaling thread (posted) unless noted.
  sigslot::signal1<int> SignalIceConnectionState;
  sigslot::signal1<int> SignalConnectionState;
  sigslot::signal1<int> SignalStandardizedIceConnectionState;
  sigslot::signal1<int> SignalIceGatheringState;
  sigslot::signal0<> SignalIceGatheringComplete;  // never raised
  sigslot::signal2<int, int> SignalIceMediaState;
  sigslot::signal2<const std::string&, const std::vector<cricket::Candidate>&>
      SignalIceCandidatesGathered;
  sigslot::signal1<const std::vector<cricket::Candidate>&> SignalIceCandidatesRemoved;
  sigslot::signal1<int> SignalDtlsHandshakeError;  // on the network thread
  sigslot::signal0<> SignalMediaTransportStateChanged;  // on the network thread
  sigslot::signal1<bool> SignalRtpTransportSwitched;

  JsepTransportController(rtc::Thread* signaling_thread, rtc::Thread* network_thread,
                          cricket::PortAllocator* port_allocator,
                          rtc::AsyncResolverFactory* async_resolver_factory, Config config);
  ~JsepTransportController() override;
  JsepTransportController(const JsepTransportController&) = delete;
  JsepTransportController& operator=(const JsepTransportController&) = delete;

  // Plain queries: no lock, no thread switch.
  vexa::VXNetRtpTransportInternal* GetRtpTransport(const std::string& mid) const;
  cricket::DtlsTransportInternal* GetDtlsTransport(const std::string& mid) const;
  rtc::scoped_refptr<DtlsTransport> LookupDtlsTransportByMid(const std::string& mid) const;
  void* GetMediaTransport(const std::string& /*mid*/) const { return nullptr; }
  // The state the MID's stack holds for its media transport; 0 (pending)
  // without a stack.
  int GetMediaTransportState(const std::string& mid) const;
  std::shared_ptr<vexa::VXReliableMessageObserver> GetReliableMessageObserver() const {
    return reliable_message_observer_;
  }

  // Blocking.
  std::optional<rtc::SSLRole> GetDtlsRole(const std::string& mid) const;
  rtc::scoped_refptr<rtc::RTCCertificate> GetLocalCertificate(
      const std::string& transport_name) const;
  std::unique_ptr<rtc::SSLCertChain> GetRemoteSSLCertChain(
      const std::string& transport_name) const;
  bool GetStats(const std::string& transport_name, cricket::TransportStats* stats);
  RTCError AddRemoteCandidates(const std::string& transport_name,
                               const std::vector<cricket::Candidate>& candidates);
  void MaybeStartGathering();
  void DestroyAllTransports();

  // Network thread: the steps that applying a description is made of.
  RTCError MaybeCreateJsepTransport(const cricket::ContentInfo& content);
  bool SetTransportForMid(const std::string& mid, cricket::JsepTransport* transport);
  void RemoveTransportForMid(const std::string& mid);
  void MaybeDestroyJsepTransport(const std::string& name);
  cricket::JsepTransport* GetJsepTransportByName(const std::string& name) const;
  cricket::JsepTransport* GetJsepTransportForMid(const std::string& mid) const;
  std::vector<cricket::DtlsTransportInternal*> GetDtlsTransports() const;
  std::vector<int> GetEncryptedHeaderExtensionIds(const cricket::ContentInfo& content) const;
  int GetRtpAbsSendTimeHeaderExtensionId(const cricket::ContentInfo& content) const;

  // Applying descriptions (blocking); the descriptions stay the caller's
  // while they are current.
  RTCError SetLocalDescription(SdpType type, const cricket::SessionDescription* description);
  RTCError SetRemoteDescription(SdpType type, const cricket::SessionDescription* description);
  RTCError RemoveRemoteCandidates(const std::vector<cricket::Candidate>& candidates);

  // Configuration (blocking).
  void SetIceConfig(const cricket::IceConfig& config);
  // Once; false when a certificate is set already or none is given.
  bool SetLocalCertificate(const rtc::scoped_refptr<rtc::RTCCertificate>& certificate);
  void SetActiveResetSrtpParams(bool active_reset);
  bool NeedsIceRestart(const std::string& transport_name) const;
  void SetNeedsIceRestartFlag();
  // Caller's thread, no switch.
  void SetMediaTransportFactory(void* factory) { config_.media_transport_factory = factory; }
  void SetConnId(const std::string& conn_id);
  void SetRtpTransportsEnabled(bool enabled);
  void set_rtp_transport_config(bool cache_until_ready, bool read_stream_start);

  int ice_connection_state() const { return ice_connection_state_; }
  int standardized_ice_connection_state() const { return standardized_ice_connection_state_; }
  int combined_connection_state() const { return combined_connection_state_; }
  int ice_gathering_state() const { return ice_gathering_state_; }
  cricket::IceRole ice_role() const { return ice_role_; }
  const cricket::ContentGroup* bundle_group() const {
    return bundle_group_ ? &*bundle_group_ : nullptr;
  }
  size_t transport_count() const { return name_to_transport_.size(); }
  size_t mid_count() const { return mid_to_transport_.size(); }

  // vexa::VXStreamCreatorInterface: forwarded to the observer.
  void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>& records) override;
  void on_packet_active_stream_n(uint32_t ssrc) override;

 private:
  std::unique_ptr<cricket::IceTransportInternal> CreateIceTransport(const std::string& name,
                                                                    bool rtcp);
  std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      std::unique_ptr<cricket::IceTransportInternal> ice);
  std::unique_ptr<RtpTransport> CreateUnencryptedRtpTransport(
      bool rtcp_mux_required, cricket::DtlsTransportInternal* rtp,
      cricket::DtlsTransportInternal* rtcp);
  std::unique_ptr<SrtpTransport> CreateSdesTransport(bool rtcp_mux_required,
                                                     cricket::DtlsTransportInternal* rtp,
                                                     cricket::DtlsTransportInternal* rtcp);
  std::unique_ptr<DtlsSrtpTransport> CreateDtlsSrtpTransport(bool rtcp_mux_required,
                                                             cricket::DtlsTransportInternal* rtp,
                                                             cricket::DtlsTransportInternal* rtcp);
  void ConfigureRtpTransport(RtpTransport* transport);
  void DestroyAllJsepTransports_n();
  RTCError ApplyDescription_n(bool local, SdpType type,
                              const cricket::SessionDescription* description);
  RTCError ValidateBundleGroup(bool local, SdpType type,
                               const cricket::SessionDescription* description);
  std::vector<int> MergeEncryptedExtensionIdsForBundle(
      const cricket::SessionDescription* description) const;
  RTCError ValidateContent(const cricket::ContentInfo& content) const;
  void HandleRejectedContent(const cricket::ContentInfo& content);
  bool HandleBundledContent(const cricket::ContentInfo& content);
  bool IsBundled(const std::string& mid) const;
  cricket::IceRole DetermineIceRole(cricket::JsepTransport* transport,
                                    const cricket::TransportInfo& info, SdpType type,
                                    bool local) const;
  void SetIceRole_n(cricket::IceRole role);
  RTCError VerifyCandidates(const std::vector<cricket::Candidate>& candidates) const;
  void ConnectDtlsTransportEvents(cricket::DtlsTransportInternal* dtls);
  void UpdateAggregateStates_n();
  template <class F>
  void PostToSignaling(F&& f);

  void OnDtlsSrtpState(cricket::DtlsTransportInternal* transport, cricket::DtlsState state);
  void OnTransportWritableState_n(rtc::PacketTransportInternal* transport);
  void OnTransportReceivingState_n(rtc::PacketTransportInternal* transport);
  void OnDtlsHandshakeError(rtc::SSLHandshakeError error);
  void OnSwitchDtlsTransport(cricket::DtlsTransportInternal* old_transport,
                             const std::shared_ptr<cricket::DtlsTransportInternal>& next);
  void OnRtpTransportSwitched(int type);
  void OnMediaTransportStateChanged_n();
  void OnTransportDestroyed_n(rtc::PacketTransportInternal* transport);
  void OnTransportGatheringState_n(cricket::IceTransportInternal* transport);
  void OnTransportCandidateGathered_n(cricket::IceTransportInternal* transport,
                                      const cricket::Candidate& candidate);
  void OnTransportCandidatesRemoved_n(cricket::IceTransportInternal* transport,
                                      const cricket::Candidates& candidates);
  void OnTransportRoleConflict_n(cricket::IceTransportInternal* transport);
  void OnTransportStateChanged_n(cricket::IceTransportInternal* transport);
  void OnTransportIceMediaStateChanged_n(cricket::IceTransportInternal* transport, int a, int b);
  template <class R, class F>
  R OnNetwork(const char* name, F&& f) const;

  rtc::Thread* const signaling_thread_;
  rtc::Thread* const network_thread_;
  cricket::PortAllocator* const port_allocator_;
  rtc::AsyncResolverFactory* const async_resolver_factory_;
  std::map<std::string, std::unique_ptr<cricket::JsepTransport>> name_to_transport_;
  std::map<std::string, cricket::JsepTransport*> mid_to_transport_;
  bool transport_switched_to_p2p_ = false;
  int ice_connection_state_ = 0;
  int standardized_ice_connection_state_ = 0;
  int combined_connection_state_ = 0;
  int ice_gathering_state_ = 0;
  Config config_;
  const cricket::SessionDescription* local_desc_ = nullptr;
  const cricket::SessionDescription* remote_desc_ = nullptr;
  std::optional<bool> initial_offerer_;
  std::optional<cricket::ContentGroup> bundle_group_;
  cricket::IceConfig ice_config_;
  cricket::IceRole ice_role_ = cricket::ICEROLE_CONTROLLING;
  uint64_t ice_tiebreaker_;
  rtc::scoped_refptr<rtc::RTCCertificate> certificate_;
  rtc::AsyncInvoker invoker_;
  std::shared_ptr<vexa::VXReliableMessageObserver> reliable_message_observer_;
};

}  // namespace webrtc
