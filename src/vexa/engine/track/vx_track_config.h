#pragma once

// The shared model of the media engine's tracks: track kinds, states and
// result codes, the per-kind track configurations (filled by the engine when
// it creates a track, owned jointly by the engine's table, the track and the
// copies), the session-description record a track keeps, and the parameter
// records exchanged with the peer-connection layer. Configurations are not
// locked: the track proxy serialises every call onto the worker thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/rtp_parameters.h"

namespace qae {
class IQuillAudioEngine;
class QuillAudioInputStream;
class QuillAudioOutputStream;
}  // namespace qae

namespace vexa {

class VXMediaTransportInternalProxy;
class VXNetEncyptionInterface;
class VXRtpTransportObserver;
class VXRtpTransportInterface;
class VXReliableMessageObserver;
class VXVideoSinkAdaptor;
struct VXVideoEncodedSinkAdaptor;
class VXVideoEncodedSourceInterface;
struct VXAudioSendPipelineConfig;
struct VXAudioReceivePipelineConfig;
struct VXVideoDecodePipelineConfig;
struct VXVideoOutputPipelineConfig;
struct VXTrackTransportBinding;
struct VXVideoInputPipelineConfig;
struct VXVideoEncodePipelineConfig;

enum VXTrackType : int32_t {
  kVXTrackAudioSend = 0,
  kVXTrackAudioReceive = 1,
  kVXTrackVideoSend = 2,
  kVXTrackVideoReceive = 3,
};

using VXState = VXNodeState;

enum VXStateChangeReturn : int32_t {
  kVXStateChangeSuccess = 0,
  kVXStateChangeFailed = 1,
  kVXStateChangeAsync = 2,
};

// Results of the int operations of a track.
enum VXTrackResult : int32_t {
  kVXTrackDone = 0,
  kVXTrackNoEngine = 1,  // also: the per-track record is missing
  kVXTrackNotSupported = 3,
  kVXTrackFailed = 5,
};


// ---- session description of one stream ----

struct VXStreamSdpParams {
  virtual ~VXStreamSdpParams() = default;
  std::string stream_id;
  int32_t payload_type = -1;
  cricket::StreamParams stream_params;
  bool flag = false;
  std::vector<webrtc::RtpExtension> header_extensions;
};

struct VXAudioStreamSdpParams : VXStreamSdpParams {
  std::vector<cricket::AudioCodec> codecs;
};

struct VXVideoStreamSdpParams : VXStreamSdpParams {
  std::vector<cricket::VideoCodec> codecs;
};

// Equal when the stream parameters, stream id, payload type and flag are
// equal, the header extensions are equal in order and the codecs hold the
// same records in any order. Records of different kinds are never equal.
bool VXStreamSdpParamsEqual(const VXStreamSdpParams& a, const VXStreamSdpParams& b);

// ---- parameter records ----

class VXTrackParameters {
 public:
  virtual ~VXTrackParameters() = default;
  void* param_object = nullptr;
  std::shared_ptr<void> param_shared;
  VXRtpTransportInterface* rtp_transport = nullptr;
  std::shared_ptr<VXReliableMessageObserver> reliable_message_observer;
  webrtc::RtpParameters rtp_parameters;
  webrtc::RtcpParameters rtcp_parameters;
  bool track_flag = false;
};

struct VXAudioRecvParameters : VXTrackParameters {
  VXRecvTrackObserverProxy* observer = nullptr;
  int32_t receive_option = 0;
  int32_t value_a = 0;
  int32_t value_b = 0;
};

struct VXAudioFormat {
  int32_t codec_type = 0;
  int32_t clock_rate = 0;
  int32_t channels = 0;
  int32_t bitrate = 0;
  int32_t object_type = 0;
  int32_t mode = 0;
};

struct VXAudioSendParameters : VXTrackParameters {
  std::shared_ptr<qae::QuillAudioInputStream> input_stream;
  VXAudioFormat format;
  std::shared_ptr<VXSendTrackObserverProxy> observer;
};

struct VXVideoRecvParameters : VXTrackParameters {
  void* video_sink = nullptr;  // rtc::VideoSinkInterface<webrtc::VideoFrame>*
  std::shared_ptr<void> shared_sink;
  int32_t receive_option = 0;
  int32_t value_a = 0;
  VXRecvTrackObserverProxy* observer = nullptr;
  std::shared_ptr<VXVideoEncodedSinkAdaptor> encoded_sink_adaptor;
  std::shared_ptr<void> extra_shared;
  int32_t decode_option = 1;
};

struct VXVideoSendParameters : VXTrackParameters {
  void* capture_object = nullptr;
  std::shared_ptr<void> source;
  std::shared_ptr<void> send_shared;
  std::shared_ptr<void> extra_shared;
  int32_t small_a = 0;
  int32_t small_b = 0;
  int64_t small_c = 0;
  int64_t small_d = 0;
  bool flag = false;
  std::shared_ptr<VXSendTrackObserverProxy> observer;
  std::shared_ptr<VXVideoEncodedSourceInterface> encoded_source;
};

// ---- track configurations ----

struct VXTrackConfig {
  VXTrackType type = kVXTrackAudioSend;
  uint32_t id = 0;
};

struct VXRTCTrackConfig : VXTrackConfig {
  VXRTCTrackConfig(VXTrackType track_type, uint32_t track_id);
  virtual ~VXRTCTrackConfig();

