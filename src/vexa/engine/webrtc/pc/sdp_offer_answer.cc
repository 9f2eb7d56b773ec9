#include "src/vexa/engine/webrtc/pc/sdp_offer_answer.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>

#include "p2p/base/port_allocator.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {

namespace {

using SigState = PeerConnectionInterface::SignalingState;

constexpr size_t kOfferAnswerCnameLength = 16;
constexpr size_t kOfferAnswerMaxMidLength = 32;
constexpr int kOfferAnswerUnset = PeerConnectionInterface::RTCOfferAnswerOptions::kUndefined;

// 16 characters of a 64-letter alphabet, from the CSPRNG; empty on failure.
std::string OfferAnswerRandomCname() {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char bytes[kOfferAnswerCnameLength];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) return std::string();
  std::string out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b & 63]);
  return out;
}

RTCError OfferAnswerLoggedError(RTCErrorType type, const std::string& message) {
  return LogAndReturnError(RTCError(type, message));
}

const char* OfferAnswerSdpTypeName(SdpType type) {
  switch (type) {
    case SdpType::kOffer:
      return "offer";
    case SdpType::kPrAnswer:
      return "pranswer";
    case SdpType::kAnswer:
      return "answer";
    case SdpType::kRollback:
      break;
  }
  return "";
}

std::string OfferAnswerSetErrorText(SdpOfferAnswerHandler::Source source, SdpType type,
                                    const RTCError& error) {
  return std::string("Failed to set ") +
         (source == SdpOfferAnswerHandler::Source::kLocal ? "local" : "remote") + " " +
         OfferAnswerSdpTypeName(type) + " sdp: " + error.message();
}

const cricket::StreamParams* OfferAnswerStreamWithSsrc(const cricket::StreamParamsVec& streams,
                                                       uint32_t ssrc) {
  for (const auto& s : streams) {
    if (s.has_ssrc(ssrc)) return &s;
  }
  return nullptr;
}

bool OfferAnswerSectionHasSsrc(const cricket::ContentInfo& section, uint32_t ssrc) {
  return OfferAnswerStreamWithSsrc(section.media_description()->streams(), ssrc) != nullptr;
}

// Same names and media types in order (recycled sections of an offer
// excepted).
bool OfferAnswerSectionsKeepOrder(const cricket::SessionDescription* current,
                                  const cricket::SessionDescription* secondary,
                                  const cricket::SessionDescription* next, SdpType type) {
  if (current->contents().size() > next->contents().size()) return false;
  for (size_t i = 0; i < current->contents().size(); ++i) {
    const cricket::ContentInfo& cur = current->contents()[i];
    const cricket::ContentInfo& nxt = next->contents()[i];
    const bool secondary_rejected =
        secondary && i < secondary->contents().size() && secondary->contents()[i].rejected;
    if (type == SdpType::kOffer && !nxt.rejected && (cur.rejected || secondary_rejected)) {
      continue;
    }
    if (cur.name != nxt.name) return false;
    if (!cur.media_description() || !nxt.media_description()) {
      if (cur.media_description() != nxt.media_description()) return false;
      continue;
    }
    if (cur.media_description()->type() != nxt.media_description()->type()) return false;
  }
  return true;
}

bool OfferAnswerFirstOfGroupOrUngrouped(const cricket::ContentInfo& content,
                                        const BundleGroupsByMid& groups) {
  auto it = groups.find(content.name);
  if (it == groups.end()) return true;
  const std::string* first = it->second->FirstContentName();
  return first && *first == content.name;
}

// Logs `log_prefix` and `text`, then posts the failure to a create observer.
void OfferAnswerFailCreate(PeerConnectionSdpMethods* pc, CreateSessionDescriptionObserver* observer,
                           RTCErrorType type, const std::string& text,
                           const char* log_prefix = "") {
  RTC_LOG(LS_ERROR) << log_prefix << text;
  pc->PostCreateSessionDescriptionFailure(observer, RTCError(type, text));
}

// Sends and receives of the audio and video sections: a receive wish left
// unset receives.
struct OfferAnswerMediaWishes {
  bool send_audio = false;
  bool send_video = false;
  bool recv_audio = false;
  bool recv_video = false;
  RtpTransceiverDirection audio_direction = RtpTransceiverDirection::kInactive;
  RtpTransceiverDirection video_direction = RtpTransceiverDirection::kInactive;
};

// Fills the options offers and answers share and reads the media wishes.
OfferAnswerMediaWishes OfferAnswerStartOptions(
    PeerConnectionSdpMethods* pc, const PeerConnectionInterface::RTCOfferAnswerOptions& options,
    cricket::NegotiationOptions* session_options) {
  session_options->comfort_noise = options.voice_activity_detection;
  session_options->bundle = options.use_rtp_mux;
  auto receives = [](int wish) { return wish == kOfferAnswerUnset || wish > 0; };
  OfferAnswerMediaWishes wishes;
  wishes.send_audio = pc->HasAudioSender();
  wishes.send_video = pc->HasVideoSender();
  wishes.recv_audio = receives(options.offer_to_receive_audio);
  wishes.recv_video = receives(options.offer_to_receive_video);
  wishes.audio_direction =
      RtpTransceiverDirectionFromSendRecv(wishes.send_audio, wishes.recv_audio);
  wishes.video_direction =
      RtpTransceiverDirectionFromSendRecv(wishes.send_video, wishes.recv_video);
  return wishes;
}

void OfferAnswerDiscardCandidatePool(PeerConnectionSdpMethods* pc) {
  if (cricket::PortAllocator* allocator = pc->PortAllocatorOf()) {
    pc->network_thread()->Invoke<void>(RTC_FROM_HERE,
                                       [allocator] { allocator->DiscardCandidatePool(); });
  }
}

// The pending and current description of one side.
struct OfferAnswerDescriptionSlots {
  std::unique_ptr<SessionDescriptionInterface>& pending;
  std::unique_ptr<SessionDescriptionInterface>& current;
};

// What installing a description took out of the slots, kept alive until the
// apply step ends.
struct OfferAnswerReplacedDescriptions {
  std::unique_ptr<SessionDescriptionInterface> own;
  std::unique_ptr<SessionDescriptionInterface> other;
};

// An offer or provisional answer becomes its side's pending description; an
// answer becomes the current one and promotes the other side's pending one.
OfferAnswerReplacedDescriptions OfferAnswerInstallDescription(
    std::unique_ptr<SessionDescriptionInterface> desc, OfferAnswerDescriptionSlots own,
    OfferAnswerDescriptionSlots other) {
  OfferAnswerReplacedDescriptions replaced;
  if (desc->GetType() != SdpType::kAnswer) {
    replaced.own = std::move(own.pending);
    own.pending = std::move(desc);
    return replaced;
  }
  replaced.own = own.pending ? std::move(own.pending) : std::move(own.current);
  own.current = std::move(desc);
  own.pending.reset();
  if (other.pending) {
    replaced.other = std::move(other.current);
    other.current = std::move(other.pending);
  }
  return replaced;
}

// Forgets the credentials an ICE restart replaces once the current local
// description uses none of them.
void OfferAnswerForgetReplacedCredentials(
    std::set<std::pair<std::string, std::string>>* credentials,
    const SessionDescriptionInterface* current_local) {
  if (credentials->empty() || !current_local) return;
  for (const auto& info : current_local->description()->transport_infos()) {
    if (credentials->count({info.description.ice_ufrag, info.description.ice_pwd})) return;
  }
  credentials->clear();
}

// The first data section when it carries RTP data channels.
const cricket::MediaContentDescription* OfferAnswerRtpDataSection(
    const cricket::SessionDescription* sdesc) {
  const cricket::ContentInfo* data = cricket::GetFirstDataContent(sdesc);
  if (!data || !data->media_description() ||
      data->media_description()->protocol().rfind("RTP/", 0) != 0) {
    return nullptr;
  }
  return data->media_description();
}

// Reconciles the tracks of the first audio and the first video section on
// the worker thread, then reports each section's changes on this thread.
template <typename Reconcile, typename Report>
void OfferAnswerForEachMediaSection(rtc::Thread* worker, const char* location,
                                    const cricket::SessionDescription* sdesc,
                                    Reconcile reconcile, Report report) {
  for (const cricket::ContentInfo* section :
       {cricket::GetFirstAudioContent(sdesc), cricket::GetFirstVideoContent(sdesc)}) {
    if (!section) continue;
    std::vector<vexa::VXTrackInfo> added;
    std::vector<vexa::VXTrackInfo> removed;
    worker->Invoke<void>(rtc::Location(location, __FILE__),
                         [&] { reconcile(section, &added, &removed); });
    report(section, added, removed);
  }
}

// Has the engine remove each track and records it as removed.
void OfferAnswerRemoveTracks(PeerConnectionSdpMethods* pc,
                             const std::vector<vexa::VXTrackInfo>& tracks,
                             std::vector<vexa::VXTrackInfo>* removed) {
  for (const auto& info : tracks) {
    removed->push_back(info);
    pc->RemoveVXTrack(info);
  }
}

// The record of a track the engine is asked to create; kinds 2 and 3 are
// video.
vexa::VXTrackInfo OfferAnswerNewTrackInfo(int32_t kind, std::string stream_id,
                                          std::string sender_id, uint32_t ssrc, bool is_screen) {
  vexa::VXTrackInfo info;
  info.kind = kind;
  info.stream_id = std::move(stream_id);
  info.sender_id = std::move(sender_id);
  info.ssrc = ssrc;
  info.is_screen = is_screen;
  info.media_kind = kind >= 2 ? "video" : "audio";
  return info;
}

// A remote track's stream: its first stream id, "default" without one.
std::string OfferAnswerRemoteStreamId(const cricket::StreamParams& stream) {
  return stream.first_stream_id().empty() ? std::string("default") : stream.first_stream_id();
}

}  // namespace

