#pragma once

// PeerConnectionSdpMethods: what the engine's peer connection offers its
// offer/answer handler. The handler holds a plain pointer to it for its
// whole life; every operation is called on the peer connection's signaling
// thread unless its comment says otherwise.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/webrtc_impl/webrtc/pc/media_session.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/crypto/crypto_options.h"
#include "webrtc/api/jsep.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
class PortAllocator;
}

namespace webrtc {

class JsepTransportController;
class RtpTransceiver;

// MID to the BUNDLE group that lists it (the last group wins).
using BundleGroupsByMid = std::map<std::string, const cricket::ContentGroup*>;

class PeerConnectionSdpMethods {
 public:
  virtual ~PeerConnectionSdpMethods() = default;

  // Threads of the connection context.
  virtual rtc::Thread* signaling_thread() const = 0;
  virtual rtc::Thread* worker_thread() const = 0;
  virtual rtc::Thread* network_thread() const = 0;

  // Media capabilities of the engine.
  virtual std::vector<cricket::AudioCodec> SupportedAudioCodecs() const = 0;
  virtual std::vector<cricket::AudioCodec> SupportedAudioReceiveCodecs() const = 0;
  virtual std::vector<RtpExtension> AudioHeaderExtensions() const = 0;
  virtual std::vector<cricket::VideoCodec> SupportedVideoCodecs() const = 0;
  virtual std::vector<RtpExtension> VideoHeaderExtensions() const = 0;
  // Supplies no codecs.
  virtual std::vector<cricket::DataCodec> SupportedDataCodecs() const { return {}; }
  virtual int ChannelProfile() const = 0;
  bool IsChannelProfileSeven() const { return ChannelProfile() == 7; }

  // Session and configuration.
  virtual std::string GetSessionId() const = 0;
  virtual bool IsPeerConnectionClosed() const = 0;
  virtual bool UsesUnifiedPlan() const = 0;
  virtual bool DtlsIsEnabled() const = 0;
  virtual const PeerConnectionFactoryInterface::Options& FactoryOptions() const = 0;
  virtual const PeerConnectionInterface::RTCConfiguration& Configuration() const = 0;
  virtual CryptoOptions CryptoOptionsOf() const = 0;
  virtual int BundlePolicyOf() const = 0;
  // False when a section of a BUNDLE group does not use rtcp-mux.
  virtual bool CheckBundleSettings(const cricket::SessionDescription* description,
                                   const BundleGroupsByMid& groups) const = 0;
  // May be null once the peer connection dropped its observer.
  virtual PeerConnectionObserver* ObserverOf() const = 0;
  // Never null while the handler lives.
  virtual JsepTransportController* TransportController() const = 0;
  virtual cricket::PortAllocator* PortAllocatorOf() const = 0;
  // Empty when no transport carries the MID.
  virtual std::string TransportNameOfContent(const std::string& mid) const = 0;
  virtual bool UseRemoteCandidate(const IceCandidateInterface* candidate) = 0;
  virtual void RecordUsageEvent(int bit) = 0;
  virtual PeerConnectionInterface::IceConnectionState GetIceConnectionState() const = 0;
  virtual void SetIceConnectionState(PeerConnectionInterface::IceConnectionState state) = 0;

  // Data channels.
  virtual void AllocateSctpStreamIds() = 0;
  virtual bool HasRtpDataChannels() const = 0;
  virtual cricket::DataChannelKind DataChannelType() const = 0;
  virtual bool HasDataChannels() const = 0;
  virtual bool HasSctpDataChannels() const = 0;
  virtual void AddDataChannelOptions(cricket::MediaSectionOptions* data_section) const = 0;
  virtual std::optional<std::string> DataSectionMid() const = 0;
  virtual std::optional<std::string> SctpSectionMid() const = 0;
  virtual bool CreateDataChannelTransport(const std::string& mid) = 0;
  virtual void DestroyDataChannelTransport() = 0;
  virtual bool HasDataChannelTransport() const = 0;
  virtual RTCError UpdateDataSection(int source, const cricket::ContentInfo& section,
                                     const cricket::StreamParamsVec* streams) = 0;
  virtual void UpdateLocalRtpDataChannels(const cricket::StreamParamsVec& streams) = 0;
  virtual void UpdateRemoteRtpDataChannels(const cricket::StreamParamsVec* streams) = 0;
  virtual void StartSctpTransport(int local_port, int remote_port) = 0;

