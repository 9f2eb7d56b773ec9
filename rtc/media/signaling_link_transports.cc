#include "rtc/media/signaling_link_transports.h"

#include <utility>

#include "rtc/signaling/connection_manager_interface.h"
#include "rtc/signaling/signaling_manager.h"
#include "webrtc/rtc_base/logging.h"

namespace vedodado {

// ----- SignalingLinkIceTransport ---------------------------------------------------

SignalingLinkIceTransport::SignalingLinkIceTransport(std::string transport_name, int component)
    : transport_name_(std::move(transport_name)), component_(component) {}

SignalingLinkIceTransport::~SignalingLinkIceTransport() {
  if (link_ == nullptr) return;
  link_->SignalWritableState.disconnect(this);
  link_->SignalReceivingState.disconnect(this);
  link_->SignalNetworkRouteChanged.disconnect(this);
  link_->SignalStateChanged.disconnect(this);
  link_->SignalIceTransportStateChanged.disconnect(this);
  link_->SignalGatheringState.disconnect(this);
  link_->SignalIceMediaStateChanged.disconnect(this);
}

void SignalingLinkIceTransport::Bind(cricket::IceTransportInternal* link) {
  if (link_ != nullptr || link == nullptr) return;
  link_ = link;
  // Candidates and role conflicts stay the link's business: they are not
  // passed on.
  link_->SignalWritableState.connect(this, &SignalingLinkIceTransport::OnLinkWritable);
  link_->SignalReceivingState.connect(this, &SignalingLinkIceTransport::OnLinkReceiving);
  link_->SignalNetworkRouteChanged.connect(this, &SignalingLinkIceTransport::OnLinkRoute);
  link_->SignalStateChanged.connect(this, &SignalingLinkIceTransport::OnLinkState);
  link_->SignalIceTransportStateChanged.connect(
      this, &SignalingLinkIceTransport::OnLinkIceTransportState);
  link_->SignalGatheringState.connect(this, &SignalingLinkIceTransport::OnLinkGatheringState);
  link_->SignalIceMediaStateChanged.connect(this, &SignalingLinkIceTransport::OnLinkMediaState);
}

void SignalingLinkIceTransport::IgnoreSetup(const char* operation) {
  if (ignored_setup_calls_++ == 0) {
    RTC_LOG(LS_INFO) << "Media section " << transport_name_
                     << " rides the signaling link: its ICE set-up is the link's (" << operation
                     << " ignored)";
  }
}

bool SignalingLinkIceTransport::writable() const { return link_ != nullptr && link_->writable(); }

bool SignalingLinkIceTransport::receiving() const {
  return link_ != nullptr && link_->receiving();
}

int SignalingLinkIceTransport::SendPacket(const char*, size_t, const rtc::PacketOptions&, int) {
  return -1;
}

int SignalingLinkIceTransport::SetOption(rtc::Socket::Option, int) { return 0; }

int SignalingLinkIceTransport::GetError() { return link_ != nullptr ? link_->GetError() : 0; }

std::optional<rtc::NetworkRoute> SignalingLinkIceTransport::network_route() const {
  return link_ != nullptr ? link_->network_route() : std::nullopt;
}

cricket::IceTransportState SignalingLinkIceTransport::GetState() const {
  return link_ != nullptr ? link_->GetState() : cricket::IceTransportState::STATE_INIT;
}

webrtc::IceTransportState SignalingLinkIceTransport::GetIceTransportState() const {
  return link_ != nullptr ? link_->GetIceTransportState() : webrtc::IceTransportState::kNew;
}

cricket::IceRole SignalingLinkIceTransport::GetIceRole() const {
  return link_ != nullptr ? link_->GetIceRole() : cricket::ICEROLE_UNKNOWN;
}

void SignalingLinkIceTransport::SetIceRole(cricket::IceRole) { IgnoreSetup("SetIceRole"); }

void SignalingLinkIceTransport::SetIceTiebreaker(uint64_t) { IgnoreSetup("SetIceTiebreaker"); }

void SignalingLinkIceTransport::SetIceParameters(const cricket::IceParameters&) {
  IgnoreSetup("SetIceParameters");
}

void SignalingLinkIceTransport::SetRemoteIceParameters(const cricket::IceParameters&) {
  IgnoreSetup("SetRemoteIceParameters");
}

void SignalingLinkIceTransport::SetRemoteIceMode(cricket::IceMode) {
  IgnoreSetup("SetRemoteIceMode");
}

void SignalingLinkIceTransport::SetIceConfig(const cricket::IceConfig&) {
  IgnoreSetup("SetIceConfig");
}

void SignalingLinkIceTransport::SetPingIntervalOverride(bool, int) {
  IgnoreSetup("SetPingIntervalOverride");
}

void SignalingLinkIceTransport::MaybeStartGathering() { IgnoreSetup("MaybeStartGathering"); }

void SignalingLinkIceTransport::AddRemoteCandidate(const cricket::Candidate&) {
  IgnoreSetup("AddRemoteCandidate");
}

void SignalingLinkIceTransport::RemoveRemoteCandidate(const cricket::Candidate&) {
  IgnoreSetup("RemoveRemoteCandidate");
}

void SignalingLinkIceTransport::RemoveAllRemoteCandidates() {
  IgnoreSetup("RemoveAllRemoteCandidates");
}

cricket::IceGatheringState SignalingLinkIceTransport::gathering_state() const {
  return link_ != nullptr ? link_->gathering_state() : cricket::kIceGatheringNew;
}

bool SignalingLinkIceTransport::GetStats(cricket::ConnectionInfos* candidate_pair_stats_list,
                                         cricket::CandidateStatsList* candidate_stats_list) {
  return link_ != nullptr && link_->GetStats(candidate_pair_stats_list, candidate_stats_list);
}

std::optional<int> SignalingLinkIceTransport::GetRttEstimate() {
  return link_ != nullptr ? link_->GetRttEstimate() : std::nullopt;
}

const cricket::Connection* SignalingLinkIceTransport::selected_connection() const {
  return link_ != nullptr ? link_->selected_connection() : nullptr;
}

bool SignalingLinkIceTransport::strong_writable() const {
  return link_ != nullptr && link_->strong_writable();
}

void SignalingLinkIceTransport::SetMultiLinkConfig(const cricket::MultiLinkConfig&) {
  IgnoreSetup("SetMultiLinkConfig");
}

cricket::MultiLinkConfig SignalingLinkIceTransport::GetMultiLinkConfig() const {
  return link_ != nullptr ? link_->GetMultiLinkConfig() : cricket::MultiLinkConfig();
}

void SignalingLinkIceTransport::OnLinkWritable(rtc::PacketTransportInternal*) {
  SignalWritableState(this);
}

void SignalingLinkIceTransport::OnLinkReceiving(rtc::PacketTransportInternal*) {
  SignalReceivingState(this);
}

void SignalingLinkIceTransport::OnLinkState(cricket::IceTransportInternal*) {
  SignalStateChanged(this);
}

void SignalingLinkIceTransport::OnLinkIceTransportState(cricket::IceTransportInternal*) {
  SignalIceTransportStateChanged(this);
}

void SignalingLinkIceTransport::OnLinkGatheringState(cricket::IceTransportInternal*) {
  SignalGatheringState(this);
}

void SignalingLinkIceTransport::OnLinkMediaState(cricket::IceTransportInternal*, int state,
                                                 int value) {
  SignalIceMediaStateChanged(this, state, value);
}

void SignalingLinkIceTransport::OnLinkRoute(std::optional<rtc::NetworkRoute> route) {
  SignalNetworkRouteChanged(route);
}

// ----- SignalingLinkDtlsTransport --------------------------------------------------

SignalingLinkDtlsTransport::SignalingLinkDtlsTransport(
    std::unique_ptr<SignalingLinkIceTransport> ice,
    std::shared_ptr<cricket::DtlsTransportInternal> link)
    : link_(std::move(link)), ice_(std::move(ice)) {
  ice_->Bind(link_->get_ice_transport());
  link_->SignalReadPacket.connect(this, &SignalingLinkDtlsTransport::OnLinkReadPacket);
  link_->SignalWritableState.connect(this, &SignalingLinkDtlsTransport::OnLinkWritable);
  link_->SignalReceivingState.connect(this, &SignalingLinkDtlsTransport::OnLinkReceiving);
  link_->SignalReadyToSend.connect(this, &SignalingLinkDtlsTransport::OnLinkReadyToSend);
  link_->SignalSentPacket.connect(this, &SignalingLinkDtlsTransport::OnLinkSentPacket);
  link_->SignalNetworkRouteChanged.connect(this, &SignalingLinkDtlsTransport::OnLinkRoute);
  link_->dtls_state_event.connect(this, &SignalingLinkDtlsTransport::OnLinkDtlsState);
  link_->handshake_error_event.connect(this, &SignalingLinkDtlsTransport::OnLinkHandshakeError);
  link_->SignalSwitchDtlsTransport.connect(this, &SignalingLinkDtlsTransport::OnLinkSwitch);
  link_->SignalTransportSwitched.connect(this,
                                         &SignalingLinkDtlsTransport::OnLinkTransportSwitched);
}

SignalingLinkDtlsTransport::~SignalingLinkDtlsTransport() {
  // Listeners hear that this view goes; the link itself stays with its
  // channel.
  destroyed_event(this);
  SignalTransportDestroyed(this);
  link_->SignalReadPacket.disconnect(this);
  link_->SignalWritableState.disconnect(this);
  link_->SignalReceivingState.disconnect(this);
  link_->SignalReadyToSend.disconnect(this);
  link_->SignalSentPacket.disconnect(this);
  link_->SignalNetworkRouteChanged.disconnect(this);
  link_->dtls_state_event.disconnect(this);
  link_->handshake_error_event.disconnect(this);
  link_->SignalSwitchDtlsTransport.disconnect(this);
  link_->SignalTransportSwitched.disconnect(this);
  ice_.reset();
}

int SignalingLinkDtlsTransport::SendPacket(const char* data, size_t len,
                                           const rtc::PacketOptions& options, int flags) {
  return link_->SendPacket(data, len, options, flags);
}

int SignalingLinkDtlsTransport::SetOption(rtc::Socket::Option opt, int value) {
  return link_->SetOption(opt, value);
}

bool SignalingLinkDtlsTransport::GetOption(rtc::Socket::Option opt, int* value) {
  return link_->GetOption(opt, value);
}

std::optional<rtc::NetworkRoute> SignalingLinkDtlsTransport::network_route() const {
  return link_->network_route();
}

const webrtc::CryptoOptions& SignalingLinkDtlsTransport::get_crypto_options() const {
  return link_->get_crypto_options();
}

bool SignalingLinkDtlsTransport::get_dtls_role(rtc::SSLRole* role) const {
  if (link_->get_dtls_role(role)) return true;
  if (!description_role_) return false;
  *role = *description_role_;
  return true;
}

void SignalingLinkDtlsTransport::KeepSetupOffTheLink() {
  if (ignored_setup_calls_++ == 0) {
    RTC_LOG(LS_INFO) << "Media section " << transport_name()
                     << " rides the signaling link: the description's DTLS set-up stays off it";
  }
}

bool SignalingLinkDtlsTransport::set_dtls_role(rtc::SSLRole role) {
  KeepSetupOffTheLink();
  description_role_ = role;
  return true;
}

bool SignalingLinkDtlsTransport::get_srtp_crypto_suite(int* cipher) {
  return link_->get_srtp_crypto_suite(cipher);
}

bool SignalingLinkDtlsTransport::get_ssl_cipher_suite(int* cipher) {
  return link_->get_ssl_cipher_suite(cipher);
}

rtc::scoped_refptr<rtc::RTCCertificate> SignalingLinkDtlsTransport::get_local_certificate()
    const {
  return link_->get_local_certificate();
}

bool SignalingLinkDtlsTransport::set_local_certificate(
    const rtc::scoped_refptr<rtc::RTCCertificate>&) {
  return false;
}

std::unique_ptr<rtc::SSLCertChain> SignalingLinkDtlsTransport::get_remote_cert_chain() const {
  return link_->get_remote_cert_chain();
}

bool SignalingLinkDtlsTransport::export_keying_material(const std::string& label,
                                                        const uint8_t* context,
                                                        size_t context_len, bool use_context,
                                                        uint8_t* result, size_t result_len) {
  return link_->export_keying_material(label, context, context_len, use_context, result,
                                       result_len);
}

bool SignalingLinkDtlsTransport::set_remote_fingerprint(const std::string&, const uint8_t*,
                                                        size_t) {
  KeepSetupOffTheLink();
  return true;
}

bool SignalingLinkDtlsTransport::set_ssl_max_protocol_version(rtc::SSLProtocolVersion) {
  return true;
}

void SignalingLinkDtlsTransport::set_srtp_key_cache_enabled(bool enabled) {
  link_->set_srtp_key_cache_enabled(enabled);
}

bool SignalingLinkDtlsTransport::is_srtp_key_cache_enabled() const {
  return link_->is_srtp_key_cache_enabled();
}

void SignalingLinkDtlsTransport::cache_srtp_keys(int crypto_suite,
                                                 const std::vector<uint8_t>& send_key,
                                                 const std::vector<uint8_t>& recv_key) {
  link_->cache_srtp_keys(crypto_suite, send_key, recv_key);
}

bool SignalingLinkDtlsTransport::get_cached_srtp_keys(int* crypto_suite,
                                                      std::vector<uint8_t>* send_key,
                                                      std::vector<uint8_t>* recv_key) const {
  return link_->get_cached_srtp_keys(crypto_suite, send_key, recv_key);
}

void SignalingLinkDtlsTransport::notify_transport_switch(
    cricket::DtlsTransportInternal* successor) {
  transport_switch_event(this, successor);
}

void SignalingLinkDtlsTransport::notify_rtp_transport_switched(int mode) {
  rtp_transport_switched_event(mode);
}

bool SignalingLinkDtlsTransport::get_sdes_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                                               std::vector<uint8_t>* recv_key) const {
  return link_->get_sdes_keys(crypto_suite, send_key, recv_key);
}

