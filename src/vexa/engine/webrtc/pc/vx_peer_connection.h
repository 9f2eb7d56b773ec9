#pragma once

// VXPeerConnection: the engine's peer connection. It keeps the session
// descriptions (through its offer/answer handler), the JSEP transports and
// DTLS-SRTP, but hands every negotiated track to the media engine instead of
// media channels. It adds a connection id for the transports, receive tracks
// made ahead of their description, per-stream receive control, audio-volume
// reports and NAT64 translation of remote candidates.
//
// Threads (all the factory's): every interface operation runs on the
// signaling thread (callers hold the peer-connection proxy); the media
// engine's tracks are made and removed on the worker thread; the port
// allocator, the transports and received packets live on the network
// thread. No member is guarded by a lock: each belongs to one thread, and
// the others reach it only by synchronous invocation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/webrtc/pc/rtc_stats_collector.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_sdp_methods.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "src/vexa/engine/webrtc/pc/unopened_data_channel.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/rtc_event_log/rtc_event_log.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace webrtc {

class ConnectionContext;
class PeerConnectionFactory;
class RtpTransmissionManager;
class SdpOfferAnswerHandler;

// A remote stream the transport saw before its description (the
// stream-start record of a received packet, as the peer connection reads it).
struct VXReceiveStreamParams {
  int32_t type = 0;  // 1 audio, 2 video; others are ignored
  std::string stream_id;
  uint32_t ssrc = 0;
  uint32_t second_ssrc = 0;
  uint32_t rtx_ssrc = 0;
  bool is_screen = false;
  int32_t fec_type = 0;  // 1 "rsfec", 0 "ulpfec"
  bool transport_cc = false;
  bool goog_remb = false;
};

// The stream-start records of the transport as announced streams: kind 1
// audio, 2 video (others and SSRC 0 are dropped); the stream id is the
// packet's RTP stream id (records without one are dropped); the
// retransmission SSRC follows the primary one.
std::vector<VXReceiveStreamParams> ReceiveStreamParamsFromStartRecords(
    const std::vector<vexa::VXStreamStartRecord>& records);

// The synthetic media section of an announced stream, made from the first
// local section of its kind; false when the local description has none or
// the type is neither audio nor video.
bool BuildAdvanceReceiveContent(const SessionDescriptionInterface* local_description,
                                const VXReceiveStreamParams& params,
                                cricket::ContentInfo* content);

