#include "src/vexa/engine/media/vx_media_engine.h"

#include <algorithm>
#include <array>
#include <utility>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_file_log.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_thread.h"
#include "src/vexa/core/vx_model_downloader_factory.h"
#include "src/vexa/core/vx_resource_manager.h"
#include "src/vexa/engine/config/vx_engine_codec_lists.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_codec_adaptors.h"
#include "src/vexa/engine/media/vx_engine_event_hub.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "src/vexa/engine/media/vx_payload_type_tables.h"
#include "src/vexa/engine/media/vx_perf_controller.h"
#include "src/vexa/engine/media/vx_perf_manager.h"
#include "src/vexa/engine/media/vx_perf_types.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/media/vx_performance_collector.h"
#include "src/vexa/engine/media/vx_performance_controller.h"
#include "src/vexa/engine/media/vx_performance_monitor.h"
#include "src/vexa/engine/media/vx_pipeline_manager.h"
#include "src/vexa/engine/media/vx_rtp_parameter_adaptors.h"
#include "src/vexa/engine/media/vx_topology_graph.h"
#include "src/vexa/engine/media/vx_track_description_adaptors.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"
#include "src/vexa/engine/track/vx_tracks.h"
#include "src/vexa/engine/track/vx_video_sink_adaptor.h"
#include "src/vexa/nodes/network/encryption/vx_net_aes_encryption_interface.h"
#include "webrtc/api/event_report_delegate.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

namespace {

// Lifecycle steps go to the log at the lowest severity, one line each.
void MediaEngineStep(const char* phase, const char* step) {
  RTC_LOG(LS_VERBOSE) << "media engine " << phase << ": " << step;
}

// The negotiated description a track keeps, in the adaptors' form.
VXRemoteTrackDescription MediaEngineDescriptionOf(const VXStreamSdpParams& sdp) {
  VXRemoteTrackDescription d;
  d.description_id = sdp.stream_id;
  d.stream_params = sdp.stream_params;
  d.rtp_extensions = sdp.header_extensions;
  if (const auto* audio = dynamic_cast<const VXAudioStreamSdpParams*>(&sdp)) {
    d.audio_codecs = audio->codecs;
  }
  if (const auto* video = dynamic_cast<const VXVideoStreamSdpParams*>(&sdp)) {
    d.video_codecs = video->codecs;
  }
  return d;
}

const std::vector<cricket::AudioCodec>& MediaEngineNoAudioCodecs() {
  static const std::vector<cricket::AudioCodec> empty;
  return empty;
}

const std::vector<cricket::VideoCodec>& MediaEngineNoVideoCodecs() {
  static const std::vector<cricket::VideoCodec> empty;
  return empty;
}

// Names of the nodes that re-read their configuration after an update.
constexpr const char* kMediaEngineConfigNodes[] = {"NFG",  "SSCC", "net_remote_cc",
                                                   "PkRc", "NAJb", "NVJb"};
constexpr int32_t kMediaEngineMsgReport = 11;
constexpr int32_t kMediaEngineMsgSubscribe = 8;
constexpr int32_t kMediaEngineMsgReceiveOption = 4;
constexpr int32_t kMediaEngineMsgAvsync = 1028;
constexpr int32_t kMediaEngineMsgP2p = 1016;
constexpr int32_t kMediaEngineMsgReconfigure = 4000;

}  // namespace

// ---- construction and destruction ----

VXMediaEngine::VXMediaEngine(rtc::Thread* signaling_thread, rtc::Thread* network_thread,
                             rtc::Thread* worker_thread,
                             webrtc::EventReportDelegate* event_report_delegate,
                             void* media_transport_handler, qae::IQuillAudioEngine* audio_engine,
                             const VXMediaEngineOptions& options)
    : signaling_thread_(signaling_thread),
      network_thread_(network_thread),
      worker_thread_(worker_thread),
      audio_engine_(audio_engine),
      event_report_delegate_(event_report_delegate),
      media_transport_handler_(static_cast<VXMediaTransportHandler*>(media_transport_handler)) {
  global_context_ = std::make_unique<VXGlobalContext>();
  install_audio_codec_selection(*global_context_);
  MediaEngineStep("construct", "global_context");
  media_transport_ = std::make_unique<VXMediaTransport>();
  surfaces_.max_load_factor(1.0f);
  surfaces_.rehash(8);
  MediaEngineStep("construct", "surfaces");
  engine_configure_ = std::make_unique<EngineConfigure>();
  MediaEngineStep("construct", "engine_configure");
  report_manager_ = std::make_shared<VXReportManager>(global_context_.get());
  MediaEngineStep("construct", "report_manager");
  perf_manager_ = std::make_unique<VXPerfManager>(global_context_.get(), options.stats_interval_ms);
  MediaEngineStep("construct", "perf_manager");
  perf_collector_ = std::make_unique<VXPerformanceCollector>(
      std::make_unique<VXPerformanceMonitorLinux>(), global_context_.get(),
      std::make_unique<VXSystemClock>());
  MediaEngineStep("construct", "perf_collector");
  perf_controller_ =
      std::make_unique<VXPerfController>(global_context_.get(), std::make_unique<VXSystemClock>());
  MediaEngineStep("construct", "perf_controller");
  payload_type_mapper_ = std::make_unique<VXAudioPayloadTypeTable>();
  last_track_id_ = 0;
  invoker_ = std::make_unique<rtc::AsyncInvoker>();
  audio_send_tracks_.max_load_factor(1.0f);
  audio_send_tracks_.rehash(8);
  audio_receive_tracks_.max_load_factor(1.0f);
  audio_receive_tracks_.rehash(8);
  video_send_tracks_.max_load_factor(1.0f);
  video_send_tracks_.rehash(8);
  video_receive_tracks_.max_load_factor(1.0f);
  video_receive_tracks_.rehash(8);
  MediaEngineStep("construct", "track_maps");
  event_hub_ = std::make_unique<VXEngineEventHub>(signaling_thread_, network_thread_, worker_thread_);
  MediaEngineStep("construct", "event_hub");
  options_ = options;
  MediaEngineStep("construct", "options");
  log_file_enabled_ = options_.enable_log_file;
  if (options_.context_block[0] != 0) global_context_->context_block = options_.context_block;
  if (audio_engine_ != nullptr) audio_engine_->add_event_handler(this);
  MediaEngineStep("construct", audio_engine_ != nullptr ? "audio_engine_handler_added"
                                                        : "audio_engine_absent");
  global_context_->config_string_a = options_.config_string_a;
  global_context_->model_config = options_.model_config;
  global_context_->model_env = options_.model_env;
  global_context_->model_downloader_provider = options_.model_downloader_provider;
  global_context_->use_predefined_codec = options_.use_predefined_codec;
  MediaEngineStep("construct", "context_options");
  stats_thread_ = rtc::Thread::Create();
  stats_thread_->SetName("vx_stats_thread", nullptr);
  stats_thread_->Start();
  MediaEngineStep("construct", "stats_thread");
  if (options_.channel_profile != 0) global_context_->channel_profile.store(options_.channel_profile);
  global_context_->context_flag = options_.context_flag;
  MediaEngineStep("construct", "channel_profile");
}

