#pragma once

// The peer connection and its factory as the rest of the engine sees them:
// the configuration and option records, the observers, the state enums and
// the two interfaces. The engine's peer connection and factory implement
// them; callers hold them only through their thread proxies
// (peer_connection_proxy.h, peer_connection_factory_proxy.h).
//
// Operations this engine adds to the interfaces carry default bodies here:
// they do nothing beyond releasing what they own (OnPacketReceived answers
// false; the added AddTrack overload answers UNSUPPORTED_OPERATION).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/candidate.h"
#include "webrtc/api/crypto/crypto_options.h"
#include "webrtc/api/data_channel_interface.h"
#include "webrtc/api/dtls_transport_interface.h"
#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/media_types.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtc_event_log_output.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/api/rtp_transceiver_interface.h"
#include "p2p/base/port_allocator.h"
#include "webrtc/media/base/video_capturer.h"
#include "webrtc/rtc_base/adapter_type.h"
#include "webrtc/rtc_base/async_resolver.h"
#include "webrtc/rtc_base/ref_count.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/rtc_certificate_generator.h"
#include "webrtc/rtc_base/ssl_certificate_verifier.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
struct AudioOptions;
}  // namespace cricket

namespace vexa {
struct ReportAudioVolumeParameters;
class VXMediaEngineInterface;
class VXPerfCtrlObserver;
enum VXPerfUnitType : int32_t;
enum VXPerfAdjustDirection : int32_t;
struct VXPerfConfig;
enum VXPerfAdjustResult : int32_t;
class VXMediaTransportInterface;
struct VXMediaTransportOptions;
struct VXMediaDataCallEnableOptions;
struct VXEncryptionOptions;
struct VXVideoProcessOptions;
struct VXProbeConfig;
class VXProbePipeline;
}  // namespace vexa

namespace webrtc {

// Described elsewhere: session descriptions and candidates, their
// observers, the statistics callbacks.
class PreIceTransportFactory;
class SessionDescriptionInterface;
class IceCandidateInterface;
class CreateSessionDescriptionObserver;
class SetSessionDescriptionObserver;
class SetRemoteDescriptionObserverInterface;
class StatsObserver;
class RTCStatsCollectorCallback;
class MediaConstraintsInterface;
class TurnCustomizer;
struct SubscribeLayer;
struct SubscribeParams;
struct VideoProfileLimitations;

namespace quill {
struct TrackInitParameters;
struct ConfigMessage;
}  // namespace quill

// Bit rates asked of the transport (bits per second).
struct BitrateSettings {
  std::optional<int> min_bitrate_bps;
  std::optional<int> start_bitrate_bps;
  std::optional<int> max_bitrate_bps;

  bool operator==(const BitrateSettings&) const = default;
};

// The local and remote media streams of a peer connection.
class StreamCollectionInterface : public rtc::RefCountInterface {
 public:
  virtual size_t count() = 0;
  virtual MediaStreamInterface* at(size_t index) = 0;
  virtual MediaStreamInterface* find(const std::string& label) = 0;
  virtual MediaStreamTrackInterface* FindAudioTrack(const std::string& id) = 0;
  virtual MediaStreamTrackInterface* FindVideoTrack(const std::string& id) = 0;

