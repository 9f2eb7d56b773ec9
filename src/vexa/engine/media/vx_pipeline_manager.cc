#include "src/vexa/engine/media/vx_pipeline_manager.h"

#include <utility>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/engine/media/vx_engine_event_hub.h"
#include "src/vexa/engine/pipelines/vx_audio_receive_pipeline.h"
#include "src/vexa/engine/pipelines/vx_audio_send_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"
#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"
#include "src/vexa/engine/pipelines/vx_video_encode_pipeline.h"
#include "src/vexa/engine/pipelines/vx_video_io_pipelines.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

namespace {

// Keys of the messages built here.
constexpr int32_t kKeyPipelineId = 3;
constexpr int32_t kKeyTime = 5;
constexpr int32_t kKeyPipelineType = 9;

template <class Pipeline, class Config>
std::unique_ptr<VXPipeline> MakeMediaPipeline(const VXNodeFactoryMap* factories,
                                              VXGlobalContext* context, const std::string& name,
                                              VXMessageManager* manager,
                                              const std::shared_ptr<VXPipelineConfig>& config) {
  auto typed = std::dynamic_pointer_cast<Config>(config);
  if (!typed) {
    RTC_LOG(LS_ERROR) << "create pipeline " << name << ": configuration does not match its type";
    return nullptr;
  }
  return std::make_unique<Pipeline>(factories, context, name, manager, std::move(typed));
}

}  // namespace

const std::vector<int32_t>& VXPipelineManager::ForwardedTypes() {
  static const std::vector<int32_t> kTypes = {
      1009, 3005, 3003, 3004, 3008, 3010, 3012, 3007, 3011, 3001, 3000, 1011, 3002, 2003,
      2000, 2001, 2002, 1008, 1006, 3006, 3009, 1015, 1014, 12,   1017, 1016, 3202};
  return kTypes;
}

std::string VXPipelineManager::PipelineName(int32_t type, uint32_t id) {
  const char* base = nullptr;
  switch (type) {
    case kVXPipelineAudioSend:
      base = "audio_send_pipeline";
      break;
    case kVXPipelineAudioReceive:
      base = "audio_recv_pipeline";
      break;
    case kVXPipelineVideoInput:
      base = "video_input_pipeline";
      break;
    case kVXPipelineVideoEncode:
      base = "video_encode_pipeline";
      break;
    case kVXPipelineVideoDecode:
      base = "video_decode_pipeline";
      break;
    case kVXPipelineVideoOutput:
      base = "video_output_pipeline";
      break;
    default:
      return std::string();
  }
  return std::string(base) + "_" + std::to_string(id);
}

VXPipelineManager::VXPipelineManager(VXGlobalContext* global_context, rtc::Thread* network_thread,
                                     rtc::Thread* worker_thread)
    : global_context_(global_context),
      network_thread_(network_thread),
      worker_thread_(worker_thread) {
  build_node_factory_map(&node_factories_);
  net_worker_ = rtc::Thread::Create();
  net_worker_->SetName("VXNetWorker", nullptr);
  net_worker_->Start();
  net_transport_pipeline = std::make_shared<VXNetTransportPipeline>(
      &node_factories_, global_context_, "net_transport_pipeline", this, network_thread_,
      net_worker_.get(), worker_thread_);
  set_handler_name("vx_pipeline_manager");
  for (int32_t type : ForwardedTypes()) {
    const int32_t ret = subscribe(this, VXMessageFilter(type));
    if (ret != 0) {
      RTC_LOG(LS_WARNING) << "handler(" << handler_name()
                          << ") message_filter subscribe error, msg_type:" << type
                          << ", ret:" << ret;
    }
  }
  task_queue_ = CreateVXTaskQueueOnRtcThread(net_worker_.get());
}

VXPipelineManager::~VXPipelineManager() {
  if (net_transport_pipeline) net_transport_pipeline->set_state(kVXStateNull);
  net_transport_pipeline.reset();
  unsubscribe_all(this);
  // A pending tick is dropped with the queue; one running is waited for
  // (outside the lock: it may be about to take it) and posts nothing more.
  std::unique_ptr<VXTaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(tick_mutex_);
    queue = std::move(task_queue_);
  }
  queue.reset();
  net_worker_->Stop();
  net_worker_.reset();
}

