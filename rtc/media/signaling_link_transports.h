#pragma once

// The pre-ICE transport factory of the engine's peer connection: media
// sections ride the ICE/DTLS link the signaling channel has already
// connected to its access node, instead of a link of their own.
//
// The controller asks for an ICE transport and then for a DTLS transport
// over it. The factory answers with views of the signaling link:
//  - SignalingLinkIceTransport reports the link's ICE state, role and
//    statistics under the media section's name, and ignores what would
//    steer the link's ICE session (credentials, role, tie-breaker,
//    configuration, gathering, remote candidates): the link keeps its own,
//    so the signaling channel is neither restarted nor re-gathered;
//  - SignalingLinkDtlsTransport carries packets over the link's DTLS
//    transport, reports its state and hands out the SRTP keys the link
//    holds (exported from its handshake, or SDES). The roles and
//    fingerprints of the session descriptions are accepted without reaching
//    the link: the link was verified when it connected, and media are
//    keyed from it, so the link is never re-keyed.
// Each DTLS request takes the current signaling link of the connection id;
// without one the answer is empty.
//
// Threads: the views are made, used and destroyed on the network thread
// that owns the signaling link; their signals are raised there. The factory
// itself holds no state besides its link source.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/base/dtls_transport_internal.h"
#include "p2p/base/ice_transport_internal.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"

namespace vedodado {

class ConnectionManagerInterface;
class EngineContext;

// The ICE side of the signaling link, seen by one media section.
class SignalingLinkIceTransport : public cricket::IceTransportInternal {
 public:
  SignalingLinkIceTransport(std::string transport_name, int component);
  ~SignalingLinkIceTransport() override;

  // Binds the view to the link's ICE transport (kept alive by the caller
  // for the view's life). Once only.
  void Bind(cricket::IceTransportInternal* link);
  cricket::IceTransportInternal* link() const { return link_; }
  // Set-up calls that were ignored, for the log and the tests.
  int ignored_setup_calls() const { return ignored_setup_calls_; }

  // rtc::PacketTransportInternal
  const std::string& transport_name() const override { return transport_name_; }
  bool writable() const override;
  bool receiving() const override;
  // Packets go through the DTLS view, never straight onto the link's ICE.
  int SendPacket(const char* data, size_t len, const rtc::PacketOptions& options,
                 int flags) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  int GetError() override;
  std::optional<rtc::NetworkRoute> network_route() const override;

  // cricket::IceTransportInternal
  cricket::IceTransportState GetState() const override;
  webrtc::IceTransportState GetIceTransportState() const override;
  int component() const override { return component_; }
  cricket::IceRole GetIceRole() const override;
  void SetIceRole(cricket::IceRole role) override;
  void SetIceTiebreaker(uint64_t tiebreaker) override;
  void SetIceParameters(const cricket::IceParameters& ice_params) override;
  void SetRemoteIceParameters(const cricket::IceParameters& ice_params) override;
  void SetRemoteIceMode(cricket::IceMode mode) override;
  void SetIceConfig(const cricket::IceConfig& config) override;
  void SetPingIntervalOverride(bool enabled, int interval_ms) override;
  void MaybeStartGathering() override;
  void AddRemoteCandidate(const cricket::Candidate& candidate) override;
  void RemoveRemoteCandidate(const cricket::Candidate& candidate) override;
  void RemoveAllRemoteCandidates() override;
  cricket::IceGatheringState gathering_state() const override;
  bool GetStats(cricket::ConnectionInfos* candidate_pair_stats_list,
                cricket::CandidateStatsList* candidate_stats_list) override;
  std::optional<int> GetRttEstimate() override;
  const cricket::Connection* selected_connection() const override;
  bool strong_writable() const override;
  void SetMultiLinkConfig(const cricket::MultiLinkConfig& config) override;
  cricket::MultiLinkConfig GetMultiLinkConfig() const override;