 protected:
  ~StreamCollectionInterface() override = default;
};

enum class SdpSemantics { kPlanB = 0, kUnifiedPlan = 1 };

class PeerConnectionInterface : public rtc::RefCountInterface {
 public:
  enum SignalingState {
    kStable,
    kHaveLocalOffer,
    kHaveLocalPrAnswer,
    kHaveRemoteOffer,
    kHaveRemotePrAnswer,
    kClosed,
  };
  enum IceGatheringState { kIceGatheringNew, kIceGatheringGathering, kIceGatheringComplete };
  enum class PeerConnectionState { kNew, kConnecting, kConnected, kDisconnected, kFailed, kClosed };
  enum IceConnectionState {
    kIceConnectionNew,
    kIceConnectionChecking,
    kIceConnectionConnected,
    kIceConnectionCompleted,
    kIceConnectionFailed,
    kIceConnectionDisconnected,
    kIceConnectionClosed,
    kIceConnectionMax,
  };
  enum TlsCertPolicy { kTlsCertPolicySecure, kTlsCertPolicyInsecureNoCheck };
  enum IceTransportsType { kNone, kRelay, kNoHost, kAll };
  enum BundlePolicy { kBundlePolicyBalanced, kBundlePolicyMaxBundle, kBundlePolicyMaxCompat };
  enum RtcpMuxPolicy { kRtcpMuxPolicyNegotiate, kRtcpMuxPolicyRequire };
  enum TcpCandidatePolicy { kTcpCandidatePolicyEnabled, kTcpCandidatePolicyDisabled };
  enum CandidateNetworkPolicy { kCandidateNetworkPolicyAll, kCandidateNetworkPolicyLowCost };
  enum ContinualGatheringPolicy { GATHER_ONCE, GATHER_CONTINUALLY };
  enum StatsOutputLevel { kStatsOutputLevelStandard, kStatsOutputLevelDebug };
  // How a remote stream is subscribed (the engine's values).
  enum class SubscribeTypeConfig : int32_t {};

  struct IceServer {
    // Deprecated single form of `urls`.
    std::string uri;
    std::vector<std::string> urls;
    std::string username;
    std::string password;
    TlsCertPolicy tls_cert_policy = kTlsCertPolicySecure;
    std::string hostname;
    std::vector<std::string> tls_alpn_protocols;
    std::vector<std::string> tls_elliptic_curves;

    bool operator==(const IceServer&) const = default;
  };
  using IceServers = std::vector<IceServer>;

  struct PortRange {
    int min_port = 0;
    int max_port = 0;
    bool operator==(const PortRange&) const = default;
  };

  struct RTCConfiguration {
    static constexpr int kUndefined = -1;
    static constexpr int kAudioJitterBufferMaxPackets = 50;

    IceServers servers;
    IceTransportsType type = kAll;
    BundlePolicy bundle_policy = kBundlePolicyBalanced;
    RtcpMuxPolicy rtcp_mux_policy = kRtcpMuxPolicyRequire;
    std::vector<rtc::scoped_refptr<rtc::RTCCertificate>> certificates;
    int ice_candidate_pool_size = 0;

    bool disable_ipv6 = false;
    bool disable_ipv6_on_wifi = false;
    int max_ipv6_networks = 5;
    bool disable_link_local_networks = false;
    bool enable_rtp_data_channel = false;
    std::optional<int> screencast_min_bitrate;
    std::optional<bool> combined_audio_video_bwe;
    std::optional<bool> enable_dtls_srtp;

