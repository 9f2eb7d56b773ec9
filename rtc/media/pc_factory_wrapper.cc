#include "rtc/media/pc_factory_wrapper.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/stream/stream_media_interfaces.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/stop_watch.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/core/vx_resource_manager.h"
#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/engine/media/rtc_media_engine.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "src/vexa/webrtc_impl/webrtc/quill/message_parser.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {

namespace {

constexpr const char* kPcFactoryWrapperTag = "Ostrel";

// A JSON object text, else empty.
std::string PcfWrapperObjectTextOrEmpty(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (text.empty() ||
      !reader->parse(text.data(), text.data() + text.size(), &root, &errors) ||
      !root.isObject()) {
    return std::string();
  }
  return text;
}

std::string PcfWrapperRoomUserKey(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context);
  return config ? config->GetRoomUserKey() : std::string();
}

// Leading white space and a sign allowed; stops at the first non-digit.
// A value that starts with no number, or does not fit, gives the default.
int32_t PcfWrapperStatsInterval(const std::string& text) {
  if (text.empty()) return 2000;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 2000;
  return static_cast<int32_t>(value);
}

}  // namespace

SceneConfigSnapshot::SceneConfigSnapshot(std::shared_ptr<EngineContext> ctx)
    : context(std::move(ctx)) {
  // The remote scene configuration (component 10) is not part of this
  // build: the snapshot starts empty.
}

PeerConnectionFactoryWrapper::PeerConnectionFactoryWrapper(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

PeerConnectionFactoryWrapper::~PeerConnectionFactoryWrapper() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ReleaseFactoryLocked();
}

void PeerConnectionFactoryWrapper::ReleaseFactoryLocked() {
  if (!factory_) return;
  // The audio engine (component 13) is not part of this build: no volumes
  // to restore.
  factory_ = nullptr;
  scene_config_.reset();
  sdk_vx_media_engine_ = nullptr;
}

void PeerConnectionFactoryWrapper::CreatePeerConnectionFactory(rtc::Thread* network_thread,
                                                               rtc::Thread* signaling_thread,
                                                               rtc::Thread* worker_thread,
                                                               void* media_transport_handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (factory_) return;
  signaling_thread_ = signaling_thread;
  network_thread_ = network_thread;
  worker_thread_ = worker_thread;
  if (signaling_thread_) signaling_thread_->Start();

  scene_config_ = std::make_unique<SceneConfigSnapshot>(context_);
  const std::string config_text = scene_config_->text;
  const std::string room_user_key = PcfWrapperRoomUserKey(context_);
  ReportRtcInvokeStatus(context_, room_user_key, config_text, 0, "CreatePeerConnectionFactory",
                        std::string(), 0);
  StopWatchLogger watch;

  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  webrtc::PeerConnectionFactoryInterface::Options options;
  vexa::VXMediaEngineOptions engine_options;
  if (config) {
    options.enable_vexa_log_file = config->GetEnableVexaLogFile();
    const int32_t rss = config->GetEnableAndroidAppMemoryRss();
    if (rss == 0 || rss == 1) options.enable_android_app_memory_rss = rss == 1;
    options.rtc_sid = config->GetCachedRtcSid();
    options.download_config = config->GetEnvKind();
  }
  options.sdk_version = "3.45.114";
  options.media_engine_value1 = 300;
  options.media_engine_value2 = 2000;
  options.stats_period_ms =
      PcfWrapperStatsInterval(basic::PersistentCache::GetValue(context_->GetAppId() + "MirrenStatsFreq"));
  // Empty unless component 34 is a resource-manager factory.
  const std::shared_ptr<vexa::VXResourceManagerFactory> resource_managers =
      context_->GetComponentAs<vexa::VXResourceManagerFactory>(kComponentResourceManager);
  options.resource_manager = resource_managers;

  engine_options.enable_log_file = options.enable_vexa_log_file;
  engine_options.value_a = 16;
  engine_options.value_b = 2;
  engine_options.config_string_a = options.sdk_version;
  engine_options.model_config = options.rtc_sid;
  engine_options.model_env = options.download_config;
  engine_options.value_d = options.media_engine_value1;
  engine_options.value_e = options.media_engine_value2;
  engine_options.stats_interval_ms = options.stats_period_ms;
  engine_options.model_downloader_provider = resource_managers;

  // The factory takes the engine over and initialises it on the worker
  // thread.
  // The audio engine instance (component 13) when the engine has one.
  std::shared_ptr<qae::IQuillAudioEngine> audio_engine =
      context_ ? context_->GetComponentAs<qae::IQuillAudioEngine>(kComponentAudioEngine) : nullptr;
  auto engine = std::make_unique<vexa::RTCMediaEngine>(signaling_thread, network_thread,
                                                       worker_thread, nullptr,
                                                       media_transport_handler, audio_engine.get(),
                                                       engine_options);
  sdk_vx_media_engine_ = engine.get();
  factory_ = webrtc::CreatePeerConnectionFactory(network_thread, worker_thread, signaling_thread,
                                                 nullptr, options, media_transport_handler,
                                                 audio_engine.get(), std::move(engine));
  if (!factory_) sdk_vx_media_engine_ = nullptr;

  if (factory_) {
    webrtc::quill::ConfigMessage message{"joinRoom", config_text, "application/json", "signalserver"};
    factory_->OnConfigMessage(&message);
  }
  // The cached vendor id and the server configuration go to the audio
  // engine (component 13), which is not part of this build.
  SetNetworkThreadPriority(config_text);
  ReportRtcInvokeStatus(context_, room_user_key, "createPeerConnectionFactoryCostTime", 0,
                        "PeerConnectionFactory.createPeerConnectionFactory()", std::string(),
                        static_cast<int32_t>(watch.ElapsedSinceStartUs() / 1000));
  watch.LogSinceLastPhase("create peerconnection factory");
}

