#include "src/vexa/engine/track/vx_video_tracks.h"

#include <utility>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"
#include "src/vexa/engine/track/vx_audio_tracks.h"
#include "src/vexa/engine/track/vx_video_sink_adaptor.h"
#include "src/vexa/nodes/media_transport/vx_video_encoded_interfaces.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr int32_t kVideoTrackPublishMessage = 6;
constexpr int32_t kVideoTrackSubscribeMessage = 8;

template <class Chain>
void VideoTrackRelease(const Chain& c, bool* linked) {
  if (*linked) {
    VXUnlinkTrackChain(c);
    *linked = false;
  }
  for (auto* field : c.pipelines) field->reset();
}

}  // namespace

// ---- VXVideoReceiveTrack ----

VXVideoReceiveTrack::VXVideoReceiveTrack(std::string name,
                                         std::shared_ptr<VXVideoReceiveTrackConfig> config,
                                         VXMediaEngineInterface* engine)
    : VXVideoReceiveTrackInterface(std::move(name), config, engine), config_(config.get()) {}

VXVideoReceiveTrack::~VXVideoReceiveTrack() { release_pipelines(); }

VXTrackChain VXVideoReceiveTrack::chain() const {
  if (config_ == nullptr) return VXTrackChain{};
  return VXTrackChain{
      {&config_->net_pipeline, &config_->decode_pipeline, &config_->output_pipeline}, true};
}

void VXVideoReceiveTrack::release_pipelines() {
  const VXTrackChain c = chain();
  if (!c.complete()) return;
  RTC_LOG(LS_INFO) << "VXVideoReceiveTrack::release_pipelines, id:" << id();
  set_state(kVXStateNull);
  VideoTrackRelease(c, &linked_);
}

std::shared_ptr<VXPipeline> VXVideoReceiveTrack::get_pipeline(VXPipelineType type) {
  if (config_ == nullptr) return nullptr;
  switch (type) {
    case kVXPipelineVideoDecode:
      return config_->decode_pipeline;
    case kVXPipelineVideoOutput:
      return config_->output_pipeline;
    case kVXPipelineNetTransport:
      return config_->net_pipeline;
    default:
      return nullptr;
  }
}

bool VXVideoReceiveTrack::link_pipelines() {
  if (linked_) {
    RTC_LOG(LS_WARNING) << "track with name " << name() << " has already linked!";
    return true;
  }
  linked_ = VXLinkTrackChain(name(), chain());
  return linked_;
}

VXStateChangeReturn VXVideoReceiveTrack::set_state(VXState state) {
  return VXSetTrackChainState(id(), chain(), state, "VXVideoReceiveTrack set_state id:");
}

int VXVideoReceiveTrack::update_remote_sdp(const VXStreamSdpParams* sdp) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXMediaEngineInterface* engine = media_engine();
  return VXTrackUpdateRemoteSdp<VXVideoStreamSdpParams>(
      this, config_, sdp, [engine](uint32_t id, const VXStreamSdpParams* s) {
        return engine->update_video_recv_sdp(id, s);
      });
}

bool VXVideoReceiveTrack::track_flag() const { return config_ != nullptr && config_->track_flag; }

int VXVideoReceiveTrack::get_parameters(VXVideoRecvParameters* params) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (params == nullptr) return kVXTrackFailed;
  params->observer = config_->observer;
  params->encoded_sink_adaptor = config_->encoded_sink_adaptor;
  return media_engine()->get_video_recv_parameters(id(), params);
}

int VXVideoReceiveTrack::set_parameters(VXVideoRecvParameters*) {
  if (!engine_guard()) return kVXTrackNoEngine;
  return kVXTrackNotSupported;
}

int VXVideoReceiveTrack::update_parameters(const webrtc::RtpParameters&) {
  if (!engine_guard()) return kVXTrackNoEngine;
  return kVXTrackNotSupported;
}

void VXVideoReceiveTrack::set_subscribe_event_session_id(uint16_t session_id) {
  if (!engine_guard()) return;
  VXMessage message(kVideoTrackSubscribeMessage);
  message.set_u32(3, id()).set_u16(11, session_id);
  media_engine()->handle_message(&message);
}

