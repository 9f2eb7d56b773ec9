#include "src/vexa/engine/track/vx_track.h"

#include <algorithm>
#include <utility>

#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/media_transport/vx_media_transport.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool VXStreamSdpParamsEqual(const VXStreamSdpParams& a, const VXStreamSdpParams& b) {
  if (!(a.stream_params == b.stream_params) || a.stream_id != b.stream_id ||
      a.payload_type != b.payload_type || a.flag != b.flag ||
      a.header_extensions != b.header_extensions) {
    return false;
  }
  auto codecs_match = [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::is_permutation(x.begin(), x.end(), y.begin());
  };
  const auto* audio_a = dynamic_cast<const VXAudioStreamSdpParams*>(&a);
  const auto* audio_b = dynamic_cast<const VXAudioStreamSdpParams*>(&b);
  if (audio_a != nullptr || audio_b != nullptr) {
    return audio_a != nullptr && audio_b != nullptr &&
           codecs_match(audio_a->codecs, audio_b->codecs);
  }
  const auto* video_a = dynamic_cast<const VXVideoStreamSdpParams*>(&a);
  const auto* video_b = dynamic_cast<const VXVideoStreamSdpParams*>(&b);
  if (video_a != nullptr || video_b != nullptr) {
    return video_a != nullptr && video_b != nullptr &&
           codecs_match(video_a->codecs, video_b->codecs);
  }
  return true;
}

// ---- configurations ----

VXRTCTrackConfig::VXRTCTrackConfig(VXTrackType track_type, uint32_t track_id) {
  type = track_type;
  id = track_id;
}
VXRTCTrackConfig::~VXRTCTrackConfig() = default;

VXAudioReceiveTrackConfig::VXAudioReceiveTrackConfig(uint32_t track_id)
    : VXRTCTrackConfig(kVXTrackAudioReceive, track_id) {}
VXAudioReceiveTrackConfig::~VXAudioReceiveTrackConfig() = default;

VXAudioSendTrackConfig::VXAudioSendTrackConfig(uint32_t track_id)
    : VXRTCTrackConfig(kVXTrackAudioSend, track_id) {}
VXAudioSendTrackConfig::~VXAudioSendTrackConfig() = default;

VXVideoReceiveTrackConfig::VXVideoReceiveTrackConfig(uint32_t track_id)
    : VXRTCTrackConfig(kVXTrackVideoReceive, track_id) {}
VXVideoReceiveTrackConfig::~VXVideoReceiveTrackConfig() = default;

VXVideoSendTrackConfig::VXVideoSendTrackConfig(uint32_t track_id)
    : VXRTCTrackConfig(kVXTrackVideoSend, track_id) {}
VXVideoSendTrackConfig::~VXVideoSendTrackConfig() = default;

namespace {

// The tail every stream pipeline configuration copies from its track.
void CopyTrackStreamTail(const VXRTCTrackConfig& track, VXStreamPipelineConfig* pipeline) {
  pipeline->pipeline_id = track.id;
  pipeline->rtp_transport = track.rtp_transport;
  if (track.encryption_type != 0) {
    pipeline->cipher_type = track.encryption_type;
    pipeline->key.assign(track.encryption_key.begin(), track.encryption_key.end());
    pipeline->custom_handler = track.encryption;
  }
}

}  // namespace

std::shared_ptr<VXAudioReceivePipelineConfig>
VXAudioReceiveTrackConfig::make_audio_receive_pipeline_config() const {
  auto config = std::make_shared<VXAudioReceivePipelineConfig>();
  CopyTrackStreamTail(*this, config.get());
  config->output_mode = output_mode;
  config->mline_flag = receive_flag ? 1 : 0;
  config->kept_alive = manager_shared;
  config->output_stream = output_stream;
  config->audio_engine = audio_engine;
  config->decoded_audio = external_stream_info.get();
  return config;
}

