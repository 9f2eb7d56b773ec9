#include "src/vexa/engine/webrtc/pc/vx_peer_connection.h"

#include <json/value.h>
#include <json/writer.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "p2p/base/port.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/engine/webrtc/pc/connection_context.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_config.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "src/vexa/engine/webrtc/pc/rtp_random_id.h"
#include "webrtc/api/rtc_event_log_output_file.h"
#include "src/vexa/engine/webrtc/pc/rtp_transmission_manager.h"
#include "src/vexa/engine/webrtc/pc/sdp_offer_answer.h"
#include "src/vexa/engine/webrtc/pc/stream_collection.h"
#include "src/vexa/webrtc_impl/webrtc/pc/data_channel.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "src/vexa/engine/track/vx_video_sink_adaptor.h"
#include "webrtc/api/media_stream_proxy.h"
#include "webrtc/api/stats/rtc_stats_collector_callback.h"
#include "webrtc/rtc_base/trace_event.h"
#include "webrtc/pc/ice_server_url.h"
#include "webrtc/pc/media_objects.h"
#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/time_utils.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {

namespace {

const char* VxpcIceStateName(int state) {
  switch (state) {
    case 0: return "new";
    case 1: return "checking";
    case 2: return "connected";
    case 3: return "completed";
    case 4: return "failed";
    case 5: return "disconnected";
    case 6: return "closed";
    default: return "unknown";
  }
}

RTCError VxpcLogError(RTCErrorType type, const std::string& message) {
  RTC_LOG(LS_ERROR) << message << " (" << ToString(type) << ")";
  return RTCError(type, message);
}

bool VxpcEqualsNoCase(const std::string& a, const char* b) {
  const std::string other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(other[i]))) {
      return false;
    }
  }
  return true;
}

// The STUN addresses and TURN servers of the configured ICE servers.
RTCError VxpcParseIceServers(const PeerConnectionInterface::IceServers& servers,
                             cricket::ServerAddresses* stun,
                             std::vector<cricket::RelayServerConfig>* turn) {
  for (const auto& server : servers) {
    std::vector<std::string> urls = server.urls;
    if (urls.empty() && !server.uri.empty()) urls.push_back(server.uri);
    for (const std::string& url : urls) {
      IceServerUrl parsed;
      RTCError error = ParseIceServerUrl(url, &parsed);
      if (!error.ok()) return error;
      const rtc::SocketAddress address(parsed.host, parsed.port);
      if (parsed.scheme == IceServerUrl::Scheme::kStun ||
          parsed.scheme == IceServerUrl::Scheme::kStuns) {
        stun->insert(address);
        continue;
      }
      if (server.username.empty() || server.password.empty()) {
        return RTCError(RTCErrorType::INVALID_PARAMETER,
                        "TURN server with empty username or password");
      }
      cricket::RelayServerConfig config;
      config.type = cricket::RELAY_TURN;
      const cricket::ProtocolType proto =
          parsed.secure ? cricket::PROTO_TLS
                        : (parsed.transport == IceServerUrl::Transport::kTcp ? cricket::PROTO_TCP
                                                                             : cricket::PROTO_UDP);
      config.ports.emplace_back(address, proto);
      config.username = server.username;
      config.password = server.password;
      turn->push_back(std::move(config));
    }
  }
  return RTCError::OK();
}

// Feedback of a codec of a stream made ahead of its description.
void VxpcSetAdvanceFeedback(cricket::Codec* codec, bool video, const VXReceiveStreamParams& p) {
  std::vector<cricket::FeedbackParam> params;
  if (p.transport_cc) params.emplace_back("transport-cc");
  if (p.goog_remb) params.emplace_back("goog-remb");
  if (video) {
    params.emplace_back("ccm", "fir");
    params.emplace_back("nack");
    params.emplace_back("nack", "pli");
    params.emplace_back("rrtr");
    params.emplace_back("sys-feedback");
    params.emplace_back("frame-ack");
  } else {
    params.emplace_back("nack");
    params.emplace_back("rrtr");
  }
  codec->feedback_params = cricket::FeedbackParams();
  for (const auto& f : params) codec->AddFeedbackParam(f);
}

}  // namespace

// ---- announced streams ----

std::vector<VXReceiveStreamParams> ReceiveStreamParamsFromStartRecords(
    const std::vector<vexa::VXStreamStartRecord>& records) {
  std::vector<VXReceiveStreamParams> out;
  for (const vexa::VXStreamStartRecord& r : records) {
    if (r.kind != 1 && r.kind != 2) continue;
    if (r.ssrc == 0 || r.rid.empty()) continue;
    VXReceiveStreamParams p;
    p.type = r.kind;
    p.stream_id = r.rid;
    p.ssrc = r.ssrc;
    p.rtx_ssrc = r.associated_ssrc;
    // The record carries no FEC kind: the engine's own Reed-Solomon FEC.
    p.fec_type = cricket::kFecReedSolomon;
    out.push_back(std::move(p));
  }
  return out;
}

bool BuildAdvanceReceiveContent(const SessionDescriptionInterface* local_description,
                                const VXReceiveStreamParams& params,
                                cricket::ContentInfo* content) {
  if (params.type != 1 && params.type != 2) return false;
  if (local_description == nullptr || local_description->description() == nullptr) return false;
  const bool video = params.type == 2;
  const cricket::ContentInfo* local =
      video ? cricket::GetFirstVideoContent(local_description->description())
            : cricket::GetFirstAudioContent(local_description->description());
  if (local == nullptr || local->media_description() == nullptr) return false;
  std::unique_ptr<cricket::MediaContentDescription> media = local->media_description()->Clone();
  if (video) {
    auto* desc = dynamic_cast<cricket::VideoContentDescription*>(media.get());
    if (desc == nullptr) return false;
    std::vector<cricket::VideoCodec> codecs;
    for (cricket::VideoCodec codec : desc->codecs()) {
      if (VxpcEqualsNoCase(codec.name, "red") || VxpcEqualsNoCase(codec.name, "hxfec") ||
          VxpcEqualsNoCase(codec.name, "rtx")) {
        codecs.push_back(codec);
      } else if (VxpcEqualsNoCase(codec.name, "H264") || VxpcEqualsNoCase(codec.name, "QuillVC1")) {
        VxpcSetAdvanceFeedback(&codec, true, params);
        codecs.push_back(codec);
      }
    }
    desc->set_codecs(codecs);
  } else {
    auto* desc = dynamic_cast<cricket::AudioContentDescription*>(media.get());
    if (desc == nullptr) return false;
    std::vector<cricket::AudioCodec> codecs;
    for (cricket::AudioCodec codec : desc->codecs()) {
      if (!VxpcEqualsNoCase(codec.name, "red") && !VxpcEqualsNoCase(codec.name, "hxfec")) {
        VxpcSetAdvanceFeedback(&codec, false, params);
      }
      codecs.push_back(codec);
    }
    desc->set_codecs(codecs);
  }
  media->set_fec_type(params.fec_type);
  cricket::StreamParams stream;
  stream.ssrcs.push_back(params.ssrc);
  stream.ssrc_groups.emplace_back("FID", std::vector<uint32_t>{params.ssrc, params.rtx_ssrc});
  stream.stream_ids = {params.stream_id};
  stream.id = params.stream_id + (video ? "-video" : "-audio");
  media->mutable_streams().clear();
  media->AddStream(stream);
  content->name = video ? "video" : "audio";
  content->type = local->type;
  content->rejected = false;
  content->description = std::move(media);
  return true;
}

// ---- messages ----

namespace {

struct VxpcSetDescriptionMsg : rtc::MessageData {
  VxpcSetDescriptionMsg(SetSessionDescriptionObserver* o, RTCError e)
      : observer(o), error(std::move(e)) {}
  rtc::scoped_refptr<SetSessionDescriptionObserver> observer;
  RTCError error;
};

struct VxpcCreateDescriptionMsg : rtc::MessageData {
  VxpcCreateDescriptionMsg(CreateSessionDescriptionObserver* o, RTCError e)
      : observer(o), error(std::move(e)) {}
  rtc::scoped_refptr<CreateSessionDescriptionObserver> observer;
  RTCError error;
};

}  // namespace

struct VXPeerConnection::PacketReceiveMsg : rtc::MessageData {
  rtc::CopyOnWriteBuffer packet;
  vexa::VXNetRtpTransportInternal* rtp_transport = nullptr;
  cricket::DtlsTransportInternal* dtls_transport = nullptr;
};

struct VXPeerConnection::ReportAudioVolumeMsg : rtc::MessageData {
  explicit ReportAudioVolumeMsg(int32_t g) : generation(g) {}
  int32_t generation = 0;
};

struct VXPeerConnection::TrackConfirmTimeoutMsg : rtc::MessageData {
  int32_t media_type = 0;  // 0 audio, 1 video
  uint32_t track_id = 0;
};

// ---- lifecycle ----

VXPeerConnection::VXPeerConnection(rtc::scoped_refptr<PeerConnectionFactory> factory,
                                   rtc::scoped_refptr<ConnectionContext> context,
                                   vexa::VXMediaEngineInterface* media_engine,
                                   std::unique_ptr<RtcEventLog> event_log)
    : factory_(std::move(factory)),
      context_(std::move(context)),
      media_engine_(media_engine),
      event_log_(std::move(event_log)) {}

VXPeerConnection::~VXPeerConnection() {
  TRACE_EVENT0("webrtc", "VXPeerConnection::~VXPeerConnection");
  *alive_ = false;
  if (stats_collector_) {
    stats_collector_->WaitForPendingGathering();
    stats_collector_ = nullptr;
  }
  if (rtp_manager_) {
    for (const auto& t : rtp_manager_->transceivers()) t->internal()->Stop();
  }
  if (sdp_handler_) {
    sdp_handler_->DestroyDataTransportAtClose();
    RTC_LOG(LS_INFO) << "Session: " << session_id_ << " is destroyed.";
  }
  transport_controller_.reset();
  network_to_signaling_invoker_.Clear();
  stream_subscribe_types_.clear();
  // Only the network thread touches the transport map (the controller that
  // fed it is gone now).
  network_thread()->Invoke<void>(RTC_FROM_HERE, [this] {
    transports_by_mid_.clear();
    port_allocator_.reset();
  });
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [this] {
    event_log_.reset();
    worker_thread()->Clear(this);
  });
  signaling_thread()->Clear(this);
  network_thread()->Clear(this);
  sdp_handler_.reset();
  rtp_manager_.reset();
}