const char* SessionErrorName(SessionErrorKind kind) {
  switch (kind) {
    case SessionErrorKind::kNone:
      return "ERROR_NONE";
    case SessionErrorKind::kContent:
      return "ERROR_CONTENT";
    case SessionErrorKind::kTransport:
      return "ERROR_TRANSPORT";
  }
  return "";
}

const char* SignalingStateName(PeerConnectionInterface::SignalingState state) {
  switch (state) {
    case SigState::kStable:
      return "kStable";
    case SigState::kHaveLocalOffer:
      return "kHaveLocalOffer";
    case SigState::kHaveLocalPrAnswer:
      return "kHavePrAnswer";
    case SigState::kHaveRemoteOffer:
      return "kHaveRemoteOffer";
    case SigState::kHaveRemotePrAnswer:
      return "kHaveRemotePrAnswer";
    case SigState::kClosed:
      return "kClosed";
  }
  return "";
}

// Reports a remote-description outcome to a set-description observer
// through the peer connection's posted notifications.
class SdpOfferAnswerHandler::SetSessionDescriptionObserverAdapter
    : public SetRemoteDescriptionObserverInterface {
 public:
  SetSessionDescriptionObserverAdapter(SdpOfferAnswerHandler* handler,
                                       rtc::scoped_refptr<SetSessionDescriptionObserver> inner)
      : handler_(handler), inner_(std::move(inner)) {}
  void OnSetRemoteDescriptionComplete(RTCError error) override {
    if (!handler_ || !inner_) return;
    if (error.ok()) {
      handler_->pc_->PostSetSessionDescriptionSuccess(inner_.get());
    } else {
      handler_->pc_->PostSetSessionDescriptionFailure(inner_.get(), std::move(error));
    }
  }

 private:
  SdpOfferAnswerHandler* handler_;
  rtc::scoped_refptr<SetSessionDescriptionObserver> inner_;
};

SdpOfferAnswerHandler::SdpOfferAnswerHandler(PeerConnectionSdpMethods* pc)
    : pc_(pc),
      local_streams_(StreamCollection::Create()),
      remote_streams_(StreamCollection::Create()) {
  rtcp_cname_ = OfferAnswerRandomCname();
  if (rtcp_cname_.empty()) RTC_LOG(LS_ERROR) << "Failed to generate CNAME.";
}

SdpOfferAnswerHandler::~SdpOfferAnswerHandler() {
  stream_observers_.clear();
  pending_remote_description_.reset();
  current_remote_description_.reset();
  pending_local_description_.reset();
  current_local_description_.reset();
  webrtc_session_desc_factory_.reset();
}

void SdpOfferAnswerHandler::Initialize(
    const PeerConnectionInterface::RTCConfiguration& configuration,
    std::unique_ptr<rtc::RTCCertificateGeneratorInterface> cert_generator) {
  rtc::scoped_refptr<rtc::RTCCertificate> certificate;
  if (!configuration.certificates.empty()) certificate = configuration.certificates[0];
  if (!pc_->DtlsIsEnabled()) {
    cert_generator.reset();
    certificate = nullptr;
  } else if (certificate) {
    cert_generator.reset();
  }
  webrtc_session_desc_factory_.reset();
  PeerConnectionSdpMethods* pc = pc_;
  webrtc_session_desc_factory_ = std::make_unique<WebRtcSessionDescriptionFactory>(
      pc_->signaling_thread(), this, pc_->GetSessionId(), std::move(cert_generator), certificate,
      [pc](const rtc::scoped_refptr<rtc::RTCCertificate>& cert) {
        pc->TransportController()->SetLocalCertificate(cert);
      });
  if (pc_->FactoryOptions().disable_encryption) {
    webrtc_session_desc_factory_->SetSdesPolicy(cricket::SEC_DISABLED);
  }
  webrtc_session_desc_factory_->set_enable_encrypted_rtp_header_extensions(
      pc_->CryptoOptionsOf().srtp.enable_encrypted_rtp_header_extensions);
  webrtc_session_desc_factory_->set_is_unified_plan(pc_->UsesUnifiedPlan());
}

// ---- state provider ----

std::vector<cricket::AudioCodec> SdpOfferAnswerHandler::SupportedAudioCodecs() const {
  return pc_->SupportedAudioCodecs();
}
std::vector<cricket::AudioCodec> SdpOfferAnswerHandler::SupportedAudioReceiveCodecs() const {
  return pc_->SupportedAudioReceiveCodecs();
}
std::vector<RtpExtension> SdpOfferAnswerHandler::AudioHeaderExtensions() const {
  return pc_->AudioHeaderExtensions();
}
std::vector<cricket::VideoCodec> SdpOfferAnswerHandler::SupportedVideoCodecs() const {
  return pc_->SupportedVideoCodecs();
}
std::vector<RtpExtension> SdpOfferAnswerHandler::VideoHeaderExtensions() const {
  return pc_->VideoHeaderExtensions();
}
std::vector<cricket::DataCodec> SdpOfferAnswerHandler::SupportedDataCodecs() const {
  return pc_->SupportedDataCodecs();
}
bool SdpOfferAnswerHandler::IsChannelProfileSeven() const { return pc_->IsChannelProfileSeven(); }

const SessionDescriptionInterface* SdpOfferAnswerHandler::local_description() const {
  return pending_local_description_ ? pending_local_description_.get()
                                    : current_local_description_.get();
}

const SessionDescriptionInterface* SdpOfferAnswerHandler::remote_description() const {
  return pending_remote_description_ ? pending_remote_description_.get()
                                     : current_remote_description_.get();
}

SessionDescriptionInterface* SdpOfferAnswerHandler::mutable_remote_description() {
  return pending_remote_description_ ? pending_remote_description_.get()
                                     : current_remote_description_.get();
}

bool SdpOfferAnswerHandler::IceRestartNeeded(const std::string& content_name) const {
  return pc_->TransportController()->NeedsIceRestart(content_name);
}

bool SdpOfferAnswerHandler::IsIceRestartPending(const std::string& content_name) const {
  return pending_ice_restarts_.count(content_name) != 0;
}

std::optional<rtc::SSLRole> SdpOfferAnswerHandler::DtlsRoleOfMid(const std::string& mid) const {
  return pc_->TransportController()->GetDtlsRole(mid);
}

rtc::scoped_refptr<StreamCollectionInterface> SdpOfferAnswerHandler::local_streams() {
  return local_streams_;
}

rtc::scoped_refptr<StreamCollectionInterface> SdpOfferAnswerHandler::remote_streams() {
  return remote_streams_;
}

// ---- signaling state ----

void SdpOfferAnswerHandler::ChangeSignalingState(SigState state) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::ChangeSignalingState");
  if (signaling_state_ == state) return;
  RTC_LOG(LS_INFO) << "Session: " << pc_->GetSessionId()
                   << " Old state: " << SignalingStateName(signaling_state_)
                   << " New state: " << SignalingStateName(state);
  signaling_state_ = state;
  if (PeerConnectionObserver* observer = pc_->ObserverOf()) observer->OnSignalingChange(state);
}

void SdpOfferAnswerHandler::ClearTrackInfoLists() {
  local_audio_tracks_.clear();
  local_video_tracks_.clear();
  remote_audio_tracks_.clear();
  remote_video_tracks_.clear();
}

void SdpOfferAnswerHandler::DestroyDataTransportAtClose() { pc_->DestroyDataChannelTransport(); }

void SdpOfferAnswerHandler::NotifyRenegotiationNeeded() {
  if (PeerConnectionObserver* observer = pc_->ObserverOf()) observer->OnRenegotiationNeeded();
}

void SdpOfferAnswerHandler::UpdateNegotiationNeeded() {
  if (!pc_->UsesUnifiedPlan()) {
    // Plan B: every update notifies.
    NotifyRenegotiationNeeded();
    return;
  }
  if (pc_->IsPeerConnectionClosed() || signaling_state_ != SigState::kStable) return;
  if (!NegotiationIsNeeded()) {
    negotiation_needed_ = false;
    ++negotiation_needed_event_id_;
    return;
  }
  if (negotiation_needed_) return;
  negotiation_needed_ = true;
  NotifyRenegotiationNeeded();
}

// ---- candidates ----

RTCErrorOr<const cricket::ContentInfo*> SdpOfferAnswerHandler::FindContentForCandidate(
    const SessionDescriptionInterface* desc, const IceCandidateInterface* candidate) {
  const auto& contents = desc->description()->contents();
  if (!candidate->sdp_mid().empty()) {
    for (const auto& content : contents) {
      if (content.name == candidate->sdp_mid()) return &content;
    }
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "Mid " + candidate->sdp_mid() +
                        " specified but no media section with that mid found.");
  }
  if (candidate->sdp_mline_index() < 0) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "Neither sdp_mline_index nor sdp_mid specified.");
  }
  const size_t index = static_cast<size_t>(candidate->sdp_mline_index());
  if (index < contents.size()) return &contents[index];
  return RTCError(RTCErrorType::INVALID_RANGE,
                  "Media line index (" + std::to_string(index) +
                      ") out of range (number of mlines: " + std::to_string(contents.size()) +
                      ").");
}

bool SdpOfferAnswerHandler::ReadyToUseRemoteCandidate(const IceCandidateInterface* candidate,
                                                      const SessionDescriptionInterface* remote,
                                                      bool* valid) {
  *valid = true;
  const SessionDescriptionInterface* desc = remote ? remote : remote_description();
  if (!desc) return false;
  auto content = FindContentForCandidate(desc, candidate);
  if (!content.ok()) {
    RTC_LOG(LS_ERROR) << "ReadyToUseRemoteCandidate: Invalid candidate. "
                      << content.error().message();
    *valid = false;
    return false;
  }
  return !pc_->TransportNameOfContent(content.value()->name).empty();
}

