#pragma once

// Audio send and receive tracks. The receive track plays one remote stream
// through the network pipeline and its audio receive pipeline into an output
// stream of the audio engine; the send track feeds an input stream of the
// audio engine through its audio send pipeline into the network pipeline.
// Worker thread only (through the track proxy).

#include <memory>
#include <string>

#include "src/vexa/engine/track/vx_track.h"
#include "src/vexa/engine/track/vx_track_lifecycle.h"

namespace vexa {

class VXAudioReceiveTrack : public VXAudioReceiveTrackInterface {
 public:
  VXAudioReceiveTrack(std::string name, std::shared_ptr<VXAudioReceiveTrackConfig> config,
                      VXMediaEngineInterface* engine);
  ~VXAudioReceiveTrack() override;

  void release_pipelines() override;
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType type) override;
  bool link_pipelines() override;
  VXStateChangeReturn set_state(VXState state) override;
  int update_remote_sdp(const VXStreamSdpParams* sdp) override;
  bool track_flag() const override;

  bool set_output_volume(double volume) override;
  bool set_output_direction(qae::QuillAudioSpatialRenderInfo info) override;
  int get_parameters(VXAudioRecvParameters* params) override;
  void set_jitter_buffer_minimum_delay(uint16_t delay_ms) override;
  void set_subscribe_event_session_id(uint16_t session_id) override;
  void set_event_observer(webrtc::ReceiverEventObserver* observer) override;
  int rescale_stream_volume(double gain, int fade_interval) override;
  int set_mute(bool mute) override;

  double volume() const { return volume_; }
  bool muted() const { return muted_; }

 private:
  VXTrackChain chain() const;
  bool apply_volume(double volume);

  VXAudioReceiveTrackConfig* const config_;
  std::shared_ptr<void> manager_shared_;
  double volume_ = 1.0;
  bool muted_ = false;
};

class VXAudioSendTrack : public VXAudioSendTrackInterface {
 public:
  VXAudioSendTrack(std::string name, std::shared_ptr<VXAudioSendTrackConfig> config,
                   VXMediaEngineInterface* engine);
  ~VXAudioSendTrack() override;

  void release_pipelines() override;
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType type) override;
  bool link_pipelines() override;
  VXStateChangeReturn set_state(VXState state) override;
  int update_remote_sdp(const VXStreamSdpParams* sdp) override;
  bool track_flag() const override;

  int get_parameters(VXAudioSendParameters* params) override;
  int set_parameters(VXAudioSendParameters* params) override;
  int update_rtp_parameters(const webrtc::RtpParameters& rtp) override;
  uint32_t ssrc() override;
  int set_mute(bool mute) override;
  void set_event_observer(webrtc::SenderEventObserver* observer) override;

 private:
  VXTrackChain chain() const;

  VXAudioSendTrackConfig* const config_;
};

// The shared body of update_remote_sdp: copies a changed record into the
// configuration (created as `Form` when absent), restarts the track around
// the engine's adaptor and answers the adaptor's result.
template <class Form, class Track, class Apply>
int VXTrackUpdateRemoteSdp(Track* track, VXRTCTrackConfig* config, const VXStreamSdpParams* sdp,
                           Apply apply) {
  if (sdp == nullptr) return kVXTrackDone;
  const Form* typed = dynamic_cast<const Form*>(sdp);
  if (typed == nullptr) return kVXTrackFailed;
  if (!config->remote_sdp) config->remote_sdp = std::make_shared<Form>();
  if (VXStreamSdpParamsEqual(*config->remote_sdp, *typed)) return kVXTrackDone;
  *static_cast<Form*>(config->remote_sdp.get()) = *typed;
  track->set_state(kVXStatePaused);
  const int result = apply(track->id(), sdp);
  track->set_state(kVXStatePlaying);
  return result;
}

}  // namespace vexa