bool VXPeerConnection::Initialize(const RTCConfiguration& configuration,
                                  PeerConnectionDependencies dependencies) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::Initialize");
  RTCError config_error = ValidateConfiguration(configuration);
  if (!config_error.ok()) {
    RTC_LOG(LS_ERROR) << "Invalid configuration: " << config_error.message();
    return false;
  }
  if (!dependencies.allocator) {
    RTC_LOG(LS_ERROR) << "PeerConnection initialized without a PortAllocator? This shouldn't "
                         "happen if using PeerConnectionFactory";
    return false;
  }
  if (dependencies.observer == nullptr) {
    RTC_LOG(LS_ERROR) << "PeerConnection initialized without a PeerConnectionObserver";
    return false;
  }
  observer_ = dependencies.observer;
  async_resolver_factory_ = std::move(dependencies.async_resolver_factory);
  port_allocator_ = std::move(dependencies.allocator);
  tls_cert_verifier_ = std::move(dependencies.tls_cert_verifier);

  cricket::ServerAddresses stun_servers;
  std::vector<cricket::RelayServerConfig> turn_servers;
  if (!VxpcParseIceServers(configuration.servers, &stun_servers, &turn_servers).ok()) {
    observer_ = nullptr;
    return false;
  }
  cricket::PortAllocator* allocator = port_allocator_.get();
  rtc::SSLCertificateVerifier* verifier = tls_cert_verifier_.get();
  port_allocator_flags_ = network_thread()->Invoke<uint32_t>(
      RTC_FROM_HERE, [allocator, stun_servers, turn_servers, configuration, verifier] {
        return InitializePortAllocator_n(allocator, stun_servers, turn_servers, configuration,
                                         verifier);
      });
  if (!stun_servers.empty()) RecordUsageEvent(static_cast<int>(UsageEvent::STUN_SERVER_ADDED));
  if (!turn_servers.empty()) RecordUsageEvent(static_cast<int>(UsageEvent::TURN_SERVER_ADDED));

  options_ = factory_->GetOptions();

  uint64_t random = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof(random)) != 1) random = 0;
  session_id_ = std::to_string(random & 0x7fffffffffffffffULL);

  JsepTransportController::Config config;
  config.redetermine_role_on_ice_restart = configuration.redetermine_role_on_ice_restart;
  config.ssl_max_version = static_cast<rtc::SSLProtocolVersion>(options_.ssl_max_version);
  config.crypto_options =
      configuration.crypto_options ? *configuration.crypto_options : options_.crypto_options;
  config.bundle_policy = configuration.bundle_policy;
  config.rtcp_mux_policy = configuration.rtcp_mux_policy;
  config.disable_encryption = options_.disable_encryption;
  config.enable_external_auth = false;
  config.transport_observer = this;
  config.active_reset_srtp_params = configuration.active_reset_srtp_params;
  if (media_engine_ != nullptr && media_engine_->engine_configure() != nullptr) {
    const vexa::FirstFrameConfigure& first = media_engine_->engine_configure()->first_frame;
    config.rtp_transport_config.cache_until_ready = first.store_packet_enabled.value_or(false);
    config.rtp_transport_config.read_stream_start = first.packet_trigger_enabled.value_or(false);
  }
  config.conn_id = configuration.conn_id;
  pre_ice_transport_factory_ = std::move(dependencies.pre_ice_transport_factory);
  config.pre_ice_transport_factory = pre_ice_transport_factory_.get();

  cricket::IceConfig ice_config = ParseIceConfig(configuration);
  if (media_engine_ != nullptr) {
    vexa::VXGlobalContext* global = media_engine_->global_context();
    global->settings().video_send.factory_option = options_.pass_through1;
    global->settings().video_receive.factory_options = {options_.pass_through2,
                                                        options_.pass_through3,
                                                        options_.pass_through4};
  }
  if (ChannelProfile() == 4) {
    ice_config.socket_recv_buffer = 0x500000;
    ice_config.ice_inactive_timeout = 12000;
    ice_config.ice_media_timeout = 12000;
    ice_config.unreliable_as_writable = true;
  }

  transport_controller_ = std::make_unique<JsepTransportController>(
      signaling_thread(), network_thread(), port_allocator_.get(), async_resolver_factory_.get(),
      config);
  transport_controller_->SignalIceConnectionState.connect(
      this, &VXPeerConnection::OnTransportControllerConnectionState);
  transport_controller_->SignalStandardizedIceConnectionState.connect(
      this, &VXPeerConnection::OnTransportControllerStandardizedState);
  transport_controller_->SignalConnectionState.connect(
      this, &VXPeerConnection::OnTransportControllerPeerConnectionState);
  transport_controller_->SignalIceGatheringState.connect(
      this, &VXPeerConnection::OnTransportControllerGatheringState);
  transport_controller_->SignalIceCandidatesGathered.connect(
      this, &VXPeerConnection::OnTransportControllerCandidatesGathered);
  transport_controller_->SignalIceCandidatesRemoved.connect(
      this, &VXPeerConnection::OnTransportControllerCandidatesRemoved);
  transport_controller_->SignalDtlsHandshakeError.connect(
      this, &VXPeerConnection::OnTransportControllerDtlsHandshakeError);
  transport_controller_->SignalIceMediaState.connect(
      this, &VXPeerConnection::OnTransportControllerIceMediaState);
  transport_controller_->SignalRtpTransportSwitched.connect(this,
                                                           &VXPeerConnection::OnTransportSwitched);
  transport_controller_->SetIceConfig(ice_config);

  if (options_.disable_encryption) {
    dtls_enabled_ = false;
  } else {
    dtls_enabled_ = dependencies.cert_generator != nullptr || !configuration.certificates.empty();
    if (configuration.enable_dtls_srtp) dtls_enabled_ = *configuration.enable_dtls_srtp;
  }
  if (configuration.enable_rtp_data_channel) {
    data_channel_type_ = 1;
  } else if (!options_.disable_sctp_data_channels) {
    data_channel_type_ = 2;
  }
  configuration_ = configuration;

  sdp_handler_ = std::make_unique<SdpOfferAnswerHandler>(this);
  sdp_handler_->Initialize(configuration, std::move(dependencies.cert_generator));

  SdpOfferAnswerHandler* handler = sdp_handler_.get();
  rtp_manager_ = std::make_unique<RtpTransmissionManager>(
      UsesUnifiedPlan(), signaling_thread(), worker_thread(), &usage_pattern_, observer_,
      media_engine_, [handler] { handler->UpdateNegotiationNeeded(); });
  if (!UsesUnifiedPlan()) {
    for (cricket::MediaType type : {cricket::MEDIA_TYPE_AUDIO, cricket::MEDIA_TYPE_VIDEO}) {
      rtc::scoped_refptr<RtpTransceiver> inner(new RtpTransceiver(type));
      rtp_manager_->AppendTransceiver(
          RtpTransmissionManager::TransceiverProxy::Create(signaling_thread(), inner));
    }
  }
  stats_collector_ = RTCStatsCollector::Create(this, 50000);
  signaling_thread()->PostDelayed(RTC_FROM_HERE, kUsagePatternReportDelayMs, this,
                                  kMsgReportUsagePattern);
  return true;
}

void VXPeerConnection::Close() {
  TRACE_EVENT0("webrtc", "VXPeerConnection::Close");
  if (IsPeerConnectionClosed()) return;
  ice_connection_state_ = kIceConnectionClosed;
  if (observer_) observer_->OnIceConnectionChange(ice_connection_state_);
  standardized_ice_connection_state_ = kIceConnectionClosed;
  connection_state_ = PeerConnectionState::kClosed;
  if (observer_) observer_->OnConnectionChange(connection_state_);
  if (ice_gathering_state_ != kIceGatheringComplete) {
    ice_gathering_state_ = kIceGatheringComplete;
    if (observer_) observer_->OnIceGatheringChange(ice_gathering_state_);
  }
  sdp_handler_->CloseSignaling();
  // A gathering in progress completes (and answers) before the transports go.
  if (stats_collector_) stats_collector_->WaitForPendingGathering();
  closed_ = true;
  RecordUsageEvent(static_cast<int>(UsageEvent::CLOSE_CALLED));
  for (const auto& t : rtp_manager_->transceivers()) {
    rtc::scoped_refptr<RtpTransmissionManager::TransceiverProxy> hold = t;
    hold->internal()->Stop();
  }
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [this] { RemoveTracksOfLists_w(); });
  sdp_handler_->ClearTrackInfoLists();
  sdp_handler_->DestroyDataTransportAtClose();
  transport_controller_.reset();
  network_to_signaling_invoker_.Clear();
  rtp_manager_->Close();
  cricket::PortAllocator* allocator = port_allocator_.get();
  network_thread()->Invoke<void>(RTC_FROM_HERE, [allocator] { allocator->DiscardCandidatePool(); });
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [this] {
    event_log_.reset();
    worker_thread()->Clear(this);
  });
  usage_pattern_.ReportUsagePattern(observer_);
  observer_ = nullptr;
  signaling_thread()->Clear(this);
}

void VXPeerConnection::RemoveTracksOfLists_w() {
  if (media_engine_ == nullptr) return;
  for (const auto* list :
       {&sdp_handler_->local_audio_tracks(), &sdp_handler_->local_video_tracks(),
        &sdp_handler_->remote_audio_tracks(), &sdp_handler_->remote_video_tracks()}) {
    for (const vexa::VXTrackInfo& info : *list) media_engine_->remove_track(info.id, info.kind);
  }
}

void VXPeerConnection::DestroyAllTransports() {
  if (transport_controller_) transport_controller_->DestroyAllTransports();
}

void VXPeerConnection::SetConnId(const std::string& conn_id) {
  if (transport_controller_) transport_controller_->SetConnId(conn_id);
}

void VXPeerConnection::RequestUsagePatternReportForTesting() {
  signaling_thread()->Post(RTC_FROM_HERE, this, kMsgReportUsagePattern);
}

rtc::Thread* VXPeerConnection::signaling_thread() const { return context_->signaling_thread(); }
rtc::Thread* VXPeerConnection::worker_thread() const { return context_->worker_thread(); }
rtc::Thread* VXPeerConnection::network_thread() const { return context_->network_thread(); }

bool VXPeerConnection::initial_offerer() const {
  return transport_controller_ && sdp_handler_->is_caller().value_or(false);
}

bool VXPeerConnection::IceRestartPending(const std::string& content_name) const {
  return sdp_handler_->IsIceRestartPending(content_name);
}

// ---- configuration ----

PeerConnectionInterface::RTCConfiguration VXPeerConnection::GetConfiguration() {
  return configuration_;
}

bool VXPeerConnection::SetConfiguration(const RTCConfiguration& config, RTCError* error) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::SetConfiguration");
  auto fail = [error](RTCError e) {
    if (error) *error = std::move(e);
    return false;
  };
  RTCErrorOr<RTCConfiguration> checked = CheckConfigurationChange(
      configuration_, config, IsPeerConnectionClosed(), local_description() != nullptr,
      remote_description() != nullptr);
  if (!checked.ok()) return fail(checked.MoveError());
  RTCConfiguration modified = checked.MoveValue();
  RTCError valid = ValidateConfiguration(modified);
  if (!valid.ok()) return fail(std::move(valid));
  if (static_cast<unsigned>(modified.ice_candidate_pool_size) > 65535) {
    return fail(RTCError(RTCErrorType::INVALID_RANGE));
  }
  cricket::ServerAddresses stun_servers;
  std::vector<cricket::RelayServerConfig> turn_servers;
  RTCError parsed = VxpcParseIceServers(config.servers, &stun_servers, &turn_servers);
  if (!parsed.ok()) return fail(RTCError(parsed.type()));
  if (!stun_servers.empty()) RecordUsageEvent(static_cast<int>(UsageEvent::STUN_SERVER_ADDED));
  if (!turn_servers.empty()) RecordUsageEvent(static_cast<int>(UsageEvent::TURN_SERVER_ADDED));
  cricket::PortAllocator* allocator = port_allocator_.get();
  const bool has_local_description = local_description() != nullptr;
  rtc::SSLCertificateVerifier* verifier = tls_cert_verifier_.get();
  const bool applied = network_thread()->Invoke<bool>(RTC_FROM_HERE, [&] {
    return ReconfigurePortAllocator_n(allocator, stun_servers, turn_servers, modified.type,
                                      modified.ice_candidate_pool_size,
                                      modified.prune_turn_ports, has_local_description,
                                      verifier);
  });
  if (!applied) {
    RTC_LOG(LS_ERROR) << "Failed to apply configuration to PortAllocator";
    return fail(RTCError(RTCErrorType::INTERNAL_ERROR));
  }
  if (modified.servers != configuration_.servers || modified.type != configuration_.type ||
      modified.prune_turn_ports != configuration_.prune_turn_ports) {
    transport_controller_->SetNeedsIceRestartFlag();
  }
  transport_controller_->SetIceConfig(ParseIceConfig(modified));
  if (modified.active_reset_srtp_params != configuration_.active_reset_srtp_params) {
    transport_controller_->SetActiveResetSrtpParams(modified.active_reset_srtp_params);
  }
  configuration_ = modified;
  if (error) *error = RTCError::OK();
  return true;
}