std::shared_ptr<VXPipeline> VXPipelineManager::create_pipeline(
    std::shared_ptr<VXPipelineConfig> config) {
  if (!config) return nullptr;
  const int32_t type = config->pipeline_type;
  const std::string name = PipelineName(type, config->pipeline_id);
  if (name.empty()) return nullptr;
  std::unique_ptr<VXPipeline> pipeline;
  switch (type) {
    case kVXPipelineAudioSend:
      pipeline = MakeMediaPipeline<VXAudioSendPipeline, VXAudioSendPipelineConfig>(
          &node_factories_, global_context_, name, this, config);
      break;
    case kVXPipelineAudioReceive:
      pipeline = MakeMediaPipeline<VXAudioReceivePipeline, VXAudioReceivePipelineConfig>(
          &node_factories_, global_context_, name, this, config);
      break;
    case kVXPipelineVideoEncode:
      pipeline = MakeMediaPipeline<VXVideoEncodePipeline, VXVideoEncodePipelineConfig>(
          &node_factories_, global_context_, name, this, config);
      break;
    case kVXPipelineVideoInput:
      pipeline = MakeMediaPipeline<VXVideoInputPipeline, VXVideoInputPipelineConfig>(
          &node_factories_, global_context_, name, this, config);
      break;
    case kVXPipelineVideoDecode:
      pipeline = MakeMediaPipeline<VXVideoDecodePipeline, VXVideoDecodePipelineConfig>(
          &node_factories_, global_context_, name, this, config);
      break;
    case kVXPipelineVideoOutput:
      pipeline = MakeMediaPipeline<VXVideoOutputPipeline, VXVideoOutputPipelineConfig>(
          &node_factories_, global_context_, name, this, config);
      break;
    default:
      return nullptr;
  }
  if (!pipeline) return nullptr;
  std::shared_ptr<VXPipeline> handle(pipeline.release(),
                                     [this](VXPipeline* p) { release_pipeline(p); });
  if (type == kVXPipelineVideoDecode && decode_pipeline_count_.fetch_add(1) + 1 == 1) {
    post_decode_tick();
  }
  return handle;
}

void VXPipelineManager::release_pipeline(VXPipeline* pipeline) {
  if (pipeline == nullptr) return;
  if (pipeline->pipeline_type() == kVXPipelineVideoDecode) decode_pipeline_count_.fetch_sub(1);
  if (pipeline->pipeline_type() == kVXPipelineAudioReceive) {
    VXMessage gone(kAudioReceivePipelineGone);
    gone.set_u32(kKeyPipelineId, pipeline->pipeline_id())
        .set_u32(kKeyPipelineType, kVXPipelineAudioReceive);
    dispatch(gone);
  }
  delete pipeline;
}

void VXPipelineManager::post_decode_tick() {
  std::unique_ptr<VXQueuedTask> task = MakeVXClosureTask([this] { decode_tick(); });
  std::lock_guard<std::mutex> lock(tick_mutex_);
  if (task_queue_) task_queue_->post_delayed_closure(task, kDecodeTickMs);
}

void VXPipelineManager::decode_tick() {
  dispatch(VXMessage(kDecodeTick));
  if (decode_pipeline_count_.load() > 0) post_decode_tick();
}

bool VXPipelineManager::handle_message(const VXMessage& message) {
  const int32_t type = message.type();
  const bool forwarded = type == 12 || type == 1006 || (type >= 1008 && type <= 1009) ||
                         type == 1011 || (type >= 1014 && type <= 1017) ||
                         (type >= 2000 && type <= 2003) || (type >= 3000 && type <= 3012) ||
                         type == 3202;
  if (!forwarded) return false;
  VXEngineEventHub* hub = event_hub_.load();
  if (hub == nullptr) return false;
  return hub->on_message(message.clone());
}

std::shared_ptr<VXProbePipeline> VXPipelineManager::create_probe_pipeline(
    const VXProbeConfig& config) {
  if (!probe_manager_) probe_manager_ = std::make_unique<VXPipelineManagerBase>();
  return std::make_shared<VXProbePipelineImpl>(&node_factories_, global_context_, "probe_pipeline",
                                               probe_manager_.get(), network_thread_,
                                               net_worker_.get(), worker_thread_, config);
}

int32_t VXPipelineManager::set_net_transport_state(int32_t state) {
  RTC_LOG(LS_INFO) << "VXPipelineManager set_net_transport_state id:" << " state:"
                   << VXNodeStateName(state);
  if (!net_transport_pipeline) return -1;
  return net_transport_pipeline->set_state(state);
}

void VXPipelineManager::update_rtp_transport(uint32_t track_id,
                                             VXRtpTransportInterface* transport) {
  if (!net_transport_pipeline) {
    RTC_LOG(LS_ERROR) << "net_transport_pipeline_ is not ready when update rtp_transport.";
    return;
  }
  net_transport_pipeline->update_rtp_transport(track_id, transport);
  auto notify = [this, track_id] {
    VXMessage changed(kRtpTransportChanged);
    changed.set_u32(kKeyPipelineId, track_id).set_i64(kKeyTime, SteadyTimeMicros());
    handle_message(changed);
  };
  if (worker_thread_ != nullptr) {
    worker_thread_->Invoke<void>(
        RTC_FROM_HERE_WITH_FUNCTION("vexa::VXPipelineManager::update_rtp_transport"), notify);
  } else {
    notify();
  }
}

}  // namespace vexa