    TcpCandidatePolicy tcp_candidate_policy = kTcpCandidatePolicyEnabled;
    CandidateNetworkPolicy candidate_network_policy = kCandidateNetworkPolicyAll;
    int audio_jitter_buffer_max_packets = kAudioJitterBufferMaxPackets;
    bool audio_jitter_buffer_fast_accelerate = false;
    int audio_jitter_buffer_min_delay_ms = 0;
    int ice_connection_receiving_timeout = kUndefined;
    int ice_backup_candidate_pair_ping_interval = kUndefined;
    ContinualGatheringPolicy continual_gathering_policy = GATHER_ONCE;
    bool prioritize_most_likely_ice_candidate_pairs = false;
    bool prune_turn_ports = false;
    bool presume_writable_when_fully_relayed = false;
    bool enable_ice_renomination = false;
    bool redetermine_role_on_ice_restart = true;
    std::optional<int> ice_check_interval_strong_connectivity;
    std::optional<int> ice_check_interval_weak_connectivity;
    std::optional<int> ice_check_min_interval;
    std::optional<int> ice_unwritable_timeout;
    std::optional<int> ice_unwritable_min_checks;
    std::optional<int> ice_inactive_timeout;
    std::optional<int> ice_media_timeout;
    std::optional<int> stun_candidate_keepalive_interval;
    std::optional<bool> renominate_when_prflx_change;
    std::optional<int> stable_writable_connection_ping_interval;
    std::optional<int> weak_or_stabilizing_writable_connection_ping_interval;
    // Not owned.
    TurnCustomizer* turn_customizer = nullptr;
    std::optional<rtc::AdapterType> network_preference;
    // Gathering is redone within this range (ms) when gathering continually.
    std::optional<PortRange> ice_regather_interval_range;
    SdpSemantics sdp_semantics = SdpSemantics::kPlanB;
    bool active_reset_srtp_params = false;
    bool use_media_transport = false;
    bool use_media_transport_for_data_channels = false;
    bool unreliable_as_writable = false;
    int32_t unreliable_writable_mode = 0;
    std::optional<CryptoOptions> crypto_options;
    std::optional<int> socket_receive_buffer_size;
    std::optional<int> socket_send_buffer_size;

    // Engine additions.
    bool nat64_translation_enabled = false;
    std::string nat64_prefix;
    // Initial connection id handed to the transport controller.
    std::string conn_id;

    bool operator==(const RTCConfiguration&) const = default;
  };

  struct RTCOfferAnswerOptions {
    static constexpr int kUndefined = -1;
    static constexpr int kMaxOfferToReceiveMedia = 1;
    static constexpr int kOfferToReceiveMediaTrue = 1;

    int offer_to_receive_video = kUndefined;
    int offer_to_receive_audio = kUndefined;
    bool voice_activity_detection = true;
    bool ice_restart = false;
    bool use_rtp_mux = true;
    bool raw_packetization_for_video = false;
    int num_simulcast_layers = 1;
    bool use_obsolete_sctp_sdp = false;

    RTCOfferAnswerOptions() = default;
    RTCOfferAnswerOptions(int offer_video, int offer_audio, bool vad, bool restart,
                          bool rtp_mux)
        : offer_to_receive_video(offer_video),
          offer_to_receive_audio(offer_audio),
          voice_activity_detection(vad),
          ice_restart(restart),
          use_rtp_mux(rtp_mux) {}
  };