AddIceCandidateResult SdpOfferAnswerHandler::AddIceCandidateInternal(
    const IceCandidateInterface* candidate) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::AddIceCandidate");
  if (pc_->IsPeerConnectionClosed()) {
    RTC_LOG(LS_ERROR) << "AddIceCandidate: PeerConnection is closed.";
    return AddIceCandidateResult::kFailClosed;
  }
  if (!remote_description()) {
    RTC_LOG(LS_ERROR) << "AddIceCandidate: ICE candidates can't be added without any remote "
                         "session description.";
    return AddIceCandidateResult::kFailNoRemoteDescription;
  }
  if (!candidate) {
    RTC_LOG(LS_ERROR) << "AddIceCandidate: Candidate is null.";
    return AddIceCandidateResult::kFailNullCandidate;
  }
  bool valid = false;
  const bool ready = ReadyToUseRemoteCandidate(candidate, nullptr, &valid);
  if (!valid) return AddIceCandidateResult::kFailNotValid;
  if (!mutable_remote_description()->AddCandidate(candidate)) {
    RTC_LOG(LS_ERROR) << "AddIceCandidate: Candidate cannot be used.";
    return AddIceCandidateResult::kFailInAddition;
  }
  if (!ready) {
    RTC_LOG(LS_INFO) << "AddIceCandidate: Not ready to use candidate.";
    return AddIceCandidateResult::kFailNotReady;
  }
  if (!pc_->UseRemoteCandidate(candidate)) return AddIceCandidateResult::kFailNotUsable;
  pc_->RecordUsageEvent(static_cast<int>(UsageEvent::REMOTE_CANDIDATE_ADDED));
  return AddIceCandidateResult::kSuccess;
}

bool SdpOfferAnswerHandler::AddIceCandidate(const IceCandidateInterface* candidate) {
  const AddIceCandidateResult result = AddIceCandidateInternal(candidate);
  return result == AddIceCandidateResult::kSuccess ||
         result == AddIceCandidateResult::kFailNotReady;
}

void SdpOfferAnswerHandler::AddLocalCandidateToDescription(
    const IceCandidateInterface* candidate) {
  SessionDescriptionInterface* local = pending_local_description_
                                           ? pending_local_description_.get()
                                           : current_local_description_.get();
  if (local) local->AddCandidate(candidate);
}

bool SdpOfferAnswerHandler::RemoveIceCandidates(
    const std::vector<cricket::Candidate>& candidates) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::RemoveIceCandidates");
  if (pc_->IsPeerConnectionClosed()) {
    RTC_LOG(LS_ERROR) << "RemoveIceCandidates: PeerConnection is closed.";
    return false;
  }
  if (!remote_description()) {
    RTC_LOG(LS_ERROR) << "RemoveIceCandidates: ICE candidates can't be removed without any "
                         "remote session description.";
    return false;
  }
  if (candidates.empty()) {
    RTC_LOG(LS_ERROR) << "RemoveIceCandidates: candidates are empty.";
    return false;
  }
  const size_t removed = mutable_remote_description()->RemoveCandidates(candidates);
  if (removed != candidates.size()) {
    RTC_LOG(LS_ERROR) << "RemoveIceCandidates: Failed to remove candidates. Requested "
                      << candidates.size() << " but only " << removed << " are removed.";
  }
  RTCError error = pc_->TransportController()->RemoveRemoteCandidates(candidates);
  if (!error.ok()) {
    RTC_LOG(LS_ERROR) << "RemoveIceCandidates: Error when removing remote candidates: "
                      << error.message();
  }
  return true;
}

void SdpOfferAnswerHandler::DropLocalCandidates(
    const std::vector<cricket::Candidate>& candidates) {
  SessionDescriptionInterface* local = pending_local_description_
                                           ? pending_local_description_.get()
                                           : current_local_description_.get();
  if (local) local->RemoveCandidates(candidates);
}

void SdpOfferAnswerHandler::RequestIceRestart() {
  local_ice_credentials_to_replace_.clear();
  for (const SessionDescriptionInterface* desc :
       {current_local_description_.get(), pending_local_description_.get()}) {
    if (!desc) continue;
    for (const auto& info : desc->description()->transport_infos()) {
      local_ice_credentials_to_replace_.emplace(info.description.ice_ufrag,
                                                info.description.ice_pwd);
    }
  }
  NotifyRenegotiationNeeded();
}

// ---- offers and answers ----

void SdpOfferAnswerHandler::DoCreateOffer(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options,
    rtc::scoped_refptr<CreateSessionDescriptionObserver> observer) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::DoCreateOffer");
  if (!observer) {
    RTC_LOG(LS_ERROR) << "CreateOffer - observer is NULL.";
    return;
  }
  if (pc_->IsPeerConnectionClosed()) {
    OfferAnswerFailCreate(pc_, observer.get(), RTCErrorType::INVALID_STATE,
                          "CreateOffer called when PeerConnection is closed.");
    return;
  }
  if (session_error_ != SessionErrorKind::kNone) {
    OfferAnswerFailCreate(pc_, observer.get(), RTCErrorType::INTERNAL_ERROR,
                          BuildSessionErrorText(), "CreateOffer: ");
    return;
  }
  auto out_of_range = [](int v) { return v < kOfferAnswerUnset || v > 1; };
  if (out_of_range(options.offer_to_receive_audio) ||
      out_of_range(options.offer_to_receive_video)) {
    OfferAnswerFailCreate(pc_, observer.get(), RTCErrorType::INVALID_PARAMETER,
                          "CreateOffer called with invalid options.");
    return;
  }
  if (pc_->UsesUnifiedPlan()) {
    RTCError legacy = HandleLegacyOfferOptions(options);
    if (!legacy.ok()) {
      pc_->PostCreateSessionDescriptionFailure(observer.get(), std::move(legacy));
      return;
    }
  }
  cricket::NegotiationOptions session_options;
  GetOptionsForOffer(options, &session_options);
  webrtc_session_desc_factory_->CreateOffer(observer.get(), options, session_options);
}

void SdpOfferAnswerHandler::DoCreateAnswer(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options,
    rtc::scoped_refptr<CreateSessionDescriptionObserver> observer) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::DoCreateAnswer");
  if (!observer) {
    RTC_LOG(LS_ERROR) << "CreateAnswer - observer is NULL.";
    return;
  }
  if (session_error_ != SessionErrorKind::kNone) {
    OfferAnswerFailCreate(pc_, observer.get(), RTCErrorType::INTERNAL_ERROR,
                          BuildSessionErrorText(), "CreateAnswer: ");
    return;
  }
  if (signaling_state_ != SigState::kHaveRemoteOffer &&
      signaling_state_ != SigState::kHaveLocalPrAnswer) {
    OfferAnswerFailCreate(
        pc_, observer.get(), RTCErrorType::INVALID_STATE,
        "PeerConnection cannot create an answer in a state other than have-remote-offer or "
        "have-local-pranswer.");
    return;
  }
  if (pc_->UsesUnifiedPlan()) {
    if (options.offer_to_receive_audio != kOfferAnswerUnset) {
      RTC_LOG(LS_WARNING) << "CreateAnswer: offer_to_receive_audio is not supported with Unified "
                             "Plan semantics. Use the RtpTransceiver API instead.";
    }
    if (options.offer_to_receive_video != kOfferAnswerUnset) {
      RTC_LOG(LS_WARNING) << "CreateAnswer: offer_to_receive_video is not supported with Unified "
                             "Plan semantics. Use the RtpTransceiver API instead.";
    }
  }
  cricket::NegotiationOptions session_options;
  GetOptionsForAnswer(options, &session_options);
  webrtc_session_desc_factory_->CreateAnswer(observer.get(), session_options);
}

void SdpOfferAnswerHandler::GenerateSectionOptions(const SessionDescriptionInterface* desc,
                                                   RtpTransceiverDirection audio_direction,
                                                   RtpTransceiverDirection video_direction,
                                                   cricket::NegotiationOptions* session_options) {
  bool audio_done = false;
  bool video_done = false;
  bool data_done = false;
  for (const auto& content : desc->description()->contents()) {
    const cricket::MediaContentDescription* media = content.media_description();
    const cricket::MediaType type = media ? media->type() : cricket::MEDIA_TYPE_DATA;
    if (type == cricket::MEDIA_TYPE_AUDIO || type == cricket::MEDIA_TYPE_VIDEO) {
      bool& done = type == cricket::MEDIA_TYPE_AUDIO ? audio_done : video_done;
      const RtpTransceiverDirection d =
          type == cricket::MEDIA_TYPE_AUDIO ? audio_direction : video_direction;
      if (!done) {
        session_options->sections.emplace_back(type, content.name, d,
                                               d == RtpTransceiverDirection::kInactive);
        done = true;
      } else {
        session_options->sections.emplace_back(type, content.name,
                                               RtpTransceiverDirection::kInactive, true);
      }
    } else {
      if (!data_done) {
        session_options->sections.emplace_back(cricket::MEDIA_TYPE_DATA, content.name,
                                               RtpTransceiverDirection::kSendRecv, false);
        data_done = true;
      } else {
        session_options->sections.emplace_back(cricket::MEDIA_TYPE_DATA, content.name,
                                               RtpTransceiverDirection::kInactive, true);
      }
      pc_->AddDataChannelOptions(&session_options->sections.back());
    }
  }
}

void SdpOfferAnswerHandler::AddSenderOptions(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options,
    cricket::NegotiationOptions* session_options) {
  auto section_of = [session_options](cricket::MediaType type) -> cricket::MediaSectionOptions* {
    for (auto& s : session_options->sections) {
      if (s.media_type == type) return &s;
    }
    return nullptr;
  };
  for (const auto& sender : pc_->Senders()) {
    if (sender->media_type() == cricket::MEDIA_TYPE_AUDIO) {
      if (auto* s = section_of(cricket::MEDIA_TYPE_AUDIO)) {
        s->AddAudioSectionSender(sender->id(), sender->stream_ids());
      }
    } else if (sender->media_type() == cricket::MEDIA_TYPE_VIDEO) {
      if (auto* s = section_of(cricket::MEDIA_TYPE_VIDEO)) {
        s->AddVideoSectionSender(sender->id(), sender->stream_ids(), {}, {},
                                 options.num_simulcast_layers);
      }
    }
  }
}