void VXVideoReceiveTrack::update_subscribe_params(const webrtc::SubscribeParams& params) {
  if (!engine_guard()) return;
  media_engine()->update_subscribe_params(id(), &params);
}

void VXVideoReceiveTrack::set_jitter_buffer_minimum_delay(uint16_t delay_ms) {
  if (!engine_guard()) return;
  media_engine()->global_context()->jitter_buffer_minimum_delay.store(delay_ms);
}

void VXVideoReceiveTrack::set_event_observer(webrtc::ReceiverEventObserver* observer) {
  if (!engine_guard()) return;
  if (config_ == nullptr || config_->observer == nullptr) {
    RTC_LOG(LS_ERROR) << "VXVideoReceiveTrack::set_event_observer: failed";
    return;
  }
  config_->observer->set_observer(observer);
}

int VXVideoReceiveTrack::set_video_sink(Sink* sink) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (config_->sink_adaptor) {
    config_->sink_adaptor->set_sink(sink, media_engine()->global_context()->sink_option.load());
  }
  return kVXTrackDone;
}

int VXVideoReceiveTrack::set_video_render(std::shared_ptr<VXVideoRenderInterface> render) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (config_->sink_adaptor) config_->sink_adaptor->set_renderer(std::move(render));
  return kVXTrackDone;
}

bool VXVideoReceiveTrack::has_video_render() {
  return media_engine() != nullptr && config_->sink_adaptor &&
         config_->sink_adaptor->has_renderer();
}

int VXVideoReceiveTrack::set_video_encoded_sink(std::shared_ptr<VXVideoEncodedSinkInterface> sink) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (!config_->encoded_sink_adaptor) return kVXTrackNoEngine;
  encoded_sink_ = std::move(sink);
  VXVideoEncodedSinkAdaptor& adaptor = *config_->encoded_sink_adaptor;
  adaptor.sink = encoded_sink_.get();
  // A delivering node made before the sink was given observes it from now on.
  if (encoded_sink_ && adaptor.observer) encoded_sink_->set_observer(adaptor.observer);
  return kVXTrackDone;
}

int VXVideoReceiveTrack::set_video_decoder_controller(
    std::shared_ptr<VXVideoDecControlInterface> controller) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXGlobalContext* context = media_engine()->global_context();
  if (controller && context != nullptr) {
    VXVideoRecvInfo* record = context->find_video_recv_info(static_cast<int32_t>(id()));
    if (record != nullptr) record->decoder_controller = controller;
    RTC_LOG(LS_INFO) << "+++ decoder_controller update_track_parameters update track_id:" << id()
                     << ", video_decode_control_:" << controller.get()
                     << ", vid_sub_ctx:" << record;
  }
  return kVXTrackDone;
}

int VXVideoReceiveTrack::set_mute(bool) {
  if (!engine_guard()) return kVXTrackNoEngine;
  return kVXTrackNotSupported;
}

int VXVideoReceiveTrack::set_stream_direction(int direction) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXTrackStreamInfo* record =
      media_engine()->global_context()->find_track_info(static_cast<int32_t>(id()));
  if (record == nullptr) return kVXTrackNoEngine;
  record->stream_direction = direction;
  return kVXTrackDone;
}

int VXVideoReceiveTrack::set_avsync_stream_id(const std::string& stream_id) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXMediaEngineInterface* engine = media_engine();
  if (stream_id.empty()) {
    engine->bind_avsync(0, id());
    return kVXTrackDone;
  }
  const VXTrackInfo* audio = engine->find_track_info_for_stream(stream_id, kVXTrackAudioReceive);
  if (audio == nullptr) {
    RTC_LOG(LS_ERROR) << "failed to find audio track info for avsync:" << stream_id;
    return kVXTrackFailed;
  }
  engine->bind_avsync(audio->id, id());
  return kVXTrackDone;
}

void VXVideoReceiveTrack::set_decoder_surface(void* surface) {
  if (config_ == nullptr) return;
  auto* decode = dynamic_cast<VXVideoDecodePipeline*>(config_->decode_pipeline.get());
  if (decode != nullptr) decode->set_decoder_surface(surface);
}

// ---- VXVideoSendTrack ----