webrtc::PeerConnectionFactoryInterface* PeerConnectionFactoryWrapper::GetFactory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return factory_.get();
}

void PeerConnectionFactoryWrapper::RegisterVXTrackObserver(vexa::VXTrackObserver* observer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  VD_LOG_TAG(kLogInfo, kPcFactoryWrapperTag)
      << "RegisterVXTrackObserver , sdk_vx_media_engine_" << static_cast<const void*>(sdk_vx_media_engine_)
      << "observer" << static_cast<const void*>(observer);
  if (sdk_vx_media_engine_) sdk_vx_media_engine_->register_track_observer(observer);
}

void PeerConnectionFactoryWrapper::SetChannelProfileClientRole(int32_t channel_profile,
                                                               int32_t client_role) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (factory_) factory_->SetChannelProfileClientRole(channel_profile, client_role);
}

void PeerConnectionFactoryWrapper::SetClientMinJbDelay(int32_t delay_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (factory_) factory_->SetClientMinJbDelay(delay_ms);
}

void PeerConnectionFactoryWrapper::SetEnableScreenCastP2P(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (factory_) factory_->SetEnableScreenCastP2P(enable);
}

int32_t PeerConnectionFactoryWrapper::SetEncryptionOptions(
    const vexa::VXEncryptionOptions& options) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!factory_) return -1;
  return factory_->set_encryption_options(options);
}

void PeerConnectionFactoryWrapper::SetNetworkThreadPriority(const std::string& config_text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int32_t priority = 2;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!config_text.empty() &&
      reader->parse(config_text.data(), config_text.data() + config_text.size(), &root, &errors) &&
      root.isObject() && root.isMember("networkThreadPriority") &&
      root["networkThreadPriority"].isInt()) {
    priority = root["networkThreadPriority"].asInt();
  }
  if (priority == network_thread_priority_ || priority < 1 || priority > 5 || !network_thread_) {
    return;
  }
  network_thread_->SetPriority(priority);
  network_thread_priority_ = priority;
  ReportRtcInvokeStatus(context_, std::string(), std::to_string(priority), 0,
                        "SetNetworkThreadPriority", std::string(), 0);
}

void PeerConnectionFactoryWrapper::UpdateSceneConfig(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (scene_config_) scene_config_->text = text;
}

void PeerConnectionFactoryWrapper::SendConfigMessage(const std::string& json_text, bool join) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!scene_config_ || !factory_) return;
  const std::string text = PcfWrapperObjectTextOrEmpty(json_text);
  scene_config_->text = text;
  webrtc::quill::ConfigMessage message{join ? "joinRoom" : "updateAudioConfig", text, "application/json",
                               "signalserver"};
  factory_->OnConfigMessage(&message);
}

int32_t PeerConnectionFactoryWrapper::UpdateBandwidthConfig(int32_t ex_low_kbps, int32_t low_kbps,
                                                            int32_t addition_kbps) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!sdk_vx_media_engine_ || !worker_thread_) return -1;
  vexa::RTCMediaEngine* engine = sdk_vx_media_engine_;
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [engine, low_kbps, ex_low_kbps, addition_kbps] {
    engine->set_bandwidth_control_params(low_kbps, ex_low_kbps, addition_kbps);
  });
  VD_LOG_TAG(kLogInfo, kPcFactoryWrapperTag)
      << "UpdateBandwidthConfig low_threshold_kbps:" << low_kbps
      << " ex_low_threshold_kbps:" << ex_low_kbps << " addition_threshold_kbps:" << addition_kbps;
  return 0;
}