VXMediaEngine::~VXMediaEngine() {
  audio_send_tracks_.clear();
  audio_send_tracks_.rehash(8);
  audio_receive_tracks_.clear();
  audio_receive_tracks_.rehash(8);
  video_send_tracks_.clear();
  video_send_tracks_.rehash(8);
  video_receive_tracks_.clear();
  video_receive_tracks_.rehash(8);
  MediaEngineStep("destroy", "track_maps");
  std::unique_ptr<VXThread> download_thread;
  {
    std::lock_guard<std::mutex> lock(model_downloads_mutex_);
    if (model_upgrader_ != nullptr) model_upgrader_->stop();
    download_thread = std::move(model_download_thread_);
  }
  if (download_thread != nullptr) download_thread->join();
  MediaEngineStep("destroy", "model_upgrader_stopped");
  if (log_sink_ != nullptr && log_file_enabled_) rtc::LogMessage::RemoveLogToStream(log_sink_.get());
  MediaEngineStep("destroy", "log_sink_detached");
  if (audio_engine_ != nullptr) {
    audio_engine_->remove_event_handler(this);
    MediaEngineStep("destroy", "audio_engine_handler_removed");
  }
  MediaEngineStep("destroy", "media_transport");
  if (pipeline_manager_) pipeline_manager_->set_event_hub(nullptr);
  // Joined before the pointer goes: a running task re-posts through it.
  if (stats_thread_) stats_thread_->Stop();
  stats_thread_.reset();
  MediaEngineStep("destroy", "stats_thread");
  pipeline_manager_.reset();
  MediaEngineStep("destroy", "pipeline_manager");
  if (worker_thread_ != nullptr) worker_thread_->Clear(this);
  MediaEngineStep("destroy", "worker_messages");
  invoker_.reset();
  perf_manager_.reset();
  avsync_bindings_.clear();
  pending_tracks_.clear();
  encryption_key_.clear();
  model_downloaders_.clear();
  download_thread.reset();
  // A request made before the handler was removed found the upgrader stopped.
  model_download_thread_.reset();
  model_upgrader_.reset();
  performance_controller_.reset();
  model_downloader_factory_.reset();
  event_hub_.reset();
  payload_type_mapper_.reset();
  perf_controller_.reset();
  perf_collector_.reset();
  log_sink_.reset();
  engine_configure_.reset();
  surfaces_.clear();
  MediaEngineStep("destroy", "members");
  global_context_.reset();
  MediaEngineStep("destroy", "global_context");
}

void VXMediaEngine::OnMessage(rtc::Message* message) {
  if (message == nullptr) return;
  switch (message->message_id) {
    case kMsgUpdateReport:
      update_report_task();
      break;
    case kMsgPerformanceMonitor:
      performance_monitor_task();
      break;
    case kMsgUpdatePerformance:
      update_performance_task();
      break;
    case kMsgPrintTopology:
      print_topology_task();
      break;
    default:
      break;
  }
}

uint32_t VXMediaEngine::allocate_track_id() {
  uint32_t id = last_track_id_ + 1;
  while (id == static_cast<uint32_t>(kVXProbeAudioSendId) ||
         id == static_cast<uint32_t>(kVXProbeAudioRecvId)) {
    ++id;
  }
  last_track_id_ = id;
  return id;
}

// ---- start ----

void VXMediaEngine::init() {
  auto factory = std::make_shared<VXModelDownloaderFactory>(options_.model_downloader_provider);
  factory->set_downloader_settings(options_.downloader_settings);
  factory->set_model_setting(global_context_->model_config);
  if (event_report_delegate_ != nullptr) {
    webrtc::EventReportDelegate* const delegate = event_report_delegate_;
    factory->set_report_callback(
        [delegate](const std::string& name, bool success, const std::string& path,
                   const std::string& message, const std::string& model_config, int32_t code,
                   uint8_t mode, uint8_t test_environment, const std::string& extra) {
          delegate->OnModelDownloadReport(name, success, path, message, model_config, code, mode,
                                          test_environment, extra);
        });
  }
  {
    std::lock_guard<std::mutex> lock(model_downloads_mutex_);
    model_downloader_factory_ = std::move(factory);
  }
  MediaEngineStep("start", "model_downloader_factory");
  if (global_context_->log_file_enabled.load()) log_file_enabled_ = true;
  if (log_file_enabled_ && log_sink_ == nullptr) {
    log_sink_ = std::make_unique<VXFileLog>();
    rtc::LogMessage::AddLogToStream(log_sink_.get(), rtc::LS_WARNING);
    rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  }
  MediaEngineStep("start", "log_sink");
  if (!pipeline_manager_) {
    pipeline_manager_ =
        std::make_unique<VXPipelineManager>(global_context_.get(), network_thread_, worker_thread_);
    pipeline_manager_->set_event_hub(event_hub_.get());
    auto lists = std::make_shared<VXEngineCodecLists>();
    lists->audio = build_audio_codec_list(get_audio_codecs_from_engine(), *payload_type_mapper_);
    VXVideoPayloadTypeTable video_table;
    std::vector<VXVideoCodecInfo> formats = get_video_encoder_formats();
    if (global_context_->channel_profile.load() == 7) {
      for (uint8_t profile : {uint8_t{1}, uint8_t{3}, uint8_t{4}}) {
        VXVideoCodecInfo extra;
        extra.codec = kVXVideoCodecH264;
        extra.implementation = kVXVideoCodecImplSoftware;
        extra.profile = profile;
        extra.type = 2;
        formats.push_back(extra);
      }
      lists->extra_decoders = true;
    }
    lists->video = build_video_codec_list(formats, video_table, 1, lists->extra_decoders);
    global_context_->codec_lists = std::move(lists);
    MediaEngineStep("start", "pipeline_manager");
  }
  // The video perf controller and the media transport come with video
  // quality adaptation and the media manager; absent here.
  MediaEngineStep("start", "video_perf_controller");
  MediaEngineStep("start", "media_transport");
  if (!performance_controller_) {
    performance_controller_ = std::make_unique<VXPerformanceController>();
    performance_controller_->load_default_tables();
    MediaEngineStep("start", "performance_controller");
  }
  start_extra_task();
  MediaEngineStep("start", "extra_tasks");
}

std::vector<VXAudioFormatRecord> VXMediaEngine::get_audio_codecs_from_engine() {
  // Value 101 of the audio engine lists its codecs, nine 32-bit fields an
  // entry; without an audio engine the list is empty.
  if (audio_engine_ == nullptr) return {};
  constexpr int32_t kCodecListKey = 101;
  constexpr int32_t kEntryBytes = 36;
  const int32_t size = audio_engine_->get_value_size(kCodecListKey);
  const int32_t count = size > 0 ? size / kEntryBytes : 0;
  if (count == 0) return {};
  std::vector<std::array<int32_t, 9>> entries(static_cast<size_t>(count),
                                             std::array<int32_t, 9>{0, 0, 0, 0, 20, 5, -1, 0, 0});
  if (audio_engine_->get_value(kCodecListKey, entries.data(), count * kEntryBytes) != 0) return {};
  std::vector<VXAudioFormatRecord> out;
  for (const std::array<int32_t, 9>& e : entries) {
    VXAudioFormatRecord record;
    record.codec_type = e[7] >= 10000 && e[7] <= 10005 ? e[7] : 10006;
    record.clock_rate = e[0];
    record.channels = e[1];
    record.bitrate = e[2];
    record.object_type = e[6];
    record.mode = e[5] >= 0 && e[5] <= 4 ? e[5] : 5;
    out.push_back(record);
  }
  return out;
}

std::vector<VXVideoCodecInfo> VXMediaEngine::get_video_encoder_formats() {
  // The "video_encode" factory answers its formats; the factory comes with
  // the video codecs and is absent from this build's catalogue.
  return {};
}

// ---- periodic tasks ----

void VXMediaEngine::start_extra_task() {
  ++extra_task_starts_;
  update_report_task();
  if (stats_thread_) stats_thread_->Post(RTC_FROM_HERE, this, kMsgUpdatePerformance);
  performance_monitor_task();
  print_topology_task();
}

void VXMediaEngine::update_report_task() {
  if (pipeline_manager_) {
    VXMessage report(kMediaEngineMsgReport);
    pipeline_manager_->dispatch(report);
  }
  report_manager_->update_report(audio_send_report_streams(),
                                 report_streams_of(audio_receive_infos_),
                                 report_streams_of(video_send_infos_),
                                 report_streams_of(video_receive_infos_), global_context_.get());
  if (worker_thread_ != nullptr) {
    worker_thread_->PostDelayed(RTC_FROM_HERE, std::max(0, options_.stats_interval_ms), this,
                                kMsgUpdateReport);
  }
}

std::vector<VXReportStream> VXMediaEngine::report_streams_of(
    const std::vector<VXTrackInfo>& infos) {
  std::vector<VXReportStream> streams;
  streams.reserve(infos.size());
  for (const VXTrackInfo& info : infos) {
    streams.push_back({info.id, info.stream_id, info.sender_id, info.ssrc, info.is_screen});
  }
  return streams;
}