  virtual rtc::scoped_refptr<StreamCollectionInterface> local_streams() = 0;
  virtual bool OnPacketReceived(char* /*data*/, uint64_t /*size*/,
                                const std::string& /*transport_name*/) {
    return false;
  }
  virtual rtc::scoped_refptr<StreamCollectionInterface> remote_streams() = 0;
  virtual bool AddStream(MediaStreamInterface* stream) = 0;
  virtual void SetStreamSubscribeType(const std::string& stream_id,
                                      SubscribeTypeConfig type) = 0;
  virtual void RemoveStream(MediaStreamInterface* stream) = 0;
  virtual RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrack(
      rtc::scoped_refptr<MediaStreamTrackInterface> /*track*/,
      const quill::TrackInitParameters& /*init_parameters*/,
      const std::vector<std::string>& /*stream_ids*/) {
    return RTCError(RTCErrorType::UNSUPPORTED_OPERATION, "Not implemented");
  }
  virtual RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrack(
      rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const std::vector<std::string>& stream_ids) = 0;
  virtual void UpgradeVideoStream() {}
  virtual void DowngradeVideoStream() {}
  virtual bool RemoveTrack(RtpSenderInterface* sender) = 0;
  virtual RTCError RemoveTrackNew(rtc::scoped_refptr<RtpSenderInterface> sender) = 0;
  virtual RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType media_type, const RtpTransceiverInit& init) = 0;
  virtual RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType media_type) = 0;
  virtual RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      rtc::scoped_refptr<MediaStreamTrackInterface> track, const RtpTransceiverInit& init) = 0;
  virtual RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      rtc::scoped_refptr<MediaStreamTrackInterface> track) = 0;
  virtual rtc::scoped_refptr<RtpSenderInterface> CreateSender(const std::string& kind,
                                                              const std::string& stream_id) = 0;
  virtual std::vector<rtc::scoped_refptr<RtpSenderInterface>> GetSenders() const = 0;
  virtual std::vector<rtc::scoped_refptr<RtpReceiverInterface>> GetReceivers() const = 0;
  virtual std::vector<rtc::scoped_refptr<RtpTransceiverInterface>> GetTransceivers() const = 0;
  virtual void GetStats(rtc::scoped_refptr<RtpReceiverInterface> selector,
                        rtc::scoped_refptr<RTCStatsCollectorCallback> callback) = 0;
  virtual void GetStats(rtc::scoped_refptr<RtpSenderInterface> selector,
                        rtc::scoped_refptr<RTCStatsCollectorCallback> callback) = 0;
  virtual void GetStats(RTCStatsCollectorCallback* callback) = 0;
  virtual bool GetStats(StatsObserver* observer, MediaStreamTrackInterface* track,
                        StatsOutputLevel level) = 0;
  virtual void GetQuillStats(const std::string& /*type*/,
                             RTCStatsCollectorCallback* /*callback*/) {}
  // Not forwarded by the proxy: through it this does nothing.
  virtual void ClearStatsCache() {}
  virtual rtc::scoped_refptr<DataChannelInterface> CreateDataChannel(
      const std::string& label, const DataChannelInit* config) = 0;
  virtual const SessionDescriptionInterface* local_description() const = 0;
  virtual const SessionDescriptionInterface* remote_description() const = 0;
  virtual SessionDescriptionInterface* mutable_remote_description() const = 0;
  virtual const SessionDescriptionInterface* current_local_description() const = 0;
  virtual const SessionDescriptionInterface* current_remote_description() const = 0;
  virtual const SessionDescriptionInterface* pending_local_description() const = 0;
  virtual const SessionDescriptionInterface* pending_remote_description() const = 0;
  virtual void CreateOffer(CreateSessionDescriptionObserver* observer,
                           const RTCOfferAnswerOptions& options) = 0;
  virtual void CreateAnswer(CreateSessionDescriptionObserver* observer,
                            const RTCOfferAnswerOptions& options) = 0;
  virtual void SetLocalDescription(SetSessionDescriptionObserver* observer,
                                   SessionDescriptionInterface* desc) = 0;
  virtual RTCConfiguration GetConfiguration() = 0;
  virtual bool SetConfiguration(const RTCConfiguration& config) {
    return SetConfiguration(config, nullptr);
  }
  virtual bool SetConfiguration(const RTCConfiguration& config, RTCError* error) = 0;
  virtual bool AddIceCandidate(const IceCandidateInterface* candidate) = 0;
  virtual bool RemoveIceCandidates(const std::vector<cricket::Candidate>& candidates) = 0;

  // The older form of SetBitrate; not forwarded by the proxy: it copies the
  // three values and calls the BitrateSettings form (through the proxy).
  struct BitrateParameters {
    std::optional<int> min_bitrate_bps;
    std::optional<int> current_bitrate_bps;
    std::optional<int> max_bitrate_bps;
  };
  virtual RTCError SetBitrate(const BitrateParameters& bitrate) {
    BitrateSettings settings;
    settings.min_bitrate_bps = bitrate.min_bitrate_bps;
    settings.start_bitrate_bps = bitrate.current_bitrate_bps;
    settings.max_bitrate_bps = bitrate.max_bitrate_bps;
    return SetBitrate(settings);
  }
  virtual RTCError SetBitrate(const BitrateSettings& bitrate) = 0;
  virtual void SetReportAudioVolumeParameters(
      const vexa::ReportAudioVolumeParameters& /*parameters*/) {}
  virtual void SetAudioPlayout(bool /*playout*/) {}
  virtual void SetAudioRecording(bool /*recording*/) {}
  virtual rtc::scoped_refptr<DtlsTransportInterface> LookupDtlsTransportByMid(
      const std::string& mid) = 0;
  virtual SignalingState signaling_state() = 0;
  virtual IceConnectionState ice_connection_state() = 0;
  virtual IceConnectionState standardized_ice_connection_state() = 0;
  virtual PeerConnectionState peer_connection_state() = 0;
  virtual IceGatheringState ice_gathering_state() = 0;
  virtual bool StartRtcEventLog(std::unique_ptr<RtcEventLogOutput> output,
                                int64_t output_period_ms) = 0;
  // `file` is a platform file handle.
  virtual bool StartRtcEventLog(void* file, int64_t max_size_bytes) = 0;
  virtual void StopRtcEventLog() = 0;
  virtual void Close() = 0;
  // The factory's signaling thread, answered on the caller's thread.
  virtual rtc::Thread* signaling_thread() const = 0;
  virtual void SetAudioDecodeCallback(void* /*callback*/, void* /*context*/) {}
  // The arguments are released when the call ends (they die with it).
  virtual void SetRemoteDescription(
      std::unique_ptr<SessionDescriptionInterface> /*desc*/,
      rtc::scoped_refptr<SetRemoteDescriptionObserverInterface> /*observer*/,
      const std::string& /*sender*/) {}
  virtual void SetRemoteDescription(SetSessionDescriptionObserver* /*observer*/,
                                    SessionDescriptionInterface* /*desc*/,
                                    const std::string& /*sender*/) {}
  virtual void SetRemoteDescriptionDiff(SetSessionDescriptionObserver* observer,
                                        SessionDescriptionInterface* desc,
                                        const std::string& sender) = 0;
  virtual void OnVideoSubscribeStatusUpdated(const std::string& stream_id, bool subscribed) = 0;
  virtual void RemoveRecvStreamByMsid(const std::string /*msid*/) {}
  virtual void RescaleRecvStreamVolumeByMsid(const std::string /*msid*/, double /*scale*/,
                                             int /*mode*/) {}
  virtual void SetStreamDirection(const std::vector<std::string>& /*stream_ids*/,
                                  int /*direction*/) {}
  virtual void DestroyAllTransports() {}
  virtual void SetConnId(const std::string& /*conn_id*/) {}

 protected:
  ~PeerConnectionInterface() override = default;
};