 private:
  void IgnoreSetup(const char* operation);
  void OnLinkWritable(rtc::PacketTransportInternal*);
  void OnLinkReceiving(rtc::PacketTransportInternal*);
  void OnLinkState(cricket::IceTransportInternal*);
  void OnLinkIceTransportState(cricket::IceTransportInternal*);
  void OnLinkGatheringState(cricket::IceTransportInternal*);
  void OnLinkMediaState(cricket::IceTransportInternal*, int state, int value);
  void OnLinkRoute(std::optional<rtc::NetworkRoute> route);

  const std::string transport_name_;
  const int component_;
  cricket::IceTransportInternal* link_ = nullptr;
  int ignored_setup_calls_ = 0;
};

// The DTLS side of the signaling link, seen by one media section. Owns its
// ICE view and shares the link's DTLS transport with the signaling channel.
class SignalingLinkDtlsTransport : public cricket::DtlsTransportInternal {
 public:
  SignalingLinkDtlsTransport(std::unique_ptr<SignalingLinkIceTransport> ice,
                             std::shared_ptr<cricket::DtlsTransportInternal> link);
  ~SignalingLinkDtlsTransport() override;

  const std::shared_ptr<cricket::DtlsTransportInternal>& link() const { return link_; }

  // rtc::PacketTransportInternal
  const std::string& transport_name() const override { return ice_->transport_name(); }
  bool writable() const override { return link_->writable(); }
  bool receiving() const override { return link_->receiving(); }
  int SendPacket(const char* data, size_t len, const rtc::PacketOptions& options,
                 int flags) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  bool GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override { return link_->GetError(); }
  std::optional<rtc::NetworkRoute> network_route() const override;