bool SignalingLinkDtlsTransport::GetSrtpKeys(int* crypto_suite, std::vector<uint8_t>* send_key,
                                             std::vector<uint8_t>* recv_key) const {
  return link_->GetSrtpKeys(crypto_suite, send_key, recv_key);
}

void SignalingLinkDtlsTransport::OnLinkReadPacket(rtc::PacketTransportInternal*,
                                                  const char* data, size_t size,
                                                  const int64_t& packet_time_us, int flags) {
  SignalReadPacket(this, data, size, packet_time_us, flags);
}

void SignalingLinkDtlsTransport::OnLinkWritable(rtc::PacketTransportInternal*) {
  SignalWritableState(this);
}

void SignalingLinkDtlsTransport::OnLinkReceiving(rtc::PacketTransportInternal*) {
  SignalReceivingState(this);
}

void SignalingLinkDtlsTransport::OnLinkReadyToSend(rtc::PacketTransportInternal*) {
  SignalReadyToSend(this);
}

void SignalingLinkDtlsTransport::OnLinkSentPacket(rtc::PacketTransportInternal*,
                                                  const rtc::SentPacket& sent) {
  SignalSentPacket(this, sent);
}

void SignalingLinkDtlsTransport::OnLinkRoute(std::optional<rtc::NetworkRoute> route) {
  SignalNetworkRouteChanged(route);
}

