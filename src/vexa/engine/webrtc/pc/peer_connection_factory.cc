#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"

#include <utility>

#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/client/basic_port_allocator.h"
#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/core/vx_resource_manager.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/media/vx_performance_controller.h"
#include "src/vexa/engine/media/vx_codec_adaptors.h"
#include "src/vexa/engine/media/rtc_media_engine.h"
#include "src/vexa/engine/media/rts_media_engine.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"
#include "src/vexa/engine/webrtc/pc/connection_context.h"
#include "src/vexa/engine/webrtc/pc/certificate_generator.h"
#include "src/vexa/engine/webrtc/pc/local_audio_source.h"
#include "src/vexa/engine/webrtc/pc/vx_peer_connection.h"
#include "src/vexa/engine/webrtc/pc/sdp_offer_answer.h"
#include "webrtc/api/peer_connection_proxy.h"
#include "webrtc/api/stats/rtc_stats_collector_callback.h"
#include "src/vexa/webrtc_impl/webrtc/quill/message_parser.h"
#include "webrtc/api/media_stream_proxy.h"
#include "webrtc/api/media_stream_track_proxy.h"
#include "webrtc/api/peer_connection_factory_proxy.h"
#include "webrtc/api/rtc_event_log/rtc_event_log.h"
#include "webrtc/media/base/audio_options.h"
#include "webrtc/pc/media_objects.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

namespace {

// The factory's options as the media engine takes them.
vexa::VXMediaEngineOptions PcfMediaEngineOptionsFrom(const PeerConnectionFactoryInterface::Options& o) {
  vexa::VXMediaEngineOptions out;
  out.enable_log_file = o.enable_vexa_log_file;
  out.config_string_a = o.sdk_version;
  out.model_config = o.rtc_sid;
  out.model_env = o.download_config;
  out.downloader_settings = o.config_dispatcher_factory;
  out.value_d = o.media_engine_value1;
  out.value_e = o.media_engine_value2;
  out.stats_interval_ms = o.stats_period_ms;
  out.channel_profile = o.channel_profile;
  out.context_flag = o.shared_context_flag;
  // The factory wrapper fills this with the resource-manager factory
  // (component 34) read as its registered type, or leaves it empty.
  out.model_downloader_provider =
      std::static_pointer_cast<vexa::VXResourceManagerFactory>(o.resource_manager);
  return out;
}

template <class CodecT>
void PcfAppendCodecCapabilities(const std::vector<CodecT>& codecs, cricket::MediaType kind,
                                RtpCapabilities* caps) {
  for (const CodecT& codec : codecs) {
    RtpCodecParameters params = codec.ToCodecParameters();
    RtpCodecCapability cap;
    cap.name = params.name;
    cap.kind = kind;
    cap.clock_rate = params.clock_rate;
    cap.preferred_payload_type = params.payload_type;
    cap.num_channels = params.num_channels;
    cap.rtcp_feedback = params.rtcp_feedback;
    cap.parameters = params.parameters;
    caps->codecs.push_back(std::move(cap));
  }
}

void PcfAppendExtensionCapabilities(const std::vector<RtpExtension>& extensions,
                                    RtpCapabilities* caps) {
  for (const RtpExtension& ext : extensions) {
    RtpHeaderExtensionCapability cap;
    cap.uri = ext.uri;
    cap.preferred_id = ext.id;
    cap.preferred_encrypt = ext.encrypt;
    caps->header_extensions.push_back(std::move(cap));
  }
}

}  // namespace

rtc::scoped_refptr<PeerConnectionFactoryInterface> CreatePeerConnectionFactory(
    rtc::Thread* network_thread, rtc::Thread* worker_thread, rtc::Thread* signaling_thread,
    EventReportDelegate* event_report_delegate,
    const PeerConnectionFactoryInterface::Options& options, void* media_transport_handler,
    qae::IQuillAudioEngine* audio_engine,
    std::unique_ptr<vexa::VXMediaEngineInterface> media_engine) {
  if (signaling_thread != nullptr && !signaling_thread->IsCurrent()) {
    return signaling_thread->Invoke<rtc::scoped_refptr<PeerConnectionFactoryInterface>>(
        RTC_FROM_HERE, [&] {
          return CreatePeerConnectionFactory(network_thread, worker_thread, signaling_thread,
                                             event_report_delegate, options,
                                             media_transport_handler, audio_engine,
                                             std::move(media_engine));
        });
  }
  rtc::scoped_refptr<ConnectionContext> context =
      ConnectionContext::Create(network_thread, worker_thread, signaling_thread);
  rtc::scoped_refptr<PeerConnectionFactory> factory(new rtc::RefCountedObject<PeerConnectionFactory>(
      context, std::move(media_engine), audio_engine, event_report_delegate,
      media_transport_handler));
  factory->SetOptions(options);
  factory->Initialize();  // on the signaling thread: this one
  return PeerConnectionFactoryProxy::Create(context->signaling_thread(), factory);
}