std::vector<VXReportStream> VXMediaEngine::audio_send_report_streams() {
  std::vector<VXReportStream> streams = report_streams_of(audio_send_infos_);
  for (VXReportStream& stream : streams) {
    VXAudioSendTrack* track = audio_send_track_internal(stream.id);
    std::shared_ptr<VXPipeline> pipeline =
        track != nullptr ? track->get_pipeline(kVXPipelineAudioSend) : nullptr;
    stream.has_pipeline = pipeline != nullptr;
    stream.pipeline_active = pipeline != nullptr && pipeline->composite_state() == kVXStatePlaying;
    VXAudioSendInfo* info =
        global_context_->find_audio_send_info(static_cast<int32_t>(stream.id));
    stream.pipeline_muted = info != nullptr && info->muted.load();
  }
  return streams;
}

void VXMediaEngine::performance_monitor_task() {
  const int64_t now_ms = SteadyTimeNanos() / 1000000;
  perf_manager_->on_timer(now_ms);
  // Audio-engine value 40 needs the audio engine; absent here.
  if (worker_thread_ != nullptr) {
    worker_thread_->PostDelayed(RTC_FROM_HERE, std::max(0, options_.stats_interval_ms), this,
                                kMsgPerformanceMonitor);
  }
}

void VXMediaEngine::update_performance_task() {
  perf_collector_->collect();
  const int64_t now_ms = SteadyTimeNanos() / 1000000;
  if (worker_thread_ == nullptr || worker_thread_->IsCurrent()) {
    perf_manager_->on_timer(now_ms);
    perf_controller_->update_performance();
  } else {
    invoker_->AsyncInvoke<void>(RTC_FROM_HERE, worker_thread_,
                                [this, now_ms] { perf_manager_->on_timer(now_ms); });
    invoker_->AsyncInvoke<void>(RTC_FROM_HERE, worker_thread_,
                                [this] { perf_controller_->update_performance(); });
  }
  if (stats_thread_) {
    stats_thread_->PostDelayed(RTC_FROM_HERE,
                               std::max(kMinPerformancePeriodMs, options_.stats_interval_ms), this,
                               kMsgUpdatePerformance);
  }
}

template <class Map>
void VXMediaEngine::dump_topology_of(const Map& tracks, int32_t kind, int* count) {
  static constexpr VXPipelineType kOrder[4][3] = {
      {kVXPipelineAudioSend, kVXPipelineNetTransport, kVXPipelineNetTransport},
      {kVXPipelineNetTransport, kVXPipelineAudioReceive, kVXPipelineAudioReceive},
      {kVXPipelineVideoInput, kVXPipelineVideoEncode, kVXPipelineNetTransport},
      {kVXPipelineNetTransport, kVXPipelineVideoDecode, kVXPipelineVideoOutput}};
  const int used = (kind == kVXTrackAudioSend || kind == kVXTrackAudioReceive) ? 2 : 3;
  for (const auto& [id, proxy] : tracks) {
    auto* track = proxy->internal_track();
    std::vector<std::shared_ptr<VXPipeline>> held;
    std::vector<VXPipeline*> pipelines;
    for (int i = 0; i < used; ++i) {
      held.push_back(track->get_pipeline(kOrder[kind][i]));
      if (held.back()) pipelines.push_back(held.back().get());
    }
    RTC_LOG(LS_INFO) << "Topology:" << VXTopologyGraph::dump(kind, track->name(), pipelines);
    if (++*count > kTopologyTracksPerPass) break;
  }
}

void VXMediaEngine::print_topology_task() {
  if (worker_thread_ != nullptr && worker_thread_->IsCurrent()) {
    int count = 0;
    dump_topology_of(audio_send_tracks_, kVXTrackAudioSend, &count);
    dump_topology_of(audio_receive_tracks_, kVXTrackAudioReceive, &count);
    dump_topology_of(video_send_tracks_, kVXTrackVideoSend, &count);
    dump_topology_of(video_receive_tracks_, kVXTrackVideoReceive, &count);
  }
  if (worker_thread_ != nullptr) {
    worker_thread_->PostDelayed(RTC_FROM_HERE, kTopologyPeriodMs, this, kMsgPrintTopology);
  }
}

// ---- engine operations ----

VXVideoPerfDecision VXMediaEngine::get_video_perf_decision(const VXVideoPerfRequest&) {
  // Without a video perf controller: the default decision.
  return VXVideoPerfDecision{};
}

bool VXMediaEngine::check_video_perf(int32_t, const VXVideoPerfRequest&) { return false; }

void VXMediaEngine::dispatch(VXMessage& message) {
  if (pipeline_manager_) pipeline_manager_->dispatch(message);
}

bool VXMediaEngine::handle_message(VXMessage* message) {
  if (!pipeline_manager_ || message == nullptr) return false;
  if (message->type() == kMediaEngineMsgSubscribe) {
    const std::optional<uint32_t> id = message->get_u32(3);
    if (!id) return false;
    const std::optional<uint16_t> session = message->get_u16(11);
    if (!session) {
      RTC_LOG(LS_WARNING) << "no subscribe_event_session_id in the message!";
      return false;
    }
    VXTrack* track = find_track_internal(*id);
    if (track == nullptr) return false;
    if (track->type() == kVXTrackVideoReceive) {
      static_cast<VXVideoReceiveTrackConfig*>(track->get_config())->subscribe_event_session_id =
          *session;
    }
  }
  return pipeline_manager_->dispatch(*message) == 0;
}

const std::vector<cricket::AudioCodec>& VXMediaEngine::audio_codecs() {
  const auto& lists = global_context_->codec_lists;
  return lists ? lists->audio : MediaEngineNoAudioCodecs();
}

const std::vector<cricket::VideoCodec>& VXMediaEngine::video_codecs() {
  const auto& lists = global_context_->codec_lists;
  return lists ? lists->video : MediaEngineNoVideoCodecs();
}

std::vector<webrtc::RtpExtension> VXMediaEngine::audio_rtp_header_extensions() {
  using E = webrtc::RtpExtension;
  return {{E::kAudioLevelUri, 1},        {E::kRidUri, 13},
          {E::kStreamStartInfoUri, 20},  {E::kVelaUri, 28},
          {E::kDecodingTimestampUri, 18}, {E::kStreamSyncInfoUri, 40},
          {E::kTransportSequenceNumberUri, 5}, {E::kStreamEventSessionIdUri, 58}};
}

std::vector<webrtc::RtpExtension> VXMediaEngine::video_rtp_header_extensions() {
  using E = webrtc::RtpExtension;
  return {{E::kTimestampOffsetUri, 2},
          {E::kAbsSendTimeUri, 3},
          {E::kVideoRotationUri, 4},
          {E::kFrameMarkingUri, 10},
          {E::kTransportSequenceNumberUri, 5},
          {E::kPlayoutDelayUri, 6},
          {E::kVideoContentTypeUri, 7},
          {E::kVideoTimingUri, 8},
          {E::kDecodingTimestampUri, 18},
          {E::kCompositionTimeUri, 19},
          {E::kColorSpaceUri, 12},
          {E::kRidUri, 13},
          {E::kStreamStartInfoUri, 20},
          {E::kReferenceFrameTimestampUri, 23},
          {E::kFrameSeqRangeUri, 21},
          {E::kFrameTypeUri, 22},
          {E::kFrameDescriptorUri, 59},
          {E::kStreamEventSessionIdUri, 58}};
}

int VXMediaEngine::set_local_video_process_options(const VXLocalVideoProcessOptions& options) {
  if (!options.present) return 0;
  const VXTrackInfo* info = find_track_info_for_stream(options.stream_id, kVXTrackVideoReceive);
  if (info == nullptr) return 0;
  VXVideoRecvInfo* record = global_context_->find_video_recv_info(static_cast<int32_t>(info->id));
  if (record == nullptr) return 0;
  record->process_option_a.store(std::max(0, options.option_a));
  record->process_option_b.store(std::max(0, options.option_b));
  return 0;
}