void SignalingLinkDtlsTransport::OnLinkDtlsState(cricket::DtlsTransportInternal*,
                                                 cricket::DtlsState state) {
  dtls_state_event(this, state);
}

void SignalingLinkDtlsTransport::OnLinkHandshakeError(rtc::SSLHandshakeError error) {
  handshake_error_event(error);
}

// The signaling link moved to another link (the direct path or back): the
// media section moves with it, onto a view of the new link.
void SignalingLinkDtlsTransport::OnLinkSwitch(
    cricket::DtlsTransportInternal*,
    const std::shared_ptr<cricket::DtlsTransportInternal>& next_link) {
  if (!next_link || next_link == link_ || next_link->get_ice_transport() == nullptr) return;
  auto ice = std::make_unique<SignalingLinkIceTransport>(transport_name(), ice_->component());
  std::shared_ptr<cricket::DtlsTransportInternal> next =
      std::make_shared<SignalingLinkDtlsTransport>(std::move(ice), next_link);
  SignalSwitchDtlsTransport(this, next);
}

void SignalingLinkDtlsTransport::OnLinkTransportSwitched(int type) {
  rtp_transport_switched_event(type);
}

// ----- SignalingLinkTransportFactory -----------------------------------------------

SignalingLinkTransportFactory::SignalingLinkTransportFactory(ManagerSource source)
    : source_(std::move(source)) {}