int32_t PeerConnectionFactoryWrapper::UpdateLocalNetworkQuality(int32_t tx_quality,
                                                                int32_t rx_quality) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!sdk_vx_media_engine_ || !worker_thread_) return -1;
  vexa::RTCMediaEngine* engine = sdk_vx_media_engine_;
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [engine, tx_quality, rx_quality] {
    engine->set_local_network_quality(tx_quality, rx_quality);
  });
  VD_LOG_TAG(kLogInfo, kPcFactoryWrapperTag)
      << "UpdateLocalNetworkQuality tx:" << tx_quality << " rx:" << rx_quality;
  return 0;
}

void PeerConnectionFactoryWrapper::ReleaseFactory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ReleaseFactoryLocked();
}

void PeerConnectionFactoryWrapper::SetFactory(webrtc::PeerConnectionFactoryInterface* factory) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (factory_.get() == factory) return;
  factory_ = rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface>(factory);
}

std::string PeerConnectionFactoryWrapper::GetAppId() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return app_id_;
}

void PeerConnectionFactoryWrapper::SetAppId(const std::string& app_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  app_id_ = app_id;
}

void PeerConnectionFactoryWrapper::SetSpare(std::shared_ptr<void> spare) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  spare_ = std::move(spare);
}

std::shared_ptr<void> PeerConnectionFactoryWrapper::GetSpare() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return spare_;
}

int32_t PeerConnectionFactoryWrapper::network_thread_priority() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return network_thread_priority_;
}

std::string PeerConnectionFactoryWrapper::scene_config_text() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return scene_config_ ? scene_config_->text : std::string();
}

// ----- component steps -----

void CreatePeerConnectionFactoryWrapper(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentPeerConnectionFactory)) return;
  auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(context);
  wrapper->SetAppId(context->GetAppId());
  context->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory, wrapper);
  std::shared_ptr<rtc::Thread> worker(rtc::Thread::Create().release());
  worker->SetName("pc_worker_thread", nullptr);
  worker->Start();
  context->SetComponent<rtc::Thread>(kComponentPcWorkerThread, std::move(worker));
}

void StartPeerConnectionFactoryWrapper(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<PeerConnectionFactoryWrapper> wrapper = GetPeerConnectionFactoryWrapper(context);
  if (!wrapper) return;
  std::shared_ptr<rtc::Thread> network = context->GetComponentAs<rtc::Thread>(kComponentNetworkThread);
  std::shared_ptr<rtc::Thread> signaling =
      context->GetComponentAs<rtc::Thread>(kComponentPcSignalThread);
  std::shared_ptr<rtc::Thread> worker = context->GetComponentAs<rtc::Thread>(kComponentPcWorkerThread);
  if (!network || !signaling || !worker) return;
  // The media manager (component 19) gives the factory its transport handler;
  // without one the factory is made without it.
  vexa::VXMediaTransportHandler* handler = nullptr;
  if (auto media = context->GetComponentAs<StreamMediaManager>(kComponentMediaManager)) {
    handler = media->media_transport_handler();
  }
  wrapper->CreatePeerConnectionFactory(network.get(), signaling.get(), worker.get(), handler);
  bool screen_cast_p2p = false;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    screen_cast_p2p = config->GetRequireP2p();
  }
  if (webrtc::PeerConnectionFactoryInterface* factory = wrapper->GetFactory()) {
    factory->SetEnableScreenCastP2P(screen_cast_p2p);
  }
}

void StopPeerConnectionFactoryWrapper(const std::shared_ptr<EngineContext>& context) {
  if (!context || !context->HasComponent(kComponentPeerConnectionFactory)) return;
  context->RemoveComponent(kComponentPeerConnectionFactory);
  if (std::shared_ptr<rtc::Thread> worker =
          context->GetComponentAs<rtc::Thread>(kComponentPcWorkerThread)) {
    worker->Stop();
  }
  context->RemoveComponent(kComponentPcWorkerThread);
}

std::shared_ptr<PeerConnectionFactoryWrapper> GetPeerConnectionFactoryWrapper(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return context->GetComponentAs<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory);
}

}  // namespace vedodado