// ---- session descriptions ----

void VXPeerConnection::CreateOffer(CreateSessionDescriptionObserver* observer,
                                   const RTCOfferAnswerOptions& options) {
  sdp_handler_->DoCreateOffer(options,
                              rtc::scoped_refptr<CreateSessionDescriptionObserver>(observer));
}

void VXPeerConnection::CreateAnswer(CreateSessionDescriptionObserver* observer,
                                    const RTCOfferAnswerOptions& options) {
  sdp_handler_->DoCreateAnswer(options,
                               rtc::scoped_refptr<CreateSessionDescriptionObserver>(observer));
}

void VXPeerConnection::SetLocalDescription(SetSessionDescriptionObserver* observer,
                                           SessionDescriptionInterface* desc) {
  if (media_engine_ != nullptr) {
    const int32_t inactive = media_engine_->global_context()->ice_inactive_timeout();
    if (inactive > 0) {
      configuration_.ice_inactive_timeout = inactive;
      RTC_LOG(LS_INFO) << "set ice_inactive_timeout" << inactive;
      if (transport_controller_) transport_controller_->SetIceConfig(ParseIceConfig(configuration_));
    }
    if (transport_controller_ && media_engine_->engine_configure() != nullptr) {
      const vexa::FirstFrameConfigure& first = media_engine_->engine_configure()->first_frame;
      transport_controller_->set_rtp_transport_config(first.store_packet_enabled.value_or(false),
                                                      first.packet_trigger_enabled.value_or(false));
    }
  }
  sdp_handler_->SetLocalDescription(observer, desc);
}

void VXPeerConnection::SetRemoteDescription(SetSessionDescriptionObserver* observer,
                                            SessionDescriptionInterface* desc,
                                            const std::string& /*sender*/) {
  sdp_handler_->SetRemoteDescription(observer, desc);
}

void VXPeerConnection::SetRemoteDescription(
    std::unique_ptr<SessionDescriptionInterface> desc,
    rtc::scoped_refptr<SetRemoteDescriptionObserverInterface> observer,
    const std::string& /*sender*/) {
  sdp_handler_->SetRemoteDescription(std::move(desc), observer);
}

void VXPeerConnection::SetRemoteDescriptionDiff(SetSessionDescriptionObserver* /*observer*/,
                                                SessionDescriptionInterface* /*desc*/,
                                                const std::string& /*sender*/) {}

rtc::scoped_refptr<StreamCollectionInterface> VXPeerConnection::local_streams() {
  return sdp_handler_->local_streams();
}
rtc::scoped_refptr<StreamCollectionInterface> VXPeerConnection::remote_streams() {
  return sdp_handler_->remote_streams();
}
const SessionDescriptionInterface* VXPeerConnection::local_description() const {
  return sdp_handler_ ? sdp_handler_->local_description() : nullptr;
}
const SessionDescriptionInterface* VXPeerConnection::remote_description() const {
  return sdp_handler_ ? sdp_handler_->remote_description() : nullptr;
}
SessionDescriptionInterface* VXPeerConnection::mutable_remote_description() const {
  return sdp_handler_->mutable_remote_description();
}
const SessionDescriptionInterface* VXPeerConnection::current_local_description() const {
  return sdp_handler_->current_local_description();
}
const SessionDescriptionInterface* VXPeerConnection::current_remote_description() const {
  return sdp_handler_->current_remote_description();
}
const SessionDescriptionInterface* VXPeerConnection::pending_local_description() const {
  return sdp_handler_->pending_local_description();
}
const SessionDescriptionInterface* VXPeerConnection::pending_remote_description() const {
  return sdp_handler_->pending_remote_description();
}
PeerConnectionInterface::SignalingState VXPeerConnection::signaling_state() {
  return sdp_handler_->signaling_state();
}

void VXPeerConnection::PostSetSessionDescriptionSuccess(SetSessionDescriptionObserver* observer) {
  signaling_thread()->Post(RTC_FROM_HERE, this, kMsgSetDescriptionSucceeded,
                           new VxpcSetDescriptionMsg(observer, RTCError::OK()));
}

void VXPeerConnection::PostSetSessionDescriptionFailure(SetSessionDescriptionObserver* observer,
                                                        RTCError error) {
  signaling_thread()->Post(RTC_FROM_HERE, this, kMsgSetDescriptionFailed,
                           new VxpcSetDescriptionMsg(observer, std::move(error)));
}

void VXPeerConnection::PostCreateSessionDescriptionFailure(
    CreateSessionDescriptionObserver* observer, RTCError error) {
  signaling_thread()->Post(RTC_FROM_HERE, this, kMsgCreateDescriptionFailed,
                           new VxpcCreateDescriptionMsg(observer, std::move(error)));
}

void VXPeerConnection::OnMessage(rtc::Message* message) {
  switch (message->message_id) {
    case kMsgSetDescriptionSucceeded: {
      std::unique_ptr<VxpcSetDescriptionMsg> data(
          static_cast<VxpcSetDescriptionMsg*>(message->pdata));
      data->observer->OnSuccess();
      break;
    }
    case kMsgSetDescriptionFailed: {
      std::unique_ptr<VxpcSetDescriptionMsg> data(
          static_cast<VxpcSetDescriptionMsg*>(message->pdata));
      data->observer->OnFailure(data->error);
      break;
    }
    case kMsgCreateDescriptionFailed: {
      std::unique_ptr<VxpcCreateDescriptionMsg> data(
          static_cast<VxpcCreateDescriptionMsg*>(message->pdata));
      data->observer->OnFailure(data->error);
      break;
    }
    case kMsgGetLegacyStats:
    case kMsgFreeDataChannels:
      delete message->pdata;
      break;
    case kMsgReportAudioVolume: {
      std::unique_ptr<ReportAudioVolumeMsg> data(static_cast<ReportAudioVolumeMsg*>(message->pdata));
      ReportAudioVolume_w(data->generation);
      break;
    }
    case kMsgReportUsagePattern:
      usage_pattern_.ReportUsagePattern(observer_);
      break;
    case kMsgPacketReceive: {
      std::unique_ptr<PacketReceiveMsg> data(static_cast<PacketReceiveMsg*>(message->pdata));
      RTC_LOG(LS_INFO) << "pc packet received size " << data->packet.size();
      data->rtp_transport->set_transport_enabled(true);
      if (auto* transport = dynamic_cast<RtpTransport*>(data->rtp_transport)) {
        transport->OnReadPacket(data->dtls_transport,
                                reinterpret_cast<const char*>(data->packet.data()),
                                data->packet.size(), rtc::TimeMicros(), 0);
      }
      break;
    }
    case kMsgTrackConfirmTimeout: {
      std::unique_ptr<TrackConfirmTimeoutMsg> data(
          static_cast<TrackConfirmTimeoutMsg*>(message->pdata));
      if (IsPeerConnectionClosed()) break;
      const uint32_t track_id = data->track_id;
      const int32_t media_type = data->media_type;
      RunEngineTask(
          [this, track_id, media_type] { destory_packet_trigger_stream_u(track_id, media_type); });
      break;
    }
    default:
      break;
  }
}

// ---- services to the offer/answer handler ----

std::vector<cricket::AudioCodec> VXPeerConnection::SupportedAudioCodecs() const {
  return media_engine_ ? media_engine_->audio_codecs() : std::vector<cricket::AudioCodec>();
}
std::vector<cricket::AudioCodec> VXPeerConnection::SupportedAudioReceiveCodecs() const {
  return SupportedAudioCodecs();
}
std::vector<RtpExtension> VXPeerConnection::AudioHeaderExtensions() const {
  return media_engine_ ? media_engine_->audio_rtp_header_extensions() : std::vector<RtpExtension>();
}
std::vector<cricket::VideoCodec> VXPeerConnection::SupportedVideoCodecs() const {
  if (media_engine_ == nullptr) return {};
  std::vector<cricket::VideoCodec> codecs = media_engine_->video_codecs();
  const int profile = ChannelProfile();
  if (profile == 4 || profile == 5) {
    for (cricket::VideoCodec& codec : codecs) {
      codec.SetParam("BFrame-enabled", "1");
      if (profile == 4 && codec.name == "QuillVC1") codec.name = "H265";
    }
  }
  return codecs;
}
std::vector<RtpExtension> VXPeerConnection::VideoHeaderExtensions() const {
  return media_engine_ ? media_engine_->video_rtp_header_extensions() : std::vector<RtpExtension>();
}
int VXPeerConnection::ChannelProfile() const {
  return media_engine_ ? media_engine_->global_context()->channel_profile.load() : 0;
}
bool VXPeerConnection::IsPeerConnectionClosed() const {
  return closed_ || !sdp_handler_ ||
         sdp_handler_->signaling_state() == PeerConnectionInterface::kClosed;
}
bool VXPeerConnection::UsesUnifiedPlan() const {
  return configuration_.sdp_semantics == SdpSemantics::kUnifiedPlan;
}
CryptoOptions VXPeerConnection::CryptoOptionsOf() const {
  return configuration_.crypto_options ? *configuration_.crypto_options
                                       : factory_->GetOptions().crypto_options;
}
bool VXPeerConnection::CheckBundleSettings(const cricket::SessionDescription* description,
                                           const BundleGroupsByMid& groups) const {
  if (groups.empty()) return true;
  for (const auto& content : description->contents()) {
    if (!groups.count(content.name) || content.rejected) continue;
    const cricket::MediaContentDescription* media = content.media_description();
    if (media && media->type() != cricket::MEDIA_TYPE_DATA && !media->rtcp_mux()) return false;
  }
  return true;
}
std::string VXPeerConnection::TransportNameOfContent(const std::string& mid) const {
  if (!transport_controller_) return std::string();
  if (vexa::VXNetRtpTransportInternal* rtp = transport_controller_->GetRtpTransport(mid)) {
    if (rtp->rtp_packet_transport()) return rtp->rtp_packet_transport()->transport_name();
  }
  return std::string();
}

bool VXPeerConnection::UseRemoteCandidate(const IceCandidateInterface* candidate) {
  RTCErrorOr<const cricket::ContentInfo*> section =
      SdpOfferAnswerHandler::FindContentForCandidate(remote_description(), candidate);
  if (!section.ok()) return false;
  std::vector<cricket::Candidate> candidates;
  Json::Value event(Json::objectValue);
  const cricket::Candidate& received = candidate->candidate();
  if (configuration_.nat64_translation_enabled && !configuration_.nat64_prefix.empty()) {
    if (received.address().family() == AF_INET) {
      const std::string text =
          configuration_.nat64_prefix + received.address().ipaddr().ToString();
      rtc::IPAddress translated;
      if (rtc::IPFromString(text, &translated)) {
        cricket::Candidate copy = received;
        copy.set_address(rtc::SocketAddress(translated, received.address().port()));
        RTC_LOG(LS_INFO) << "nat64 translate, new_remote_candidate:" << copy.ToString()
                         << ", remote_candidate:" << received.ToString();
        Json::Value translate(Json::objectValue);
        translate["remote_addr"] = copy.address().ToString();
        translate["origin_addr"] = received.address().ToString();
        translate["protocol"] = received.protocol();
        translate["cand_type"] = received.type();
        translate["priority"] = received.priority();
        translate["ufrag"] = received.username();
        translate["ipv6_prefix"] = false;
        rtc::ReportTransportEvent(rtc::GetTransportEventSink(), 7, translate);
        candidates.push_back(copy);
      } else {
        RTC_LOG(LS_WARNING) << "nat64 translate failed, ipv6_ip_str:" << text
                            << ", remote_candidate:" << received.ToString();
      }
    }
  } else {
    candidates.push_back(received);
    event["remote_addr"] = received.address().ToString();
    event["protocol"] = received.protocol();
    event["cand_type"] = received.type();
    event["priority"] = received.priority();
    event["ufrag"] = received.username();
  }
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), 5, event);
  // The transport of the content (under BUNDLE another content's).
  std::string transport_name = TransportNameOfContent(section.value()->name);
  if (transport_name.empty()) transport_name = section.value()->name;
  RTCError error = transport_controller_->AddRemoteCandidates(transport_name, candidates);
  if (!error.ok()) {
    RTC_LOG(LS_WARNING) << error.message();
  } else if (ice_connection_state_ == kIceConnectionNew ||
             ice_connection_state_ == kIceConnectionDisconnected) {
    SetIceConnectionState(kIceConnectionChecking);
  }
  return true;
}

