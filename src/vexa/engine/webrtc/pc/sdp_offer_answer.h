#pragma once

// SdpOfferAnswerHandler: the session-description state of one engine peer
// connection. It keeps the four descriptions, the JSEP signaling state, the
// local and remote stream collections, ICE-restart and session-error
// bookkeeping, and the records of the media-engine tracks made for the media
// sections. It creates offers and answers through the session-description
// factory, checks and applies descriptions (tracks on the worker thread,
// transports through the transport controller) and reports to the caller's
// observers. Sections are paired with tracks the Plan B way.
//
// Owned by the peer connection, which it reaches only through
// PeerConnectionSdpMethods. Every operation runs on the signaling thread;
// track creation and removal are blocking calls to the worker thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_sdp_methods.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "src/vexa/engine/webrtc/pc/stream_collection.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_state_provider.h"
#include "src/vexa/webrtc_impl/webrtc/pc/webrtc_session_description_factory.h"
#include "webrtc/api/jsep.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/rtc_base/rtc_certificate_generator.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace webrtc {

// Results of AddIceCandidate.
enum class AddIceCandidateResult {
  kSuccess = 0,
  kFailClosed = 1,
  kFailNoRemoteDescription = 2,
  kFailNullCandidate = 3,
  kFailNotValid = 4,
  kFailNotReady = 5,
  kFailInAddition = 6,
  kFailNotUsable = 7,
};

enum class SessionErrorKind : int32_t { kNone = 0, kContent = 1, kTransport = 2 };
// "ERROR_NONE", "ERROR_CONTENT", "ERROR_TRANSPORT"; "" otherwise.
const char* SessionErrorName(SessionErrorKind kind);
// "kStable" ... "kClosed"; "" otherwise.
const char* SignalingStateName(PeerConnectionInterface::SignalingState state);

// Told once of the outcome of a remote description, inside the call.
class SetRemoteDescriptionObserverInterface : public rtc::RefCountInterface {
 public:
  virtual void OnSetRemoteDescriptionComplete(RTCError error) = 0;

 protected:
  ~SetRemoteDescriptionObserverInterface() override = default;
};

// A set-description observer that names the stream carrying screen sharing
// (empty when none).
class ScreenStreamSetObserver : public SetSessionDescriptionObserver {
 public:
  std::string screen_stream_id;

 protected:
  ~ScreenStreamSetObserver() override = default;
};