VXVideoSendTrack::VXVideoSendTrack(std::string name, std::shared_ptr<VXVideoSendTrackConfig> config,
                                   VXMediaEngineInterface* engine)
    : VXVideoSendTrackInterface(std::move(name), config, engine), config_(config.get()) {}

VXVideoSendTrack::~VXVideoSendTrack() { release_pipelines(); }

VXTrackChain VXVideoSendTrack::chain() const {
  if (config_ == nullptr) return VXTrackChain{};
  return VXTrackChain{
      {&config_->video_input_pipeline, &config_->video_encode_pipeline, &config_->net_pipeline},
      false};
}

void VXVideoSendTrack::release_pipelines() {
  const VXTrackChain c = chain();
  if (!c.complete()) return;
  RTC_LOG(LS_INFO) << "VXVideoSendTrack::release_pipelines, id:" << id();
  set_state(kVXStateNull);
  VideoTrackRelease(c, &linked_);
}

std::shared_ptr<VXPipeline> VXVideoSendTrack::get_pipeline(VXPipelineType type) {
  if (config_ == nullptr) return nullptr;
  switch (type) {
    case kVXPipelineVideoInput:
      return config_->video_input_pipeline;
    case kVXPipelineVideoEncode:
      return config_->video_encode_pipeline;
    case kVXPipelineNetTransport:
      return config_->net_pipeline;
    default:
      return nullptr;
  }
}

bool VXVideoSendTrack::link_pipelines() {
  if (linked_) {
    RTC_LOG(LS_WARNING) << "track with name " << name() << " has already linked!";
    return true;
  }
  linked_ = VXLinkTrackChain(name(), chain());
  return linked_;
}

VXStateChangeReturn VXVideoSendTrack::set_state(VXState state) {
  return VXSetTrackChainState(id(), chain(), state, "VXVideoSendTrack::set_state, id:");
}

int VXVideoSendTrack::update_remote_sdp(const VXStreamSdpParams* sdp) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXMediaEngineInterface* engine = media_engine();
  return VXTrackUpdateRemoteSdp<VXVideoStreamSdpParams>(
      this, config_, sdp, [engine](uint32_t id, const VXStreamSdpParams* s) {
        return engine->update_video_send_sdp(id, s);
      });
}

bool VXVideoSendTrack::track_flag() const { return config_ != nullptr && config_->track_flag; }

int VXVideoSendTrack::get_parameters(VXVideoSendParameters* params) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (params == nullptr) return kVXTrackFailed;
  return media_engine()->get_video_send_parameters(id(), params);
}

int VXVideoSendTrack::update_rtp_parameters(const webrtc::RtpParameters& rtp) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXVideoSendParameters params;
  if (get_parameters(&params) != kVXTrackDone) {
    RTC_LOG(LS_ERROR) << "track parameters not found, id:" << id();
  }
  params.rtp_parameters = rtp;
  const int result = media_engine()->update_video_send_parameters(id(), &params);
  if (result != kVXTrackDone) {
    RTC_LOG(LS_ERROR) << "update track parameters failed, id:" << id();
  }
  return result;
}

uint32_t VXVideoSendTrack::ssrc() {
  if (media_engine() == nullptr) return 0;
  const VXTrackInfo* info = media_engine()->find_track_info_of_kind(id(), kVXTrackVideoSend);
  return info != nullptr ? info->ssrc : 0;
}

int VXVideoSendTrack::set_mute(bool mute) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXVideoSendInfo* record =
      media_engine()->global_context()->find_video_send_info(static_cast<int32_t>(id()));
  if (record == nullptr) return kVXTrackNoEngine;
  record->muted.store(mute);
  return kVXTrackDone;
}

void VXVideoSendTrack::set_publish_event_session_id(uint16_t session_id) {
  if (!engine_guard()) return;
  VXMessage message(kVideoTrackPublishMessage);
  message.set_u32(3, id()).set_u16(10, session_id);
  media_engine()->handle_message(&message);
}

void VXVideoSendTrack::set_event_observer(webrtc::SenderEventObserver* observer) {
  if (!engine_guard()) return;
  if (config_ == nullptr || config_->observer == nullptr) {
    RTC_LOG(LS_ERROR) << "VXVideoSendTrack::set_event_observer: failed";
    return;
  }
  config_->observer->set_observer(observer);
}

}  // namespace vexa