void SdpOfferAnswerHandler::FillCommonOptions(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options, bool offer,
    cricket::NegotiationOptions* session_options) {
  if (pc_->HasRtpDataChannels() || pc_->DataChannelType() != cricket::DataChannelKind::kRtp) {
    session_options->data_channel_kind = pc_->DataChannelType();
  }
  const bool ice_restart = options.ice_restart || !local_ice_credentials_to_replace_.empty();
  for (auto& section : session_options->sections) {
    if (offer) section.transport.new_ice_credentials = ice_restart;
    section.transport.ice_renomination = pc_->Configuration().enable_ice_renomination;
  }
  session_options->cname = rtcp_cname_;
  session_options->crypto = pc_->CryptoOptionsOf();
  cricket::PortAllocator* allocator = pc_->PortAllocatorOf();
  if (allocator) {
    session_options->ice_credential_pool =
        pc_->network_thread()->Invoke<std::vector<cricket::IceParameters>>(
            RTC_FROM_HERE, [allocator] {
              std::vector<cricket::IceParameters> pool;
              if (const cricket::PortAllocatorSession* s = allocator->GetPooledSession()) {
                cricket::IceParameters p;
                p.ufrag = s->ice_ufrag();
                p.pwd = s->ice_pwd();
                pool.push_back(p);
              }
              return pool;
            });
  }
  // The configuration carries no extmap-allow-mixed switch: offers keep the
  // builder's default.
}

void SdpOfferAnswerHandler::GetOptionsForOffer(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options,
    cricket::NegotiationOptions* session_options) {
  if (pc_->UsesUnifiedPlan()) {
    session_options->comfort_noise = options.voice_activity_detection;
    session_options->bundle = options.use_rtp_mux;
    GetOptionsForUnifiedPlanOffer(session_options);
    FillCommonOptions(options, true, session_options);
    return;
  }
  const OfferAnswerMediaWishes wishes = OfferAnswerStartOptions(pc_, options, session_options);
  const bool offer_audio = wishes.send_audio || wishes.recv_audio;
  const bool offer_video = wishes.send_video || wishes.recv_video;
  const bool offer_data = pc_->HasDataChannels();
  if (local_description()) {
    GenerateSectionOptions(local_description(), wishes.audio_direction, wishes.video_direction,
                           session_options);
  }
  if (!session_options->HasSectionOfType(cricket::MEDIA_TYPE_AUDIO) && offer_audio) {
    session_options->sections.emplace_back(cricket::MEDIA_TYPE_AUDIO, "audio",
                                           wishes.audio_direction, false);
  }
  if (!session_options->HasSectionOfType(cricket::MEDIA_TYPE_VIDEO) && offer_video) {
    session_options->sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                           wishes.video_direction, false);
  }
  if (!session_options->HasSectionOfType(cricket::MEDIA_TYPE_DATA) && offer_data) {
    session_options->sections.emplace_back(cricket::MEDIA_TYPE_DATA, "data",
                                           RtpTransceiverDirection::kSendRecv, false);
    pc_->AddDataChannelOptions(&session_options->sections.back());
  }
  AddSenderOptions(options, session_options);
  FillCommonOptions(options, true, session_options);
}

void SdpOfferAnswerHandler::GetOptionsForAnswer(
    const PeerConnectionInterface::RTCOfferAnswerOptions& options,
    cricket::NegotiationOptions* session_options) {
  if (pc_->UsesUnifiedPlan()) {
    session_options->comfort_noise = options.voice_activity_detection;
    session_options->bundle = options.use_rtp_mux;
    GetOptionsForUnifiedPlanAnswer(session_options);
    FillCommonOptions(options, false, session_options);
    return;
  }
  const OfferAnswerMediaWishes wishes = OfferAnswerStartOptions(pc_, options, session_options);
  if (remote_description()) {
    GenerateSectionOptions(remote_description(), wishes.audio_direction, wishes.video_direction,
                           session_options);
  }
  AddSenderOptions(options, session_options);
  FillCommonOptions(options, false, session_options);
}

// ---- setting descriptions ----

std::string SdpOfferAnswerHandler::BuildSessionErrorText() const {
  return std::string("Session error code: ") + SessionErrorName(session_error_) + ". " +
         "Session error description: " + session_error_desc_ + ".";
}

void SdpOfferAnswerHandler::RecordSessionError(SessionErrorKind kind, const std::string& text) {
  if (kind == session_error_) return;
  session_error_ = kind;
  session_error_desc_ = text;
}

BundleGroupsByMid SdpOfferAnswerHandler::GetBundleGroupsByMid(
    const cricket::SessionDescription* desc) {
  BundleGroupsByMid map;
  for (const auto& group : desc->groups()) {
    if (group.semantics() != cricket::GROUP_TYPE_BUNDLE) continue;
    for (const auto& mid : group.content_names()) map[mid] = &group;
  }
  return map;
}

void SdpOfferAnswerHandler::SetLocalDescription(SetSessionDescriptionObserver* observer,
                                                SessionDescriptionInterface* desc_ptr) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::SetLocalDescription");
  std::unique_ptr<SessionDescriptionInterface> desc(desc_ptr);
  if (!observer) {
    local_screen_stream_id_.clear();
    RTC_LOG(LS_ERROR) << "SetLocalDescription - observer is NULL";
    return;
  }
  auto* screen = dynamic_cast<ScreenStreamSetObserver*>(observer);
  local_screen_stream_id_ = screen ? screen->screen_stream_id : std::string();
  if (!desc) {
    pc_->PostSetSessionDescriptionFailure(
        observer, RTCError(RTCErrorType::INTERNAL_ERROR, "SessionDescription is NULL."));
    return;
  }
  if (session_error_ != SessionErrorKind::kNone) {
    const std::string text = BuildSessionErrorText();
    RTC_LOG(LS_ERROR) << "SetLocalDescription: " << text;
    pc_->PostSetSessionDescriptionFailure(observer,
                                          RTCError(RTCErrorType::INTERNAL_ERROR, text));
    return;
  }
  if (desc->GetType() == SdpType::kRollback) {
    const RTCError rolled = Rollback(Source::kLocal);
    if (!rolled.ok()) {
      const std::string text = OfferAnswerSetErrorText(Source::kLocal, SdpType::kRollback, rolled);
      RTC_LOG(LS_ERROR) << text;
      pc_->PostSetSessionDescriptionFailure(observer,
                                            RTCError(RTCErrorType::INTERNAL_ERROR, text));
      return;
    }
    pc_->PostSetSessionDescriptionSuccess(observer);
    return;
  }
  const RTCError error = CheckAndApplyDescription(Source::kLocal, std::move(desc));
  if (!error.ok()) {
    pc_->PostSetSessionDescriptionFailure(
        observer, RTCError(RTCErrorType::INTERNAL_ERROR, error.message()));
    return;
  }
  pc_->PostSetSessionDescriptionSuccess(observer);
  pc_->TransportController()->MaybeStartGathering();
  if (current_local_description_ && current_local_description_->GetType() == SdpType::kAnswer) {
    OfferAnswerDiscardCandidatePool(pc_);
  }
  pc_->RecordUsageEvent(static_cast<int>(UsageEvent::SET_LOCAL_DESCRIPTION_SUCCEEDED));
  // Back in stable, changes made meanwhile may need another round.
  if (pc_->UsesUnifiedPlan() && signaling_state_ == SigState::kStable) UpdateNegotiationNeeded();
}

void SdpOfferAnswerHandler::SetRemoteDescription(SetSessionDescriptionObserver* observer,
                                                 SessionDescriptionInterface* desc) {
  auto* screen = dynamic_cast<ScreenStreamSetObserver*>(observer);
  remote_screen_stream_id_ = screen ? screen->screen_stream_id : std::string();
  rtc::scoped_refptr<SetRemoteDescriptionObserverInterface> adapter(
      new rtc::RefCountedObject<SetSessionDescriptionObserverAdapter>(
          this, rtc::scoped_refptr<SetSessionDescriptionObserver>(observer)));
  SetRemoteDescription(std::unique_ptr<SessionDescriptionInterface>(desc), adapter);
}

void SdpOfferAnswerHandler::SetRemoteDescription(
    std::unique_ptr<SessionDescriptionInterface> desc,
    rtc::scoped_refptr<SetRemoteDescriptionObserverInterface> observer) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::SetRemoteDescription");
  if (!observer) {
    RTC_LOG(LS_ERROR) << "SetRemoteDescription - observer is NULL";
    return;
  }
  if (!desc) {
    observer->OnSetRemoteDescriptionComplete(
        RTCError(RTCErrorType::INVALID_PARAMETER, "SessionDescription is NULL."));
    return;
  }
  if (session_error_ != SessionErrorKind::kNone) {
    const std::string text = BuildSessionErrorText();
    RTC_LOG(LS_ERROR) << "SetRemoteDescription: " << text;
    observer->OnSetRemoteDescriptionComplete(RTCError(RTCErrorType::INTERNAL_ERROR, text));
    return;
  }
  if (desc->GetType() == SdpType::kRollback) {
    const RTCError rolled = Rollback(Source::kRemote);
    if (!rolled.ok()) {
      const std::string text =
          OfferAnswerSetErrorText(Source::kRemote, SdpType::kRollback, rolled);
      RTC_LOG(LS_ERROR) << text;
      observer->OnSetRemoteDescriptionComplete(RTCError(rolled.type(), text));
      return;
    }
    observer->OnSetRemoteDescriptionComplete(RTCError::OK());
    return;
  }
  if (desc->description()) FillMissingRemoteMids(desc->description());
  const SdpType type = desc->GetType();
  RTCError error = CheckAndApplyDescription(Source::kRemote, std::move(desc));
  if (!error.ok()) {
    observer->OnSetRemoteDescriptionComplete(std::move(error));
    return;
  }
  if (type == SdpType::kAnswer) OfferAnswerDiscardCandidatePool(pc_);
  observer->OnSetRemoteDescriptionComplete(RTCError::OK());
  pc_->RecordUsageEvent(static_cast<int>(UsageEvent::SET_REMOTE_DESCRIPTION_SUCCEEDED));
  if (pc_->UsesUnifiedPlan() && signaling_state_ == SigState::kStable) UpdateNegotiationNeeded();
}