  void* param_object = nullptr;
  std::shared_ptr<void> param_shared;
  std::unique_ptr<VXMediaTransportInternalProxy> external_stream_info;
  std::shared_ptr<VXStreamSdpParams> remote_sdp;
  bool track_flag = true;
  std::shared_ptr<VXNetEncyptionInterface> encryption;
  int32_t encryption_type = 0;
  std::vector<uint8_t> encryption_key;
  // The stream's RTP transport (copied into every pipeline configuration).
  VXRtpTransportInterface* rtp_transport = nullptr;
  // The track's binding to the application's media-transport handler.
  std::shared_ptr<VXTrackTransportBinding> transport_binding;
  // Follows the RTP transport's writability; made when the engine adds the
  // track with a transport.
  std::unique_ptr<VXRtpTransportObserver> transport_observer;
};

struct VXAudioReceiveTrackConfig : VXRTCTrackConfig {
  explicit VXAudioReceiveTrackConfig(uint32_t track_id = 0);
  ~VXAudioReceiveTrackConfig() override;
  std::shared_ptr<VXAudioReceivePipelineConfig> make_audio_receive_pipeline_config() const;

  VXRecvTrackObserverProxy own_observer{1};
  VXRecvTrackObserverProxy* observer = &own_observer;
  qae::QuillAudioOutputStream* output_stream = nullptr;
  int32_t receive_option = 0;
  int32_t output_mode = 0;
  qae::IQuillAudioEngine* audio_engine = nullptr;
  bool receive_flag = false;
  std::shared_ptr<void> manager_shared;
  std::shared_ptr<VXPipeline> net_pipeline;
  std::shared_ptr<VXPipeline> audio_receive_pipeline;
};

struct VXAudioSendTrackConfig : VXRTCTrackConfig {
  explicit VXAudioSendTrackConfig(uint32_t track_id = 0);
  ~VXAudioSendTrackConfig() override;
  std::shared_ptr<VXAudioSendPipelineConfig> make_audio_send_pipeline_config() const;

  VXSendTrackObserverProxy* observer = nullptr;
  std::shared_ptr<qae::QuillAudioInputStream> input_stream;
  bool external_input_stream = false;
  int32_t input_mode = 0;
  qae::IQuillAudioEngine* audio_engine = nullptr;
  bool send_flag = false;
  bool mline_mode = false;
  std::shared_ptr<VXPipeline> audio_send_pipeline;
  std::shared_ptr<VXPipeline> net_pipeline;
};

struct VXVideoReceiveTrackConfig : VXRTCTrackConfig {
  explicit VXVideoReceiveTrackConfig(uint32_t track_id = 0);
  ~VXVideoReceiveTrackConfig() override;
  std::shared_ptr<VXVideoDecodePipelineConfig> make_video_decode_pipeline_config() const;
  std::shared_ptr<VXVideoOutputPipelineConfig> make_video_output_pipeline_config() const;

  VXRecvTrackObserverProxy own_observer{2};
  std::shared_ptr<VXVideoSinkAdaptor> sink_adaptor;
  int32_t receive_option = 0;
  VXRecvTrackObserverProxy* observer = &own_observer;
  int32_t decode_option = 1;
  std::shared_ptr<void> manager_shared;
  uint16_t subscribe_event_session_id = 0;
  std::shared_ptr<VXVideoEncodedSinkAdaptor> encoded_sink_adaptor;
  std::shared_ptr<VXPipeline> net_pipeline;
  std::shared_ptr<VXPipeline> decode_pipeline;
  std::shared_ptr<VXPipeline> output_pipeline;
};

struct VXVideoSendTrackConfig : VXRTCTrackConfig {
  explicit VXVideoSendTrackConfig(uint32_t track_id = 0);
  ~VXVideoSendTrackConfig() override;
  std::shared_ptr<VXVideoEncodePipelineConfig> make_video_encode_pipeline_config() const;
  std::shared_ptr<VXVideoInputPipelineConfig> make_video_input_pipeline_config() const;

  int32_t layer_count = 1;
  int32_t source_kind = 0;
  bool source_flag = false;
  std::shared_ptr<void> source_proxy;
  void* source = nullptr;
  std::shared_ptr<void> send_shared;
  VXSendTrackObserverProxy* observer = nullptr;
  std::shared_ptr<void> context_shared;
  std::shared_ptr<void> engine_shared;
  int64_t source_value = 0;
  int32_t content_option = 1;
  uint16_t encode_mode = 0;
  std::shared_ptr<VXVideoEncodedSourceInterface> encoded_source;
  std::shared_ptr<VXPipeline> video_input_pipeline;
  std::shared_ptr<VXPipeline> video_encode_pipeline;
  std::shared_ptr<VXPipeline> net_pipeline;
};

}  // namespace vexa