void VXPeerConnection::RecordUsageEvent(int bit) {
  usage_pattern_.RecordUsageEvent(static_cast<UsageEvent>(bit));
}

void VXPeerConnection::SetIceConnectionState(IceConnectionState state) {
  if (state == ice_connection_state_ || IsPeerConnectionClosed()) return;
  RTC_LOG(LS_INFO) << "Changing IceConnectionState " << ice_connection_state_ << " => " << state;
  Json::Value event(Json::objectValue);
  event["cur_state"] = VxpcIceStateName(state);
  event["prev_state"] = VxpcIceStateName(ice_connection_state_);
  event["reason"] = "normal";
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), 1, event);
  ice_connection_state_ = state;
  if (media_engine_ != nullptr) {
    media_engine_->global_context()->ice_connection_state.store(static_cast<int32_t>(state));
  }
  if (observer_) observer_->OnIceConnectionChange(state);
}

// ---- data channels: this peer connection never carries data ----

cricket::DataChannelKind VXPeerConnection::DataChannelType() const {
  return static_cast<cricket::DataChannelKind>(data_channel_type_ == 3 ? 0 : data_channel_type_);
}

void VXPeerConnection::AllocateSctpStreamIds() {
  if (data_channel_type_ != 2 && data_channel_type_ != 3) return;
  // The SSL role of the data transport is never known: no SCTP transport
  // exists, so no id is handed out.
  if (!local_description() || !remote_description()) {
    RTC_LOG(LS_INFO) << "Local and Remote descriptions must be applied to get the SSL Role of "
                        "the SCTP transport";
  } else {
    RTC_LOG(LS_INFO) << "Non-rejected SCTP m= section is needed to get the SSL Role of the SCTP "
                        "transport";
  }
}

void VXPeerConnection::AddDataChannelOptions(cricket::MediaSectionOptions* data_section) const {
  if (data_section == nullptr) return;
  for (const auto& [label, channel] : rtp_data_channels_) {
    if (channel->state() == DataChannelInterface::kConnecting ||
        channel->state() == DataChannelInterface::kOpen) {
      data_section->AddDataSectionSender(label, label);
    }
  }
}

std::optional<std::string> VXPeerConnection::DataSectionMid() const {
  return data_channel_type_ == 2 ? sctp_mid_ : std::nullopt;
}

bool VXPeerConnection::CreateDataChannelTransport(const std::string& /*mid*/) {
  if (data_channel_type_ == 2) {
    RTC_LOG(LS_ERROR)
        << "Trying to create SCTP transport, but didn't compile with SCTP support (HAVE_SCTP)";
  }
  return false;
}

RTCError VXPeerConnection::UpdateDataSection(int /*source*/, const cricket::ContentInfo& section,
                                             const cricket::StreamParamsVec* /*streams*/) {
  if (data_channel_type_ == 0) return RTCError::OK();
  if (section.rejected) {
    DestroyDataChannelTransport();
    return RTCError::OK();
  }
  if (!CreateDataChannelTransport(section.name)) {
    return VxpcLogError(RTCErrorType::INTERNAL_ERROR, "Failed to create data channel.");
  }
  return RTCError::OK();
}

void VXPeerConnection::UpdateLocalRtpDataChannels(const cricket::StreamParamsVec& streams) {
  std::vector<std::string> active;
  for (const auto& stream : streams) {
    const std::string label = stream.first_stream_id();
    auto it = rtp_data_channels_.find(label);
    if (it == rtp_data_channels_.end()) {
      RTC_LOG(LS_ERROR) << "channel label not found: " << label;
      continue;
    }
    it->second->SetSendSsrc(stream.first_ssrc());
    active.push_back(label);
  }
  UpdateClosingRtpDataChannels(active, true);
}

void VXPeerConnection::UpdateRemoteRtpDataChannels(const cricket::StreamParamsVec* streams) {
  std::vector<std::string> active;
  if (streams) {
    for (const auto& stream : *streams) active.push_back(stream.first_stream_id());
  }
  UpdateClosingRtpDataChannels(active, false);
}

void VXPeerConnection::UpdateClosingRtpDataChannels(const std::vector<std::string>& active,
                                                    bool local) {
  auto it = rtp_data_channels_.begin();
  while (it != rtp_data_channels_.end()) {
    if (std::find(active.begin(), active.end(), it->first) != active.end()) {
      ++it;
      continue;
    }
    if (local) {
      it->second->SetSendSsrc(0);
    } else {
      it->second->RemotePeerRequestClose();
    }
    if (it->second->state() == DataChannelInterface::kClosed) {
      rtp_data_channels_.erase(it);
      it = rtp_data_channels_.begin();
    } else {
      ++it;
    }
  }
}

void VXPeerConnection::StartSctpTransport(int /*local_port*/, int /*remote_port*/) {}

rtc::scoped_refptr<DataChannelInterface> VXPeerConnection::CreateDataChannel(
    const std::string& label, const DataChannelInit* config) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::CreateDataChannel");
  const bool first = !HasDataChannels();
  std::unique_ptr<InternalDataChannelInit> internal;
  if (config) internal = std::make_unique<InternalDataChannelInit>(*config);
  rtc::scoped_refptr<UnopenedDataChannel> channel =
      InternalCreateDataChannel(label, internal.get());
  if (!channel) return nullptr;
  if (data_channel_type_ == 1 || first) sdp_handler_->UpdateNegotiationNeeded();
  RecordUsageEvent(static_cast<int>(UsageEvent::DATA_ADDED));
  return DataChannelProxy::Create(signaling_thread(), channel);
}

rtc::scoped_refptr<UnopenedDataChannel> VXPeerConnection::InternalCreateDataChannel(
    const std::string& label, const InternalDataChannelInit* config) {
  if (IsPeerConnectionClosed()) return nullptr;
  if (data_channel_type_ == 0) {
    RTC_LOG(LS_ERROR) << "InternalCreateDataChannel: Data is not supported in this call";
    return nullptr;
  }
  InternalDataChannelInit new_config = config ? *config : InternalDataChannelInit();
  bool reserved = false;
  if (data_channel_type_ == 2 || data_channel_type_ == 3) {
    if (new_config.id < 0) {
      AllocateSctpStreamIds();
    } else if (new_config.id > 1023 || sid_allocator_.count(new_config.id) != 0) {
      RTC_LOG(LS_ERROR) << "Failed to create a SCTP data channel because the id is already in "
                           "use or out of range";
      return nullptr;
    } else {
      sid_allocator_.insert(new_config.id);
      reserved = true;
    }
  }
  if (!UnopenedDataChannel::IsValidConfig(data_channel_type_, new_config)) {
    if (reserved) sid_allocator_.erase(new_config.id);
    return nullptr;
  }
  rtc::scoped_refptr<UnopenedDataChannel> channel(
      new rtc::RefCountedObject<UnopenedDataChannel>(data_channel_type_, label, new_config));
  if (data_channel_type_ == 1) {
    if (rtp_data_channels_.count(label) != 0) {
      RTC_LOG(LS_ERROR) << "DataChannel with label " << label << " already exists";
      return nullptr;
    }
    rtp_data_channels_[label] = channel;
  } else {
    sctp_data_channels_.push_back(channel);
    // The channel tries to reach its transport at once: there is none.
    if (new_config.id >= 0) {
      RTC_LOG(LS_ERROR) << "AddSctpDataStream called when sctp_transport_ is NULL";
    }
  }
  SignalDataChannelCreated(channel.get());
  return channel;
}

// ---- local tracks, senders and engine tracks ----

bool VXPeerConnection::AddStream(MediaStreamInterface* stream) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::AddStream");
  return sdp_handler_->AddStream(stream);
}
void VXPeerConnection::RemoveStream(MediaStreamInterface* stream) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::RemoveStream");
  sdp_handler_->RemoveStream(stream);
}

RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> VXPeerConnection::AddTrack(
    rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const std::vector<std::string>& stream_ids) {
  return AddTrack(track, quill::TrackInitParameters(), stream_ids);
}

RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> VXPeerConnection::AddTrack(
    rtc::scoped_refptr<MediaStreamTrackInterface> track,
    const quill::TrackInitParameters& init_parameters, const std::vector<std::string>& stream_ids) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::AddTrack");
  if (!track) return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "Track is null.");
  const std::string kind = track->kind();
  if (kind != "audio" && kind != "video") {
    return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "Track has invalid kind: " + kind);
  }
  if (IsPeerConnectionClosed()) {
    return VxpcLogError(RTCErrorType::INVALID_STATE, "PeerConnection is closed.");
  }
  if (rtp_manager_->FindSenderForTrack(track.get())) {
    return VxpcLogError(RTCErrorType::INVALID_PARAMETER,
                        "Sender already exists for track " + track->id() + ".");
  }
  if (init_parameters.layers.size() > 4) {
    RTC_LOG(LS_WARNING) << "simulcast layers exceed limit of " << 4 << " layers";
  }
  std::optional<uint32_t> engine_track;
  if (!stream_ids.empty()) {
    const auto& list =
        kind == "audio" ? sdp_handler_->local_audio_tracks() : sdp_handler_->local_video_tracks();
    for (const vexa::VXTrackInfo& info : list) {
      if (info.stream_id == stream_ids[0] && info.sender_id == track->id()) {
        engine_track = info.id;
        break;
      }
    }
  }
  auto result = rtp_manager_->AddTrack(track, init_parameters, stream_ids, engine_track);
  if (result.ok()) sdp_handler_->UpdateNegotiationNeeded();
  return result;
}

RTCError VXPeerConnection::RemoveTrackNew(rtc::scoped_refptr<RtpSenderInterface> sender) {
  if (!sender) return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "Sender is null.");
  if (IsPeerConnectionClosed()) {
    return VxpcLogError(RTCErrorType::INVALID_STATE, "PeerConnection is closed.");
  }
  return rtp_manager_->RemoveTrack(sender);
}

bool VXPeerConnection::RemoveTrack(RtpSenderInterface* sender) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::RemoveTrack");
  return RemoveTrackNew(rtc::scoped_refptr<RtpSenderInterface>(sender)).ok();
}

RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> VXPeerConnection::AddTransceiver(
    cricket::MediaType media_type, const RtpTransceiverInit& init) {
  if (media_type != cricket::MEDIA_TYPE_AUDIO && media_type != cricket::MEDIA_TYPE_VIDEO) {
    return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "media type is not audio or video");
  }
  return rtp_manager_->AddTransceiver(media_type, nullptr, init, true);
}
RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> VXPeerConnection::AddTransceiver(
    cricket::MediaType media_type) {
  return AddTransceiver(media_type, RtpTransceiverInit());
}
RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> VXPeerConnection::AddTransceiver(
    rtc::scoped_refptr<MediaStreamTrackInterface> track, const RtpTransceiverInit& init) {
  if (!track) return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "track is null");
  cricket::MediaType type;
  if (track->kind() == "audio") {
    type = cricket::MEDIA_TYPE_AUDIO;
  } else if (track->kind() == "video") {
    type = cricket::MEDIA_TYPE_VIDEO;
  } else {
    return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "Track kind is not audio or video");
  }
  return rtp_manager_->AddTransceiver(type, track, init, true);
}
RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> VXPeerConnection::AddTransceiver(
    rtc::scoped_refptr<MediaStreamTrackInterface> track) {
  return AddTransceiver(track, RtpTransceiverInit());
}