RTCError SdpOfferAnswerHandler::CheckAndApplyDescription(
    Source source, std::unique_ptr<SessionDescriptionInterface> desc) {
  const SdpType type = desc->GetType();
  const BundleGroupsByMid groups =
      desc->description() ? GetBundleGroupsByMid(desc->description()) : BundleGroupsByMid();
  RTCError error = CheckSessionDescription(desc.get(), source, groups);
  if (error.ok()) {
    error = source == Source::kLocal ? ApplyLocalDescription(std::move(desc), groups)
                                     : ApplyRemoteDescription(std::move(desc), groups);
    if (!error.ok()) RecordSessionError(SessionErrorKind::kContent, error.message());
  }
  if (error.ok()) return error;
  const std::string text = OfferAnswerSetErrorText(source, type, error);
  RTC_LOG(LS_ERROR) << text;
  return RTCError(error.type(), text);
}

void SdpOfferAnswerHandler::FillMissingRemoteMids(cricket::SessionDescription* desc) {
  for (size_t i = 0; i < desc->contents().size(); ++i) {
    cricket::ContentInfo& content = desc->contents()[i];
    if (!content.name.empty()) continue;
    std::string mid;
    const char* reason = "to match pre-existing behavior";
    if (pc_->UsesUnifiedPlan()) {
      auto section_name = [i](const SessionDescriptionInterface* d) -> std::string {
        if (!d || !d->description() || i >= d->description()->contents().size()) return "";
        return d->description()->contents()[i].name;
      };
      mid = section_name(current_local_description_.get());
      reason = "from the matching local media section";
      if (mid.empty()) {
        mid = section_name(current_remote_description_.get());
        reason = "from the matching previous remote media section";
      }
      if (mid.empty()) {
        mid = GenerateMid();
        reason = "generated just now";
      }
    } else {
      const cricket::MediaType type =
          content.media_description() ? content.media_description()->type()
                                      : cricket::MEDIA_TYPE_DATA;
      if (type == cricket::MEDIA_TYPE_AUDIO) mid = "audio";
      if (type == cricket::MEDIA_TYPE_VIDEO) mid = "video";
      if (type == cricket::MEDIA_TYPE_DATA) mid = "data";
    }
    content.name = mid;
    if (i < desc->transport_infos().size()) desc->transport_infos()[i].content_name = mid;
    RTC_LOG(LS_INFO) << "SetRemoteDescription: Remote media section at i=" << i
                     << " is missing an a=mid line. Filling in the value '" << mid << "' "
                     << reason << ".";
  }
}

RTCError SdpOfferAnswerHandler::CheckSessionDescription(const SessionDescriptionInterface* desc,
                                                        Source source,
                                                        const BundleGroupsByMid& groups) {
  if (session_error_ != SessionErrorKind::kNone) {
    return OfferAnswerLoggedError(RTCErrorType::INTERNAL_ERROR, BuildSessionErrorText());
  }
  if (!desc || !desc->description()) {
    return RTCError(RTCErrorType::INVALID_PARAMETER, "Invalid session description.");
  }
  const SdpType type = desc->GetType();
  const SigState s = signaling_state_;
  bool state_ok;
  if (source == Source::kLocal) {
    state_ok = type == SdpType::kOffer
                   ? (s == SigState::kStable || s == SigState::kHaveLocalOffer)
                   : (s == SigState::kHaveLocalPrAnswer || s == SigState::kHaveRemoteOffer);
  } else {
    state_ok = type == SdpType::kOffer
                   ? (s == SigState::kStable || s == SigState::kHaveRemoteOffer)
                   : (s == SigState::kHaveLocalOffer || s == SigState::kHaveRemotePrAnswer);
  }
  if (!state_ok) {
    return RTCError(RTCErrorType::INVALID_STATE,
                    std::string("Called in wrong state: ") + SignalingStateName(s));
  }
  const cricket::SessionDescription* sdesc = desc->description();
  std::set<std::string> mids;
  for (const auto& content : sdesc->contents()) {
    if (content.name.empty()) {
      return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                    "A media section is missing a MID attribute.");
    }
    if (content.name.size() > kOfferAnswerMaxMidLength) {
      return OfferAnswerLoggedError(
          RTCErrorType::INVALID_PARAMETER,
          "The MID attribute exceeds the maximum supported length of 32 characters.");
    }
    if (!mids.insert(content.name).second) {
      return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                    "Duplicate a=mid value '" + content.name + "'.");
    }
  }
  const bool dtls = pc_->DtlsIsEnabled();
  if (webrtc_session_desc_factory_->SdesPolicy() == cricket::SEC_REQUIRED || dtls) {
    for (const auto& content : sdesc->contents()) {
      if (content.rejected || !OfferAnswerFirstOfGroupOrUngrouped(content, groups)) continue;
      const cricket::TransportInfo* info = sdesc->GetTransportInfoByName(content.name);
      if (!content.media_description() || !info) {
        return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                      "Invalid session description.");
      }
      if (dtls) {
        if (!info->description.identity_fingerprint) {
          RTC_LOG(LS_WARNING) << "Session description must have DTLS fingerprint if DTLS "
                                 "enabled.";
          return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                        "Called with SDP without DTLS fingerprint.");
        }
      } else if (content.media_description()->cryptos().empty()) {
        RTC_LOG(LS_WARNING) << "Session description must have SDES when DTLS disabled.";
        return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                      "Called with SDP without SDES crypto.");
      }
    }
  }
  for (const auto& content : sdesc->contents()) {
    if (content.rejected || !OfferAnswerFirstOfGroupOrUngrouped(content, groups)) continue;
    if (!sdesc->GetTransportInfoByName(content.name)) {
      RTC_LOG(LS_ERROR) << "sdp is invalid: " << "Invalid session description." << ", mid: "
                        << content.name;
      return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                    "Called with SDP without ice-ufrag and ice-pwd.");
    }
  }
  if (!pc_->CheckBundleSettings(sdesc, groups)) {
    return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                  "rtcp-mux must be enabled when BUNDLE is enabled.");
  }
  if (type == SdpType::kPrAnswer || type == SdpType::kAnswer) {
    const SessionDescriptionInterface* offer =
        source == Source::kLocal ? remote_description() : local_description();
    if (!offer || offer->description()->contents().size() != sdesc->contents().size() ||
        !OfferAnswerSectionsKeepOrder(offer->description(), nullptr, sdesc, type)) {
      return OfferAnswerLoggedError(
          RTCErrorType::INVALID_PARAMETER,
          "The order of m-lines in answer doesn't match order in offer. Rejecting answer.");
    }
  } else {
    const SessionDescriptionInterface* current = local_description();
    const SessionDescriptionInterface* secondary = remote_description();
    if (!current) {
      current = remote_description();
      secondary = nullptr;
    }
    if (current && !OfferAnswerSectionsKeepOrder(current->description(),
                                                 secondary ? secondary->description() : nullptr,
                                                 sdesc, type)) {
      return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                    "The order of m-lines in subsequent offer doesn't match "
                                    "order from previous offer/answer.");
    }
  }
  if (pc_->UsesUnifiedPlan()) {
    for (const auto& content : sdesc->contents()) {
      const cricket::MediaContentDescription* media = content.media_description();
      if (!media || (media->type() != cricket::MEDIA_TYPE_AUDIO &&
                     media->type() != cricket::MEDIA_TYPE_VIDEO)) {
        continue;
      }
      if (media->streams().size() > 1) {
        return RTCError(RTCErrorType::INVALID_PARAMETER,
                        "Media section has more than one track specified with a=ssrc lines "
                        "which is not supported with Unified Plan.");
      }
    }
  }
  return RTCError::OK();
}

// ---- applying descriptions ----

RTCError SdpOfferAnswerHandler::PushdownTransportDescription(Source source, SdpType type) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::PushdownTransportDescription");
  if (source == Source::kRemote) {
    return pc_->TransportController()->SetRemoteDescription(type,
                                                            remote_description()->description());
  }
  return pc_->TransportController()->SetLocalDescription(type, local_description()->description());
}

RTCError SdpOfferAnswerHandler::PushdownDescription(Source source, SdpType type,
                                                    const PriorDescriptions& prior) {
  RTCError error = PushdownTransportDescription(source, type);
  if (!error.ok()) return error;
  const SessionDescriptionInterface* desc =
      source == Source::kLocal ? local_description() : remote_description();
  if (pc_->UsesUnifiedPlan()) {
    error = UpdateTransceiversAndDataChannels(source, *desc, prior.local, prior.remote,
                                              *prior.groups);
    if (!error.ok()) return error;
    if (source == Source::kLocal) ApplyUnifiedLocalTransceivers(type);
  } else {
    error = UpdatePlanBDataTransport(desc, type);
    if (!error.ok()) return error;
  }
  return AdvanceSessionState(type, source);
}