PeerConnectionFactory::PeerConnectionFactory(
    rtc::scoped_refptr<ConnectionContext> context,
    std::unique_ptr<vexa::VXMediaEngineInterface> media_engine,
    qae::IQuillAudioEngine* audio_engine, EventReportDelegate* event_report_delegate,
    void* media_transport_handler)
    : context_(std::move(context)),
      audio_engine_(audio_engine),
      media_engine_(std::move(media_engine)),
      message_parser_(quill::CreateOverallMessageParser()),
      event_report_delegate_(event_report_delegate),
      media_transport_handler_(media_transport_handler) {}

PeerConnectionFactory::~PeerConnectionFactory() {
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [this] {
    media_engine_.reset();
    // No audio-engine instance is ever obtained here: the audio engine's
    // process-wide instance does not exist in this build.
    owns_audio_engine_instance_ = false;
  });
  message_parser_.reset();
  context_ = nullptr;
}

bool PeerConnectionFactory::Initialize() {
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [this] {
    if (!media_engine_) {
      const vexa::VXMediaEngineOptions engine_options = PcfMediaEngineOptionsFrom(options_);
      if (options_.channel_profile == 4 || options_.channel_profile == 5) {
        media_engine_ = std::make_unique<vexa::RTSMediaEngine>(
            signaling_thread(), network_thread(), worker_thread(), event_report_delegate_,
            media_transport_handler_, audio_engine_, engine_options);
      } else {
        media_engine_ = std::make_unique<vexa::VXMediaEngine>(
            signaling_thread(), network_thread(), worker_thread(), event_report_delegate_,
            media_transport_handler_, audio_engine_, engine_options);
      }
    }
    media_engine_->init();
  });
  return true;
}

rtc::Thread* PeerConnectionFactory::signaling_thread() const { return context_->signaling_thread(); }
rtc::Thread* PeerConnectionFactory::worker_thread() const { return context_->worker_thread(); }
rtc::Thread* PeerConnectionFactory::network_thread() const { return context_->network_thread(); }

void PeerConnectionFactory::OnMessage(rtc::Message* /*message*/) {}

PeerConnectionFactoryInterface::Options PeerConnectionFactory::GetOptions() const {
  return options_;
}

void PeerConnectionFactory::SetOptions(const Options& options) { options_ = options; }

rtc::scoped_refptr<PeerConnectionInterface> PeerConnectionFactory::CreatePeerConnection(
    const PeerConnectionInterface::RTCConfiguration& configuration,
    std::unique_ptr<cricket::PortAllocator> allocator,
    std::unique_ptr<rtc::RTCCertificateGeneratorInterface> cert_generator,
    PeerConnectionObserver* observer) {
  PeerConnectionDependencies dependencies(observer);
  dependencies.allocator = std::move(allocator);
  dependencies.cert_generator = std::move(cert_generator);
  if (dependencies.allocator) {
    cricket::PortAllocator* given = dependencies.allocator.get();
    network_thread()->Invoke<void>(RTC_FROM_HERE,
                                   [given] { given->set_proxy("proxy", rtc::ProxyInfo()); });
  }
  return CreatePeerConnection(configuration, std::move(dependencies));
}

