#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"

#include <mutex>
#include <utility>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

namespace {

// Runs `fn` synchronously on `thread`; inline without one.
template <typename Fn>
void ProbePipelineRunOn(rtc::Thread* thread, Fn&& fn) {
  if (thread == nullptr) {
    fn();
    return;
  }
  thread->Invoke<void>(RTC_FROM_HERE, std::forward<Fn>(fn));
}

constexpr uint32_t kProbeUplinkSsrc = 1638;
constexpr uint32_t kProbeUplinkRtxSsrc = 1640;
constexpr uint32_t kProbeDownlinkSsrc = 2182;
constexpr uint32_t kProbeDownlinkSecondSsrc = 2183;
constexpr uint32_t kProbeDownlinkRtxSsrc = 2184;
constexpr uint8_t kProbePayloadType = 111;
constexpr uint8_t kProbeRtxPayloadType = 114;
constexpr int32_t kProbeTransportSeqExtension = 5;

}  // namespace

VXProbePipelineImpl::VXProbePipelineImpl(const VXNodeFactoryMap* factories,
                                         VXGlobalContext* global_context, const std::string& name,
                                         VXMessageManager* probe_manager,
                                         rtc::Thread* network_thread, rtc::Thread* network_worker,
                                         rtc::Thread* worker_thread, const VXProbeConfig& config)
    : VXPipeline(factories, global_context, name, probe_manager, nullptr),
      config_(config),
      worker_thread_(worker_thread),
      network_thread_(network_thread) {
  ProbePipelineRunOn(worker_thread_, [&] {
    set_handler_name("VXProbePipelineImpl");
    auto probe = std::make_unique<VXNetProbeSettings>();
    probe->uplink = config_.uplink;
    probe->uplink_value = config_.uplink_value;
    probe->downlink = config_.downlink;
    probe->downlink_value = config_.downlink_value;
    net_ = std::make_unique<VXNetTransportPipeline>(
        factories, global_context, "probe_net_transport_pipeline", probe_manager, network_thread,
        network_worker, worker_thread, std::move(probe));
  });
}

VXProbePipelineImpl::~VXProbePipelineImpl() {
  if (transport_ != nullptr) {
    ProbePipelineRunOn(worker_thread_, [this] { stop_task(); });
    ProbePipelineRunOn(network_thread_, [this] { destroy_transport(); });
    callback_ = nullptr;
  } else {
    RTC_LOG(LS_WARNING) << "pipeline_probe:stop There is no probe task running here!";
  }
  ProbePipelineRunOn(worker_thread_, [this] { net_.reset(); });
  transport_.reset();
  config_.transport_factory.reset();
}

bool VXProbePipelineImpl::link_pipeline(VXPipeline*) { return false; }

void VXProbePipelineImpl::unlink_pipeline(VXPipeline*) {}

int VXProbePipelineImpl::start_probe(VXProbeResultCallback callback) {
  if (transport_ != nullptr) {
    RTC_LOG(LS_WARNING) << "There is already a probe task running here ";
    return 2;
  }
  callback_ = std::move(callback);
  ProbePipelineRunOn(network_thread_, [this] { create_transport(); });
  ProbePipelineRunOn(worker_thread_, [this] { start_task(); });
  return 0;
}

int VXProbePipelineImpl::stop_probe() {
  if (transport_ == nullptr) {
    RTC_LOG(LS_WARNING) << "pipeline_probe:stop There is no probe task running here!";
    return 2;
  }
  ProbePipelineRunOn(worker_thread_, [this] { stop_task(); });
  ProbePipelineRunOn(network_thread_, [this] { destroy_transport(); });
  callback_ = nullptr;
  return 0;
}

void VXProbePipelineImpl::create_transport() {
  // Once stop_probe released the factory a later start runs without a
  // transport; the streams are still built and nothing is sent.
  if (transport_ != nullptr || config_.transport_factory == nullptr) return;
  VXProbeTransportRequest request;
  request.probe_channel = config_.probe_channel;
  request.channel_flag = config_.channel_flag;
  request.uplink = config_.uplink;
  request.uplink_value = config_.uplink_value;
  transport_ = config_.transport_factory->create(request);
}

void VXProbePipelineImpl::destroy_transport() {
  transport_.reset();
  config_.transport_factory.reset();
}

void VXProbePipelineImpl::fill_uplink_records() {
  VXGlobalContext* context = global_context();
  if (context == nullptr) return;
  context->add_audio_send_stream(static_cast<int32_t>(kUplinkId));
  if (VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(kUplinkId))) {
    if (track->media_ssrcs.empty()) track->media_ssrcs.resize(1);
    track->media_ssrcs[0] = static_cast<int32_t>(kProbeUplinkSsrc);
    track->rtx_ssrcs[kProbeUplinkSsrc] = kProbeUplinkRtxSsrc;
    track->rtx_payload_types[kProbePayloadType] = kProbeRtxPayloadType;
    track->rtp_extensions.push_back({kProbeTransportSeqExtension, kProbeTransportSeqExtension});
    track->stream_flag_a = 0;
    track->stream_flag_b = 1;
    track->stream_mode = 1;
  }
}