RTCError SdpOfferAnswerHandler::UpdatePlanBDataTransport(const SessionDescriptionInterface* desc,
                                                         SdpType type) {
  const cricket::ContentInfo* data = cricket::GetFirstDataContent(desc->description());
  if (type == SdpType::kOffer && pc_->DataChannelType() != cricket::DataChannelKind::kNone &&
      data && !data->rejected && !pc_->HasDataChannelTransport()) {
    if (!pc_->CreateDataChannelTransport(data->name)) {
      return RTCError(RTCErrorType::INTERNAL_ERROR, "Failed to create data channel.");
    }
  }
  if (!data || data->rejected) pc_->DestroyDataChannelTransport();
  return RTCError::OK();
}

RTCError SdpOfferAnswerHandler::AdvanceSessionState(SdpType type, Source source) {
  if (type == SdpType::kPrAnswer || type == SdpType::kAnswer) {
    TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::EnableSending");
  }
  if (type == SdpType::kOffer) {
    ChangeSignalingState(source == Source::kLocal ? SigState::kHaveLocalOffer
                                                  : SigState::kHaveRemoteOffer);
  } else if (type == SdpType::kPrAnswer) {
    ChangeSignalingState(source == Source::kLocal ? SigState::kHaveLocalPrAnswer
                                                  : SigState::kHaveRemotePrAnswer);
  } else {
    ChangeSignalingState(SigState::kStable);
  }
  return PushdownMediaSections(type, source);
}

RTCError SdpOfferAnswerHandler::PushdownMediaSections(SdpType /*type*/, Source source) {
  const SessionDescriptionInterface* desc =
      source == Source::kRemote ? remote_description() : local_description();
  const bool unified = pc_->UsesUnifiedPlan();
  for (const auto& transceiver : pc_->Transceivers()) {
    const cricket::ContentInfo* section = nullptr;
    if (!unified) {
      section = cricket::FirstContentOfType(desc->description(), transceiver->media_type());
    } else if (transceiver->mid()) {
      section = desc->description()->GetContentByName(*transceiver->mid());
    }
    if (!section || section->rejected || !section->media_description()) continue;
    const bool audio = transceiver->media_type() == cricket::MEDIA_TYPE_AUDIO;
    const auto& local_list = audio ? local_audio_tracks_ : local_video_tracks_;
    const auto& remote_list = audio ? remote_audio_tracks_ : remote_video_tracks_;
    std::vector<vexa::VXTrackInfo> infos;
    auto first_with_id = [](const std::vector<vexa::VXTrackInfo>& list, uint32_t id) {
      return std::find_if(list.begin(), list.end(),
                          [id](const vexa::VXTrackInfo& i) { return i.id == id; });
    };
    // The tracks of the side being applied must appear in the section.
    auto collect = [&](const auto& endpoints, const std::vector<vexa::VXTrackInfo>& list,
                       bool check_ssrc) {
      for (const auto& endpoint : endpoints) {
        const uint32_t id = endpoint->internal()->track_id();
        if (id == 0) continue;
        auto it = first_with_id(list, id);
        if (it == list.end()) continue;
        if (!check_ssrc || OfferAnswerSectionHasSsrc(*section, it->ssrc)) infos.push_back(*it);
      }
    };
    collect(transceiver->senders(), local_list, source == Source::kLocal);
    collect(transceiver->receivers(), remote_list, source == Source::kRemote);
    if (!infos.empty() && !UpdateContent(source == Source::kLocal, infos, *section)) {
      return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER, "");
    }
  }
  if (pc_->SctpSectionMid() && local_description() && remote_description()) {
    const cricket::ContentInfo* local_data =
        cricket::GetFirstDataContent(local_description()->description());
    const cricket::ContentInfo* remote_data =
        cricket::GetFirstDataContent(remote_description()->description());
    if (local_data && remote_data) {
      pc_->StartSctpTransport(SctpPortOf(local_data), SctpPortOf(remote_data));
    }
  }
  return RTCError::OK();
}

int SdpOfferAnswerHandler::SctpPortOf(const cricket::ContentInfo* data_section) {
  const auto* data = data_section && data_section->media_description()
                         ? dynamic_cast<const cricket::DataContentDescription*>(
                               data_section->media_description())
                         : nullptr;
  if (!data) return -1;
  for (const auto& codec : data->codecs()) {
    if (codec.id != cricket::kGoogleSctpDataCodecPlType ||
        codec.name != cricket::kGoogleSctpDataCodecName) {
      continue;
    }
    auto it = codec.params.find(cricket::kCodecParamPort);
    if (it == codec.params.end()) continue;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
      return -1;
    }
    return static_cast<int>(v);
  }
  return -1;
}

bool SdpOfferAnswerHandler::UpdateContent(bool local, const std::vector<vexa::VXTrackInfo>& infos,
                                          const cricket::ContentInfo& section) {
  rtc::Thread* worker = pc_->worker_thread();
  if (!worker->IsCurrent()) {
    return worker->Invoke<bool>(
        rtc::Location(local ? "webrtc::SdpOfferAnswerHandler::UpdateLocalContent"
                            : "webrtc::SdpOfferAnswerHandler::UpdateRemoteContent",
                      __FILE__),
        [&] { return UpdateContent(local, infos, section); });
  }
  const cricket::MediaContentDescription* media = section.media_description();
  const bool encrypted = pc_->CryptoOptionsOf().srtp.enable_encrypted_rtp_header_extensions;
  for (const vexa::VXTrackInfo& info : infos) {
    std::unique_ptr<vexa::VXStreamSdpParams> params;
    if (info.kind == 0 || info.kind == 1) {
      auto audio = std::make_unique<vexa::VXAudioStreamSdpParams>();
      if (auto* d = dynamic_cast<const cricket::AudioContentDescription*>(media)) {
        audio->codecs = d->codecs();
      }
      params = std::move(audio);
    } else if (info.kind == 2 || info.kind == 3) {
      auto video = std::make_unique<vexa::VXVideoStreamSdpParams>();
      if (auto* d = dynamic_cast<const cricket::VideoContentDescription*>(media)) {
        video->codecs = d->codecs();
      }
      params = std::move(video);
    } else {
      continue;
    }
    params->stream_id = section.name;
    params->payload_type = media->fec_type();
    if (const cricket::StreamParams* s = OfferAnswerStreamWithSsrc(media->streams(), info.ssrc)) {
      params->stream_params = *s;
    }
    params->flag = media->extmap_allow_mixed_enum() != cricket::kNo;
    if (encrypted) {
      for (const auto& e : media->rtp_header_extensions()) {
        if (!e.encrypt) params->header_extensions.push_back(e);
      }
    } else {
      params->header_extensions = DropRedundantPlainExtensions(media->rtp_header_extensions());
    }
    const int32_t code = local ? pc_->UpdateSendTrackSdpParams(info.id, info.kind, *params)
                               : pc_->UpdateRecvTrackSdpParams(info.id, info.kind, *params);
    if (code != 0) return false;
  }
  return true;
}

bool SdpOfferAnswerHandler::UseCandidatesInRemoteDescription() {
  const SessionDescriptionInterface* remote = remote_description();
  if (!remote) return true;
  bool result = true;
  for (size_t m = 0; m < remote->number_of_mediasections(); ++m) {
    const IceCandidateCollection* candidates = remote->candidates(m);
    for (size_t n = 0; candidates && n < candidates->count(); ++n) {
      const IceCandidateInterface* candidate = candidates->at(n);
      bool valid = true;
      if (!ReadyToUseRemoteCandidate(candidate, remote, &valid)) {
        if (valid) {
          RTC_LOG(LS_INFO) << "UseCandidatesInRemoteDescription: Not ready to use candidate.";
        }
        continue;
      }
      result = pc_->UseRemoteCandidate(candidate);
      if (!result) break;
    }
  }
  return result;
}

std::vector<vexa::VXTrackInfo>* SdpOfferAnswerHandler::TrackInfoListOfKind(int32_t kind) {
  switch (kind) {
    case 1:
      return &remote_audio_tracks_;
    case 2:
      return &local_video_tracks_;
    case 3:
      return &remote_video_tracks_;
    default:
      return &local_audio_tracks_;
  }
}

void SdpOfferAnswerHandler::AddRemoteTracksInAdvance(const cricket::StreamParamsVec& streams,
                                                     const std::vector<vexa::VXTrackInfo>& added,
                                                     StreamCollection* new_streams) {
  UpdateRemoteSenders(streams, {}, added, false, new_streams);
}

void SdpOfferAnswerHandler::ForgetRemoteTrack(const vexa::VXTrackInfo& info) {
  RemoveTrackInfo(info);
}

void SdpOfferAnswerHandler::AddTrackInfo(const vexa::VXTrackInfo& info) {
  TrackInfoListOfKind(info.kind)->push_back(info);
}

void SdpOfferAnswerHandler::RemoveTrackInfo(const vexa::VXTrackInfo& info) {
  if (info.kind >= 0 && info.kind <= 3) {
    std::vector<vexa::VXTrackInfo>* list = TrackInfoListOfKind(info.kind);
    auto it = std::find_if(list->begin(), list->end(),
                           [&info](const vexa::VXTrackInfo& i) { return i.id == info.id; });
    if (it != list->end()) {
      list->erase(it);
      return;
    }
  }
  RTC_LOG(LS_WARNING) << "remove the track info not found, track_id: " << info.id
                      << ", stream_id:" << info.stream_id << ", sender_id:" << info.sender_id;
}