rtc::scoped_refptr<RtpSenderInterface> VXPeerConnection::CreateSender(
    const std::string& kind, const std::string& stream_id) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::CreateSender");
  if (IsPeerConnectionClosed()) return nullptr;
  return rtp_manager_->CreateSender(kind, stream_id);
}

std::vector<rtc::scoped_refptr<RtpSenderInterface>> VXPeerConnection::GetSenders() const {
  std::vector<rtc::scoped_refptr<RtpSenderInterface>> out;
  for (const auto& s : rtp_manager_->GetSendersInternal()) out.emplace_back(s);
  return out;
}
std::vector<rtc::scoped_refptr<RtpReceiverInterface>> VXPeerConnection::GetReceivers() const {
  std::vector<rtc::scoped_refptr<RtpReceiverInterface>> out;
  for (const auto& r : rtp_manager_->GetReceiversInternal()) out.emplace_back(r);
  return out;
}
std::vector<rtc::scoped_refptr<RtpTransceiverInterface>> VXPeerConnection::GetTransceivers()
    const {
  std::vector<rtc::scoped_refptr<RtpTransceiverInterface>> out;
  for (const auto& t : rtp_manager_->transceivers()) out.emplace_back(t);
  return out;
}

void VXPeerConnection::PrepareTrackParameters(const cricket::ContentInfo* section,
                                              vexa::VXTrackParameters* params) {
  params->rtp_transport = transport_controller_->GetRtpTransport(section->name);
  params->reliable_message_observer = transport_controller_->GetReliableMessageObserver();
}

int32_t VXPeerConnection::SubscribeModeOf(const std::string& stream_id) const {
  auto it = stream_subscribe_types_.find(stream_id);
  if (it == stream_subscribe_types_.end()) return 1;
  switch (it->second) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 1;
  }
}

bool VXPeerConnection::AddVXTrack_w(const cricket::ContentInfo* section,
                                    const cricket::StreamParams& stream,
                                    vexa::VXTrackInfo* info) {
  RTC_LOG(LS_INFO) << "AddVXTrack_w stream id: " << stream.first_stream_id()
                   << ", is_screen: " << (info->is_screen ? 1 : 0) << ", type: " << info->kind;
  info->session_id = session_id_;
  if (media_engine_ == nullptr || !transport_controller_) return false;
  transport_controller_->SetRtpTransportsEnabled(false);
  bool created = false;
  const cricket::MediaContentDescription* media = section->media_description();
  switch (info->kind) {
    case 0: {
      auto sdp = std::make_shared<vexa::VXAudioStreamSdpParams>();
      sdp->stream_id = section->name;
      sdp->stream_params = stream;
      if (auto* audio = dynamic_cast<const cricket::AudioContentDescription*>(media)) {
        sdp->codecs = audio->codecs();
      }
      auto params = std::make_shared<vexa::VXAudioSendParameters>();
      rtc::scoped_refptr<RtpTransmissionManager::SenderProxy> sender =
          rtp_manager_->FindSenderById(stream.id);
      if (!sender) {
        transport_controller_->SetRtpTransportsEnabled(true);
        return false;
      }
      sender->internal()->FillSendParameters(params.get());
      PrepareTrackParameters(section, params.get());
      created = media_engine_->create_audio_send_track(info, {params, sdp}) != nullptr;
      break;
    }
    case 1: {
      auto params = std::make_shared<vexa::VXAudioRecvParameters>();
      params->receive_option = 100;
      auto sdp = std::make_shared<vexa::VXAudioStreamSdpParams>();
      sdp->stream_id = section->name;
      sdp->stream_params = stream;
      if (auto* audio = dynamic_cast<const cricket::AudioContentDescription*>(media)) {
        sdp->codecs = audio->codecs();
      }
      PrepareTrackParameters(section, params.get());
      if (!stream.stream_ids.empty()) {
        for (const vexa::VXTrackInfo& v : sdp_handler_->remote_video_tracks()) {
          if (v.stream_id == stream.first_stream_id()) params->value_a = static_cast<int32_t>(v.id);
        }
      }
      created = media_engine_->create_audio_receive_track(info, {params, sdp}) != nullptr;
      break;
    }
    case 2: {
      auto params = std::make_shared<vexa::VXVideoSendParameters>();
      auto sdp = std::make_shared<vexa::VXVideoStreamSdpParams>();
      sdp->stream_id = section->name;
      sdp->stream_params = stream;
      if (auto* video = dynamic_cast<const cricket::VideoContentDescription*>(media)) {
        sdp->codecs = video->codecs();
      }
      std::vector<uint32_t> primaries;
      if (const cricket::SsrcGroup* sim = stream.get_ssrc_group("SIM")) {
        primaries = sim->ssrcs;
      } else if (stream.has_ssrcs()) {
        primaries.push_back(stream.first_ssrc());
      }
      for (uint32_t ssrc : primaries) {
        RtpEncodingParameters encoding;
        encoding.ssrc = ssrc;
        params->rtp_parameters.encodings.push_back(encoding);
      }
      params->rtcp_parameters.cname = stream.cname;
      PrepareTrackParameters(section, params.get());
      rtc::scoped_refptr<RtpTransmissionManager::SenderProxy> sender =
          rtp_manager_->FindSenderById(stream.id);
      if (!sender) {
        transport_controller_->SetRtpTransportsEnabled(true);
        return false;
      }
      sender->internal()->FillSendParameters(params.get());
      created = media_engine_->create_video_send_track(info, {params, sdp}) != nullptr;
      break;
    }
    case 3: {
      auto params = std::make_shared<vexa::VXVideoRecvParameters>();
      params->encoded_sink_adaptor = std::make_shared<vexa::VXVideoEncodedSinkAdaptor>();
      params->decode_option = SubscribeModeOf(info->stream_id);
      auto sdp = std::make_shared<vexa::VXVideoStreamSdpParams>();
      sdp->stream_id = section->name;
      sdp->stream_params = stream;
      if (auto* video = dynamic_cast<const cricket::VideoContentDescription*>(media)) {
        sdp->codecs = video->codecs();
      }
      PrepareTrackParameters(section, params.get());
      for (const vexa::VXTrackInfo& a : sdp_handler_->remote_audio_tracks()) {
        if (a.stream_id == stream.first_stream_id()) params->value_a = static_cast<int32_t>(a.id);
      }
      created = media_engine_->create_video_receive_track(info, {params, sdp}) != nullptr;
      break;
    }
    default:
      break;
  }
  transport_controller_->SetRtpTransportsEnabled(true);
  if (!created) {
    RTC_LOG(LS_ERROR) << "failed to add track, track_id: " << info->id << ", type: " << info->kind;
    return false;
  }
  return true;
}

bool VXPeerConnection::RemoveVXTrack(const vexa::VXTrackInfo& info) {
  if (media_engine_ != nullptr) media_engine_->remove_track(info.id, info.kind);
  return true;
}

int32_t VXPeerConnection::UpdateSendTrackSdpParams(uint32_t track_id, int32_t kind,
                                                   const vexa::VXStreamSdpParams& params) {
  if (media_engine_ == nullptr || media_engine_->find_track_internal(track_id) == nullptr) return 1;
  if (kind == 0) {
    media_engine_->update_audio_send_sdp(track_id, &params);
  } else {
    media_engine_->update_video_send_sdp(track_id, &params);
  }
  return 0;
}

int32_t VXPeerConnection::UpdateRecvTrackSdpParams(uint32_t track_id, int32_t kind,
                                                   const vexa::VXStreamSdpParams& params) {
  if (media_engine_ == nullptr || media_engine_->find_track_internal(track_id) == nullptr) return 1;
  return kind == 1 ? media_engine_->update_audio_recv_sdp(track_id, &params)
                   : media_engine_->update_video_recv_sdp(track_id, &params);
}

void VXPeerConnection::ConfirmRemoteTrack(const vexa::VXTrackInfo& info) {
  auto it = tracks_awaiting_confirm_.find(info.id);
  if (it == tracks_awaiting_confirm_.end()) return;
  tracks_awaiting_confirm_.erase(it);
  RTC_LOG(LS_INFO) << "track " << info.id << " is confirmed by sdp, sender_id: " << info.sender_id
                   << ", number of tracks remaining to be confirmed: "
                   << tracks_awaiting_confirm_.size();
}

bool VXPeerConnection::ReleasePendingTrack(const vexa::VXTrackInfo& info,
                                           const cricket::StreamParamsVec& active_streams) {
  if (tracks_awaiting_confirm_.count(info.id) == 0) return false;
  const bool named = std::any_of(active_streams.begin(), active_streams.end(),
                                 [&info](const cricket::StreamParams& s) {
                                   return s.first_stream_id() == info.stream_id ||
                                          s.id == info.sender_id;
                                 });
  if (!named) return true;
  tracks_awaiting_confirm_.erase(info.id);
  RTC_LOG(LS_INFO) << "track " << info.id
                   << " ssrc/stream_id/sender_id change,  so remove it from queue waiting "
                      "confirmed, sender_id: "
                   << info.sender_id << ". now number of tracks remaining to be confirmed: "
                   << tracks_awaiting_confirm_.size();
  return false;
}

rtc::scoped_refptr<RtpTransceiver> VXPeerConnection::CreateRemoteTransceiver(
    cricket::MediaType media_type, const std::string& receiver_id,
    const std::vector<RtpEncodingParameters>& encodings) {
  if (!rtp_manager_) return nullptr;
  auto sender = rtp_manager_->CreateSender(media_type, CreateRandomUuid(), nullptr, {}, encodings);
  auto receiver = rtp_manager_->CreateReceiver(media_type, receiver_id);
  if (!sender || !receiver) return nullptr;
  auto transceiver = rtp_manager_->CreateAndAddTransceiver(sender, receiver);
  transceiver->internal()->SetDirection(RtpTransceiverDirection::kRecvOnly);
  return rtc::scoped_refptr<RtpTransceiver>(transceiver->internal());
}

rtc::scoped_refptr<RtpTransceiver> VXPeerConnection::AddRecvOnlyTransceiver(
    cricket::MediaType media_type) {
  if (!rtp_manager_) return nullptr;
  RtpTransceiverInit init;
  init.direction = RtpTransceiverDirection::kRecvOnly;
  auto added = rtp_manager_->AddTransceiver(media_type, nullptr, init, false);
  if (!added.ok()) return nullptr;
  auto* proxy =
      static_cast<RtpTransmissionManager::TransceiverProxy*>(added.value().get());
  return rtc::scoped_refptr<RtpTransceiver>(proxy->internal());
}

void VXPeerConnection::RemoveTransceiver(RtpTransceiver* transceiver) {
  if (rtp_manager_) rtp_manager_->RemoveTransceiver(transceiver);
}