// The application's observer of a peer connection; called on the signaling
// thread.
class PeerConnectionObserver {
 public:
  virtual ~PeerConnectionObserver() = default;

  virtual void OnSignalingChange(PeerConnectionInterface::SignalingState new_state) = 0;
  virtual void OnAddStream(rtc::scoped_refptr<MediaStreamInterface> /*stream*/) {}
  virtual void OnRemoveStream(rtc::scoped_refptr<MediaStreamInterface> /*stream*/) {}
  virtual void OnDataChannel(rtc::scoped_refptr<DataChannelInterface> data_channel) = 0;
  virtual void OnRenegotiationNeeded() = 0;
  virtual void OnIceConnectionChange(PeerConnectionInterface::IceConnectionState /*new_state*/) {}
  virtual void OnStandardizedIceConnectionChange(
      PeerConnectionInterface::IceConnectionState /*new_state*/) {}
  virtual void OnConnectionChange(PeerConnectionInterface::PeerConnectionState /*new_state*/) {}
  virtual void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState new_state) = 0;
  virtual void OnIceCandidate(const IceCandidateInterface* candidate) = 0;
  virtual void OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& /*candidates*/) {}
  virtual void OnIceConnectionReceivingChange(bool /*receiving*/) {}
  virtual void OnAddTrack(rtc::scoped_refptr<RtpReceiverInterface> /*receiver*/,
                          const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& /*streams*/) {}
  virtual void OnTrack(rtc::scoped_refptr<RtpTransceiverInterface> /*transceiver*/) {}
  virtual void OnRemoveTrack(rtc::scoped_refptr<RtpReceiverInterface> /*receiver*/) {}
  virtual void OnInterestingUsage(int /*usage_pattern*/) {}
  // The engine's audio-volume report (the report's text form).
  virtual void OnAudioVolumeReport(const std::string& /*report*/) {}
  // The ICE transport's media state (0 or 1) and its value.
  virtual void OnIceMediaStateChange(int /*state*/, int /*value*/) {}
};