rtc::scoped_refptr<PeerConnectionInterface> PeerConnectionFactory::CreatePeerConnection(
    const PeerConnectionInterface::RTCConfiguration& configuration,
    PeerConnectionDependencies dependencies) {
  if (!dependencies.cert_generator) {
    dependencies.cert_generator =
        std::make_unique<rtc::RTCCertificateGenerator>(signaling_thread(), network_thread());
  }
  if (!dependencies.allocator) {
    dependencies.allocator = network_thread()->Invoke<std::unique_ptr<cricket::PortAllocator>>(
        RTC_FROM_HERE, [this]() -> std::unique_ptr<cricket::PortAllocator> {
          auto made = std::make_unique<cricket::BasicPortAllocator>(
              context_->default_network_manager(), context_->default_socket_factory());
          made->set_proxy("proxy", rtc::ProxyInfo());
          return made;
        });
  }
  const int ignore_mask = options_.network_ignore_mask;
  cricket::PortAllocator* allocator = dependencies.allocator.get();
  network_thread()->Invoke<void>(RTC_FROM_HERE, [allocator, ignore_mask] {
    if (auto* basic = dynamic_cast<cricket::BasicPortAllocator*>(allocator)) {
      basic->SetNetworkIgnoreMask(ignore_mask);
    }
  });
  std::unique_ptr<RtcEventLog> event_log = worker_thread()->Invoke<std::unique_ptr<RtcEventLog>>(
      RTC_FROM_HERE, [] { return std::unique_ptr<RtcEventLog>(new RtcEventLogNull()); });
  rtc::scoped_refptr<VXPeerConnection> pc(new rtc::RefCountedObject<VXPeerConnection>(
      rtc::scoped_refptr<PeerConnectionFactory>(this), context_, media_engine_.get(),
      std::move(event_log)));
  if (!pc->Initialize(configuration, std::move(dependencies))) return nullptr;
  return PeerConnectionProxy::Create(signaling_thread(), pc);
}

RtpCapabilities PeerConnectionFactory::GetRtpSenderCapabilities(cricket::MediaType kind) const {
  RtpCapabilities caps;
  if (!media_engine_) return caps;
  switch (kind) {
    case cricket::MEDIA_TYPE_AUDIO:
      PcfAppendCodecCapabilities(media_engine_->audio_codecs(), kind, &caps);
      PcfAppendExtensionCapabilities(media_engine_->audio_rtp_header_extensions(), &caps);
      break;
    case cricket::MEDIA_TYPE_VIDEO:
      PcfAppendCodecCapabilities(media_engine_->video_codecs(), kind, &caps);
      PcfAppendExtensionCapabilities(media_engine_->video_rtp_header_extensions(), &caps);
      break;
    default:
      break;
  }
  return caps;
}

RtpCapabilities PeerConnectionFactory::GetRtpReceiverCapabilities(cricket::MediaType kind) const {
  return GetRtpSenderCapabilities(kind);
}

rtc::scoped_refptr<MediaStreamInterface> PeerConnectionFactory::CreateLocalMediaStream(
    const std::string& stream_id) {
  return MediaStreamProxy::Create(signaling_thread(), MediaStream::Create(stream_id));
}

rtc::scoped_refptr<AudioSourceInterface> PeerConnectionFactory::CreateAudioSource(
    const cricket::AudioOptions& options) {
  return LocalAudioSource::Create(&options);
}

rtc::scoped_refptr<VideoTrackSourceInterface> PeerConnectionFactory::CreateVideoSource(
    std::unique_ptr<cricket::VideoCapturer> capturer, const MediaConstraintsInterface*) {
  capturer.reset();
  return nullptr;
}

rtc::scoped_refptr<VideoTrackSourceInterface> PeerConnectionFactory::CreateVideoSource(
    std::unique_ptr<cricket::VideoCapturer> capturer) {
  capturer.reset();
  return nullptr;
}

rtc::scoped_refptr<VideoTrackInterface> PeerConnectionFactory::CreateVideoTrack(
    const std::string& label, VideoTrackSourceInterface* source) {
  rtc::scoped_refptr<VideoTrackInterface> track =
      VideoTrack::Create(label, rtc::scoped_refptr<VideoTrackSourceInterface>(source),
                         worker_thread());
  return VideoTrackProxy::Create(signaling_thread(), worker_thread(), track);
}

rtc::scoped_refptr<AudioTrackInterface> PeerConnectionFactory::CreateAudioTrack(
    const std::string& label, AudioSourceInterface* source) {
  rtc::scoped_refptr<AudioTrackInterface> track =
      AudioTrack::Create(label, rtc::scoped_refptr<AudioSourceInterface>(source));
  return AudioTrackProxy::Create(signaling_thread(), track);
}