  // cricket::DtlsTransportInternal
  const webrtc::CryptoOptions& get_crypto_options() const override;
  cricket::DtlsState get_dtls_state() const override { return link_->get_dtls_state(); }
  bool is_strongly_writable() const override { return link_->is_strongly_writable(); }
  int get_component() const override { return ice_->component(); }
  bool is_dtls_active() const override { return link_->is_dtls_active(); }
  bool get_dtls_role(rtc::SSLRole* role) const override;
  // Accepted and remembered; the link keeps the role of its own handshake.
  bool set_dtls_role(rtc::SSLRole role) override;
  bool get_srtp_crypto_suite(int* cipher) override;
  bool get_ssl_cipher_suite(int* cipher) override;
  rtc::scoped_refptr<rtc::RTCCertificate> get_local_certificate() const override;
  // The link has its certificate: refused.
  bool set_local_certificate(const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) override;
  std::unique_ptr<rtc::SSLCertChain> get_remote_cert_chain() const override;
  bool export_keying_material(const std::string& label, const uint8_t* context,
                              size_t context_len, bool use_context, uint8_t* result,
                              size_t result_len) override;
  // Accepted without reaching the link (see the file comment).
  bool set_remote_fingerprint(const std::string& digest_alg, const uint8_t* digest,
                              size_t digest_len) override;
  bool set_ssl_max_protocol_version(rtc::SSLProtocolVersion version) override;
  cricket::IceTransportInternal* get_ice_transport() override { return ice_.get(); }
  uint32_t get_stat_1() const override { return link_->get_stat_1(); }
  uint32_t get_stat_2() const override { return link_->get_stat_2(); }
  uint32_t get_stat_3() const override { return link_->get_stat_3(); }
  uint32_t get_stat_4() const override { return link_->get_stat_4(); }
  uint32_t get_stat_5() const override { return link_->get_stat_5(); }
  void set_srtp_key_cache_enabled(bool enabled) override;
  bool is_srtp_key_cache_enabled() const override;
  void cache_srtp_keys(int crypto_suite, const std::vector<uint8_t>& send_key,
                       const std::vector<uint8_t>& recv_key) override;
  bool get_cached_srtp_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                            std::vector<uint8_t>* recv_key) const override;
  void notify_transport_switch(cricket::DtlsTransportInternal* successor) override;
  void notify_rtp_transport_switched(int mode) override;
  void set_in_use(bool in_use) override { link_->set_in_use(in_use); }
  bool is_in_use() const override { return link_->is_in_use(); }
  // The link's mode is its owner's: a view never changes it.
  bool is_dtls_inactive() const override { return link_->is_dtls_inactive(); }
  bool get_sdes_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                     std::vector<uint8_t>* recv_key) const override;
  bool HasSrtpKeys() const override { return link_->HasSrtpKeys(); }
  bool GetSrtpKeys(int* crypto_suite, std::vector<uint8_t>* send_key,
                   std::vector<uint8_t>* recv_key) const override;
  uint32_t client_hello_count() const override { return link_->client_hello_count(); }
  uint32_t server_hello_count() const override { return link_->server_hello_count(); }
  uint32_t client_key_exchange_count() const override {
    return link_->client_key_exchange_count();
  }
  uint32_t server_key_exchange_count() const override {
    return link_->server_key_exchange_count();
  }
  uint32_t session_ticket_count() const override { return link_->session_ticket_count(); }

  // Description set-up the view accepted without passing it on.
  int ignored_setup_calls() const { return ignored_setup_calls_; }

 private:
  // Counts a description set-up call and logs the first.
  void KeepSetupOffTheLink();
  void OnLinkReadPacket(rtc::PacketTransportInternal*, const char* data, size_t size,
                        const int64_t& packet_time_us, int flags);
  void OnLinkWritable(rtc::PacketTransportInternal*);
  void OnLinkReceiving(rtc::PacketTransportInternal*);
  void OnLinkReadyToSend(rtc::PacketTransportInternal*);
  void OnLinkSentPacket(rtc::PacketTransportInternal*, const rtc::SentPacket& sent);
  void OnLinkRoute(std::optional<rtc::NetworkRoute> route);
  void OnLinkDtlsState(cricket::DtlsTransportInternal*, cricket::DtlsState state);
  void OnLinkHandshakeError(rtc::SSLHandshakeError error);
  void OnLinkSwitch(cricket::DtlsTransportInternal* old_link,
                    const std::shared_ptr<cricket::DtlsTransportInternal>& next_link);
  void OnLinkTransportSwitched(int type);

  // Declared before the ICE view, so the view (which listens to the link's
  // ICE transport) goes first.
  std::shared_ptr<cricket::DtlsTransportInternal> link_;
  std::unique_ptr<SignalingLinkIceTransport> ice_;
  std::optional<rtc::SSLRole> description_role_;
  int ignored_setup_calls_ = 0;
};

class SignalingLinkTransportFactory : public webrtc::PreIceTransportFactory {
 public:
  // The connection manager whose current signaling link media use; may
  // answer empty (no signaling connection).
  using ManagerSource = std::function<std::shared_ptr<ConnectionManagerInterface>()>;

  explicit SignalingLinkTransportFactory(ManagerSource source);
  ~SignalingLinkTransportFactory() override;

  std::unique_ptr<cricket::IceTransportInternal> CreateIceTransport(
      const std::string& transport_name, int component) override;
  // Empty without a current link for conn_id, or for an ICE transport this
  // factory did not make.
  std::shared_ptr<cricket::DtlsTransportInternal> CreateDtlsTransport(
      std::unique_ptr<cricket::IceTransportInternal> ice_transport,
      const webrtc::CryptoOptions& crypto_options, const std::string& conn_id) override;
  // A channel to an access node controls ICE.
  cricket::IceRole GetIceRole() const override { return cricket::ICEROLE_CONTROLLING; }
  // The signaling link carries no reliable-message source of its own.
  vexa::VXReliableMessageChannel* GetReliableMessageSource() override { return nullptr; }

 private:
  ManagerSource source_;
};

// The factory over the connection manager of the engine's signaling
// manager, found at every request (the engine is held weakly).
std::shared_ptr<SignalingLinkTransportFactory> MakeSignalingLinkTransportFactory(
    const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