// What a peer connection is made with besides its configuration.
struct PeerConnectionDependencies {
  explicit PeerConnectionDependencies(PeerConnectionObserver* observer_in)
      : observer(observer_in) {}
  PeerConnectionDependencies(PeerConnectionDependencies&&) = default;
  PeerConnectionDependencies& operator=(PeerConnectionDependencies&&) = default;
  PeerConnectionDependencies(const PeerConnectionDependencies&) = delete;
  PeerConnectionDependencies& operator=(const PeerConnectionDependencies&) = delete;
  ~PeerConnectionDependencies() = default;

  // Not owned.
  PeerConnectionObserver* observer = nullptr;
  std::unique_ptr<cricket::PortAllocator> allocator;
  std::unique_ptr<rtc::AsyncResolverFactory> async_resolver_factory;
  std::unique_ptr<rtc::RTCCertificateGeneratorInterface> cert_generator;
  std::unique_ptr<rtc::SSLCertificateVerifier> tls_cert_verifier;
  // Supplies the ICE and DTLS transports of a link connected before the
  // descriptions were exchanged; the peer connection keeps it for its life.
  std::shared_ptr<PreIceTransportFactory> pre_ice_transport_factory;
};

// Makes peer connections, local streams, tracks and sources, and carries
// the engine-wide media controls.
class PeerConnectionFactoryInterface : public rtc::RefCountInterface {
 public:
  struct Options {
    bool enable_vexa_log_file = false;
    std::optional<bool> enable_android_app_memory_rss;
    bool disable_encryption = false;
    bool disable_sctp_data_channels = false;
    bool disable_network_monitor = false;
    // Network types every new connection's port allocator ignores.
    int32_t network_ignore_mask = rtc::ADAPTER_TYPE_LOOPBACK;
    // 2: DTLS 1.2.
    int32_t ssl_max_version = 2;
    CryptoOptions crypto_options;
    // Passed through to the connections and the media engine.
    std::optional<int32_t> pass_through1;
    std::optional<int32_t> pass_through2;
    std::optional<int32_t> pass_through3;
    std::optional<int32_t> pass_through4;
    std::string sdk_version;
    std::string rtc_sid;
    // From the engine configuration; kept in the media engine's shared
    // context for model and resource downloads.
    int32_t download_config = 2;
    std::shared_ptr<void> config_dispatcher_factory;
    int32_t media_engine_value1 = 300;
    int32_t media_engine_value2 = 2000;
    int32_t stats_period_ms = 2000;
    int32_t channel_profile = 0;
    bool shared_context_flag = false;
    // The resource-manager factory (vexa::VXResourceManagerFactory), or empty.
    std::shared_ptr<void> resource_manager;
  };

  struct MediaOptions {
    bool mf_capture_enable = false;
  };

  // Nine limitation entries of the media engine's performance controller.
  using VideoProfileLimitations = webrtc::VideoProfileLimitations;