void VXProbePipelineImpl::fill_downlink_records() {
  VXGlobalContext* context = global_context();
  if (context == nullptr) return;
  context->add_audio_recv_stream(static_cast<int32_t>(kDownlinkId));
  if (VXTrackStreamInfo* track = context->find_track_info(static_cast<int32_t>(kDownlinkId))) {
    if (track->media_ssrcs.empty()) track->media_ssrcs.resize(1);
    track->media_ssrcs[0] = static_cast<int32_t>(kProbeDownlinkSsrc);
    track->media_ssrc = kProbeDownlinkSsrc;
    if (track->secondary_ssrcs.empty()) track->secondary_ssrcs.resize(1);
    track->secondary_ssrcs[0] = kProbeDownlinkSecondSsrc;
    if (track->payload_types.empty()) track->payload_types.resize(1);
    track->payload_types[0] = kProbePayloadType;
    track->rtx_ssrcs[kProbeDownlinkSsrc] = kProbeDownlinkRtxSsrc;
    track->rtx_payload_types[kProbePayloadType] = kProbeRtxPayloadType;
    track->rtp_extensions.push_back({kProbeTransportSeqExtension, kProbeTransportSeqExtension});
    track->stream_flag_a = 0;
    track->stream_flag_b = 0;
    track->stream_mode = 1;
    track->stream_flag_c = 1;
  }
  context->probe_stream_setting.store(100);
}

void VXProbePipelineImpl::start_task() {
  if (manager() != nullptr) manager()->subscribe(this, VXMessageFilter(kResultMessage));
  if (config_.uplink) {
    fill_uplink_records();
    VXAudioSendPipelineConfig send;
    send.pipeline_id = kUplinkId;
    send.rtp_transport = transport_.get();
    net_->request_audio_send_port(send);  // stays unconnected: no media
    stream_ids_.push_back(kUplinkId);
  }
  if (config_.downlink) {
    fill_downlink_records();
    VXAudioReceivePipelineConfig recv;
    recv.pipeline_id = kDownlinkId;
    recv.rtp_transport = transport_.get();
    net_->create_remote_congestion_controller(recv);
    stream_ids_.push_back(kDownlinkId);
  }
  net_->set_state(kVXStateReady);
  net_->set_state(kVXStatePlaying);
  for (uint32_t id : stream_ids_) {
    net_->set_receive_port_state(id, kVXStateReady);
    net_->set_receive_port_state(id, kVXStatePlaying);
  }
}

void VXProbePipelineImpl::stop_task() {
  if (manager() != nullptr) manager()->unsubscribe(this, VXMessageFilter(kResultMessage));
  for (uint32_t id : stream_ids_) {
    net_->set_receive_port_state(id, kVXStatePaused);
    net_->set_receive_port_state(id, kVXStateNull);
  }
  net_->set_state(kVXStatePaused);
  net_->set_state(kVXStateNull);
  VXGlobalContext* context = global_context();
  if (config_.uplink) {
    net_->unlink_send_pipeline(kUplinkId);
    if (context) context->remove_stream(kVXAudioSendKind, static_cast<int32_t>(kUplinkId));
  }
  if (config_.downlink) {
    net_->unlink_receive_pipeline(kDownlinkId);
    if (context) context->remove_stream(kVXAudioRecvKind, static_cast<int32_t>(kDownlinkId));
  }
}

bool VXProbePipelineImpl::handle_message(const VXMessage& message) {
  if (message.type() != kResultMessage) return false;
  if (global_context() == nullptr) return false;
  if (!message.get_u32(3).has_value()) {
    RTC_LOG(LS_ERROR) << "audio_pipeline_id not set.";
    return false;
  }
  const uint32_t id = *message.get_u32(3);
  VXPipelineInfo* record = global_context()->find_pipeline_info(static_cast<int32_t>(id));
  if (record == nullptr) return true;
  int32_t rtt = 0;
  int32_t jitter = 0;
  float loss = 0;
  int32_t bandwidth = 0;
  int32_t score = 0;
  {
    std::lock_guard<std::mutex> guard(record->send_stats_mutex);
    rtt = record->probe_rtt_ms;
    jitter = record->probe_jitter_ms;
    loss = record->probe_loss;
    bandwidth = record->probe_bitrate_kbps;
    score = record->probe_score;
  }
  RTC_LOG(LS_INFO) << "pipeline_probe:result ---callback , network_score:" << score
                   << ",up_rtt:" << rtt << ",uplink_tcc_lostrate:" << loss
                   << ",estimate_send_bandwidth:" << bandwidth << ",up_net_jitter:" << jitter;
  if (callback_) callback_(0, score, rtt, static_cast<double>(loss), jitter, bandwidth);
  return true;
}

}  // namespace vexa
