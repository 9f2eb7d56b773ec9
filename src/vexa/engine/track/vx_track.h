#pragma once

// The media engine's handle on one media stream in one direction, and the
// four track interfaces the peer-connection layer drives. Tracks take no
// locks: every outside call reaches a track through its proxy, which runs it
// on the engine's worker thread.

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "webrtc/api/rtp_event_observer.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/video_source_interface.h"

namespace webrtc {
class VideoFrame;
struct SubscribeParams;
}  // namespace webrtc

namespace vexa {

class VXMediaEngineInterface;
class VXVideoRenderInterface;
class VXVideoEncodedSinkInterface;
class VXVideoDecControlInterface;

class VXTrack {
 public:
  VXTrack(std::string name, std::shared_ptr<VXRTCTrackConfig> config,
          VXMediaEngineInterface* engine);
  virtual ~VXTrack();
  VXTrack(const VXTrack&) = delete;
  VXTrack& operator=(const VXTrack&) = delete;

  virtual void release_pipelines() = 0;
  virtual std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType type) = 0;
  virtual bool link_pipelines() = 0;
  virtual VXStateChangeReturn set_state(VXState state) = 0;
  virtual bool is_linked() const { return linked_; }
  virtual const VXTrackConfig* get_config() const { return config_.get(); }
  virtual VXTrackConfig* get_config() { return config_.get(); }
  virtual VXTrackType type() const { return type_; }
  virtual uint32_t id() const { return id_; }
  virtual std::string name() const { return name_; }
  virtual const VXMediaEngineInterface* media_engine() const { return engine_; }
  virtual VXMediaEngineInterface* media_engine() { return engine_; }
  virtual int update_local_sdp(const VXStreamSdpParams* sdp);
  virtual int update_remote_sdp(const VXStreamSdpParams* sdp);
  virtual bool track_flag() const { return true; }

 protected:
  // The whole configuration object behind get_config.
  VXRTCTrackConfig* rtc_config() const { return config_.get(); }
  // Logs "media engine is empty, track id:" when there is none.
  bool engine_guard() const;

  bool linked_ = false;

 private:
  const VXTrackType type_;
  const uint32_t id_;
  const std::string name_;
  std::shared_ptr<VXRTCTrackConfig> config_;
  VXMediaEngineInterface* const engine_;
};

class VXAudioReceiveTrackInterface : public VXTrack {
 public:
  // The proxies' own base: "audio_receive_track", configuration id 0.
  VXAudioReceiveTrackInterface();
  using VXTrack::VXTrack;
  virtual bool set_output_volume(double volume) = 0;
  virtual bool set_output_direction(qae::QuillAudioSpatialRenderInfo info) = 0;
  virtual int get_parameters(VXAudioRecvParameters* params) = 0;
  virtual void set_jitter_buffer_minimum_delay(uint16_t delay_ms) = 0;
  virtual void set_subscribe_event_session_id(uint16_t session_id) = 0;
  virtual void set_event_observer(webrtc::ReceiverEventObserver* observer) = 0;
  virtual int rescale_stream_volume(double gain, int fade_interval) = 0;
  virtual int set_mute(bool mute) = 0;
};

class VXAudioSendTrackInterface : public VXTrack {
 public:
  VXAudioSendTrackInterface();
  using VXTrack::VXTrack;
  virtual int get_parameters(VXAudioSendParameters* params) = 0;
  virtual int set_parameters(VXAudioSendParameters* params) = 0;
  virtual int update_rtp_parameters(const webrtc::RtpParameters& rtp) = 0;
  virtual uint32_t ssrc() = 0;
  virtual int set_mute(bool mute) = 0;
  virtual void set_event_observer(webrtc::SenderEventObserver* observer) = 0;
};

class VXVideoReceiveTrackInterface : public VXTrack {
 public:
  using Sink = rtc::VideoSinkInterface<webrtc::VideoFrame>;
  VXVideoReceiveTrackInterface();
  using VXTrack::VXTrack;
  virtual int get_parameters(VXVideoRecvParameters* params) = 0;
  virtual int set_parameters(VXVideoRecvParameters* params) = 0;
  virtual int update_parameters(const webrtc::RtpParameters& rtp) = 0;
  virtual void set_subscribe_event_session_id(uint16_t session_id) = 0;
  virtual void update_subscribe_params(const webrtc::SubscribeParams& params) = 0;
  virtual void set_jitter_buffer_minimum_delay(uint16_t delay_ms) = 0;
  virtual void set_event_observer(webrtc::ReceiverEventObserver* observer) = 0;
  virtual int set_video_sink(Sink* sink) = 0;
  virtual int set_video_render(std::shared_ptr<VXVideoRenderInterface> render) = 0;
  virtual bool has_video_render() = 0;
  virtual int set_video_encoded_sink(std::shared_ptr<VXVideoEncodedSinkInterface> sink) = 0;
  virtual int set_video_decoder_controller(
      std::shared_ptr<VXVideoDecControlInterface> controller) = 0;
  virtual int set_mute(bool mute) = 0;
  virtual int set_stream_direction(int direction) = 0;
  virtual int set_avsync_stream_id(const std::string& stream_id) = 0;
};

class VXVideoSendTrackInterface : public VXTrack {
 public:
  VXVideoSendTrackInterface();
  using VXTrack::VXTrack;
  virtual int get_parameters(VXVideoSendParameters* params) = 0;
  virtual int update_rtp_parameters(const webrtc::RtpParameters& rtp) = 0;
  virtual uint32_t ssrc() = 0;
  virtual int set_mute(bool mute) = 0;
  virtual void set_publish_event_session_id(uint16_t session_id) = 0;
  virtual void set_event_observer(webrtc::SenderEventObserver* observer) = 0;
};

}  // namespace vexa