  // Media-engine tracks. AddVXTrack_w and RemoveVXTrack run on the worker
  // thread; the first fills the record's engine track id, session id and
  // engine references and answers false when the engine refuses.
  virtual bool AddVXTrack_w(const cricket::ContentInfo* section,
                            const cricket::StreamParams& stream, vexa::VXTrackInfo* info) = 0;
  virtual bool RemoveVXTrack(const vexa::VXTrackInfo& info) = 0;
  // Worker thread; 1 when the engine has no such track, else 0 (send) or the
  // track's own answer (receive).
  virtual int32_t UpdateSendTrackSdpParams(uint32_t track_id, int32_t kind,
                                           const vexa::VXStreamSdpParams& params) = 0;
  virtual int32_t UpdateRecvTrackSdpParams(uint32_t track_id, int32_t kind,
                                           const vexa::VXStreamSdpParams& params) = 0;
  // Worker thread: remote tracks made in advance of the description.
  virtual void ConfirmRemoteTrack(const vexa::VXTrackInfo& info) = 0;
  // True when the record must stay (the peer connection still awaits it).
  virtual bool ReleasePendingTrack(const vexa::VXTrackInfo& info,
                                   const cricket::StreamParamsVec& active_streams) = 0;

  // Observer notifications, always later on the signaling thread.
  virtual void PostSetSessionDescriptionSuccess(SetSessionDescriptionObserver* observer) = 0;
  virtual void PostSetSessionDescriptionFailure(SetSessionDescriptionObserver* observer,
                                                RTCError error) = 0;
  virtual void PostCreateSessionDescriptionFailure(CreateSessionDescriptionObserver* observer,
                                                   RTCError error) = 0;

  // The transmission manager's services: transceivers (in creation order)
  // and senders, and the reports of local and remote senders.
  virtual std::vector<rtc::scoped_refptr<RtpTransceiver>> Transceivers() const = 0;
  virtual std::vector<rtc::scoped_refptr<RtpSenderInternal>> Senders() const = 0;
  virtual bool HasAudioSender() const = 0;
  virtual bool HasVideoSender() const = 0;
  virtual void OnLocalSenderAdded(const vexa::VXTrackInfo& info) = 0;
  virtual void OnLocalSenderRemoved(const vexa::VXTrackInfo& info) = 0;
  virtual void OnRemoteSenderAdded(const vexa::VXTrackInfo& info,
                                   MediaStreamInterface* stream) = 0;
  virtual void OnRemoteSenderRemoved(const vexa::VXTrackInfo& info,
                                     MediaStreamInterface* stream) = 0;
  virtual void RemoveRemoteReceiver(const vexa::VXTrackInfo& info,
                                    MediaStreamInterface* stream) = 0;
  virtual void AttachAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream,
                                std::optional<uint32_t> track_id) = 0;
  virtual void AttachVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream,
                                std::optional<uint32_t> track_id) = 0;
  virtual void DetachAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream) = 0;
  virtual void DetachVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream) = 0;
  // A remote media stream of that id (with its signaling-thread proxy).
  virtual rtc::scoped_refptr<MediaStreamInterface> CreateRemoteStream(const std::string& id) = 0;

  // Unified Plan. A recvonly transceiver made for a remote section: a sender
  // without track or streams (these encodings), a receiver of that id; null
  // when none can be made.
  virtual rtc::scoped_refptr<RtpTransceiver> CreateRemoteTransceiver(
      cricket::MediaType /*media_type*/, const std::string& /*receiver_id*/,
      const std::vector<RtpEncodingParameters>& /*encodings*/) {
    return nullptr;
  }
  // A recvonly transceiver added without a negotiation-needed notice.
  virtual rtc::scoped_refptr<RtpTransceiver> AddRecvOnlyTransceiver(
      cricket::MediaType /*media_type*/) {
    return nullptr;
  }
  // Takes a transceiver out of the list (it is stopped first).
  virtual void RemoveTransceiver(RtpTransceiver* /*transceiver*/) {}
  // The DTLS transport carrying that MID (network thread, waited for).
  virtual rtc::scoped_refptr<DtlsTransportInterface> DtlsTransportOfMid(
      const std::string& /*mid*/) {
    return nullptr;
  }
};

}  // namespace webrtc