// ---- engine-wide controls: synchronous on the worker thread.

void PeerConnectionFactory::SetChannelProfileClientRole(int channel_profile, int client_role) {
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [&] {
    if (!media_engine_) return;
    media_engine_->set_channel_profile_client_role(channel_profile == 6 ? 3 : channel_profile,
                                                   client_role);
  });
}

void PeerConnectionFactory::SetClientMinJbDelay(int delay_ms) {
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [&] {
    if (media_engine_) media_engine_->set_client_min_jb_delay(static_cast<uint32_t>(delay_ms));
  });
}

bool PeerConnectionFactory::StartManualPerfAdjust(vexa::VXPerfCtrlObserver* observer) {
  return worker_thread()->Invoke<bool>(RTC_FROM_HERE, [&] {
    return media_engine_ ? media_engine_->start_manual_perf_adjust(observer) : false;
  });
}

vexa::VXPerfAdjustResult PeerConnectionFactory::SetManualPerfNextAdjustUnit(
    vexa::VXPerfUnitType unit, vexa::VXPerfAdjustDirection direction, vexa::VXPerfConfig config) {
  return worker_thread()->Invoke<vexa::VXPerfAdjustResult>(RTC_FROM_HERE, [&] {
    if (!media_engine_) return static_cast<vexa::VXPerfAdjustResult>(5);
    return static_cast<vexa::VXPerfAdjustResult>(media_engine_->set_manual_perf_next_adjust_unit(
        static_cast<int32_t>(unit), static_cast<int32_t>(direction),
        static_cast<int32_t>(config.target_cpu)));
  });
}

void PeerConnectionFactory::SetEnableScreenCastP2P(bool enable) {
  worker_thread()->Invoke<void>(RTC_FROM_HERE, [&] {
    if (media_engine_) media_engine_->set_enable_screen_cast_p2p(enable);
  });
}

vexa::VXMediaTransportInterface* PeerConnectionFactory::vx_media_transport() const {
  return media_engine_ ? media_engine_->vx_media_transport() : nullptr;
}

int PeerConnectionFactory::set_media_transport_options(const vexa::VXMediaTransportOptions& options) {
  return worker_thread()->Invoke<int>(RTC_FROM_HERE, [&] {
    return media_engine_ ? media_engine_->set_media_transport_options(options) : 2;
  });
}

int PeerConnectionFactory::start_local_video_enccallback_options(
    const vexa::VXMediaDataCallEnableOptions& options) {
  return worker_thread()->Invoke<int>(RTC_FROM_HERE, [&] {
    return media_engine_ ? media_engine_->start_local_video_enccallback_options(options) : 2;
  });
}

int PeerConnectionFactory::stop_local_video_enccallback_options(
    const vexa::VXMediaDataCallEnableOptions& options) {
  return worker_thread()->Invoke<int>(RTC_FROM_HERE, [&] {
    return media_engine_ ? media_engine_->stop_local_video_enccallback_options(options) : 2;
  });
}

int PeerConnectionFactory::set_encryption_options(const vexa::VXEncryptionOptions& options) {
  return worker_thread()->Invoke<int>(RTC_FROM_HERE, [&] {
    return media_engine_ ? media_engine_->set_encryption_options(options) : 2;
  });
}

int PeerConnectionFactory::set_local_video_process_options(const vexa::VXVideoProcessOptions&) {
  // The media engine takes its own local-video record; no conversion yet.
  return 2;
}

SubscribeLayer PeerConnectionFactory::GetMaxSubscribeLayer(const SubscribeParams&) {
  return SubscribeLayer();
}