void VXMediaEngine::set_external_surface(const std::string& stream_id, void* surface) {
  if (!stream_id.empty() && surface != nullptr) surfaces_[stream_id] = surface;
  RTC_LOG(LS_INFO) << "set surface. stream_id:" << stream_id << " ,surface:" << surface;
}

void VXMediaEngine::set_channel_profile_client_role(int32_t profile, int32_t role) {
  RTC_LOG(LS_INFO) << "Set ChannelProfile: " << profile << ", ClientRole " << role;
  global_context_->channel_profile.store(profile);
  global_context_->client_role.store(role);
}

void VXMediaEngine::set_client_min_jb_delay(uint32_t delay_ms) {
  RTC_LOG(LS_INFO) << "Set min_jb_ms_by_sdk: " << delay_ms;
  global_context_->client_min_jb_delay_ms.store(delay_ms >= 1 && delay_ms <= 99999 ? delay_ms : 0);
}

int VXMediaEngine::set_bandwidth_control_params(int32_t low_kbps, int32_t ex_low_kbps,
                                                int32_t addition_kbps) {
  RTC_LOG(LS_INFO) << "Set BandwidthControlParams, low_threshold_kbps:" << low_kbps
                   << ",ex_low_threshold_kbps" << ex_low_kbps
                   << ",addition_threshold_kbps:" << addition_kbps;
  global_context_->bwc_low_threshold_kbps.store(low_kbps);
  global_context_->bwc_ex_low_threshold_kbps.store(ex_low_kbps);
  global_context_->bwc_addition_threshold_kbps.store(addition_kbps);
  global_context_->bandwidth_control_set.store(true);
  return 0;
}

// The RTCP senders report the downlink figure first and the uplink second;
// the lock keeps the far end's report from replacing the uplink figure.
int VXMediaEngine::set_local_network_quality(int32_t tx_quality, int32_t rx_quality) {
  global_context_->pipeline_stats().quality_figure.store(static_cast<uint32_t>(rx_quality));
  global_context_->local_quality.store(static_cast<uint32_t>(tx_quality));
  global_context_->local_quality_locked.store(true);
  return 0;
}

void VXMediaEngine::set_enable_screen_cast_p2p(bool enable) {
  RTC_LOG(LS_INFO) << "Set EnableScreenCastP2P: " << enable;
  global_context_->enable_screen_cast_p2p.store(enable);
}

bool VXMediaEngine::start_manual_perf_adjust(VXPerfCtrlObserver* observer) {
  return perf_controller_ ? perf_controller_->start_manual_perf_adjust(observer) : false;
}

int VXMediaEngine::set_manual_perf_next_adjust_unit(int32_t unit, int32_t direction,
                                                    int32_t target_cpu) {
  if (!perf_controller_) return 1;
  VXPerfConfig config;
  config.target_cpu = target_cpu / 100.0;
  const int result =
      static_cast<int>(perf_controller_->set_manual_perf_next_adjust_unit(unit, direction, config));
  RTC_LOG(LS_INFO) << "set_manual_perf_next_adjust_unit unit:" << unit << " direction:" << direction
                   << " target cpu:" << target_cpu << " result:" << result;
  return result;
}

int VXMediaEngine::set_media_transport_options(const VXMediaTransportOptions& options) {
  RTC_LOG(LS_INFO) << "set_media_transport_options media_transport_options"
                   << ", audio_input_type:" << options.audio_input_type
                   << ", audio_output_type:" << options.audio_output_type;
  if (!audio_send_tracks_.empty() || !audio_receive_tracks_.empty() ||
      !video_send_tracks_.empty() || !video_receive_tracks_.empty()) {
    return 2;
  }
  media_transport_options_ = options;
  return 0;
}

int VXMediaEngine::set_encryption_options(const VXEncryptionOptions& options) {
  encryption_key_ = options.key;
  encryption_type_ = options.encrypt_type;
  custom_encryption_ = options.custom_handler;
  return 0;
}

int VXMediaEngine::start_local_video_enccallback_options(
    const VXMediaDataCallEnableOptions& options) {
  RTC_LOG(LS_INFO) << "start_local_video_enccallback_options"
                   << "video_input_type:" << options.video_input_type;
  if (options.video_input_type != 1) {
    RTC_LOG(LS_WARNING) << "start invalid media type: " << options.video_input_type;
    return 1;
  }
  video_enc_callback_options_ = options;
  for (int32_t id : global_context_->video_send_ids()) {
    if (VXVideoSendInfo* record = global_context_->find_video_send_info(id)) {
      record->enc_callback_enabled.store(true);
      record->enc_callback_active.store(true);
    }
  }
  return 0;
}

int VXMediaEngine::stop_local_video_enccallback_options(
    const VXMediaDataCallEnableOptions& options) {
  RTC_LOG(LS_INFO) << "stop_local_video_enccallback_options"
                   << "video_input_type:" << options.video_input_type;
  if (options.video_input_type != 1) {
    RTC_LOG(LS_WARNING) << "stop invalid media type: " << options.video_input_type;
    return 1;
  }
  video_enc_callback_options_ = options;
  for (int32_t id : global_context_->video_send_ids()) {
    if (VXVideoSendInfo* record = global_context_->find_video_send_info(id)) {
      record->enc_callback_enabled.store(false);
    }
  }
  return 0;
}

void VXMediaEngine::set_context_pair(int32_t first, int32_t second) {
  global_context_->context_pair_first.store(first);
  global_context_->context_pair_second.store(second);
  global_context_->context_pair_set.store(true);
}

int VXMediaEngine::get_audio_volume_info(const std::vector<VXTrackInfo>& send_infos,
                                         const std::vector<VXTrackInfo>& receive_infos,
                                         VXAudioVolumeInfo* out) {
  if (out == nullptr) return 0;
  out->local.resize(send_infos.size());
  out->remote.resize(receive_infos.size());
  // Levels come from the audio engine's streams; without them only the
  // names are filled.
  for (size_t i = 0; i < send_infos.size(); ++i) {
    if (find_track_info_of_kind(send_infos[i].id, kVXTrackAudioSend) == nullptr) continue;
    out->local[i].stream_id = send_infos[i].stream_id;
    out->local[i].sender_id = send_infos[i].sender_id;
  }
  for (size_t i = 0; i < receive_infos.size(); ++i) {
    if (find_track_info_of_kind(receive_infos[i].id, kVXTrackAudioReceive) == nullptr) continue;
    out->remote[i].stream_id = receive_infos[i].stream_id;
    out->remote[i].sender_id = receive_infos[i].sender_id;
  }
  return 0;
}

void VXMediaEngine::dispatch_config_changed() {
  for (const char* name : kMediaEngineConfigNodes) {
    VXMessage message(kMediaEngineMsgReconfigure);
    message.set_text(4002, name);
    dispatch(message);
  }
  if (perf_controller_) perf_controller_->update_configure();
}

int VXMediaEngine::apply_engine_configure(const std::string& json) {
  const int result = engine_configure_->ParseFull(json);
  EngineConfigure::Apply(*engine_configure_, *global_context_);
  dispatch_config_changed();
  // The video perf section and the model setting go to components that are
  // absent here.
  return result;
}

int VXMediaEngine::apply_audio_configure_update(const std::string& json) {
  const int result = engine_configure_->ParseUpdate(json);
  EngineConfigure::ApplyNetworkUpdate(*engine_configure_, *global_context_);
  dispatch_config_changed();
  return result;
}

std::shared_ptr<VXProbePipeline> VXMediaEngine::create_probe_pipeline(const VXProbeConfig& config) {
  if (!pipeline_manager_) return nullptr;
  return pipeline_manager_->create_probe_pipeline(config);
}

void VXMediaEngine::post_observer_task(std::function<void()> task) {
  if (task) task();
}

// ---- look-ups ----