std::vector<rtc::scoped_refptr<RtpTransceiver>> VXPeerConnection::Transceivers() const {
  std::vector<rtc::scoped_refptr<RtpTransceiver>> out;
  if (!rtp_manager_) return out;
  for (const auto& t : rtp_manager_->transceivers()) out.emplace_back(t->internal());
  return out;
}
std::vector<rtc::scoped_refptr<RtpSenderInternal>> VXPeerConnection::Senders() const {
  std::vector<rtc::scoped_refptr<RtpSenderInternal>> out;
  for (const auto& s : rtp_manager_->GetSendersInternal()) out.emplace_back(s->internal());
  return out;
}
bool VXPeerConnection::HasAudioSender() const {
  return rtp_manager_->HasRtpSender(cricket::MEDIA_TYPE_AUDIO);
}
bool VXPeerConnection::HasVideoSender() const {
  return rtp_manager_->HasRtpSender(cricket::MEDIA_TYPE_VIDEO);
}
void VXPeerConnection::OnLocalSenderAdded(const vexa::VXTrackInfo& info) {
  rtp_manager_->OnLocalSenderAdded(info);
}
void VXPeerConnection::OnLocalSenderRemoved(const vexa::VXTrackInfo& info) {
  rtp_manager_->OnLocalSenderRemoved(info);
}
void VXPeerConnection::OnRemoteSenderAdded(const vexa::VXTrackInfo& info,
                                           MediaStreamInterface* stream) {
  rtp_manager_->CreateRemoteReceiver(stream, info);
}
void VXPeerConnection::OnRemoteSenderRemoved(const vexa::VXTrackInfo& info,
                                             MediaStreamInterface* stream) {
  rtp_manager_->RemoveRemoteReceiver(stream, info);
}
void VXPeerConnection::RemoveRemoteReceiver(const vexa::VXTrackInfo& info,
                                            MediaStreamInterface* stream) {
  rtp_manager_->RemoveRemoteReceiver(stream, info);
}
void VXPeerConnection::AttachAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream,
                                        std::optional<uint32_t> track_id) {
  rtp_manager_->AddAudioTrack(track, stream, track_id);
}
void VXPeerConnection::AttachVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream,
                                        std::optional<uint32_t> track_id) {
  rtp_manager_->AddVideoTrack(track, stream, track_id);
}
void VXPeerConnection::DetachAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream) {
  rtp_manager_->RemoveAudioTrack(track, stream);
}
void VXPeerConnection::DetachVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream) {
  rtp_manager_->RemoveVideoTrack(track, stream);
}
rtc::scoped_refptr<MediaStreamInterface> VXPeerConnection::CreateRemoteStream(
    const std::string& id) {
  return MediaStreamProxy::Create(signaling_thread(), MediaStream::Create(id));
}

// ---- receive-stream control ----

void VXPeerConnection::SetStreamSubscribeType(const std::string& stream_id,
                                              SubscribeTypeConfig type) {
  stream_subscribe_types_[stream_id] = static_cast<int32_t>(type);
}

void VXPeerConnection::OnVideoSubscribeStatusUpdated(const std::string& stream_id,
                                                     bool subscribed) {
  RTC_LOG(LS_INFO) << "subscribe status updated for msid:" << stream_id
                   << ", subscribed:" << (subscribed ? 1 : 0);
  if (media_engine_ == nullptr) {
    RTC_LOG(LS_WARNING)
        << "webrtc::VXPeerConnection::OnVideoSubscribeStatusUpdated:  media_engine is null";
    return;
  }
  vexa::VXMediaEngineInterface* engine = media_engine_;
  worker_thread()->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::OnVideoSubscribeStatusUpdated"),
      [engine, &stream_id, subscribed] {
        vexa::VXTrackInfo* info = engine->find_track_info_for_stream(stream_id, 3);
        if (info == nullptr) {
          RTC_LOG(LS_WARNING) << "webrtc::VXPeerConnection::OnVideoSubscribeStatusUpdated:  can not "
                                 "find the track info";
          return;
        }
        if (subscribed) {
          engine->remove_from_pending_track(info->id, true);
        } else {
          engine->move_into_pending_track(info->id);
        }
      });
}

void VXPeerConnection::RemoveRecvStreamByMsid(const std::string msid) {
  if (IsPeerConnectionClosed()) return;
  sdp_handler_->RemoveRecvStreamByMsid(msid);
  stream_subscribe_types_.erase(msid);
}

void VXPeerConnection::RescaleRecvStreamVolumeByMsid(const std::string msid, double scale,
                                                     int fade_in) {
  RTC_LOG(LS_INFO) << "webrtc::VXPeerConnection::RescaleRecvStreamVolumeByMsid: , msid = " << msid
                   << ", volumeRescale = " << scale << ", fadeInInterval = " << fade_in;
  if (media_engine_ == nullptr) {
    RTC_LOG(LS_WARNING) << "webrtc::VXPeerConnection::RescaleRecvStreamVolumeByMsid:  media_engine_ "
                           "is null";
    return;
  }
  vexa::VXMediaEngineInterface* engine = media_engine_;
  worker_thread()->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::RescaleRecvStreamVolumeByMsid"),
      [engine, &msid, scale, fade_in] {
        vexa::VXTrackInfo* info = engine->find_track_info_for_stream(msid, 1);
        if (info == nullptr) {
          RTC_LOG(LS_WARNING) << "webrtc::VXPeerConnection::RescaleRecvStreamVolumeByMsid:  can not "
                                 "find the track info";
          return;
        }
        std::shared_ptr<vexa::VXAudioReceiveTrackInterface> track =
            engine->audio_receive_track(info->id);
        if (!track) {
          RTC_LOG(LS_WARNING) << "webrtc::VXPeerConnection::RescaleRecvStreamVolumeByMsid:  can not "
                                 "find the track by trackid : "
                              << info->id;
          return;
        }
        track->rescale_stream_volume(scale * 100.0, fade_in);
      });
}

void VXPeerConnection::SetStreamDirection(const std::vector<std::string>& stream_ids,
                                          int direction) {
  if (media_engine_ == nullptr || media_engine_->global_context() == nullptr) {
    RTC_LOG(LS_WARNING) << "webrtc::VXPeerConnection::SetStreamDirection: SetStreamDirection "
                           "media_engine_ is null";
    return;
  }
  vexa::VXGlobalContext* global = media_engine_->global_context();
  for (const std::string& id : stream_ids) {
    for (const vexa::VXTrackInfo& info : sdp_handler_->remote_video_tracks()) {
      if (info.stream_id != id) continue;
      if (auto* record = global->find_track_info(static_cast<int32_t>(info.id))) {
        record->stream_direction = direction;
      }
      break;
    }
  }
}

void VXPeerConnection::SetReportAudioVolumeParameters(
    const vexa::ReportAudioVolumeParameters& parameters) {
  const int32_t generation = ++report_audio_volume_generation_;
  report_audio_volume_interval_ms_ = parameters.interval_ms;
  if (IsPeerConnectionClosed() || parameters.interval_ms <= 0) return;
  worker_thread()->PostDelayed(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::SetReportAudioVolumeParameters"),
      parameters.interval_ms, this, kMsgReportAudioVolume, new ReportAudioVolumeMsg(generation));
}

void VXPeerConnection::ReportAudioVolume_w(int32_t generation) {
  const int32_t interval = report_audio_volume_interval_ms_;
  if (media_engine_ == nullptr || generation != report_audio_volume_generation_ || interval <= 0) {
    return;
  }
  std::vector<vexa::VXTrackInfo> send;
  std::vector<vexa::VXTrackInfo> receive;
  signaling_thread()->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::ReportAudioVolume_w"), [&] {
        send = sdp_handler_->local_audio_tracks();
        receive = sdp_handler_->remote_audio_tracks();
      });
  vexa::VXAudioVolumeInfo volumes;
  media_engine_->get_audio_volume_info(send, receive, &volumes);
  Json::Value report(Json::objectValue);
  for (const auto& [name, list] : {std::pair{"local", &volumes.local},
                                   std::pair{"remote", &volumes.remote}}) {
    Json::Value entries(Json::arrayValue);
    for (const vexa::VXAudioVolumeEntry& e : *list) {
      Json::Value entry(Json::objectValue);
      entry["stream_id"] = e.stream_id;
      entry["sender_id"] = e.sender_id;
      entry["level"] = e.level;
      entries.append(entry);
    }
    report[name] = entries;
  }
  report["local_level"] = volumes.local_summary;
  report["remote_level"] = volumes.remote_summary;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, report);
  signaling_thread()->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::ReportAudioVolume_w"), [&] {
        if (!IsPeerConnectionClosed() && observer_) observer_->OnAudioVolumeReport(text);
      });
  worker_thread()->PostDelayed(RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::OnMessage"),
                               report_audio_volume_interval_ms_, this, kMsgReportAudioVolume,
                               new ReportAudioVolumeMsg(report_audio_volume_generation_));
}

void VXPeerConnection::SetAudioDecodeCallback(void* callback, void* context) {
  audio_decode_callback_ = callback;
  audio_decode_callback_context_ = context;
}

// ---- receive streams made ahead of their description ----

void VXPeerConnection::create_receive_stream_n(
    const std::vector<vexa::VXStreamStartRecord>& records) {
  std::vector<VXReceiveStreamParams> streams = ReceiveStreamParamsFromStartRecords(records);
  if (streams.empty()) return;
  network_to_signaling_invoker_.AsyncInvoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::create_receive_stream_n"),
      signaling_thread(),
      [this, streams] { RunEngineTask([this, streams] { create_receive_stream_u(streams); }); });
}

void VXPeerConnection::RunEngineTask(std::function<void()> task) {
  if (media_engine_ == nullptr || !task) return;
  rtc::Thread* signaling = signaling_thread();
  std::shared_ptr<bool> alive = alive_;
  media_engine_->post_observer_task([signaling, alive, task = std::move(task)] {
    auto guarded = [&alive, &task] {
      if (*alive) task();
    };
    if (signaling->IsCurrent()) {
      guarded();
    } else {
      signaling->Invoke<void>(
          RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::RunEngineTask"), guarded);
    }
  });
}

void VXPeerConnection::create_receive_stream_u(const std::vector<VXReceiveStreamParams>& streams) {
  if (signaling_thread()->IsCurrent()) {
    create_receive_stream_s(streams);
    return;
  }
  signaling_thread()->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::create_receive_stream_u"),
      [this, &streams] { create_receive_stream_s(streams); });
}

void VXPeerConnection::create_receive_stream_s(const std::vector<VXReceiveStreamParams>& streams) {
  if (IsPeerConnectionClosed()) return;
  rtc::scoped_refptr<StreamCollection> new_streams = StreamCollection::Create();
  for (const VXReceiveStreamParams& params : streams) {
    cricket::ContentInfo content;
    if (!BuildAdvanceReceiveContent(local_description(), params, &content)) continue;
    const std::string screen_stream_id = sdp_handler_->remote_screen_stream_id();
    std::vector<vexa::VXTrackInfo> created;
    worker_thread()->Invoke<void>(
        RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::create_receive_stream_s"), [&] {
          CreateReceiveTrackOnAdvance(content, &created, screen_stream_id, params.is_screen);
          if (media_engine_ == nullptr) return;
          vexa::VXGlobalContext* global = media_engine_->global_context();
          for (const vexa::VXTrackInfo& info : created) {
            const int32_t id = static_cast<int32_t>(info.id);
            if (params.type == 2) {
              if (auto* record = global->find_video_recv_info(id)) record->pre_created = true;
            } else if (auto* record = global->find_audio_recv_info(id)) {
              record->pre_created = true;
            }
          }
        });
    sdp_handler_->AddRemoteTracksInAdvance(content.media_description()->streams(), created,
                                           new_streams.get());
  }
  for (size_t i = 0; i < new_streams->count(); ++i) {
    if (observer_) {
      observer_->OnAddStream(rtc::scoped_refptr<MediaStreamInterface>(new_streams->at(i)));
    }
  }
}