class VXPeerConnection : public PeerConnectionInterface,
                         public PeerConnectionSdpMethods,
                         public RTCStatsCollectorHost,
                         public JsepTransportController::Observer,
                         public rtc::MessageHandler,
                         public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Receive tracks made ahead of their description wait at most this long
  // for it, and at most this many wait at once.
  static constexpr int kTrackConfirmTimeoutMs = 10000;
  static constexpr size_t kMaxTracksAwaitingConfirm = 10;
  static constexpr int kUsagePatternReportDelayMs = 60000;

  // Private message ids.
  enum : uint32_t {
    kMsgSetDescriptionSucceeded = 0,
    kMsgSetDescriptionFailed = 1,
    kMsgCreateDescriptionFailed = 2,
    kMsgGetLegacyStats = 3,
    kMsgFreeDataChannels = 4,
    kMsgReportUsagePattern = 5,
    kMsgReportAudioVolume = 6,
    kMsgPacketReceive = 7,
    kMsgTrackConfirmTimeout = 8,
  };

  VXPeerConnection(rtc::scoped_refptr<PeerConnectionFactory> factory,
                   rtc::scoped_refptr<ConnectionContext> context,
                   vexa::VXMediaEngineInterface* media_engine,
                   std::unique_ptr<RtcEventLog> event_log);

  // Signaling thread. False: the object must be dropped.
  bool Initialize(const RTCConfiguration& configuration, PeerConnectionDependencies dependencies);

  // ---- PeerConnectionInterface
  rtc::scoped_refptr<StreamCollectionInterface> local_streams() override;
  bool OnPacketReceived(char* data, uint64_t size, const std::string& mid) override;
  rtc::scoped_refptr<StreamCollectionInterface> remote_streams() override;
  bool AddStream(MediaStreamInterface* stream) override;
  void SetStreamSubscribeType(const std::string& stream_id, SubscribeTypeConfig type) override;
  void RemoveStream(MediaStreamInterface* stream) override;
  RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrack(
      rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const quill::TrackInitParameters& init_parameters,
      const std::vector<std::string>& stream_ids) override;
  RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrack(
      rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const std::vector<std::string>& stream_ids) override;
  bool RemoveTrack(RtpSenderInterface* sender) override;
  RTCError RemoveTrackNew(rtc::scoped_refptr<RtpSenderInterface> sender) override;
  RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType media_type, const RtpTransceiverInit& init) override;
  RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType media_type) override;
  RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      rtc::scoped_refptr<MediaStreamTrackInterface> track, const RtpTransceiverInit& init) override;
  RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      rtc::scoped_refptr<MediaStreamTrackInterface> track) override;
  rtc::scoped_refptr<RtpSenderInterface> CreateSender(const std::string& kind,
                                                      const std::string& stream_id) override;
  std::vector<rtc::scoped_refptr<RtpSenderInterface>> GetSenders() const override;
  std::vector<rtc::scoped_refptr<RtpReceiverInterface>> GetReceivers() const override;
  std::vector<rtc::scoped_refptr<RtpTransceiverInterface>> GetTransceivers() const override;
  void GetStats(rtc::scoped_refptr<RtpReceiverInterface> selector,
                rtc::scoped_refptr<RTCStatsCollectorCallback> callback) override;
  void GetStats(rtc::scoped_refptr<RtpSenderInterface> selector,
                rtc::scoped_refptr<RTCStatsCollectorCallback> callback) override;
  void GetStats(RTCStatsCollectorCallback* callback) override;
  bool GetStats(StatsObserver* observer, MediaStreamTrackInterface* track,
                StatsOutputLevel level) override;
  void GetQuillStats(const std::string& type, RTCStatsCollectorCallback* callback) override;
  void ClearStatsCache() override;
  rtc::scoped_refptr<DataChannelInterface> CreateDataChannel(const std::string& label,
                                                             const DataChannelInit* config) override;
  const SessionDescriptionInterface* local_description() const override;
  const SessionDescriptionInterface* remote_description() const override;
  SessionDescriptionInterface* mutable_remote_description() const override;
  const SessionDescriptionInterface* current_local_description() const override;
  const SessionDescriptionInterface* current_remote_description() const override;
  const SessionDescriptionInterface* pending_local_description() const override;
  const SessionDescriptionInterface* pending_remote_description() const override;
  void CreateOffer(CreateSessionDescriptionObserver* observer,
                   const RTCOfferAnswerOptions& options) override;
  void CreateAnswer(CreateSessionDescriptionObserver* observer,
                    const RTCOfferAnswerOptions& options) override;
  void SetLocalDescription(SetSessionDescriptionObserver* observer,
                           SessionDescriptionInterface* desc) override;
  RTCConfiguration GetConfiguration() override;
  using PeerConnectionInterface::SetConfiguration;
  bool SetConfiguration(const RTCConfiguration& config, RTCError* error) override;
  bool AddIceCandidate(const IceCandidateInterface* candidate) override;
  bool RemoveIceCandidates(const std::vector<cricket::Candidate>& candidates) override;
  using PeerConnectionInterface::SetBitrate;
  RTCError SetBitrate(const BitrateSettings& bitrate) override;
  rtc::scoped_refptr<DtlsTransportInterface> LookupDtlsTransportByMid(
      const std::string& mid) override;
  SignalingState signaling_state() override;
  IceConnectionState ice_connection_state() override { return ice_connection_state_; }
  IceConnectionState standardized_ice_connection_state() override {
    return standardized_ice_connection_state_;
  }
  PeerConnectionState peer_connection_state() override { return connection_state_; }
  IceGatheringState ice_gathering_state() override { return ice_gathering_state_; }
  bool StartRtcEventLog(std::unique_ptr<RtcEventLogOutput> output,
                        int64_t output_period_ms) override;
  bool StartRtcEventLog(void* file, int64_t max_size_bytes) override;
  void StopRtcEventLog() override;
  // Candidates of the allocator's pooled sessions (network thread, waited for).
  std::vector<cricket::CandidateStats> GetPooledCandidateStats() const;
  void Close() override;
  rtc::Thread* signaling_thread() const override;
  void SetAudioDecodeCallback(void* callback, void* context) override;
  void SetRemoteDescription(std::unique_ptr<SessionDescriptionInterface> desc,
                            rtc::scoped_refptr<SetRemoteDescriptionObserverInterface> observer,
                            const std::string& sender) override;
  void SetRemoteDescription(SetSessionDescriptionObserver* observer,
                            SessionDescriptionInterface* desc, const std::string& sender) override;
  void SetRemoteDescriptionDiff(SetSessionDescriptionObserver* observer,
                                SessionDescriptionInterface* desc,
                                const std::string& sender) override;
  void OnVideoSubscribeStatusUpdated(const std::string& stream_id, bool subscribed) override;
  void RemoveRecvStreamByMsid(const std::string msid) override;
  void RescaleRecvStreamVolumeByMsid(const std::string msid, double scale, int fade_in) override;
  void SetStreamDirection(const std::vector<std::string>& stream_ids, int direction) override;
  void SetReportAudioVolumeParameters(const vexa::ReportAudioVolumeParameters& parameters) override;
  void DestroyAllTransports() override;
  void SetConnId(const std::string& conn_id) override;

  void RequestUsagePatternReportForTesting();
  // Where delayed private messages of this object go (the confirmation
  // time-out of receive tracks made ahead of their description); by default
  // the signaling thread's delayed queue. Tests put a clock of their own here.
  using DelayedPoster = std::function<void(int delay_ms, rtc::MessageHandler* handler,
                                           uint32_t id, rtc::MessageData* data)>;
  void SetDelayedPosterForTesting(DelayedPoster poster) { delayed_poster_ = std::move(poster); }
  bool IceRestartPending(const std::string& content_name) const;
  bool GetSslRole(const std::string& content_name, rtc::SSLRole* role);
  bool initial_offerer() const;
  // ---- RTCStatsCollectorHost: transport names the statistics cover, their
  // statistics and certificates, the data channels.
  std::set<std::string> GetTransportNamesInternal() override;
  std::map<std::string, cricket::TransportStats> GetTransportStatsByNames(
      const std::set<std::string>& names) override;
  bool GetLocalCertificate(const std::string& transport_name,
                           rtc::scoped_refptr<rtc::RTCCertificate>* certificate) override;
  std::unique_ptr<rtc::SSLCertChain> GetRemoteSSLCertChain(
      const std::string& transport_name) override;
  std::vector<rtc::scoped_refptr<DataChannelInterface>> ListDataChannels() override;
  RTCStatsCollector* stats_collector() const { return stats_collector_.get(); }
  SdpOfferAnswerHandler* sdp_handler() const { return sdp_handler_.get(); }
  RtpTransmissionManager* rtp_manager() const { return rtp_manager_.get(); }
  const std::unordered_set<uint32_t>& tracks_awaiting_confirm() const {
    return tracks_awaiting_confirm_;
  }
  int usage_pattern() const { return usage_pattern_.accumulator(); }

  // ---- PeerConnectionSdpMethods
  rtc::Thread* worker_thread() const override;
  rtc::Thread* network_thread() const override;
  std::vector<cricket::AudioCodec> SupportedAudioCodecs() const override;
  std::vector<cricket::AudioCodec> SupportedAudioReceiveCodecs() const override;
  std::vector<RtpExtension> AudioHeaderExtensions() const override;
  std::vector<cricket::VideoCodec> SupportedVideoCodecs() const override;
  std::vector<RtpExtension> VideoHeaderExtensions() const override;
  int ChannelProfile() const override;
  std::string GetSessionId() const override { return session_id_; }
  bool IsPeerConnectionClosed() const override;
  bool UsesUnifiedPlan() const override;
  bool DtlsIsEnabled() const override { return dtls_enabled_; }
  const PeerConnectionFactoryInterface::Options& FactoryOptions() const override {
    return options_;
  }
  const RTCConfiguration& Configuration() const override { return configuration_; }
  CryptoOptions CryptoOptionsOf() const override;
  int BundlePolicyOf() const override { return configuration_.bundle_policy; }
  bool CheckBundleSettings(const cricket::SessionDescription* description,
                           const BundleGroupsByMid& groups) const override;
  PeerConnectionObserver* ObserverOf() const override { return observer_; }
  JsepTransportController* TransportController() const override {
    return transport_controller_.get();
  }
  cricket::PortAllocator* PortAllocatorOf() const override { return port_allocator_.get(); }
  rtc::scoped_refptr<RtpTransceiver> CreateRemoteTransceiver(
      cricket::MediaType media_type, const std::string& receiver_id,
      const std::vector<RtpEncodingParameters>& encodings) override;
  rtc::scoped_refptr<RtpTransceiver> AddRecvOnlyTransceiver(cricket::MediaType media_type) override;
  void RemoveTransceiver(RtpTransceiver* transceiver) override;
  rtc::scoped_refptr<DtlsTransportInterface> DtlsTransportOfMid(const std::string& mid) override {
    return LookupDtlsTransportByMid(mid);
  }
  std::string TransportNameOfContent(const std::string& mid) const override;
  bool UseRemoteCandidate(const IceCandidateInterface* candidate) override;
  void RecordUsageEvent(int bit) override;
  IceConnectionState GetIceConnectionState() const override { return ice_connection_state_; }
  void SetIceConnectionState(IceConnectionState state) override;
  void AllocateSctpStreamIds() override;
  bool HasRtpDataChannels() const override { return !rtp_data_channels_.empty(); }
  cricket::DataChannelKind DataChannelType() const override;
  bool HasDataChannels() const override {
    return !rtp_data_channels_.empty() || !sctp_data_channels_.empty();
  }
  bool HasSctpDataChannels() const override { return !sctp_data_channels_.empty(); }
  // Raised for every data channel made.
  sigslot::signal1<DataChannelInterface*> SignalDataChannelCreated;
  std::vector<rtc::scoped_refptr<UnopenedDataChannel>> sctp_data_channels() const {
    return sctp_data_channels_;
  }
  std::optional<std::string> sctp_content_name() const { return sctp_mid_; }
  std::optional<std::string> sctp_transport_name() const { return std::nullopt; }
  void AddDataChannelOptions(cricket::MediaSectionOptions* data_section) const override;
  std::optional<std::string> DataSectionMid() const override;
  std::optional<std::string> SctpSectionMid() const override { return sctp_mid_; }
  bool CreateDataChannelTransport(const std::string& mid) override;
  void DestroyDataChannelTransport() override {}
  bool HasDataChannelTransport() const override { return false; }
  RTCError UpdateDataSection(int source, const cricket::ContentInfo& section,
                             const cricket::StreamParamsVec* streams) override;
  void UpdateLocalRtpDataChannels(const cricket::StreamParamsVec& streams) override;
  void UpdateRemoteRtpDataChannels(const cricket::StreamParamsVec* streams) override;
  void StartSctpTransport(int local_port, int remote_port) override;
  bool AddVXTrack_w(const cricket::ContentInfo* section, const cricket::StreamParams& stream,
                    vexa::VXTrackInfo* info) override;
  bool RemoveVXTrack(const vexa::VXTrackInfo& info) override;
  int32_t UpdateSendTrackSdpParams(uint32_t track_id, int32_t kind,
                                   const vexa::VXStreamSdpParams& params) override;
  int32_t UpdateRecvTrackSdpParams(uint32_t track_id, int32_t kind,
                                   const vexa::VXStreamSdpParams& params) override;
  void ConfirmRemoteTrack(const vexa::VXTrackInfo& info) override;
  bool ReleasePendingTrack(const vexa::VXTrackInfo& info,
                           const cricket::StreamParamsVec& active_streams) override;
  void PostSetSessionDescriptionSuccess(SetSessionDescriptionObserver* observer) override;
  void PostSetSessionDescriptionFailure(SetSessionDescriptionObserver* observer,
                                        RTCError error) override;
  void PostCreateSessionDescriptionFailure(CreateSessionDescriptionObserver* observer,
                                           RTCError error) override;
  std::vector<rtc::scoped_refptr<RtpTransceiver>> Transceivers() const override;
  std::vector<rtc::scoped_refptr<RtpSenderInternal>> Senders() const override;
  bool HasAudioSender() const override;
  bool HasVideoSender() const override;
  void OnLocalSenderAdded(const vexa::VXTrackInfo& info) override;
  void OnLocalSenderRemoved(const vexa::VXTrackInfo& info) override;
  void OnRemoteSenderAdded(const vexa::VXTrackInfo& info, MediaStreamInterface* stream) override;
  void OnRemoteSenderRemoved(const vexa::VXTrackInfo& info, MediaStreamInterface* stream) override;
  void RemoveRemoteReceiver(const vexa::VXTrackInfo& info, MediaStreamInterface* stream) override;
  void AttachAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream,
                        std::optional<uint32_t> track_id) override;
  void AttachVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream,
                        std::optional<uint32_t> track_id) override;
  void DetachAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream) override;
  void DetachVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream) override;
  rtc::scoped_refptr<MediaStreamInterface> CreateRemoteStream(const std::string& id) override;

  // ---- JsepTransportController::Observer (network thread)
  bool OnTransportChanged(const std::string& mid, vexa::VXNetRtpTransportInternal* rtp_transport,
                          cricket::DtlsTransportInternal* dtls_transport,
                          void* media_transport) override;
  void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>& records) override;
  void on_packet_active_stream_n(uint32_t ssrc) override;

  // ---- receive streams made on demand
  // Any thread: runs create_receive_stream_s on the signaling thread.
  void create_receive_stream_u(const std::vector<VXReceiveStreamParams>& streams);
  void create_receive_stream_s(const std::vector<VXReceiveStreamParams>& streams);
  // Worker thread.
  void CreateReceiveTrackOnAdvance(const cricket::ContentInfo& content,
                                   std::vector<vexa::VXTrackInfo>* created,
                                   const std::string& screen_stream_id, bool is_screen);
  void OnTrackConfirmTimeout_w(uint32_t track_id, int32_t media_type,
                               std::vector<vexa::VXTrackInfo>* expired);
  void on_packet_active_stream_s(uint32_t ssrc);

  // ---- rtc::MessageHandler
  void OnMessage(rtc::Message* message) override;

 protected:
  ~VXPeerConnection() override;

 private:
  struct PacketReceiveMsg;
  struct TrackConfirmTimeoutMsg;
  struct ReportAudioVolumeMsg;

  // Transport-controller signals (signaling thread).
  void OnTransportControllerConnectionState(int state);
  void OnTransportControllerStandardizedState(int state);
  void OnTransportControllerPeerConnectionState(int state);
  void OnTransportControllerGatheringState(int state);
  void OnTransportControllerCandidatesGathered(const std::string& transport_name,
                                               const std::vector<cricket::Candidate>& candidates);
  void OnTransportControllerCandidatesRemoved(const std::vector<cricket::Candidate>& candidates);
  void OnTransportControllerDtlsHandshakeError(int error);
  void OnTransportControllerIceMediaState(int state, int value);
  void OnTransportSwitched(bool p2p);
  void OnIceGatheringChange(IceGatheringState state);
  void destory_packet_trigger_stream_u(uint32_t track_id, int32_t media_type);
  // Hands `task` to the media engine, which decides where and whether it
  // runs; it then runs on the signaling thread, only while this connection
  // lives.
  void RunEngineTask(std::function<void()> task);
  void RemoveTracksOfLists_w();
  rtc::scoped_refptr<UnopenedDataChannel> InternalCreateDataChannel(
      const std::string& label, const InternalDataChannelInit* config);
  // Channels of the RTP table not in `active`: local updates take their
  // send SSRC, remote ones close them; closed channels leave the table.
  void UpdateClosingRtpDataChannels(const std::vector<std::string>& active, bool local);
  void ReportAudioVolume_w(int32_t generation);
  // The parameters' common part: the RTP transport of the content's mid,
  // the reliable-message observer.
  void PrepareTrackParameters(const cricket::ContentInfo* section, vexa::VXTrackParameters* params);
  int32_t SubscribeModeOf(const std::string& stream_id) const;

  rtc::scoped_refptr<PeerConnectionFactory> factory_;
  rtc::scoped_refptr<ConnectionContext> context_;
  PeerConnectionFactoryInterface::Options options_;
  vexa::VXMediaEngineInterface* const media_engine_;
  PeerConnectionObserver* observer_ = nullptr;
  std::unique_ptr<RtcEventLog> event_log_;
  IceConnectionState ice_connection_state_ = kIceConnectionNew;
  IceConnectionState standardized_ice_connection_state_ = kIceConnectionNew;
  PeerConnectionState connection_state_ = PeerConnectionState::kNew;
  IceGatheringState ice_gathering_state_ = kIceGatheringNew;
  RTCConfiguration configuration_;
  std::unique_ptr<rtc::AsyncResolverFactory> async_resolver_factory_;
  std::unique_ptr<cricket::PortAllocator> port_allocator_;
  std::unique_ptr<rtc::SSLCertificateVerifier> tls_cert_verifier_;
  uint32_t port_allocator_flags_ = 0;
  std::string session_id_;
  std::unique_ptr<JsepTransportController> transport_controller_;
  std::optional<std::string> sctp_mid_;
  std::unique_ptr<SdpOfferAnswerHandler> sdp_handler_;
  bool dtls_enabled_ = false;
  int32_t data_channel_type_ = 0;
  // SCTP stream ids in use (0..1023).
  std::set<int> sid_allocator_;
  std::map<std::string, rtc::scoped_refptr<UnopenedDataChannel>> rtp_data_channels_;
  std::vector<rtc::scoped_refptr<UnopenedDataChannel>> sctp_data_channels_;
  bool closed_ = false;
  // Written on the signaling thread, read by the report cycle on the worker.
  std::atomic<int32_t> report_audio_volume_interval_ms_{0};
  std::atomic<int32_t> report_audio_volume_generation_{0};
  void* audio_decode_callback_ = nullptr;
  void* audio_decode_callback_context_ = nullptr;
  // Worker thread (or the signaling thread while it waits for the worker).
  std::unordered_set<uint32_t> tracks_awaiting_confirm_;
  // Network thread.
  std::unordered_map<std::string, vexa::VXNetRtpTransportInternal*> transports_by_mid_;
  std::unique_ptr<RtpTransmissionManager> rtp_manager_;
  UsagePattern usage_pattern_;
  std::set<std::string> first_packet_mids_;
  std::unordered_map<std::string, int32_t> stream_subscribe_types_;
  // Posts from the network thread to the signaling thread; cleared by Close.
  rtc::AsyncInvoker network_to_signaling_invoker_;
  rtc::AsyncInvoker packet_activity_invoker_;
  rtc::scoped_refptr<RTCStatsCollector> stats_collector_;
  DelayedPoster delayed_poster_;
  // Outlives transport_controller_, which is reset before the members go.
  std::shared_ptr<PreIceTransportFactory> pre_ice_transport_factory_;
  // False from the start of destruction; read and written on the signaling
  // thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace webrtc