std::vector<VXTrackInfo>* VXMediaEngine::infos_of(int32_t kind) {
  switch (kind) {
    case kVXTrackAudioSend:
      return &audio_send_infos_;
    case kVXTrackAudioReceive:
      return &audio_receive_infos_;
    case kVXTrackVideoSend:
      return &video_send_infos_;
    case kVXTrackVideoReceive:
      return &video_receive_infos_;
    default:
      return nullptr;
  }
}

#define VX_MEDIA_ENGINE_LOOKUP(Iface, name, map)                                   \
  std::shared_ptr<Iface> VXMediaEngine::name(uint32_t track_id) {                 \
    auto it = map.find(track_id);                                                 \
    return it == map.end() ? nullptr : it->second;                                \
  }
VX_MEDIA_ENGINE_LOOKUP(VXAudioSendTrackInterface, audio_send_track, audio_send_tracks_)
VX_MEDIA_ENGINE_LOOKUP(VXAudioReceiveTrackInterface, audio_receive_track, audio_receive_tracks_)
VX_MEDIA_ENGINE_LOOKUP(VXVideoSendTrackInterface, video_send_track, video_send_tracks_)
VX_MEDIA_ENGINE_LOOKUP(VXVideoReceiveTrackInterface, video_receive_track, video_receive_tracks_)
#undef VX_MEDIA_ENGINE_LOOKUP

#define VX_MEDIA_ENGINE_INTERNAL(Track, name, map)                                 \
  Track* VXMediaEngine::name(uint32_t track_id) {                                 \
    auto it = map.find(track_id);                                                 \
    return it == map.end() ? nullptr : it->second->internal_track();              \
  }
VX_MEDIA_ENGINE_INTERNAL(VXAudioSendTrack, audio_send_track_internal, audio_send_tracks_)
VX_MEDIA_ENGINE_INTERNAL(VXAudioReceiveTrack, audio_receive_track_internal, audio_receive_tracks_)
VX_MEDIA_ENGINE_INTERNAL(VXVideoSendTrack, video_send_track_internal, video_send_tracks_)
VX_MEDIA_ENGINE_INTERNAL(VXVideoReceiveTrack, video_receive_track_internal, video_receive_tracks_)
#undef VX_MEDIA_ENGINE_INTERNAL

VXTrack* VXMediaEngine::find_track_internal(uint32_t track_id) {
  if (VXTrack* t = audio_send_track_internal(track_id)) return t;
  if (VXTrack* t = audio_receive_track_internal(track_id)) return t;
  if (VXTrack* t = video_send_track_internal(track_id)) return t;
  return video_receive_track_internal(track_id);
}

VXAudioSendTrackInterface* VXMediaEngine::find_audio_send_track(uint32_t track_id) {
  return audio_send_track_internal(track_id);
}
VXVideoSendTrackInterface* VXMediaEngine::find_video_send_track(uint32_t track_id) {
  return video_send_track_internal(track_id);
}
VXAudioReceiveTrackInterface* VXMediaEngine::find_audio_receive_track(uint32_t track_id) {
  return audio_receive_track_internal(track_id);
}
VXVideoReceiveTrackInterface* VXMediaEngine::find_video_receive_track(uint32_t track_id) {
  return video_receive_track_internal(track_id);
}

std::vector<VXTrackInfo> VXMediaEngine::track_infos(int32_t kind) {
  const std::vector<VXTrackInfo>* infos = infos_of(kind);
  return infos ? *infos : std::vector<VXTrackInfo>{};
}

VXTrackInfo* VXMediaEngine::find_track_info(uint32_t track_id) {
  for (int32_t kind = kVXTrackAudioSend; kind <= kVXTrackVideoReceive; ++kind) {
    if (VXTrackInfo* info = find_track_info_of_kind(track_id, kind)) return info;
  }
  return nullptr;
}

VXTrackInfo* VXMediaEngine::find_track_info_of_kind(uint32_t track_id, int32_t kind) {
  std::vector<VXTrackInfo>* infos = infos_of(kind);
  if (infos == nullptr) return nullptr;
  for (VXTrackInfo& info : *infos) {
    if (info.id == track_id) return &info;
  }
  return nullptr;
}

VXTrackInfo* VXMediaEngine::find_track_info_for_sender(const std::string& stream_id,
                                                       const std::string& sender_id,
                                                       int32_t kind) {
  std::vector<VXTrackInfo>* infos = infos_of(kind);
  if (infos == nullptr) return nullptr;
  for (VXTrackInfo& info : *infos) {
    if (info.stream_id == stream_id && info.sender_id == sender_id) return &info;
  }
  return nullptr;
}

VXTrackInfo* VXMediaEngine::find_track_info_for_stream(const std::string& stream_id,
                                                       int32_t kind) {
  std::vector<VXTrackInfo>* infos = infos_of(kind);
  if (infos == nullptr) return nullptr;
  for (VXTrackInfo& info : *infos) {
    if (info.stream_id == stream_id) return &info;
  }
  return nullptr;
}

VXTrackTransportBinding* VXMediaEngine::track_transport_binding(const std::string& stream_id,
                                                                int32_t kind) {
  const VXTrackInfo* info = find_track_info_for_stream(stream_id, kind);
  if (info == nullptr) return nullptr;
  VXTrack* track = find_track_internal(info->id);
  if (track == nullptr) return nullptr;
  // Every engine track is built on a VXRTCTrackConfig.
  return static_cast<VXRTCTrackConfig*>(track->get_config())->transport_binding.get();
}

// ---- tracks ----

int64_t VXMediaEngine::wall_ms() const { return SystemTimeMillis(); }

void VXMediaEngine::first_track_start() {
  if (pipelines_started_) return;
  pipelines_started_ = true;
  if (pipeline_manager_) {
    pipeline_manager_->set_net_transport_state(kVXStateReady);
    pipeline_manager_->set_net_transport_state(kVXStatePlaying);
  }
}

template <class ConfigT, class Params>
std::shared_ptr<ConfigT> VXMediaEngine::prepare_track(VXTrackInfo* info, int32_t kind,
                                                      const VXTrackSetup<Params>& setup) {
  first_track_start();
  info->id = allocate_track_id();
  info->kind = kind;
  auto config = std::make_shared<ConfigT>(info->id);
  if (setup.params) {
    config->rtp_transport = setup.params->rtp_transport;
    config->param_shared = setup.params;
    config->param_object = setup.params->param_object;
    config->track_flag = setup.params->track_flag;
  }
  // The transport context reaches the RTP transport through its own setter,
  // which comes with the RTP transport.
  auto binding = std::make_shared<VXTrackTransportBinding>();
  binding->engine = this;
  binding->handler = media_transport_handler_;
  binding->stream_id = info->stream_id;
  binding->track_id = info->id;
  binding->kind = kind;
  config->transport_binding = std::move(binding);
  // The handler the engine was made with is the application's media-transport
  // handler.
  config->external_stream_info = std::make_unique<VXMediaTransportInternalProxy>(
      media_transport_handler_, info->stream_id, info->id, kind);
  config->remote_sdp = setup.description;
  if (encryption_type_ != 0) {
    config->encryption_key = encryption_key_;
    config->encryption_type = encryption_type_;
    // The application's hooks for the track's stream, when it asked for
    // them; otherwise the stage of the process-wide packet observer, which
    // passes packets unchanged while no observer is registered.
    const bool audio = kind == kVXTrackAudioSend || kind == kVXTrackAudioReceive;
    if (custom_encryption_) {
      config->encryption =
          audio ? make_audio_encyption_interface(info->stream_id, media_transport_handler_)
                : make_video_encyption_interface(info->stream_id, media_transport_handler_);
    } else {
      config->encryption = make_vedodado_packet_observer(audio ? 1 : 2);
    }
  }
  return config;
}

void VXMediaEngine::link_receive_with_send(const VXTrackInfo& info, int32_t kind) {
  VXTrackStreamInfo* record = global_context_->find_track_info(static_cast<int32_t>(info.id));
  if (record == nullptr) return;
  record->ssrc = info.ssrc;
  const std::vector<VXTrackInfo>* sends =
      infos_of(kind == kVXTrackAudioReceive ? kVXTrackAudioSend : kVXTrackVideoSend);
  for (const VXTrackInfo& send : *sends) {
    if (send.track_id == info.track_id) {
      record->local_ssrc = send.ssrc;
      break;
    }
  }
}