void SdpOfferAnswerHandler::ReconcileLocalTracks(const cricket::ContentInfo* section,
                                                 std::vector<vexa::VXTrackInfo>* added,
                                                 std::vector<vexa::VXTrackInfo>* removed) {
  const bool video = section->media_description()->type() == cricket::MEDIA_TYPE_VIDEO;
  const std::vector<vexa::VXTrackInfo>& list = video ? local_video_tracks_ : local_audio_tracks_;
  const cricket::StreamParamsVec& streams = section->media_description()->streams();
  if (section->rejected) {
    OfferAnswerRemoveTracks(pc_, list, removed);
    return;
  }
  for (const auto& info : list) {
    const cricket::StreamParams* s = OfferAnswerStreamWithSsrc(streams, info.ssrc);
    if (!(s && s->id == info.sender_id && s->first_stream_id() == info.stream_id)) {
      removed->push_back(info);
      pc_->RemoveVXTrack(info);
    }
  }
  for (const auto& stream : streams) {
    const std::string stream_id = stream.first_stream_id();
    const bool known = std::any_of(list.begin(), list.end(), [&](const auto& i) {
      return i.stream_id == stream_id && i.sender_id == stream.id;
    });
    if (known) continue;
    vexa::VXTrackInfo info = OfferAnswerNewTrackInfo(
        video ? 2 : 0, stream_id, stream.id, stream.first_ssrc(),
        !stream_id.empty() && stream_id == local_screen_stream_id_);
    if (pc_->AddVXTrack_w(section, stream, &info)) added->push_back(info);
  }
}

void SdpOfferAnswerHandler::UpdateLocalSenders(const std::vector<vexa::VXTrackInfo>& added,
                                               const std::vector<vexa::VXTrackInfo>& removed) {
  for (const auto& info : removed) {
    RemoveTrackInfo(info);
    pc_->OnLocalSenderRemoved(info);
  }
  for (const auto& info : added) {
    AddTrackInfo(info);
    pc_->OnLocalSenderAdded(info);
  }
}

RTCError SdpOfferAnswerHandler::ApplyLocalDescription(
    std::unique_ptr<SessionDescriptionInterface> desc, const BundleGroupsByMid& groups) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::ApplyLocalDescription");
  const SdpType type = desc->GetType();
  const PriorDescriptions prior{local_description(), remote_description(), &groups};
  if (type == SdpType::kOffer && signaling_state_ == SigState::kStable) TakeRollbackPoint();
  const OfferAnswerReplacedDescriptions replaced = OfferAnswerInstallDescription(
      std::move(desc), {pending_local_description_, current_local_description_},
      {pending_remote_description_, current_remote_description_});
  if (!is_caller_) is_caller_ = remote_description() == nullptr;
  RTCError error = PushdownDescription(Source::kLocal, type, prior);
  if (!error.ok()) return error;
  if (remote_description()) UseCandidatesInRemoteDescription();
  pending_ice_restarts_.clear();
  if (session_error_ != SessionErrorKind::kNone) {
    return OfferAnswerLoggedError(RTCErrorType::INTERNAL_ERROR, BuildSessionErrorText());
  }
  pc_->AllocateSctpStreamIds();
  const cricket::SessionDescription* sdesc = local_description()->description();
  if (pc_->UsesUnifiedPlan()) {
    ApplyUnifiedLocalTracks();
  } else {
    OfferAnswerForEachMediaSection(
      pc_->worker_thread(), "webrtc::SdpOfferAnswerHandler::ApplyLocalDescription", sdesc,
      [this](const cricket::ContentInfo* section, std::vector<vexa::VXTrackInfo>* added,
             std::vector<vexa::VXTrackInfo>* removed) {
        ReconcileLocalTracks(section, added, removed);
      },
      [this](const cricket::ContentInfo*, const std::vector<vexa::VXTrackInfo>& added,
             const std::vector<vexa::VXTrackInfo>& removed) {
        UpdateLocalSenders(added, removed);
      });
  }
  if (const cricket::MediaContentDescription* data = OfferAnswerRtpDataSection(sdesc)) {
    pc_->UpdateLocalRtpDataChannels(data->streams());
  }
  if (type == SdpType::kAnswer) {
    OfferAnswerForgetReplacedCredentials(&local_ice_credentials_to_replace_,
                                         current_local_description_.get());
  }
  return RTCError::OK();
}

void SdpOfferAnswerHandler::ReconcileRemoteTracks(const cricket::ContentInfo* section,
                                                  bool default_needed,
                                                  std::vector<vexa::VXTrackInfo>* added,
                                                  std::vector<vexa::VXTrackInfo>* removed) {
  const cricket::MediaContentDescription* media = section->media_description();
  const bool video = media->type() == cricket::MEDIA_TYPE_VIDEO;
  const int32_t kind = video ? 3 : 1;
  std::vector<vexa::VXTrackInfo> working = video ? remote_video_tracks_ : remote_audio_tracks_;
  if (section->rejected) {
    OfferAnswerRemoveTracks(pc_, working, removed);
    return;
  }
  const cricket::StreamParamsVec active = RtpTransceiverDirectionHasSend(media->direction())
                                              ? media->streams()
                                              : cricket::StreamParamsVec();
  for (auto it = working.begin(); it != working.end();) {
    const cricket::StreamParams* s = OfferAnswerStreamWithSsrc(active, it->ssrc);
    const bool matches =
        s && s->id == it->sender_id && OfferAnswerRemoteStreamId(*s) == it->stream_id;
    if (matches || (it->stream_id == "default" && default_needed)) {
      pc_->ConfirmRemoteTrack(*it);
      ++it;
    } else if (pc_->ReleasePendingTrack(*it, active)) {
      ++it;
    } else {
      removed->push_back(*it);
      pc_->RemoveVXTrack(*it);
      it = working.erase(it);
    }
  }
  for (const auto& stream : active) {
    if (!stream.has_ssrcs()) continue;
    const std::string stream_id = OfferAnswerRemoteStreamId(stream);
    auto it = std::find_if(working.begin(), working.end(), [&](const auto& i) {
      return i.stream_id == stream_id && i.sender_id == stream.id;
    });
    if (it != working.end()) {
      pc_->ConfirmRemoteTrack(*it);
      continue;
    }
    vexa::VXTrackInfo info = OfferAnswerNewTrackInfo(
        kind, stream_id, stream.id, stream.first_ssrc(), stream_id == remote_screen_stream_id_);
    if (pc_->AddVXTrack_w(section, stream, &info)) {
      added->push_back(info);
      working.push_back(info);
    }
  }
  if (default_needed) {
    const std::string sender_id = video ? "defaultv0" : "defaulta0";
    auto it = std::find_if(working.begin(), working.end(), [&](const auto& i) {
      return i.stream_id == "default" && i.sender_id == sender_id;
    });
    if (it != working.end()) {
      pc_->ConfirmRemoteTrack(*it);
    } else {
      vexa::VXTrackInfo info = OfferAnswerNewTrackInfo(kind, "default", sender_id, 0, false);
      if (pc_->AddVXTrack_w(section, cricket::StreamParams(), &info)) added->push_back(info);
    }
  }
}

void SdpOfferAnswerHandler::UpdateRemoteSenders(const cricket::StreamParamsVec& active_streams,
                                                const std::vector<vexa::VXTrackInfo>& removed,
                                                const std::vector<vexa::VXTrackInfo>& added,
                                                bool default_needed,
                                                StreamCollection* new_streams) {
  for (const auto& info : removed) {
    RemoveTrackInfo(info);
    pc_->OnRemoteSenderRemoved(info, remote_streams_->find(info.stream_id));
  }
  auto ensure_stream = [&](const std::string& id) {
    if (remote_streams_->find(id)) return;
    auto created = pc_->CreateRemoteStream(id);
    if (created) {
      remote_streams_->AddStream(created);
      new_streams->AddStream(created);
    }
  };
  for (const auto& stream : active_streams) {
    if (!stream.has_ssrcs()) {
      default_needed = true;
      continue;
    }
    ensure_stream(OfferAnswerRemoteStreamId(stream));
  }
  if (default_needed) ensure_stream("default");
  for (const auto& info : added) {
    AddTrackInfo(info);
    pc_->OnRemoteSenderAdded(info, remote_streams_->find(info.stream_id));
  }
}