void VXPeerConnection::CreateReceiveTrackOnAdvance(const cricket::ContentInfo& content,
                                                   std::vector<vexa::VXTrackInfo>* created,
                                                   const std::string& screen_stream_id,
                                                   bool is_screen) {
  const cricket::MediaContentDescription* media = content.media_description();
  if (media == nullptr) return;
  const bool video = media->type() == cricket::MEDIA_TYPE_VIDEO;
  const int32_t kind = video ? 3 : 1;
  if (media->streams().empty()) return;
  const cricket::StreamParams& stream = media->streams()[0];
  const std::string stream_id =
      stream.first_stream_id().empty() ? std::string("default") : stream.first_stream_id();
  const uint32_t ssrc = stream.has_ssrcs() ? stream.first_ssrc() : 0;
  const auto& list = video ? sdp_handler_->remote_video_tracks() : sdp_handler_->remote_audio_tracks();
  for (const vexa::VXTrackInfo& existing : list) {
    if (existing.stream_id == stream_id && existing.sender_id == stream.id) return;
  }
  if (tracks_awaiting_confirm_.size() >= kMaxTracksAwaitingConfirm) return;
  vexa::VXTrackInfo info;
  info.kind = kind;
  info.stream_id = stream_id;
  info.sender_id = stream.id;
  info.ssrc = ssrc;
  info.media_kind = video ? "video" : "audio";
  info.is_screen = is_screen || (!stream_id.empty() && stream_id == screen_stream_id);
  if (!AddVXTrack_w(&content, stream, &info)) return;
  created->push_back(info);
  tracks_awaiting_confirm_.insert(info.id);
  RTC_LOG(LS_INFO) << "CreateReceiveTrackOnAdvance track_id: " << info.id
                   << ", stream_id: " << stream_id << ", sender_id: " << info.sender_id
                   << ", number of tracks remaining to be confirmed: "
                   << tracks_awaiting_confirm_.size();
  auto* msg = new TrackConfirmTimeoutMsg();
  msg->media_type = video ? 1 : 0;
  msg->track_id = info.id;
  if (delayed_poster_) {
    delayed_poster_(kTrackConfirmTimeoutMs, this, kMsgTrackConfirmTimeout, msg);
    return;
  }
  signaling_thread()->PostDelayed(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::CreateReceiveTrackOnAdvance"),
      kTrackConfirmTimeoutMs, this, kMsgTrackConfirmTimeout, msg);
}

void VXPeerConnection::destory_packet_trigger_stream_u(uint32_t track_id, int32_t media_type) {
  if (!signaling_thread()->IsCurrent()) {
    signaling_thread()->Invoke<void>(
        RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::destory_packet_trigger_stream_u"),
        [&] { destory_packet_trigger_stream_u(track_id, media_type); });
    return;
  }
  if (IsPeerConnectionClosed()) return;
  std::vector<vexa::VXTrackInfo> expired;
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [&] {
    OnTrackConfirmTimeout_w(track_id, media_type, &expired);
  });
  for (const vexa::VXTrackInfo& info : expired) {
    sdp_handler_->ForgetRemoteTrack(info);
    rtp_manager_->RemoveRemoteReceiver(sdp_handler_->remote_streams()->find(info.stream_id), info);
  }
}

void VXPeerConnection::OnTrackConfirmTimeout_w(uint32_t track_id, int32_t media_type,
                                               std::vector<vexa::VXTrackInfo>* expired) {
  if (tracks_awaiting_confirm_.count(track_id) == 0) return;
  const auto& list =
      media_type == 0 ? sdp_handler_->remote_audio_tracks() : sdp_handler_->remote_video_tracks();
  auto it = std::find_if(list.begin(), list.end(),
                         [track_id](const vexa::VXTrackInfo& i) { return i.id == track_id; });
  if (it == list.end()) return;
  expired->push_back(*it);
  if (media_engine_ != nullptr) media_engine_->remove_track(track_id, it->kind);
  tracks_awaiting_confirm_.erase(track_id);
  RTC_LOG(LS_INFO) << "confirm timeout for track: " << track_id << ", sender id: " << it->sender_id
                   << ". number of tracks remaining to be confirmed: "
                   << tracks_awaiting_confirm_.size();
}

void VXPeerConnection::on_packet_active_stream_n(uint32_t ssrc) {
  rtc::scoped_refptr<VXPeerConnection> self(this);
  packet_activity_invoker_.AsyncInvoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::on_packet_active_stream_n"),
      signaling_thread(), [self, ssrc] { self->on_packet_active_stream_s(ssrc); });
}

void VXPeerConnection::on_packet_active_stream_s(uint32_t ssrc) {
  if (IsPeerConnectionClosed()) return;
  for (const vexa::VXTrackInfo& info : sdp_handler_->remote_video_tracks()) {
    if (info.ssrc != ssrc) continue;
    const uint32_t id = info.id;
    worker_thread()->Invoke<void>(
        RTC_FROM_HERE_WITH_FUNCTION("webrtc::VXPeerConnection::on_packet_active_stream_s"),
        [this, id] {
          if (media_engine_ != nullptr) media_engine_->remove_from_pending_track(id, false);
        });
    return;
  }
}

// ---- transport events and packet intake ----

bool VXPeerConnection::OnTransportChanged(const std::string& mid,
                                          vexa::VXNetRtpTransportInternal* rtp_transport,
                                          cricket::DtlsTransportInternal* /*dtls_transport*/,
                                          void* /*media_transport*/) {
  auto it = transports_by_mid_.find(mid);
  if (rtp_transport == nullptr) {
    RTC_LOG(LS_INFO) << "delete rtp_transport: mid:" << mid;
    if (it != transports_by_mid_.end()) transports_by_mid_.erase(it);
    return true;
  }
  if (it == transports_by_mid_.end()) {
    transports_by_mid_[mid] = rtp_transport;
    return true;
  }
  if (it->second == rtp_transport) return true;
  if (media_engine_ != nullptr && sdp_handler_) {
    std::vector<vexa::VXTrackInfo> moved;
    const bool unified = UsesUnifiedPlan();
    if (!unified && mid != "audio" && mid != "video") {
      RTC_LOG(LS_WARNING) << "mid:" << mid << " is illegal when update rtp_transport:"
                          << rtp_transport;
      return true;
    }
    if (unified || mid == "video") {
      for (const auto* l : {&sdp_handler_->local_video_tracks(), &sdp_handler_->remote_video_tracks()}) {
        moved.insert(moved.end(), l->begin(), l->end());
      }
    }
    if (unified || mid == "audio") {
      for (const auto* l : {&sdp_handler_->local_audio_tracks(), &sdp_handler_->remote_audio_tracks()}) {
        moved.insert(moved.end(), l->begin(), l->end());
      }
    }
    for (const vexa::VXTrackInfo& info : moved) {
      media_engine_->update_rtp_transport(info.id, info.kind, rtp_transport);
    }
  }
  it->second = rtp_transport;
  return true;
}

bool VXPeerConnection::OnPacketReceived(char* data, uint64_t size, const std::string& mid) {
  if (media_engine_ != nullptr && first_packet_mids_.count(mid) == 0) {
    if (auto* engine = dynamic_cast<vexa::VXMediaEngine*>(media_engine_)) {
      worker_thread()->Invoke<void>(RTC_FROM_HERE, [engine, &mid] { engine->active_recv_track(mid); });
    }
    first_packet_mids_.insert(mid);
  }
  if (!transport_controller_) return false;
  vexa::VXNetRtpTransportInternal* rtp = transport_controller_->GetRtpTransport(mid);
  if (rtp == nullptr) return false;
  auto* msg = new PacketReceiveMsg();
  msg->packet.SetData(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
  msg->rtp_transport = rtp;
  msg->dtls_transport = transport_controller_->GetDtlsTransport(mid);
  network_thread()->Post(RTC_FROM_HERE, this, kMsgPacketReceive, msg);
  return true;
}

void VXPeerConnection::OnTransportControllerConnectionState(int state) {
  switch (state) {
    case 0:
      if (ice_connection_state_ == kIceConnectionConnected ||
          ice_connection_state_ == kIceConnectionCompleted) {
        SetIceConnectionState(kIceConnectionDisconnected);
      }
      break;
    case 1:
      SetIceConnectionState(kIceConnectionFailed);
      break;
    case 2:
      RTC_LOG(LS_INFO) << "Changing to ICE connected state because all transports are writable";
      SetIceConnectionState(kIceConnectionConnected);
      RecordUsageEvent(static_cast<int>(UsageEvent::ICE_STATE_CONNECTED));
      break;
    case 3:
      RTC_LOG(LS_INFO) << "Changing to ICE completed state because all transports are complete";
      if (ice_connection_state_ != kIceConnectionConnected) {
        SetIceConnectionState(kIceConnectionConnected);
      }
      SetIceConnectionState(kIceConnectionCompleted);
      RecordUsageEvent(static_cast<int>(UsageEvent::ICE_STATE_CONNECTED));
      break;
    default:
      break;
  }
}

void VXPeerConnection::OnTransportControllerStandardizedState(int state) {
  const auto s = static_cast<IceConnectionState>(state);
  if (s == standardized_ice_connection_state_ || IsPeerConnectionClosed()) return;
  standardized_ice_connection_state_ = s;
  if (observer_) observer_->OnStandardizedIceConnectionChange(s);
}

void VXPeerConnection::OnTransportControllerPeerConnectionState(int state) {
  const auto s = static_cast<PeerConnectionState>(state);
  if (s == connection_state_ || IsPeerConnectionClosed()) return;
  connection_state_ = s;
  if (observer_) observer_->OnConnectionChange(s);
}

void VXPeerConnection::OnTransportControllerGatheringState(int state) {
  if (state == 1 || state == 2) OnIceGatheringChange(static_cast<IceGatheringState>(state));
}

void VXPeerConnection::OnIceGatheringChange(IceGatheringState state) {
  if (IsPeerConnectionClosed()) return;
  ice_gathering_state_ = state;
  if (observer_) observer_->OnIceGatheringChange(state);
}

void VXPeerConnection::OnTransportControllerCandidatesGathered(
    const std::string& transport_name, const std::vector<cricket::Candidate>& candidates) {
  const SessionDescriptionInterface* local = local_description();
  int index = -1;
  if (local && local->description()) {
    const auto& contents = local->description()->contents();
    for (size_t i = 0; i < contents.size(); ++i) {
      if (contents[i].name == transport_name) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  if (index < 0) {
    RTC_LOG(LS_ERROR) << "OnTransportControllerCandidatesGathered: content name "
                      << transport_name << " not found";
    return;
  }
  for (const cricket::Candidate& c : candidates) {
    JsepIceCandidate candidate(transport_name, index, c);
    sdp_handler_->AddLocalCandidateToDescription(&candidate);
    if (IsPeerConnectionClosed()) continue;
    RecordUsageEvent(static_cast<int>(UsageEvent::CANDIDATE_COLLECTED));
    if (c.type() == cricket::LOCAL_PORT_TYPE && rtc::IPIsPrivate(c.address().ipaddr())) {
      RecordUsageEvent(static_cast<int>(UsageEvent::PRIVATE_CANDIDATE_COLLECTED));
    }
    if (observer_) observer_->OnIceCandidate(&candidate);
  }
}

void VXPeerConnection::OnTransportControllerCandidatesRemoved(
    const std::vector<cricket::Candidate>& candidates) {
  for (const cricket::Candidate& c : candidates) {
    if (c.transport_name().empty()) {
      RTC_LOG(LS_ERROR) << "OnTransportControllerCandidatesRemoved: empty content name in "
                           "candidate "
                        << c.ToString();
      return;
    }
  }
  sdp_handler_->DropLocalCandidates(candidates);
  if (!IsPeerConnectionClosed() && observer_) observer_->OnIceCandidatesRemoved(candidates);
}

void VXPeerConnection::OnTransportControllerDtlsHandshakeError(int /*error*/) {}

void VXPeerConnection::OnTransportControllerIceMediaState(int state, int value) {
  if (state != 0 && state != 1) return;
  if (observer_) observer_->OnIceMediaStateChange(state, value);
}

void VXPeerConnection::OnTransportSwitched(bool p2p) {
  if (media_engine_ == nullptr) return;
  RTC_LOG(LS_INFO) << "webrtc::VXPeerConnection::OnTransportSwitched: type: " << (p2p ? 1 : 0);
  vexa::VXMediaEngineInterface* engine = media_engine_;
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [engine, p2p] { engine->set_is_p2p_connected(p2p); });
}

bool VXPeerConnection::AddIceCandidate(const IceCandidateInterface* candidate) {
  return sdp_handler_->AddIceCandidate(candidate);
}

bool VXPeerConnection::RemoveIceCandidates(const std::vector<cricket::Candidate>& candidates) {
  TRACE_EVENT0("webrtc", "PeerConnection::RemoveIceCandidates");
  return sdp_handler_->RemoveIceCandidates(candidates);
}

rtc::scoped_refptr<DtlsTransportInterface> VXPeerConnection::LookupDtlsTransportByMid(
    const std::string& mid) {
  if (!transport_controller_) return nullptr;
  return transport_controller_->LookupDtlsTransportByMid(mid);
}

bool VXPeerConnection::GetSslRole(const std::string& content_name, rtc::SSLRole* role) {
  if (!local_description() || !remote_description()) {
    RTC_LOG(LS_INFO)
        << "Local and Remote descriptions must be applied to get the SSL Role of the session";
    return false;
  }
  if (!transport_controller_) return false;
  std::optional<rtc::SSLRole> r = transport_controller_->GetDtlsRole(content_name);
  if (!r) return false;
  *role = *r;
  return true;
}

RTCError VXPeerConnection::SetBitrate(const BitrateSettings& bitrate) {
  if (!worker_thread()->IsCurrent()) {
    return worker_thread()->Invoke<RTCError>(RTC_FROM_HERE,
                                             [this, bitrate] { return SetBitrate(bitrate); });
  }
  const auto& min = bitrate.min_bitrate_bps;
  const auto& start = bitrate.start_bitrate_bps;
  const auto& max = bitrate.max_bitrate_bps;
  if (min && *min < 0) {
    return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "min_bitrate_bps <= 0");
  }
  if (start) {
    if (min && *start < *min) {
      return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "start_bitrate_bps < min_bitrate_bps");
    }
    if (*start < 0) return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "curent_bitrate_bps < 0");
  }
  if (max) {
    if (start && *max < *start) {
      return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "max_bitrate_bps < start_bitrate_bps");
    }
    if (min && *max < *min) {
      return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "max_bitrate_bps < min_bitrate_bps");
    }
    if (*max < 0) return VxpcLogError(RTCErrorType::INVALID_PARAMETER, "max_bitrate_bps < 0");
  }
  return RTCError::OK();
}