void VXMediaEngine::link_send_with_receive(const VXTrackInfo& info, int32_t kind) {
  const std::vector<VXTrackInfo>* sends = infos_of(kind);
  for (const VXTrackInfo& send : *sends) {
    if (send.track_id == info.track_id) return;
  }
  const std::vector<VXTrackInfo>* receives =
      infos_of(kind == kVXTrackAudioSend ? kVXTrackAudioReceive : kVXTrackVideoReceive);
  for (const VXTrackInfo& receive : *receives) {
    if (receive.track_id != info.track_id) continue;
    if (VXTrackStreamInfo* r = global_context_->find_track_info(static_cast<int32_t>(receive.id))) {
      r->local_ssrc = info.ssrc;
    }
  }
}

void VXMediaEngine::attach_transport_observer(VXRTCTrackConfig* config) {
  if (config == nullptr || network_thread_ == nullptr || worker_thread_ == nullptr) return;
  auto* transport = dynamic_cast<VXNetRtpTransportInternal*>(config->rtp_transport);
  if (transport == nullptr) return;
  VXGlobalContext* global = global_context_.get();
  config->transport_observer = std::make_unique<VXRtpTransportObserver>(
      network_thread_, worker_thread_, config->id, transport,
      [this](uint32_t track_id, int32_t state) {
        VXTrack* track = find_track_internal(track_id);
        if (track == nullptr) return false;
        track->set_state(static_cast<VXState>(state));
        return true;
      },
      [this](uint32_t track_id) {
        VXMessage message(1016);
        message.set_u32(3, track_id);
        message.set_i64(5, SteadyTimeNanos() / 1000);
        dispatch(message);
      },
      [global] { global->dropped_unknown_packets.fetch_add(1); });
}

void VXMediaEngine::log_add_track(const VXTrackInfo& info) {
  RTC_LOG(LS_INFO) << "add track id: " << info.id << ", stream id: " << info.stream_id
                   << ", sender id: " << info.sender_id << ", ssrc: " << info.ssrc
                   << " type: " << info.kind;
}

namespace {

void MediaEngineStoreStreamFields(VXGlobalContext& context, const VXTrackInfo& info) {
  if (VXTrackStreamInfo* record = context.find_track_info(static_cast<int32_t>(info.id))) {
    record->mline_flag = info.mline_flag;
    record->stream_id = info.stream_id;
  }
}

}  // namespace

std::shared_ptr<VXAudioSendTrackInterface> VXMediaEngine::create_audio_send_track(
    VXTrackInfo* info, const VXAudioSendSetup& setup) {
  if (info == nullptr) return nullptr;
  auto config = prepare_track<VXAudioSendTrackConfig>(info, kVXTrackAudioSend, setup);
  const int32_t id = static_cast<int32_t>(info->id);
  global_context_->add_audio_send_stream(id);
  MediaEngineStoreStreamFields(*global_context_, *info);
  if (setup.description) {
    apply_audio_send_description(*global_context_, id, MediaEngineDescriptionOf(*setup.description));
  }
  link_send_with_receive(*info, kVXTrackAudioSend);
  if (setup.params && setup.params->observer) {
    config->observer = setup.params->observer.get();
    event_hub_->add_sender_observer(info->id, 1, setup.params->observer);
  }
  if (setup.params && setup.params->input_stream) {
    config->input_stream = setup.params->input_stream;
    config->external_input_stream = true;
  } else if (audio_engine_ != nullptr) {
    // The audio engine's own stream, destroyed by it when the last holder
    // lets go.
    qae::IQuillAudioEngine* const engine = audio_engine_;
    if (qae::QuillAudioInputStream* stream =
            engine->create_input_stream("vx_input_stream_" + std::to_string(id))) {
      config->input_stream = std::shared_ptr<qae::QuillAudioInputStream>(
          stream, [engine](qae::QuillAudioInputStream* s) { engine->destroy_input_stream(s); });
    }
    config->external_input_stream = false;
  }
  info->audio_stream = config->input_stream.get();
  info->stream_engine = audio_engine_;
  config->audio_engine = audio_engine_;
  config->input_mode = media_transport_options_.audio_input_type;
  config->send_flag = info->mline_flag;
  const int32_t mline_mode = global_context_->mline_mode_override_set
                                 ? global_context_->mline_mode_override
                                 : global_context_->mline_mode_default;
  config->mline_mode = mline_mode != 0;
  if (info->mline_flag) RTC_LOG(LS_INFO) << "update mline mode: " << mline_mode;
  if (pipeline_manager_) {
    config->audio_send_pipeline =
        pipeline_manager_->create_pipeline(config->make_audio_send_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  }
  auto proxy = create_audio_send_track_proxy(config, worker_thread_, this);
  proxy->internal_track()->link_pipelines();
  proxy->internal_track()->set_state(kVXStateReady);
  audio_send_infos_.push_back(*info);
  audio_send_tracks_[info->id] = proxy;
  media_transport_->register_audio_send_proxy(config->external_stream_info.get());
  attach_transport_observer(config.get());
  log_add_track(*info);
  return proxy;
}

std::shared_ptr<VXAudioReceiveTrackInterface> VXMediaEngine::create_audio_receive_track(
    VXTrackInfo* info, const VXAudioReceiveSetup& setup) {
  if (info == nullptr) return nullptr;
  auto config = prepare_track<VXAudioReceiveTrackConfig>(info, kVXTrackAudioReceive, setup);
  const int32_t id = static_cast<int32_t>(info->id);
  global_context_->add_audio_recv_stream(id);
  MediaEngineStoreStreamFields(*global_context_, *info);
  if (setup.description) {
    apply_audio_receive_description(*global_context_, id,
                                    MediaEngineDescriptionOf(*setup.description));
  }
  link_receive_with_send(*info, kVXTrackAudioReceive);
  int32_t receive_option = 0;
  if (setup.params) {
    receive_option = setup.params->receive_option;
    config->receive_option = receive_option;
    if (setup.params->observer != nullptr) config->observer = setup.params->observer;
  }
  event_hub_->add_receiver_observer(info->id, 1, config->observer);
  config->audio_engine = audio_engine_;
  // The receive pipeline hands the stream back to the audio engine.
  config->output_stream =
      audio_engine_ != nullptr
          ? audio_engine_->create_output_stream("vx_output_stream_" + std::to_string(id))
          : nullptr;
  info->audio_stream = config->output_stream;
  info->stream_engine = audio_engine_;
  config->output_mode = media_transport_options_.audio_output_type;
  config->receive_flag = info->mline_flag;
  if (pipeline_manager_) {
    config->audio_receive_pipeline =
        pipeline_manager_->create_pipeline(config->make_audio_receive_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  }
  auto proxy = create_audio_receive_track_proxy(config, worker_thread_, this);
  proxy->internal_track()->link_pipelines();
  if (receive_option != 0) {
    VXMessage message(kMediaEngineMsgReceiveOption);
    message.set_u32(3, info->id).set_u32(3005, static_cast<uint32_t>(receive_option)).set_u32(9, 5);
    dispatch(message);
  }
  proxy->internal_track()->set_state(kVXStateReady);
  audio_receive_infos_.push_back(*info);
  audio_receive_tracks_[info->id] = proxy;
  attach_transport_observer(config.get());
  log_add_track(*info);
  return proxy;
}

std::shared_ptr<VXVideoSendTrackInterface> VXMediaEngine::create_video_send_track(
    VXTrackInfo* info, const VXVideoSendSetup& setup) {
  if (info == nullptr) return nullptr;
  auto config = prepare_track<VXVideoSendTrackConfig>(info, kVXTrackVideoSend, setup);
  const int32_t id = static_cast<int32_t>(info->id);
  const size_t layers =
      std::max<size_t>(1, setup.params ? setup.params->rtp_parameters.encodings.size() : 1);
  global_context_->add_video_send_stream(id, layers, layers);
  MediaEngineStoreStreamFields(*global_context_, *info);
  const int described =
      setup.description
          ? apply_video_send_description(*global_context_, id,
                                         MediaEngineDescriptionOf(*setup.description))
          : 1;
  if (described != 0) {
    RTC_LOG(LS_WARNING) << "update payload types with empty codecs, track id: " << id;
    return nullptr;
  }
  VXVideoSendSource source;
  if (setup.params) {
    source.has_capture = setup.params->capture_object != nullptr;
    prepare_video_send_context(*global_context_, id, setup.params->rtp_parameters, source);
  }
  link_send_with_receive(*info, kVXTrackVideoSend);
  config->layer_count = static_cast<int32_t>(layers);
  if (setup.params) config->encoded_source = setup.params->encoded_source;
  if (setup.params && setup.params->observer) {
    config->observer = setup.params->observer.get();
    event_hub_->add_sender_observer(info->id, 2, setup.params->observer);
  }
  if (video_enc_callback_options_.video_input_type == 1) {
    if (VXVideoSendInfo* record = global_context_->find_video_send_info(id)) {
      record->enc_callback_enabled.store(true);
    }
  }
  if (pipeline_manager_) {
    config->video_encode_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_encode_pipeline_config());
    config->video_input_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_input_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  }
  auto proxy = create_video_send_track_proxy(config, worker_thread_, this);
  proxy->internal_track()->link_pipelines();
  proxy->internal_track()->set_state(kVXStateReady);
  video_send_infos_.push_back(*info);
  video_send_tracks_[info->id] = proxy;
  attach_transport_observer(config.get());
  log_add_track(*info);
  return proxy;
}

std::shared_ptr<VXVideoReceiveTrackInterface> VXMediaEngine::create_video_receive_track(
    VXTrackInfo* info, const VXVideoReceiveSetup& setup) {
  if (info == nullptr) return nullptr;
  auto config = prepare_track<VXVideoReceiveTrackConfig>(info, kVXTrackVideoReceive, setup);
  const int32_t id = static_cast<int32_t>(info->id);
  global_context_->add_video_recv_stream(id, true);
  MediaEngineStoreStreamFields(*global_context_, *info);
  if (setup.description) {
    apply_video_receive_description(*global_context_, id,
                                    MediaEngineDescriptionOf(*setup.description));
  }
  link_receive_with_send(*info, kVXTrackVideoReceive);
  auto* raw_sink = setup.params ? static_cast<VXVideoSinkAdaptor::Sink*>(setup.params->video_sink)
                                : nullptr;
  config->sink_adaptor = std::make_shared<VXVideoSinkAdaptor>(raw_sink);
  if (setup.params) {
    config->receive_option = setup.params->receive_option;
    config->decode_option = setup.params->decode_option;
    config->encoded_sink_adaptor = setup.params->encoded_sink_adaptor;
    if (setup.params->observer != nullptr) config->observer = setup.params->observer;
  }
  event_hub_->add_receiver_observer(info->id, 2, config->observer);
  if (pipeline_manager_) {
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
    config->decode_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_decode_pipeline_config());
    config->output_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_output_pipeline_config());
  }
  auto proxy = create_video_receive_track_proxy(config, worker_thread_, this);
  proxy->internal_track()->link_pipelines();
  proxy->internal_track()->set_state(kVXStateReady);
  video_receive_infos_.push_back(*info);
  video_receive_tracks_[info->id] = proxy;
  attach_transport_observer(config.get());
  log_add_track(*info);
  return proxy;
}

