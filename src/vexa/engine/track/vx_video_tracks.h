#pragma once

// Video send and receive tracks. The receive track plays one remote stream
// through the network pipeline, its decode pipeline and its output pipeline
// into the configuration's sink adaptor; the send track feeds its input
// pipeline through its encode pipeline into the network pipeline. Worker
// thread only (through the track proxy).

#include <memory>
#include <string>

#include "src/vexa/engine/track/vx_track.h"
#include "src/vexa/engine/track/vx_track_lifecycle.h"

namespace vexa {

class VXVideoReceiveTrack : public VXVideoReceiveTrackInterface {
 public:
  VXVideoReceiveTrack(std::string name, std::shared_ptr<VXVideoReceiveTrackConfig> config,
                      VXMediaEngineInterface* engine);
  ~VXVideoReceiveTrack() override;

  void release_pipelines() override;
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType type) override;
  bool link_pipelines() override;
  VXStateChangeReturn set_state(VXState state) override;
  int update_remote_sdp(const VXStreamSdpParams* sdp) override;
  bool track_flag() const override;

  int get_parameters(VXVideoRecvParameters* params) override;
  int set_parameters(VXVideoRecvParameters* params) override;
  int update_parameters(const webrtc::RtpParameters& rtp) override;
  void set_subscribe_event_session_id(uint16_t session_id) override;
  void update_subscribe_params(const webrtc::SubscribeParams& params) override;
  void set_jitter_buffer_minimum_delay(uint16_t delay_ms) override;
  void set_event_observer(webrtc::ReceiverEventObserver* observer) override;
  int set_video_sink(Sink* sink) override;
  int set_video_render(std::shared_ptr<VXVideoRenderInterface> render) override;
  bool has_video_render() override;
  int set_video_encoded_sink(std::shared_ptr<VXVideoEncodedSinkInterface> sink) override;
  int set_video_decoder_controller(std::shared_ptr<VXVideoDecControlInterface> controller) override;
  int set_mute(bool mute) override;
  int set_stream_direction(int direction) override;
  int set_avsync_stream_id(const std::string& stream_id) override;
  // Hands the decode pipeline the surface its decoder renders to.
  void set_decoder_surface(void* surface);

 private:
  VXTrackChain chain() const;

  VXVideoReceiveTrackConfig* const config_;
  std::shared_ptr<VXVideoEncodedSinkInterface> encoded_sink_;
};

class VXVideoSendTrack : public VXVideoSendTrackInterface {
 public:
  VXVideoSendTrack(std::string name, std::shared_ptr<VXVideoSendTrackConfig> config,
                   VXMediaEngineInterface* engine);
  ~VXVideoSendTrack() override;

  void release_pipelines() override;
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType type) override;
  bool link_pipelines() override;
  VXStateChangeReturn set_state(VXState state) override;
  int update_remote_sdp(const VXStreamSdpParams* sdp) override;
  bool track_flag() const override;

  int get_parameters(VXVideoSendParameters* params) override;
  int update_rtp_parameters(const webrtc::RtpParameters& rtp) override;
  uint32_t ssrc() override;
  int set_mute(bool mute) override;
  void set_publish_event_session_id(uint16_t session_id) override;
  void set_event_observer(webrtc::SenderEventObserver* observer) override;

 private:
  VXTrackChain chain() const;

  VXVideoSendTrackConfig* const config_;
};

}  // namespace vexa