SignalingLinkTransportFactory::~SignalingLinkTransportFactory() = default;

std::unique_ptr<cricket::IceTransportInternal> SignalingLinkTransportFactory::CreateIceTransport(
    const std::string& transport_name, int component) {
  return std::make_unique<SignalingLinkIceTransport>(transport_name, component);
}

std::shared_ptr<cricket::DtlsTransportInternal> SignalingLinkTransportFactory::CreateDtlsTransport(
    std::unique_ptr<cricket::IceTransportInternal> ice_transport, const webrtc::CryptoOptions&,
    const std::string& conn_id) {
  auto* view = dynamic_cast<SignalingLinkIceTransport*>(ice_transport.get());
  if (view == nullptr) return nullptr;
  std::shared_ptr<ConnectionManagerInterface> manager = source_ ? source_() : nullptr;
  std::shared_ptr<cricket::DtlsTransportInternal> link =
      manager ? manager->CreateDtlsTransport(conn_id) : nullptr;
  if (!link || link->get_ice_transport() == nullptr) {
    RTC_LOG(LS_WARNING) << "No signaling link for media section " << view->transport_name()
                        << ", conn_id: " << conn_id;
    return nullptr;
  }
  RTC_LOG(LS_INFO) << "Media section " << view->transport_name()
                   << " rides the signaling link, conn_id: " << conn_id
                   << ", dtls_state: " << cricket::DtlsStateName(link->get_dtls_state())
                   << ", srtp_keys: " << (link->HasSrtpKeys() ? 1 : 0);
  ice_transport.release();
  return std::make_shared<SignalingLinkDtlsTransport>(
      std::unique_ptr<SignalingLinkIceTransport>(view), std::move(link));
}

std::shared_ptr<SignalingLinkTransportFactory> MakeSignalingLinkTransportFactory(
    const std::shared_ptr<EngineContext>& context) {
  std::weak_ptr<EngineContext> weak = context;
  return std::make_shared<SignalingLinkTransportFactory>(
      [weak]() -> std::shared_ptr<ConnectionManagerInterface> {
        std::shared_ptr<EngineContext> engine = weak.lock();
        std::shared_ptr<SignalingManager> signaling = engine ? GetSignalingManager(engine) : nullptr;
        return signaling ? signaling->GetConnectionManager() : nullptr;
      });
}

}  // namespace vedodado