void VXMediaEngine::remove_track(uint32_t track_id, int32_t kind) {
  RTC_LOG(LS_INFO) << "remove track id: " << track_id << " type: " << kind;
  if (VXTrack* track = find_track_internal(track_id)) {
    auto* config = static_cast<VXRTCTrackConfig*>(track->get_config());
    if (config != nullptr) {
      // Pushes stop before the input node goes; the transport watch ends first.
      if (kind == kVXTrackAudioSend) {
        media_transport_->unregister_audio_send_proxy(config->external_stream_info.get());
      }
      config->transport_observer.reset();
    }
  }
  auto release = [track_id](auto& map) {
    auto it = map.find(track_id);
    if (it == map.end()) return;
    it->second->internal_track()->release_pipelines();
    map.erase(it);
  };
  switch (kind) {
    case kVXTrackAudioSend:
      event_hub_->remove_sender_observer(track_id);
      release(audio_send_tracks_);
      break;
    case kVXTrackAudioReceive:
      event_hub_->remove_receiver_observer(track_id);
      release(audio_receive_tracks_);
      break;
    case kVXTrackVideoSend:
      event_hub_->remove_sender_observer(track_id);
      release(video_send_tracks_);
      break;
    case kVXTrackVideoReceive:
      event_hub_->remove_receiver_observer(track_id);
      release(video_receive_tracks_);
      break;
    default:
      RTC_LOG(LS_WARNING) << "not support video track in only audio mode";
      break;
  }
  global_context_->remove_stream(kind, static_cast<int32_t>(track_id));
  std::vector<VXTrackInfo>* infos = infos_of(kind);
  bool found = false;
  if (infos != nullptr) {
    auto it = std::find_if(infos->begin(), infos->end(),
                           [track_id](const VXTrackInfo& i) { return i.id == track_id; });
    if (it != infos->end()) {
      infos->erase(it);
      found = true;
    }
  }
  if (!found) RTC_LOG(LS_WARNING) << "the track to be removed is not found id: " << track_id;
  pending_tracks_.erase(track_id);
}

void VXMediaEngine::move_into_pending_track(uint32_t track_id) {
  RTC_LOG(LS_INFO) << "move into pending track, id=" << track_id;
  if (pending_tracks_.count(track_id) != 0) return;
  if (VXTrack* track = find_track_internal(track_id)) track->release_pipelines();
  global_context_->park_video_recv_stream(static_cast<int32_t>(track_id));
  pending_tracks_.emplace(track_id, wall_ms());
}

void VXMediaEngine::remove_from_pending_track(uint32_t track_id, bool force) {
  RTC_LOG(LS_INFO) << "remove from pending track, id=" << track_id << ",force=" << force;
  auto it = pending_tracks_.find(track_id);
  if (it == pending_tracks_.end()) return;
  if (!force && wall_ms() - it->second < kPendingMinimumMs) return;
  pending_tracks_.erase(it);
  global_context_->activate_video_recv_stream(static_cast<int32_t>(track_id));
  VXTrack* track = find_track_internal(track_id);
  if (track == nullptr || !pipeline_manager_) return;
  VXVideoReceiveTrack* video = video_receive_track_internal(track_id);
  if (video != nullptr) {
    auto* config = static_cast<VXVideoReceiveTrackConfig*>(video->get_config());
    config->decode_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_decode_pipeline_config());
    config->output_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_output_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  } else if (VXVideoSendTrack* send = video_send_track_internal(track_id)) {
    auto* config = static_cast<VXVideoSendTrackConfig*>(send->get_config());
    config->video_encode_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_encode_pipeline_config());
    config->video_input_pipeline =
        pipeline_manager_->create_pipeline(config->make_video_input_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  } else if (VXAudioSendTrack* audio_send = audio_send_track_internal(track_id)) {
    auto* config = static_cast<VXAudioSendTrackConfig*>(audio_send->get_config());
    config->audio_send_pipeline =
        pipeline_manager_->create_pipeline(config->make_audio_send_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  } else if (VXAudioReceiveTrack* audio_receive = audio_receive_track_internal(track_id)) {
    auto* config = static_cast<VXAudioReceiveTrackConfig*>(audio_receive->get_config());
    // The released pipeline handed its output stream back to the audio
    // engine: the rebuilt one gets a new stream.
    if (audio_engine_ != nullptr && config->output_stream != nullptr) {
      config->output_stream =
          audio_engine_->create_output_stream("vx_output_stream_" + std::to_string(track_id));
      for (VXTrackInfo& receive : audio_receive_infos_) {
        if (receive.id == track_id) receive.audio_stream = config->output_stream;
      }
    }
    config->audio_receive_pipeline =
        pipeline_manager_->create_pipeline(config->make_audio_receive_pipeline_config());
    config->net_pipeline = pipeline_manager_->net_transport_pipeline;
  }
  track->link_pipelines();
  const VXTrackInfo* info = find_track_info(track_id);
  if (video != nullptr && info != nullptr) {
    auto surface = surfaces_.find(info->stream_id);
    if (surface != surfaces_.end() && surface->second != nullptr) {
      // The decoder surface reaches the decoder with the video codecs.
      RTC_LOG(LS_INFO) << "active track, engine set surface to decoder, streamid" << info->stream_id
                       << ",pipeline_id:" << track_id << " surface:" << surface->second;
    }
  }
  track->set_state(kVXStateReady);
  // The RTP-transport observer re-reads the transport state once it exists.
}