RTCError SdpOfferAnswerHandler::ApplyRemoteDescription(
    std::unique_ptr<SessionDescriptionInterface> desc, const BundleGroupsByMid& groups) {
  TRACE_EVENT0("webrtc", "SdpOfferAnswerHandler::ApplyRemoteDescription");
  const SdpType type = desc->GetType();
  const PriorDescriptions prior{local_description(), remote_description(), &groups};
  if (type == SdpType::kOffer && signaling_state_ == SigState::kStable) TakeRollbackPoint();
  const OfferAnswerReplacedDescriptions replaced = OfferAnswerInstallDescription(
      std::move(desc), {pending_remote_description_, current_remote_description_},
      {pending_local_description_, current_local_description_});
  const SessionDescriptionInterface* previous =
      replaced.own ? replaced.own.get() : current_remote_description_.get();
  if (previous == remote_description()) previous = nullptr;
  RTCError error = PushdownDescription(Source::kRemote, type, prior);
  if (!error.ok()) return error;
  if (local_description() && !UseCandidatesInRemoteDescription()) {
    return OfferAnswerLoggedError(RTCErrorType::INVALID_PARAMETER,
                                  "Description contains invalid candidates.");
  }
  SessionDescriptionInterface* remote = mutable_remote_description();
  if (previous) {
    const cricket::SessionDescription* prev = previous->description();
    for (size_t i = 0; i < prev->contents().size(); ++i) {
      const cricket::ContentInfo& old_content = prev->contents()[i];
      const cricket::ContentInfo* now = remote->description()->GetContentByName(old_content.name);
      const cricket::TransportDescription* old_td =
          prev->GetTransportDescriptionByName(old_content.name);
      const cricket::TransportDescription* new_td =
          remote->description()->GetTransportDescriptionByName(old_content.name);
      if (!now || now->rejected || !old_td || !new_td ||
          (old_td->ice_ufrag == new_td->ice_ufrag && old_td->ice_pwd == new_td->ice_pwd)) {
        const IceCandidateCollection* old_candidates = previous->candidates(i);
        for (size_t n = 0; old_candidates && n < old_candidates->count(); ++n) {
          remote->AddCandidate(old_candidates->at(n));
        }
      } else {
        RTC_LOG(LS_INFO) << "Remote peer requests ICE restart for " << old_content.name << ".";
        if (type == SdpType::kOffer) pending_ice_restarts_.insert(old_content.name);
      }
    }
  }
  if (session_error_ != SessionErrorKind::kNone) {
    return OfferAnswerLoggedError(RTCErrorType::INTERNAL_ERROR, BuildSessionErrorText());
  }
  if (type != SdpType::kOffer && !remote->description()->contents().empty() &&
      pc_->GetIceConnectionState() == PeerConnectionInterface::kIceConnectionNew) {
    pc_->SetIceConnectionState(PeerConnectionInterface::kIceConnectionChecking);
  }
  pc_->AllocateSctpStreamIds();
  if (pc_->UsesUnifiedPlan()) {
    ApplyUnifiedRemoteTransceivers(type);
    if (type == SdpType::kAnswer) {
      OfferAnswerForgetReplacedCredentials(&local_ice_credentials_to_replace_,
                                           current_local_description_.get());
    }
    return RTCError::OK();
  }

  const cricket::SessionDescription* sdesc = remote->description();
  const cricket::MediaContentDescription* audio_desc =
      cricket::FirstDescriptionOfType(sdesc, cricket::MEDIA_TYPE_AUDIO);
  const cricket::MediaContentDescription* video_desc =
      cricket::FirstDescriptionOfType(sdesc, cricket::MEDIA_TYPE_VIDEO);
  remote_peer_supports_msid_ = sdesc->msid_supported() ||
                               (audio_desc && !audio_desc->streams().empty()) ||
                               (video_desc && !video_desc->streams().empty());
  rtc::scoped_refptr<StreamCollection> new_streams = StreamCollection::Create();
  auto sends = [](const cricket::ContentInfo* section) {
    return RtpTransceiverDirectionHasSend(section->media_description()->direction());
  };
  const bool supports_msid = remote_peer_supports_msid_;
  OfferAnswerForEachMediaSection(
      pc_->worker_thread(), "webrtc::SdpOfferAnswerHandler::ApplyRemoteDescription", sdesc,
      [&](const cricket::ContentInfo* section, std::vector<vexa::VXTrackInfo>* added,
          std::vector<vexa::VXTrackInfo>* removed) {
        ReconcileRemoteTracks(section, !supports_msid && sends(section), added, removed);
      },
      [&](const cricket::ContentInfo* section, const std::vector<vexa::VXTrackInfo>& added,
          const std::vector<vexa::VXTrackInfo>& removed) {
        const bool has_send = sends(section);
        UpdateRemoteSenders(
            has_send ? section->media_description()->streams() : cricket::StreamParamsVec(),
            removed, added, !supports_msid && has_send, new_streams.get());
      });
  if (const cricket::MediaContentDescription* data = OfferAnswerRtpDataSection(sdesc)) {
    const bool send = RtpTransceiverDirectionHasSend(data->direction());
    pc_->UpdateRemoteRtpDataChannels(send ? &data->streams() : nullptr);
  }
  PeerConnectionObserver* observer = pc_->ObserverOf();
  for (size_t i = 0; i < new_streams->count(); ++i) {
    if (observer) observer->OnAddStream(rtc::scoped_refptr<MediaStreamInterface>(new_streams->at(i)));
  }
  for (size_t i = 0; i < remote_streams_->count();) {
    MediaStreamInterface* stream = remote_streams_->at(i);
    if (stream->GetAudioTracks().empty() && stream->GetVideoTracks().empty()) {
      rtc::scoped_refptr<MediaStreamInterface> keep(stream);
      remote_streams_->RemoveStream(stream);
      if (observer) observer->OnRemoveStream(keep);
    } else {
      ++i;
    }
  }
  if (type == SdpType::kAnswer) {
    OfferAnswerForgetReplacedCredentials(&local_ice_credentials_to_replace_,
                                         current_local_description_.get());
  }
  return RTCError::OK();
}

// ---- streams ----

std::optional<uint32_t> SdpOfferAnswerHandler::LookupTrackId(int32_t kind,
                                                             const std::string& stream_id,
                                                             const std::string& sender_id) const {
  const std::vector<vexa::VXTrackInfo>* list = nullptr;
  switch (kind) {
    case 0:
      list = &local_audio_tracks_;
      break;
    case 1:
      list = &remote_audio_tracks_;
      break;
    case 2:
      list = &local_video_tracks_;
      break;
    case 3:
      list = &remote_video_tracks_;
      break;
    default:
      return std::nullopt;
  }
  for (const auto& info : *list) {
    if (info.stream_id == stream_id && info.sender_id == sender_id) return info.id;
  }
  return std::nullopt;
}

bool SdpOfferAnswerHandler::AddStream(MediaStreamInterface* local_stream) {
  if (pc_->IsPeerConnectionClosed() || !local_stream) return false;
  if (local_streams_->find(local_stream->id())) {
    RTC_LOG(LS_ERROR) << "MediaStream with ID " << local_stream->id() << " is already added.";
    return false;
  }
  local_streams_->AddStream(rtc::scoped_refptr<MediaStreamInterface>(local_stream));
  stream_observers_.push_back(std::make_unique<MediaStreamObserver>(
      rtc::scoped_refptr<MediaStreamInterface>(local_stream),
      [this](AudioTrackInterface* t, MediaStreamInterface* s) { OnAudioTrackAdded(t, s); },
      [this](AudioTrackInterface* t, MediaStreamInterface* s) { OnAudioTrackRemoved(t, s); },
      [this](VideoTrackInterface* t, MediaStreamInterface* s) { OnVideoTrackAdded(t, s); },
      [this](VideoTrackInterface* t, MediaStreamInterface* s) { OnVideoTrackRemoved(t, s); }));
  for (const auto& track : local_stream->GetAudioTracks()) {
    pc_->AttachAudioTrack(track.get(), local_stream,
                          LookupTrackId(0, local_stream->id(), track->id()));
  }
  for (const auto& track : local_stream->GetVideoTracks()) {
    pc_->AttachVideoTrack(track.get(), local_stream,
                          LookupTrackId(2, local_stream->id(), track->id()));
  }
  NotifyRenegotiationNeeded();
  return true;
}

void SdpOfferAnswerHandler::OnAudioTrackAdded(AudioTrackInterface* track,
                                              MediaStreamInterface* stream) {
  if (pc_->IsPeerConnectionClosed()) return;
  pc_->AttachAudioTrack(track, stream, LookupTrackId(0, stream->id(), track->id()));
  NotifyRenegotiationNeeded();
}

void SdpOfferAnswerHandler::OnVideoTrackAdded(VideoTrackInterface* track,
                                              MediaStreamInterface* stream) {
  if (pc_->IsPeerConnectionClosed()) return;
  pc_->AttachVideoTrack(track, stream, LookupTrackId(2, stream->id(), track->id()));
  NotifyRenegotiationNeeded();
}

void SdpOfferAnswerHandler::OnAudioTrackRemoved(AudioTrackInterface* track,
                                                MediaStreamInterface* stream) {
  if (pc_->IsPeerConnectionClosed()) return;
  pc_->DetachAudioTrack(track, stream);
  NotifyRenegotiationNeeded();
}

void SdpOfferAnswerHandler::OnVideoTrackRemoved(VideoTrackInterface* track,
                                                MediaStreamInterface* stream) {
  if (pc_->IsPeerConnectionClosed()) return;
  pc_->DetachVideoTrack(track, stream);
  NotifyRenegotiationNeeded();
}

void SdpOfferAnswerHandler::RemoveStream(MediaStreamInterface* local_stream) {
  TRACE_EVENT0("webrtc", "PeerConnection::RemoveStream");
  const std::string id = local_stream->id();
  if (!pc_->IsPeerConnectionClosed()) {
    std::vector<vexa::VXTrackInfo> collected;
    pc_->worker_thread()->Invoke<void>(
        rtc::Location("webrtc::SdpOfferAnswerHandler::RemoveStream", __FILE__), [&] {
          for (const auto* list : {&local_audio_tracks_, &local_video_tracks_}) {
            for (const auto& info : *list) {
              if (info.stream_id != id) continue;
              pc_->RemoveVXTrack(info);
              collected.push_back(info);
            }
          }
        });
    for (const auto& info : collected) RemoveTrackInfo(info);
    for (const auto& track : local_stream->GetAudioTracks()) {
      pc_->DetachAudioTrack(track.get(), local_stream);
    }
    for (const auto& track : local_stream->GetVideoTracks()) {
      pc_->DetachVideoTrack(track.get(), local_stream);
    }
  }
  local_streams_->RemoveStream(local_stream);
  std::erase_if(stream_observers_,
                [&id](const auto& observer) { return observer->stream()->id() == id; });
  if (!pc_->IsPeerConnectionClosed()) NotifyRenegotiationNeeded();
}

void SdpOfferAnswerHandler::RemoveRecvStreamByMsid(std::string msid) {
  if (msid.empty()) {
    RTC_LOG(LS_INFO) << "RemoveRecvStreamByMsid - msid is empty";
    return;
  }
  std::vector<vexa::VXTrackInfo> audio;
  std::vector<vexa::VXTrackInfo> video;
  pc_->worker_thread()->Invoke<void>(
      rtc::Location("webrtc::SdpOfferAnswerHandler::RemoveRecvStreamByMsid", __FILE__), [&] {
        for (const auto& info : remote_audio_tracks_) {
          if (info.stream_id != msid) continue;
          audio.push_back(info);
          pc_->RemoveVXTrack(info);
        }
        for (const auto& info : remote_video_tracks_) {
          if (info.stream_id != msid) continue;
          video.push_back(info);
          pc_->RemoveVXTrack(info);
        }
      });
  for (const auto* list : {&audio, &video}) {
    for (const auto& info : *list) {
      RemoveTrackInfo(info);
      pc_->RemoveRemoteReceiver(info, remote_streams_->find(info.stream_id));
    }
  }
}

}  // namespace webrtc