VideoProfileLimitations PeerConnectionFactory::GetVideoProfileLimitations() const {
  VideoProfileLimitations out;
  vexa::VXPerformanceController* perf =
      media_engine_ ? media_engine_->performance_controller() : nullptr;
  if (perf == nullptr) return out;
  auto copy = [](const vexa::VideoLimitation& from, VideoProfileLimitations::Limitation* to) {
    auto narrow = [](const std::optional<int32_t>& v) -> std::optional<uint32_t> {
      if (!v) return std::nullopt;
      return static_cast<uint32_t>(*v);
    };
    to->width = narrow(from.width);
    to->height = narrow(from.height);
    to->fps = narrow(from.fps);
    to->bps = narrow(from.bps);
  };
  copy(perf->publish_limitation(), &out.publish);
  copy(perf->screen_share_limitation(), &out.screen_share);
  copy(perf->screen_share_high_fps_limitation(), &out.screen_share_high_fps);
  copy(perf->screen_cast_relay_limitation(), &out.screen_cast_relay);
  copy(perf->screen_cast_relay_high_fps_limitation(), &out.screen_cast_relay_high_fps);
  copy(perf->screen_cast_p2p_limitation(), &out.screen_cast_p2p);
  copy(perf->screen_cast_p2p_high_fps_limitation(), &out.screen_cast_p2p_high_fps);
  copy(perf->subscribe_limitation(), &out.subscribe);
  copy(perf->screen_subscribe_limitation(), &out.screen_subscribe);
  return out;
}

PeerConnectionFactoryInterface::MediaOptions PeerConnectionFactory::GetMediaOptions() {
  MediaOptions options;
  vexa::EngineConfigure* configure = media_engine_ ? media_engine_->engine_configure() : nullptr;
  if (configure != nullptr && configure->mf_capture_enable) {
    options.mf_capture_enable = *configure->mf_capture_enable;
  }
  return options;
}

void PeerConnectionFactory::set_external_surface(const std::string& stream_id, void* surface) {
  if (media_engine_) media_engine_->set_external_surface(stream_id, surface);
}

namespace {

// The media engine shares its probe pipelines; the factory's caller owns one
// alone.
class PcFactoryOwnedProbePipeline : public vexa::VXProbePipeline {
 public:
  explicit PcFactoryOwnedProbePipeline(std::shared_ptr<vexa::VXProbePipeline> inner)
      : inner_(std::move(inner)) {}
  int start_probe(vexa::VXProbeResultCallback callback) override {
    return inner_->start_probe(std::move(callback));
  }
  int stop_probe() override { return inner_->stop_probe(); }

 private:
  std::shared_ptr<vexa::VXProbePipeline> inner_;
};

}  // namespace

std::unique_ptr<vexa::VXProbePipeline> PeerConnectionFactory::create_probe_pipeline(
    const vexa::VXProbeConfig& config) {
  if (!media_engine_) return nullptr;
  std::shared_ptr<vexa::VXProbePipeline> pipeline = media_engine_->create_probe_pipeline(config);
  if (!pipeline) return nullptr;
  return std::make_unique<PcFactoryOwnedProbePipeline>(std::move(pipeline));
}

void PeerConnectionFactory::OnConfigMessage(quill::ConfigMessage* message) {
  if (message == nullptr) return;
  RTC_LOG(LS_INFO) << "OnConfigMessage: " << message_parser_->describe(*message);
  if (media_engine_) {
    // The engine's global context is read by its tasks on the worker thread.
    worker_thread()->Invoke<void>(RTC_FROM_HERE, [this, message] {
      if (message->name == "joinRoom") {
        media_engine_->apply_engine_configure(message->body);
      } else if (message->name == "updateAudioConfig") {
        media_engine_->apply_audio_configure_update(message->body);
      }
    });
  }
  std::unique_ptr<quill::MessageBuilder> builder = message_parser_->parse(*message);
  if (!builder) {
    RTC_LOG(LS_ERROR) << "Failed to parse ConfigMessage";
    return;
  }
  RTC_LOG(LS_INFO) << "OnConfigMessage:(msgid:" << builder->id()
                   << "[joinroom:2001,changecodec:2002])";
  std::unique_ptr<rtc::MessageData> payload = builder->build();
  if (builder->id() != quill::kChangeCodecMessageId || !media_engine_) return;
  vexa::VXGlobalContext* context = media_engine_->global_context();
  if (context == nullptr) return;
  const auto* change = static_cast<const quill::ChangeCodecData*>(payload.get());
  if (change->media == "video") {
    context->change_video_codec(vexa::VXVideoCodecFromName(change->codec));
  } else if (change->media == "audio") {
    context->change_audio_codec(static_cast<int32_t>(vexa::VXAudioCodecFromName(change->codec)));
  } else if (change->media == "screen") {
    context->change_screen_codec(vexa::VXVideoCodecFromName(change->codec));
  }
}

}  // namespace webrtc