bool VXMediaEngine::active_recv_track(const std::string& packet_stream_id) {
  // Marking a parked stream writable goes through its RTP-transport
  // observer, which comes with the RTP transport.
  for (const auto* infos : {&audio_receive_infos_, &video_receive_infos_}) {
    for (const VXTrackInfo& info : *infos) {
      if (info.packet_stream_id == packet_stream_id && find_track_internal(info.id) != nullptr) {
        RTC_LOG(LS_INFO) << "on_writable_state set to true";
      }
    }
  }
  return true;
}

int VXMediaEngine::update_rtp_transport(uint32_t track_id, int32_t kind,
                                        VXRtpTransportInterface* transport) {
  if (transport == nullptr) {
    RTC_LOG(LS_WARNING) << "update rtp_transport but its null, track id: " << track_id;
    return 0;
  }
  VXTrack* track = find_track_internal(track_id);
  if (track == nullptr) {
    RTC_LOG(LS_WARNING) << "the current rtp_transport of track id:" << track_id
                        << " type:" << kind << " is nullptr";
    return 0;
  }
  auto* config = static_cast<VXRTCTrackConfig*>(track->get_config());
  if (config->rtp_transport == transport) {
    RTC_LOG(LS_INFO) << "the updated rtp_transport is already exist at id:" << track_id
                     << " type:" << kind << " rtp_transport:" << transport;
    return 0;
  }
  VXRtpTransportObserver* observer = config->transport_observer.get();
  switch (kind) {
    case kVXTrackAudioSend:
    case kVXTrackVideoSend:
    case kVXTrackAudioReceive:
    case kVXTrackVideoReceive:
      if (observer != nullptr && network_thread_ != nullptr) {
        network_thread_->Invoke<void>(RTC_FROM_HERE, [observer] {
          observer->disconnect_rtp_transport();
        });
      }
      track->set_state(kVXStatePaused);
      if (pipeline_manager_) pipeline_manager_->update_rtp_transport(track_id, transport);
      track->set_state(kVXStatePlaying);
      if (observer != nullptr && network_thread_ != nullptr) {
        auto* rtp = dynamic_cast<VXNetRtpTransportInternal*>(transport);
        network_thread_->Invoke<void>(RTC_FROM_HERE, [observer, rtp] {
          observer->set_rtp_transport(rtp);
          observer->connect_rtp_transport();
        });
      }
      break;
    default:
      RTC_LOG(LS_WARNING) << "illegal pipeline type:" << kind << " of pipeline id:" << track_id
                          << " when update rtp_transport:" << transport;
      break;
  }
  config->rtp_transport = transport;
  return 0;
}

bool VXMediaEngine::bind_avsync(uint32_t audio_track_id, uint32_t video_track_id) {
  if (video_track_id == 0) {
    RTC_LOG(LS_WARNING) << "invalid video track id for avsync bind";
    return false;
  }
  RTC_LOG(LS_INFO) << "avsync bind audio_track_id:" << audio_track_id
                   << ",video_track_id:" << video_track_id;
  auto bound = avsync_bindings_.find(video_track_id);
  if (audio_track_id != 0) {
    if (bound != avsync_bindings_.end()) {
      VXMessage unbind(kMediaEngineMsgAvsync);
      unbind.set_u32(3, bound->second).set_u32(3005, 0).set_bool(3011, false);
      dispatch(unbind);
    }
    VXMessage bind(kMediaEngineMsgAvsync);
    bind.set_u32(3, audio_track_id).set_u32(3005, video_track_id).set_bool(3011, true);
    dispatch(bind);
    avsync_bindings_[video_track_id] = audio_track_id;
  } else if (bound != avsync_bindings_.end()) {
    VXMessage unbind(kMediaEngineMsgAvsync);
    unbind.set_u32(3, bound->second).set_u32(3005, video_track_id).set_bool(3011, false);
    dispatch(unbind);
    avsync_bindings_.erase(bound);
  }
  return true;
}

void VXMediaEngine::set_is_p2p_connected(bool connected) {
  RTC_LOG(LS_INFO) << "Set IsP2PConnected: " << connected;
  global_context_->is_p2p_connected.store(connected);
  auto tell = [this](const auto& map) {
    for (const auto& entry : map) {
      VXMessage message(kMediaEngineMsgP2p);
      message.set_u32(3, entry.first).set_i64(5, SteadyTimeMicros());
      dispatch(message);
    }
  };
  tell(audio_send_tracks_);
  tell(audio_receive_tracks_);
  tell(video_send_tracks_);
  tell(video_receive_tracks_);
}

// ---- what the tracks call ----

int VXMediaEngine::update_subscribe_params(uint32_t, const webrtc::SubscribeParams*) {
  // Subscription parameters reach the decoder with the video codecs.
  return 0;
}

int VXMediaEngine::get_audio_recv_parameters(uint32_t track_id, VXAudioRecvParameters* params) {
  if (params == nullptr) return 0;
  return get_audio_receive_rtp_parameters(*global_context_, static_cast<int32_t>(track_id),
                                          params->rtp_parameters);
}

int VXMediaEngine::get_audio_send_parameters(uint32_t track_id, VXAudioSendParameters* params) {
  if (params == nullptr) return 0;
  return get_audio_send_rtp_parameters(*global_context_, static_cast<int32_t>(track_id),
                                       params->rtp_parameters);
}

int VXMediaEngine::get_video_recv_parameters(uint32_t track_id, VXVideoRecvParameters* params) {
  if (params == nullptr) return 0;
  return get_video_receive_rtp_parameters(*global_context_, static_cast<int32_t>(track_id),
                                          params->rtp_parameters);
}

int VXMediaEngine::get_video_send_parameters(uint32_t track_id, VXVideoSendParameters* params) {
  if (params == nullptr) return 0;
  return get_video_send_rtp_parameters(*global_context_, static_cast<int32_t>(track_id),
                                       params->rtp_parameters);
}

int VXMediaEngine::update_audio_recv_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) {
  if (sdp == nullptr) return 0;
  return apply_audio_receive_description(*global_context_, static_cast<int32_t>(track_id),
                                         MediaEngineDescriptionOf(*sdp));
}

int VXMediaEngine::update_audio_send_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) {
  if (sdp == nullptr) return 0;
  return update_audio_send_description(*global_context_, static_cast<int32_t>(track_id),
                                       MediaEngineDescriptionOf(*sdp));
}

int VXMediaEngine::update_video_recv_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) {
  if (sdp == nullptr) return 0;
  return apply_video_receive_description(*global_context_, static_cast<int32_t>(track_id),
                                         MediaEngineDescriptionOf(*sdp));
}

int VXMediaEngine::update_video_send_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) {
  if (sdp == nullptr) return 0;
  return update_video_send_description(*global_context_, static_cast<int32_t>(track_id),
                                       MediaEngineDescriptionOf(*sdp));
}

int VXMediaEngine::set_audio_send_parameters(uint32_t track_id, VXAudioSendParameters*) {
  return vexa::set_audio_send_parameters(*global_context_, static_cast<int32_t>(track_id));
}

int VXMediaEngine::update_video_send_parameters(uint32_t track_id, VXVideoSendParameters* params) {
  if (params == nullptr) return 0;
  return update_video_send_rtp_parameters(*global_context_, static_cast<int32_t>(track_id),
                                          params->rtp_parameters);
}

}  // namespace vexa