// ---- statistics and event log ----

namespace {

std::vector<StreamInfoEntry> PeerConnectionStreamEntries(
    const std::vector<vexa::VXTrackInfo>& tracks) {
  std::vector<StreamInfoEntry> entries;
  entries.reserve(tracks.size());
  for (const vexa::VXTrackInfo& t : tracks) {
    StreamInfoEntry e;
    e.track_id = t.id;
    e.stream_id = t.stream_id;
    e.sender_id = t.sender_id;
    e.media_kind = t.media_kind;
    e.ssrc = t.ssrc;
    e.is_screen = t.is_screen;
    entries.push_back(std::move(e));
  }
  return entries;
}

// The collector input of every request: the engine's statistics store and
// the four track lists of the offer/answer handler.
RTCStatsCollector::Snapshot PeerConnectionStatsSnapshot(
    vexa::VXMediaEngineInterface* media_engine, const SdpOfferAnswerHandler* handler) {
  RTCStatsCollector::Snapshot snapshot;
  snapshot.report_manager = media_engine != nullptr ? media_engine->report_manager() : nullptr;
  if (handler != nullptr) {
    snapshot.local_audio_tracks = PeerConnectionStreamEntries(handler->local_audio_tracks());
    snapshot.local_video_tracks = PeerConnectionStreamEntries(handler->local_video_tracks());
    snapshot.remote_audio_tracks = PeerConnectionStreamEntries(handler->remote_audio_tracks());
    snapshot.remote_video_tracks = PeerConnectionStreamEntries(handler->remote_video_tracks());
  }
  return snapshot;
}

}  // namespace

namespace {

// The internal object behind `selector` among the proxies `list_of` gives for
// each transceiver, searched in order; none when the selector is empty or
// belongs to no transceiver.
template <typename Internal, typename Selector, typename ListOf, typename Transceivers>
rtc::scoped_refptr<Internal> PeerConnectionFindSelected(const Transceivers& transceivers,
                                                        const Selector& selector, ListOf list_of) {
  if (!selector) return nullptr;
  for (const auto& t : transceivers) {
    for (const auto& proxy : list_of(*t->internal())) {
      if (proxy.get() == selector.get()) return rtc::scoped_refptr<Internal>(proxy->internal());
    }
  }
  return nullptr;
}

}  // namespace

void VXPeerConnection::GetStats(rtc::scoped_refptr<RtpReceiverInterface> selector,
                                rtc::scoped_refptr<RTCStatsCollectorCallback> callback) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::GetStats");
  if (!stats_collector_) return;
  auto found = PeerConnectionFindSelected<RtpReceiverInternal>(
      rtp_manager_->transceivers(), selector,
      [](const RtpTransceiver& t) -> const auto& { return t.receivers(); });
  stats_collector_->GetStatsReportForReceiver(
      found, std::move(callback), PeerConnectionStatsSnapshot(media_engine_, sdp_handler_.get()));
}

void VXPeerConnection::GetStats(rtc::scoped_refptr<RtpSenderInterface> selector,
                                rtc::scoped_refptr<RTCStatsCollectorCallback> callback) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::GetStats");
  if (!stats_collector_) return;
  auto found = PeerConnectionFindSelected<RtpSenderInternal>(
      rtp_manager_->transceivers(), selector,
      [](const RtpTransceiver& t) -> const auto& { return t.senders(); });
  stats_collector_->GetStatsReportForSender(
      found, std::move(callback), PeerConnectionStatsSnapshot(media_engine_, sdp_handler_.get()));
}

void VXPeerConnection::GetStats(RTCStatsCollectorCallback* callback) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::GetStats");
  if (!stats_collector_) return;
  stats_collector_->GetStatsReport(rtc::scoped_refptr<RTCStatsCollectorCallback>(callback),
                                   PeerConnectionStatsSnapshot(media_engine_, sdp_handler_.get()));
}

bool VXPeerConnection::GetStats(StatsObserver* /*observer*/, MediaStreamTrackInterface* /*track*/,
                                StatsOutputLevel /*level*/) {
  return false;
}

void VXPeerConnection::GetQuillStats(const std::string& type,
                                     RTCStatsCollectorCallback* callback) {
  TRACE_EVENT0("webrtc", "VXPeerConnection::GetStats");
  if (!stats_collector_) return;
  stats_collector_->GetQuillStatsReport(type,
                                        rtc::scoped_refptr<RTCStatsCollectorCallback>(callback),
                                        PeerConnectionStatsSnapshot(media_engine_, sdp_handler_.get()));
}

void VXPeerConnection::ClearStatsCache() {
  if (stats_collector_) stats_collector_->ClearCachedReport();
}

std::vector<rtc::scoped_refptr<DataChannelInterface>> VXPeerConnection::ListDataChannels() {
  // The channels are made but never opened (a live data section is
  // refused), so none reaches the open or closed counts.
  std::vector<rtc::scoped_refptr<DataChannelInterface>> channels;
  for (const auto& [label, channel] : rtp_data_channels_) {
    channels.push_back(rtc::scoped_refptr<DataChannelInterface>(channel.get()));
  }
  for (const auto& channel : sctp_data_channels_) {
    channels.push_back(rtc::scoped_refptr<DataChannelInterface>(channel.get()));
  }
  return channels;
}

std::set<std::string> VXPeerConnection::GetTransportNamesInternal() {
  RTC_LOG(LS_VERBOSE) << "GetTransportNamesInternal, GetTransceivers() count:"
                      << rtp_manager_->transceivers().size();
  std::set<std::string> names;
  if (!UsesUnifiedPlan()) return {"audio", "video"};
  if (!transport_controller_) return names;
  for (const auto& t : rtp_manager_->transceivers()) {
    std::optional<std::string> mid = t->internal()->mid();
    if (!mid) continue;
    if (auto* rtp = transport_controller_->GetRtpTransport(*mid)) {
      if (rtp->rtp_packet_transport()) names.insert(rtp->rtp_packet_transport()->transport_name());
    }
  }
  return names;
}

std::map<std::string, cricket::TransportStats> VXPeerConnection::GetTransportStatsByNames(
    const std::set<std::string>& names) {
  if (!network_thread()->IsCurrent()) {
    return network_thread()->Invoke<std::map<std::string, cricket::TransportStats>>(
        RTC_FROM_HERE, [this, &names] { return GetTransportStatsByNames(names); });
  }
  std::map<std::string, cricket::TransportStats> out;
  if (!transport_controller_) return out;
  for (const std::string& name : names) {
    cricket::TransportStats stats;
    if (transport_controller_->GetStats(name, &stats)) {
      out[name] = std::move(stats);
    } else {
      RTC_LOG(LS_VERBOSE) << "Failed to get transport stats for transport_name=" << name;
    }
  }
  return out;
}

bool VXPeerConnection::GetLocalCertificate(const std::string& transport_name,
                                           rtc::scoped_refptr<rtc::RTCCertificate>* certificate) {
  if (certificate == nullptr) return false;
  *certificate = transport_controller_ ? transport_controller_->GetLocalCertificate(transport_name)
                                       : nullptr;
  return *certificate != nullptr;
}

std::unique_ptr<rtc::SSLCertChain> VXPeerConnection::GetRemoteSSLCertChain(
    const std::string& transport_name) {
  if (!transport_controller_) return nullptr;
  return transport_controller_->GetRemoteSSLCertChain(transport_name);
}

bool VXPeerConnection::StartRtcEventLog(std::unique_ptr<RtcEventLogOutput> output,
                                        int64_t output_period_ms) {
  return worker_thread()->Invoke<bool>(RTC_FROM_HERE, [this, &output, output_period_ms] {
    if (!event_log_) return false;
    return event_log_->StartLogging(std::move(output), output_period_ms);
  });
}

bool VXPeerConnection::StartRtcEventLog(void* file, int64_t max_size_bytes) {
  // The handle is a stdio FILE*; the output owns it from here. No field
  // trials exist, so output is immediate.
  const size_t max_size = max_size_bytes < 0 ? 0 : static_cast<size_t>(max_size_bytes);
  return StartRtcEventLog(
      std::make_unique<RtcEventLogOutputFile>(static_cast<FILE*>(file), max_size),
      RtcEventLog::kImmediateOutput);
}

std::vector<cricket::CandidateStats> VXPeerConnection::GetPooledCandidateStats() const {
  std::vector<cricket::CandidateStats> stats;
  cricket::PortAllocator* allocator = port_allocator_.get();
  if (!allocator) return stats;
  network_thread()->Invoke<void>(RTC_FROM_HERE, [allocator, &stats] {
    allocator->GetCandidateStatsFromPooledSessions(&stats);
  });
  return stats;
}

void VXPeerConnection::StopRtcEventLog() {
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [this] {
    if (event_log_) event_log_->StopLogging();
  });
}

}  // namespace webrtc