class SdpOfferAnswerHandler : public SdpStateProvider,
                              public sigslot::has_slots<sigslot::single_threaded> {
 public:
  enum class Source { kLocal = 0, kRemote = 1 };

  explicit SdpOfferAnswerHandler(PeerConnectionSdpMethods* pc);
  ~SdpOfferAnswerHandler() override;

  // Once, right after construction.
  void Initialize(const PeerConnectionInterface::RTCConfiguration& configuration,
                  std::unique_ptr<rtc::RTCCertificateGeneratorInterface> cert_generator);

  // SdpStateProvider.
  std::vector<cricket::AudioCodec> SupportedAudioCodecs() const override;
  std::vector<cricket::AudioCodec> SupportedAudioReceiveCodecs() const override;
  std::vector<RtpExtension> AudioHeaderExtensions() const override;
  std::vector<cricket::VideoCodec> SupportedVideoCodecs() const override;
  std::vector<RtpExtension> VideoHeaderExtensions() const override;
  std::vector<cricket::DataCodec> SupportedDataCodecs() const override;
  bool IsChannelProfileSeven() const override;
  PeerConnectionInterface::SignalingState signaling_state() const override {
    return signaling_state_;
  }
  const SessionDescriptionInterface* local_description() const override;
  const SessionDescriptionInterface* remote_description() const override;
  const SessionDescriptionInterface* current_local_description() const override {
    return current_local_description_.get();
  }
  const SessionDescriptionInterface* current_remote_description() const override {
    return current_remote_description_.get();
  }
  const SessionDescriptionInterface* pending_local_description() const override {
    return pending_local_description_.get();
  }
  const SessionDescriptionInterface* pending_remote_description() const override {
    return pending_remote_description_.get();
  }
  bool IceRestartNeeded(const std::string& content_name) const override;
  bool IsIceRestartPending(const std::string& content_name) const override;
  std::optional<rtc::SSLRole> DtlsRoleOfMid(const std::string& mid) const override;

  SessionDescriptionInterface* mutable_remote_description();
  rtc::scoped_refptr<StreamCollectionInterface> local_streams();
  rtc::scoped_refptr<StreamCollectionInterface> remote_streams();
  std::optional<bool> is_caller() const { return is_caller_; }
  const std::string& rtcp_cname() const { return rtcp_cname_; }

  // Signaling state.
  void ChangeSignalingState(PeerConnectionInterface::SignalingState state);
  void ClearTrackInfoLists();
  void CloseSignaling() { ChangeSignalingState(PeerConnectionInterface::kClosed); }
  void DestroyDataTransportAtClose();

  // ICE candidates.
  bool AddIceCandidate(const IceCandidateInterface* candidate);
  AddIceCandidateResult AddIceCandidateInternal(const IceCandidateInterface* candidate);
  void AddLocalCandidateToDescription(const IceCandidateInterface* candidate);
  bool RemoveIceCandidates(const std::vector<cricket::Candidate>& candidates);
  void DropLocalCandidates(const std::vector<cricket::Candidate>& candidates);
  void RequestIceRestart();

  // Negotiation.
  void UpdateNegotiationNeeded();
  void NotifyRenegotiationNeeded();
  void DoCreateOffer(const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                     rtc::scoped_refptr<CreateSessionDescriptionObserver> observer);
  void DoCreateAnswer(const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                      rtc::scoped_refptr<CreateSessionDescriptionObserver> observer);
  void GetOptionsForOffer(const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                          cricket::NegotiationOptions* session_options);
  void GetOptionsForAnswer(const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                           cricket::NegotiationOptions* session_options);

  // Setting descriptions; each takes the description. A
  // ScreenStreamSetObserver also names the screen stream of that side.
  void SetLocalDescription(SetSessionDescriptionObserver* observer,
                           SessionDescriptionInterface* desc);
  void SetRemoteDescription(SetSessionDescriptionObserver* observer,
                            SessionDescriptionInterface* desc);
  void SetRemoteDescription(std::unique_ptr<SessionDescriptionInterface> desc,
                            rtc::scoped_refptr<SetRemoteDescriptionObserverInterface> observer);

  // Streams.
  bool AddStream(MediaStreamInterface* local_stream);
  void RemoveStream(MediaStreamInterface* local_stream);
  void RemoveRecvStreamByMsid(std::string msid);
  // Receive tracks made ahead of their description: listed, with their
  // remote streams and receivers (new streams also go to `new_streams`).
  void AddRemoteTracksInAdvance(const cricket::StreamParamsVec& streams,
                                const std::vector<vexa::VXTrackInfo>& added,
                                StreamCollection* new_streams);
  // Drops the record of an expired track.
  void ForgetRemoteTrack(const vexa::VXTrackInfo& info);
  std::optional<uint32_t> LookupTrackId(int32_t kind, const std::string& stream_id,
                                        const std::string& sender_id) const;

  // The media-engine track records.
  const std::vector<vexa::VXTrackInfo>& local_audio_tracks() const { return local_audio_tracks_; }
  const std::vector<vexa::VXTrackInfo>& local_video_tracks() const { return local_video_tracks_; }
  const std::vector<vexa::VXTrackInfo>& remote_audio_tracks() const {
    return remote_audio_tracks_;
  }
  const std::vector<vexa::VXTrackInfo>& remote_video_tracks() const {
    return remote_video_tracks_;
  }
  const std::string& local_screen_stream_id() const { return local_screen_stream_id_; }
  const std::string& remote_screen_stream_id() const { return remote_screen_stream_id_; }
  SessionErrorKind session_error() const { return session_error_; }
  std::string BuildSessionErrorText() const;
  WebRtcSessionDescriptionFactory* description_factory() const {
    return webrtc_session_desc_factory_.get();
  }

  RTCError CheckSessionDescription(const SessionDescriptionInterface* desc, Source source,
                                   const BundleGroupsByMid& groups);

  // Unified Plan: pairs the sections of a new description with transceivers
  // (and the data section with the data channel).
  RTCError UpdateTransceiversAndDataChannels(Source source,
                                             const SessionDescriptionInterface& new_session,
                                             const SessionDescriptionInterface* old_local,
                                             const SessionDescriptionInterface* old_remote,
                                             const BundleGroupsByMid& groups);
  RTCErrorOr<RtpTransceiver*> AssociateTransceiver(Source source, SdpType type, size_t index,
                                                   const cricket::ContentInfo& section,
                                                   const cricket::ContentInfo* old_local,
                                                   const cricket::ContentInfo* old_remote);
  bool NegotiationIsNeeded() const;
  bool negotiation_needed() const { return negotiation_needed_; }
  uint32_t negotiation_needed_event_id() const { return negotiation_needed_event_id_; }
  static BundleGroupsByMid GetBundleGroupsByMid(const cricket::SessionDescription* desc);
  static int SctpPortOf(const cricket::ContentInfo* data_section);
  static RTCErrorOr<const cricket::ContentInfo*> FindContentForCandidate(
      const SessionDescriptionInterface* desc, const IceCandidateInterface* candidate);

 private:
  class SetSessionDescriptionObserverAdapter;

  // The descriptions before the one being applied, and its BUNDLE groups.
  struct PriorDescriptions {
    const SessionDescriptionInterface* local = nullptr;
    const SessionDescriptionInterface* remote = nullptr;
    const BundleGroupsByMid* groups = nullptr;
  };
  // What a rollback restores: the transceivers with their pairing, and the
  // engine tracks that existed when the offer was applied.
  struct RollbackPoint {
    struct Pairing {
      rtc::scoped_refptr<RtpTransceiver> transceiver;
      std::optional<std::string> mid;
      std::optional<size_t> mline_index;
      std::optional<RtpTransceiverDirection> fired_direction;
    };
    std::vector<Pairing> pairings;
    std::set<uint32_t> track_ids;
  };

  RTCError ApplyLocalDescription(std::unique_ptr<SessionDescriptionInterface> desc,
                                 const BundleGroupsByMid& groups);
  RTCError ApplyRemoteDescription(std::unique_ptr<SessionDescriptionInterface> desc,
                                  const BundleGroupsByMid& groups);
  // Checks and applies; a failure returns with its logged "Failed to set"
  // text (an apply failure also records a session error).
  RTCError CheckAndApplyDescription(Source source,
                                    std::unique_ptr<SessionDescriptionInterface> desc);
  // Transports, the data transport, then the signaling state and sections.
  RTCError PushdownDescription(Source source, SdpType type, const PriorDescriptions& prior);
  RTCError PushdownTransportDescription(Source source, SdpType type);
  RTCError AdvanceSessionState(SdpType type, Source source);
  RTCError PushdownMediaSections(SdpType type, Source source);
  bool UpdateContent(bool local, const std::vector<vexa::VXTrackInfo>& infos,
                     const cricket::ContentInfo& section);
  bool UseCandidatesInRemoteDescription();
  bool ReadyToUseRemoteCandidate(const IceCandidateInterface* candidate,
                                 const SessionDescriptionInterface* remote, bool* valid);
  void FillMissingRemoteMids(cricket::SessionDescription* desc);
  RTCError UpdatePlanBDataTransport(const SessionDescriptionInterface* desc, SdpType type);
  void RecordSessionError(SessionErrorKind kind, const std::string& text);

  void ReconcileLocalTracks(const cricket::ContentInfo* section,
                            std::vector<vexa::VXTrackInfo>* added,
                            std::vector<vexa::VXTrackInfo>* removed);
  void UpdateLocalSenders(const std::vector<vexa::VXTrackInfo>& added,
                          const std::vector<vexa::VXTrackInfo>& removed);
  void ReconcileRemoteTracks(const cricket::ContentInfo* section, bool default_needed,
                             std::vector<vexa::VXTrackInfo>* added,
                             std::vector<vexa::VXTrackInfo>* removed);
  void UpdateRemoteSenders(const cricket::StreamParamsVec& active_streams,
                           const std::vector<vexa::VXTrackInfo>& removed,
                           const std::vector<vexa::VXTrackInfo>& added, bool default_needed,
                           StreamCollection* new_streams);
  void AddTrackInfo(const vexa::VXTrackInfo& info);
  void RemoveTrackInfo(const vexa::VXTrackInfo& info);
  std::vector<vexa::VXTrackInfo>* TrackInfoListOfKind(int32_t kind);
  void GenerateSectionOptions(const SessionDescriptionInterface* desc,
                              RtpTransceiverDirection audio_direction,
                              RtpTransceiverDirection video_direction,
                              cricket::NegotiationOptions* session_options);
  void AddSenderOptions(const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                        cricket::NegotiationOptions* session_options);
  void FillCommonOptions(const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                         bool offer, cricket::NegotiationOptions* session_options);
  // Unified Plan.
  std::string GenerateMid();
  RtpTransceiver* FindTransceiverByMid(const std::string& mid) const;
  RTCError HandleLegacyOfferOptions(const PeerConnectionInterface::RTCOfferAnswerOptions& options);
  void GetOptionsForUnifiedPlanOffer(cricket::NegotiationOptions* session_options);
  void GetOptionsForUnifiedPlanAnswer(cricket::NegotiationOptions* session_options);
  cricket::MediaSectionOptions TransceiverSectionOptions(RtpTransceiver* transceiver,
                                                         const std::string& mid, bool answer);
  void ApplyUnifiedLocalTransceivers(SdpType type);
  void ApplyUnifiedLocalTracks();
  void ApplyUnifiedRemoteTransceivers(SdpType type);
  void ProcessRemovalOfRemoteTrack(RtpTransceiver* transceiver,
                                   std::vector<rtc::scoped_refptr<RtpTransceiver>>* removals,
                                   std::vector<rtc::scoped_refptr<MediaStreamInterface>>* removed);
  void NotifyRemovedReceivers(
      const std::vector<rtc::scoped_refptr<RtpTransceiver>>& removals,
      const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& removed_streams);
  void TakeRollbackPoint();
  RTCError Rollback(Source source);
  void DropTracksSince(const RollbackPoint& point, bool local);
  void OnAudioTrackAdded(AudioTrackInterface* track, MediaStreamInterface* stream);
  void OnVideoTrackAdded(VideoTrackInterface* track, MediaStreamInterface* stream);
  void OnAudioTrackRemoved(AudioTrackInterface* track, MediaStreamInterface* stream);
  void OnVideoTrackRemoved(VideoTrackInterface* track, MediaStreamInterface* stream);

  PeerConnectionSdpMethods* const pc_;
  std::unique_ptr<WebRtcSessionDescriptionFactory> webrtc_session_desc_factory_;
  std::unique_ptr<SessionDescriptionInterface> current_local_description_;
  std::unique_ptr<SessionDescriptionInterface> pending_local_description_;
  std::unique_ptr<SessionDescriptionInterface> current_remote_description_;
  std::unique_ptr<SessionDescriptionInterface> pending_remote_description_;
  PeerConnectionInterface::SignalingState signaling_state_ = PeerConnectionInterface::kStable;
  std::optional<bool> is_caller_;
  rtc::scoped_refptr<StreamCollection> local_streams_;
  rtc::scoped_refptr<StreamCollection> remote_streams_;
  std::vector<std::unique_ptr<MediaStreamObserver>> stream_observers_;
  std::string rtcp_cname_;
  std::set<std::string> seen_mids_;
  std::set<std::string> pending_ice_restarts_;
  std::set<std::pair<std::string, std::string>> local_ice_credentials_to_replace_;
  bool remote_peer_supports_msid_ = false;
  SessionErrorKind session_error_ = SessionErrorKind::kNone;
  std::string session_error_desc_;
  std::vector<vexa::VXTrackInfo> local_audio_tracks_;
  std::vector<vexa::VXTrackInfo> local_video_tracks_;
  std::vector<vexa::VXTrackInfo> remote_audio_tracks_;
  std::vector<vexa::VXTrackInfo> remote_video_tracks_;
  std::string remote_screen_stream_id_;
  std::string local_screen_stream_id_;
  uint64_t next_mid_ = 0;
  bool negotiation_needed_ = false;
  uint32_t negotiation_needed_event_id_ = 0;
  std::optional<RollbackPoint> rollback_point_;
};

}  // namespace webrtc
