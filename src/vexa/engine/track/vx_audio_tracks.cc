#include "src/vexa/engine/track/vx_audio_tracks.h"

#include <utility>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

// Below this a receive volume counts as silent (1e-6 in single precision).
constexpr double kAudioTrackSilentVolume = static_cast<double>(1e-6f);
constexpr int32_t kAudioTrackSubscribeMessage = 7;

}  // namespace

// ---- VXAudioReceiveTrack ----

VXAudioReceiveTrack::VXAudioReceiveTrack(std::string name,
                                         std::shared_ptr<VXAudioReceiveTrackConfig> config,
                                         VXMediaEngineInterface* engine)
    : VXAudioReceiveTrackInterface(std::move(name), config, engine),
      config_(config.get()),
      manager_shared_(config ? config->manager_shared : nullptr) {}

VXAudioReceiveTrack::~VXAudioReceiveTrack() { release_pipelines(); }

VXTrackChain VXAudioReceiveTrack::chain() const {
  if (config_ == nullptr) return VXTrackChain{};
  return VXTrackChain{{&config_->net_pipeline, &config_->audio_receive_pipeline}, true};
}

void VXAudioReceiveTrack::release_pipelines() {
  const VXTrackChain c = chain();
  if (!c.complete()) return;
  RTC_LOG(LS_INFO) << "VXAudioReceiveTrack::release_pipelines, id:" << id();
  set_state(kVXStateNull);
  if (linked_) {
    VXUnlinkTrackChain(c);
    linked_ = false;
  }
  for (auto* field : c.pipelines) field->reset();
}

std::shared_ptr<VXPipeline> VXAudioReceiveTrack::get_pipeline(VXPipelineType type) {
  if (config_ == nullptr) return nullptr;
  if (type == kVXPipelineAudioReceive) return config_->audio_receive_pipeline;
  if (type == kVXPipelineNetTransport) return config_->net_pipeline;
  return nullptr;
}

bool VXAudioReceiveTrack::link_pipelines() {
  if (linked_) {
    RTC_LOG(LS_WARNING) << "track with name " << name() << " has already linked!";
    return true;
  }
  linked_ = VXLinkTrackChain(name(), chain());
  return linked_;
}

VXStateChangeReturn VXAudioReceiveTrack::set_state(VXState state) {
  return VXSetTrackChainState(id(), chain(), state, "VXAudioReceiveTrack::set_state, id:");
}

int VXAudioReceiveTrack::update_remote_sdp(const VXStreamSdpParams* sdp) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXMediaEngineInterface* engine = media_engine();
  return VXTrackUpdateRemoteSdp<VXAudioStreamSdpParams>(
      this, config_, sdp, [engine](uint32_t id, const VXStreamSdpParams* s) {
        return engine->update_audio_recv_sdp(id, s);
      });
}

bool VXAudioReceiveTrack::track_flag() const { return config_ != nullptr && config_->track_flag; }

bool VXAudioReceiveTrack::apply_volume(double volume) {
  VXAudioRecvInfo* record =
      media_engine()->global_context()->find_audio_recv_info(static_cast<int32_t>(id()));
  if (config_->output_stream != nullptr) {
    config_->output_stream->set_gain(static_cast<int>(volume * 100.0 + 0.5));
  } else {
    RTC_LOG(LS_ERROR) << "VXAudioReceiveTrack::SetOutputVolume: No quill audio stream exists.";
  }
  if (record != nullptr) {
    record->volume.store(volume);
    record->silent.store(volume < kAudioTrackSilentVolume);
  }
  return true;
}

bool VXAudioReceiveTrack::set_output_volume(double volume) {
  if (!engine_guard()) return true;
  volume_ = volume;
  return apply_volume(volume);
}

bool VXAudioReceiveTrack::set_output_direction(qae::QuillAudioSpatialRenderInfo info) {
  if (!engine_guard()) return true;
  if (config_->output_stream == nullptr) {
    RTC_LOG(LS_ERROR) << "VXAudioReceiveTrack::set_output_direction: track " << id()
                      << " has no audio output stream";
    return false;
  }
  config_->output_stream->set_spatial_render_info(info);
  return true;
}

int VXAudioReceiveTrack::get_parameters(VXAudioRecvParameters* params) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (params == nullptr) return kVXTrackFailed;
  params->observer = config_->observer;
  return media_engine()->get_audio_recv_parameters(id(), params);
}

void VXAudioReceiveTrack::set_jitter_buffer_minimum_delay(uint16_t delay_ms) {
  if (!engine_guard()) return;
  media_engine()->global_context()->jitter_buffer_minimum_delay.store(delay_ms);
}

void VXAudioReceiveTrack::set_subscribe_event_session_id(uint16_t session_id) {
  if (!engine_guard()) return;
  VXMessage message(kAudioTrackSubscribeMessage);
  message.set_u32(3, id()).set_u16(11, session_id);
  media_engine()->handle_message(&message);
}

void VXAudioReceiveTrack::set_event_observer(webrtc::ReceiverEventObserver* observer) {
  if (!engine_guard()) return;
  if (config_ == nullptr || config_->observer == nullptr) {
    RTC_LOG(LS_ERROR) << "VXAudioReceiveTrack::set_event_observer: failed";
    return;
  }
  // When the proxy already forwards to the receiver's own observer proxy,
  // the new observer goes behind that one.
  auto* inner = dynamic_cast<VXRecvTrackObserverProxy*>(config_->observer->get_observer());
  if (inner != nullptr) {
    inner->set_observer(observer);
  } else {
    config_->observer->set_observer(observer);
  }
}