std::shared_ptr<VXAudioSendPipelineConfig> VXAudioSendTrackConfig::make_audio_send_pipeline_config()
    const {
  auto config = std::make_shared<VXAudioSendPipelineConfig>();
  CopyTrackStreamTail(*this, config.get());
  config->external_input_stream = external_input_stream;
  config->input_mode = input_mode;
  config->mline_flag = send_flag;
  config->mline_mode = mline_mode;
  config->external_input = external_stream_info.get();
  config->input_stream = input_stream;
  return config;
}

std::shared_ptr<VXVideoDecodePipelineConfig>
VXVideoReceiveTrackConfig::make_video_decode_pipeline_config() const {
  auto config = std::make_shared<VXVideoDecodePipelineConfig>();
  CopyTrackStreamTail(*this, config.get());
  config->mode = decode_option;
  config->decode_context = manager_shared;
  config->jitter_value = receive_option;
  config->jitter_flags = subscribe_event_session_id;
  config->encoded_sink = encoded_sink_adaptor;
  return config;
}

std::shared_ptr<VXVideoOutputPipelineConfig>
VXVideoReceiveTrackConfig::make_video_output_pipeline_config() const {
  auto config = std::make_shared<VXVideoOutputPipelineConfig>();
  config->pipeline_id = id;
  config->output_kind = decode_option;
  config->render_target = sink_adaptor;
  return config;
}

std::shared_ptr<VXVideoEncodePipelineConfig>
VXVideoSendTrackConfig::make_video_encode_pipeline_config() const {
  auto config = std::make_shared<VXVideoEncodePipelineConfig>();
  CopyTrackStreamTail(*this, config.get());
  config->layer_count = layer_count;
  config->mode = content_option;
  config->encoder_params = send_shared;
  config->encode_context = context_shared;
  config->layer0_extra_input = engine_shared;
  return config;
}

std::shared_ptr<VXVideoInputPipelineConfig>
VXVideoSendTrackConfig::make_video_input_pipeline_config() const {
  auto config = std::make_shared<VXVideoInputPipelineConfig>();
  config->pipeline_id = id;
  config->track_value = content_option;
  if (source_kind != 0) config->source_kind = source_kind;
  config->fallback_source_holder = source_proxy;
  config->capture_source = source;
  config->encoded_source = encoded_source;
  config->layer_count = layer_count;
  return config;
}

// ---- VXTrack ----

VXTrack::VXTrack(std::string name, std::shared_ptr<VXRTCTrackConfig> config,
                 VXMediaEngineInterface* engine)
    : type_(config ? config->type : kVXTrackAudioSend),
      id_(config ? config->id : 0),
      name_(std::move(name)),
      config_(std::move(config)),
      engine_(engine) {}

VXTrack::~VXTrack() = default;

int VXTrack::update_local_sdp(const VXStreamSdpParams*) { return kVXTrackNotSupported; }

int VXTrack::update_remote_sdp(const VXStreamSdpParams*) { return kVXTrackNotSupported; }

bool VXTrack::engine_guard() const {
  if (engine_ != nullptr) return true;
  RTC_LOG(LS_WARNING) << "media engine is empty, track id:" << id_;
  return false;
}

VXAudioReceiveTrackInterface::VXAudioReceiveTrackInterface()
    : VXTrack("audio_receive_track", std::make_shared<VXAudioReceiveTrackConfig>(0), nullptr) {}
VXAudioSendTrackInterface::VXAudioSendTrackInterface()
    : VXTrack("audio_send_track", std::make_shared<VXAudioSendTrackConfig>(0), nullptr) {}
VXVideoReceiveTrackInterface::VXVideoReceiveTrackInterface()
    : VXTrack("video_receive_track", std::make_shared<VXVideoReceiveTrackConfig>(0), nullptr) {}
VXVideoSendTrackInterface::VXVideoSendTrackInterface()
    : VXTrack("video_send_track", std::make_shared<VXVideoSendTrackConfig>(0), nullptr) {}

}  // namespace vexa