  virtual VideoProfileLimitations GetVideoProfileLimitations() const = 0;
  virtual void OnConfigMessage(quill::ConfigMessage* message) = 0;
  virtual Options GetOptions() const = 0;
  virtual void SetOptions(const Options& options) = 0;
  virtual MediaOptions GetMediaOptions() = 0;
  virtual rtc::scoped_refptr<PeerConnectionInterface> CreatePeerConnection(
      const PeerConnectionInterface::RTCConfiguration& configuration,
      std::unique_ptr<cricket::PortAllocator> allocator,
      std::unique_ptr<rtc::RTCCertificateGeneratorInterface> cert_generator,
      PeerConnectionObserver* observer) = 0;
  virtual rtc::scoped_refptr<PeerConnectionInterface> CreatePeerConnection(
      const PeerConnectionInterface::RTCConfiguration& configuration,
      PeerConnectionDependencies dependencies) = 0;
  virtual RtpCapabilities GetRtpSenderCapabilities(cricket::MediaType kind) const = 0;
  virtual RtpCapabilities GetRtpReceiverCapabilities(cricket::MediaType kind) const = 0;
  virtual rtc::scoped_refptr<MediaStreamInterface> CreateLocalMediaStream(
      const std::string& stream_id) = 0;
  virtual rtc::scoped_refptr<AudioSourceInterface> CreateAudioSource(
      const cricket::AudioOptions& options) = 0;
  // Not forwarded by the proxy: takes the capturer and calls the owning
  // form (through the proxy).
  virtual rtc::scoped_refptr<VideoTrackSourceInterface> CreateVideoSource(
      cricket::VideoCapturer* capturer) {
    return CreateVideoSource(std::unique_ptr<cricket::VideoCapturer>(capturer));
  }
  virtual rtc::scoped_refptr<VideoTrackSourceInterface> CreateVideoSource(
      std::unique_ptr<cricket::VideoCapturer> capturer,
      const MediaConstraintsInterface* constraints) = 0;
  virtual rtc::scoped_refptr<VideoTrackSourceInterface> CreateVideoSource(
      std::unique_ptr<cricket::VideoCapturer> capturer) = 0;
  virtual rtc::scoped_refptr<VideoTrackInterface> CreateVideoTrack(
      const std::string& label, VideoTrackSourceInterface* source) = 0;
  virtual rtc::scoped_refptr<AudioTrackInterface> CreateAudioTrack(
      const std::string& label, AudioSourceInterface* source) = 0;
  virtual void SetChannelProfileClientRole(int channel_profile, int client_role) = 0;
  virtual void SetClientMinJbDelay(int delay_ms) = 0;
  virtual bool StartManualPerfAdjust(vexa::VXPerfCtrlObserver* observer) = 0;
  virtual vexa::VXPerfAdjustResult SetManualPerfNextAdjustUnit(
      vexa::VXPerfUnitType unit, vexa::VXPerfAdjustDirection direction,
      vexa::VXPerfConfig config) = 0;
  virtual void SetEnableScreenCastP2P(bool enable) = 0;
  virtual vexa::VXMediaTransportInterface* vx_media_transport() const = 0;
  virtual int set_media_transport_options(const vexa::VXMediaTransportOptions& options) = 0;
  virtual int start_local_video_enccallback_options(
      const vexa::VXMediaDataCallEnableOptions& options) = 0;
  virtual int stop_local_video_enccallback_options(
      const vexa::VXMediaDataCallEnableOptions& options) = 0;
  virtual SubscribeLayer GetMaxSubscribeLayer(const SubscribeParams& params) = 0;
  virtual int set_encryption_options(const vexa::VXEncryptionOptions& options) = 0;
  virtual int set_local_video_process_options(const vexa::VXVideoProcessOptions& options) = 0;
  virtual void set_external_surface(const std::string& stream_id, void* surface) = 0;
  virtual vexa::VXMediaEngineInterface* media_engine() const = 0;
  virtual std::unique_ptr<vexa::VXProbePipeline> create_probe_pipeline(
      const vexa::VXProbeConfig& config) = 0;

 protected:
  ~PeerConnectionFactoryInterface() override = default;
};

}  // namespace webrtc