int VXAudioReceiveTrack::rescale_stream_volume(double gain, int fade_interval) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (config_->output_stream != nullptr) {
    config_->output_stream->set_gain_with_fade(static_cast<int>(gain), fade_interval);
  }
  return kVXTrackDone;
}

int VXAudioReceiveTrack::set_mute(bool mute) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (mute == muted_) return kVXTrackDone;
  muted_ = mute;
  return apply_volume(mute ? 0.0 : volume_) ? kVXTrackDone : kVXTrackFailed;
}

// ---- VXAudioSendTrack ----

VXAudioSendTrack::VXAudioSendTrack(std::string name, std::shared_ptr<VXAudioSendTrackConfig> config,
                                   VXMediaEngineInterface* engine)
    : VXAudioSendTrackInterface(std::move(name), config, engine), config_(config.get()) {}

VXAudioSendTrack::~VXAudioSendTrack() { release_pipelines(); }

VXTrackChain VXAudioSendTrack::chain() const {
  if (config_ == nullptr) return VXTrackChain{};
  return VXTrackChain{{&config_->audio_send_pipeline, &config_->net_pipeline}, false};
}

void VXAudioSendTrack::release_pipelines() {
  const VXTrackChain c = chain();
  if (!c.complete()) return;
  RTC_LOG(LS_INFO) << "VXAudioSendTrack::release_pipelines, id:" << id();
  set_state(kVXStateNull);
  if (linked_) {
    VXUnlinkTrackChain(c);
    linked_ = false;
  }
  for (auto* field : c.pipelines) field->reset();
}

std::shared_ptr<VXPipeline> VXAudioSendTrack::get_pipeline(VXPipelineType type) {
  if (config_ == nullptr) return nullptr;
  if (type == kVXPipelineAudioSend) return config_->audio_send_pipeline;
  if (type == kVXPipelineNetTransport) return config_->net_pipeline;
  return nullptr;
}

bool VXAudioSendTrack::link_pipelines() {
  if (linked_) {
    RTC_LOG(LS_WARNING) << "track with name " << name() << " has already linked!";
    return true;
  }
  linked_ = VXLinkTrackChain(name(), chain());
  return linked_;
}

VXStateChangeReturn VXAudioSendTrack::set_state(VXState state) {
  return VXSetTrackChainState(id(), chain(), state, "VXAudioSendTrack::set_state, id:");
}

int VXAudioSendTrack::update_remote_sdp(const VXStreamSdpParams* sdp) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXMediaEngineInterface* engine = media_engine();
  return VXTrackUpdateRemoteSdp<VXAudioStreamSdpParams>(
      this, config_, sdp, [engine](uint32_t id, const VXStreamSdpParams* s) {
        return engine->update_audio_send_sdp(id, s);
      });
}

bool VXAudioSendTrack::track_flag() const { return config_ != nullptr && config_->track_flag; }

int VXAudioSendTrack::get_parameters(VXAudioSendParameters* params) {
  if (!engine_guard()) return kVXTrackNoEngine;
  if (params == nullptr) return kVXTrackFailed;
  return media_engine()->get_audio_send_parameters(id(), params);
}

int VXAudioSendTrack::set_parameters(VXAudioSendParameters* params) {
  if (!engine_guard()) return kVXTrackNoEngine;
  return media_engine()->set_audio_send_parameters(id(), params);
}

int VXAudioSendTrack::update_rtp_parameters(const webrtc::RtpParameters& rtp) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXAudioSendParameters params;
  if (get_parameters(&params) != kVXTrackDone) {
    RTC_LOG(LS_ERROR) << "track parameters not found, id:" << id();
  }
  params.rtp_parameters = rtp;
  const int result = set_parameters(&params);
  if (result != kVXTrackDone) {
    RTC_LOG(LS_ERROR) << "update track parameters failed, id:" << id();
  }
  return result;
}

uint32_t VXAudioSendTrack::ssrc() {
  if (media_engine() == nullptr) return 0;
  const VXTrackInfo* info = media_engine()->find_track_info_of_kind(id(), kVXTrackAudioSend);
  return info != nullptr ? info->ssrc : 0;
}

int VXAudioSendTrack::set_mute(bool mute) {
  if (!engine_guard()) return kVXTrackNoEngine;
  VXAudioSendInfo* record =
      media_engine()->global_context()->find_audio_send_info(static_cast<int32_t>(id()));
  if (record == nullptr) return kVXTrackNoEngine;
  if (config_->input_stream) {
    config_->input_stream->set_mute(mute);
  } else {
    RTC_LOG(LS_ERROR) << "AudioRtpSender::SetAudioSend: No quill audio stream exists";
  }
  record->muted.store(mute);
  return kVXTrackDone;
}

void VXAudioSendTrack::set_event_observer(webrtc::SenderEventObserver* observer) {
  if (!engine_guard()) return;
  if (config_ == nullptr || config_->observer == nullptr) {
    RTC_LOG(LS_ERROR) << "VXAudioSendTrack::set_event_observer: failed";
    return;
  }
  config_->observer->set_observer(observer);
}

}  // namespace vexa
