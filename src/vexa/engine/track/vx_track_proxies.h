#pragma once

// The proxies the media engine hands out for its tracks. Each implements its
// track's interface and runs every operation synchronously on the engine's
// worker thread (inline when the caller already is that thread); it owns the
// wrapped track and deletes it there. `track_flag` answers true from the
// proxy's own base without reaching the track. `internal_track` bypasses the
// worker thread and serves only the engine right after creation.

#include <memory>
#include <string>
#include <utility>

#include "src/vexa/engine/track/vx_audio_tracks.h"
#include "src/vexa/engine/track/vx_video_tracks.h"
#include "webrtc/api/proxy.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

// Runs `call` synchronously on `thread` through the proxies' call machinery
// (inline when the caller is on it) and answers its result; inline without a
// thread.
template <class R, class Call>
R VXTrackProxyRun(rtc::Thread* thread, const rtc::Location& location, Call&& call) {
  if (thread == nullptr) return call();
  webrtc::proxy_internal::ResultSlot<R> result;
  auto run = [&result, &call] { result.Run(call); };
  webrtc::FunctorCall<decltype(run)>(std::move(run)).Marshal(location, thread);
  return result.Move();
}

#define VX_TRACK_PROXY_CALL(R, expr) \
  VXTrackProxyRun<R>(worker_thread_, RTC_FROM_HERE, [&]() -> R { return expr; })

// Slots shared by the four proxies.
#define VX_TRACK_PROXY_COMMON(ProxyName, TrackClass)                                             \
 public:                                                                                         \
  ProxyName(rtc::Thread* worker_thread, TrackClass* track)                                       \
      : worker_thread_(worker_thread), track_(track) {}                                          \
  ~ProxyName() override { VX_TRACK_PROXY_CALL(void, delete_track()); }                           \
  TrackClass* internal_track() const { return track_; }                                          \
  rtc::Thread* worker_thread() const { return worker_thread_; }                                  \
  void release_pipelines() override { VX_TRACK_PROXY_CALL(void, track_->release_pipelines()); }  \
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType type) override {                       \
    return VX_TRACK_PROXY_CALL(std::shared_ptr<VXPipeline>, track_->get_pipeline(type));         \
  }                                                                                              \
  bool link_pipelines() override { return VX_TRACK_PROXY_CALL(bool, track_->link_pipelines()); } \
  VXStateChangeReturn set_state(VXState state) override {                                        \
    return VX_TRACK_PROXY_CALL(VXStateChangeReturn, track_->set_state(state));                   \
  }                                                                                              \
  bool is_linked() const override { return VX_TRACK_PROXY_CALL(bool, track_->is_linked()); }     \
  const VXTrackConfig* get_config() const override {                                             \
    const TrackClass* t = track_;                                                                \
    return VX_TRACK_PROXY_CALL(const VXTrackConfig*, t->get_config());                           \
  }                                                                                              \
  VXTrackConfig* get_config() override {                                                         \
    return VX_TRACK_PROXY_CALL(VXTrackConfig*, track_->get_config());                            \
  }                                                                                              \
  VXTrackType type() const override { return VX_TRACK_PROXY_CALL(VXTrackType, track_->type()); } \
  uint32_t id() const override { return VX_TRACK_PROXY_CALL(uint32_t, track_->id()); }           \
  std::string name() const override { return VX_TRACK_PROXY_CALL(std::string, track_->name()); } \
  const VXMediaEngineInterface* media_engine() const override {                                  \
    const TrackClass* t = track_;                                                                \
    return VX_TRACK_PROXY_CALL(const VXMediaEngineInterface*, t->media_engine());                \
  }                                                                                              \
  VXMediaEngineInterface* media_engine() override {                                              \
    return VX_TRACK_PROXY_CALL(VXMediaEngineInterface*, track_->media_engine());                 \
  }                                                                                              \
  int update_local_sdp(const VXStreamSdpParams* sdp) override {                                  \
    return VX_TRACK_PROXY_CALL(int, track_->update_local_sdp(sdp));                              \
  }                                                                                              \
  int update_remote_sdp(const VXStreamSdpParams* sdp) override {                                 \
    return VX_TRACK_PROXY_CALL(int, track_->update_remote_sdp(sdp));                             \
  }                                                                                              \
                                                                                                 \
 private:                                                                                        \
  void delete_track() {                                                                          \
    delete track_;                                                                               \
    track_ = nullptr;                                                                            \
  }                                                                                              \
  rtc::Thread* const worker_thread_;                                                             \
  TrackClass* track_;                                                                            \
                                                                                                 \
 public:

template <class TrackClass>
class VXAudioReceiveTrackProxyWithInternal : public VXAudioReceiveTrackInterface {
  VX_TRACK_PROXY_COMMON(VXAudioReceiveTrackProxyWithInternal, TrackClass)
  bool set_output_volume(double volume) override {
    return VX_TRACK_PROXY_CALL(bool, track_->set_output_volume(volume));
  }
  bool set_output_direction(qae::QuillAudioSpatialRenderInfo info) override {
    return VX_TRACK_PROXY_CALL(bool, track_->set_output_direction(info));
  }
  int get_parameters(VXAudioRecvParameters* params) override {
    return VX_TRACK_PROXY_CALL(int, track_->get_parameters(params));
  }
  void set_jitter_buffer_minimum_delay(uint16_t delay_ms) override {
    VX_TRACK_PROXY_CALL(void, track_->set_jitter_buffer_minimum_delay(delay_ms));
  }
  void set_subscribe_event_session_id(uint16_t session_id) override {
    VX_TRACK_PROXY_CALL(void, track_->set_subscribe_event_session_id(session_id));
  }
  void set_event_observer(webrtc::ReceiverEventObserver* observer) override {
    VX_TRACK_PROXY_CALL(void, track_->set_event_observer(observer));
  }
  int rescale_stream_volume(double gain, int fade_interval) override {
    return VX_TRACK_PROXY_CALL(int, track_->rescale_stream_volume(gain, fade_interval));
  }
  int set_mute(bool mute) override { return VX_TRACK_PROXY_CALL(int, track_->set_mute(mute)); }
};

template <class TrackClass>
class VXAudioSendTrackProxyWithInternal : public VXAudioSendTrackInterface {
  VX_TRACK_PROXY_COMMON(VXAudioSendTrackProxyWithInternal, TrackClass)
  int get_parameters(VXAudioSendParameters* params) override {
    return VX_TRACK_PROXY_CALL(int, track_->get_parameters(params));
  }
  int set_parameters(VXAudioSendParameters* params) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_parameters(params));
  }
  int update_rtp_parameters(const webrtc::RtpParameters& rtp) override {
    return VX_TRACK_PROXY_CALL(int, track_->update_rtp_parameters(rtp));
  }
  uint32_t ssrc() override { return VX_TRACK_PROXY_CALL(uint32_t, track_->ssrc()); }
  int set_mute(bool mute) override { return VX_TRACK_PROXY_CALL(int, track_->set_mute(mute)); }
  void set_event_observer(webrtc::SenderEventObserver* observer) override {
    VX_TRACK_PROXY_CALL(void, track_->set_event_observer(observer));
  }
};

template <class TrackClass>
class VXVideoReceiveTrackProxyWithInternal : public VXVideoReceiveTrackInterface {
  VX_TRACK_PROXY_COMMON(VXVideoReceiveTrackProxyWithInternal, TrackClass)
  int get_parameters(VXVideoRecvParameters* params) override {
    return VX_TRACK_PROXY_CALL(int, track_->get_parameters(params));
  }
  int set_parameters(VXVideoRecvParameters* params) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_parameters(params));
  }
  int update_parameters(const webrtc::RtpParameters& rtp) override {
    return VX_TRACK_PROXY_CALL(int, track_->update_parameters(rtp));
  }
  void set_subscribe_event_session_id(uint16_t session_id) override {
    VX_TRACK_PROXY_CALL(void, track_->set_subscribe_event_session_id(session_id));
  }
  void update_subscribe_params(const webrtc::SubscribeParams& params) override {
    VX_TRACK_PROXY_CALL(void, track_->update_subscribe_params(params));
  }
  void set_jitter_buffer_minimum_delay(uint16_t delay_ms) override {
    VX_TRACK_PROXY_CALL(void, track_->set_jitter_buffer_minimum_delay(delay_ms));
  }
  void set_event_observer(webrtc::ReceiverEventObserver* observer) override {
    VX_TRACK_PROXY_CALL(void, track_->set_event_observer(observer));
  }
  int set_video_sink(Sink* sink) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_video_sink(sink));
  }
  int set_video_render(std::shared_ptr<VXVideoRenderInterface> render) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_video_render(std::move(render)));
  }
  bool has_video_render() override { return VX_TRACK_PROXY_CALL(bool, track_->has_video_render()); }
  int set_video_encoded_sink(std::shared_ptr<VXVideoEncodedSinkInterface> sink) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_video_encoded_sink(std::move(sink)));
  }
  int set_video_decoder_controller(
      std::shared_ptr<VXVideoDecControlInterface> controller) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_video_decoder_controller(std::move(controller)));
  }
  int set_mute(bool mute) override { return VX_TRACK_PROXY_CALL(int, track_->set_mute(mute)); }
  int set_stream_direction(int direction) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_stream_direction(direction));
  }
  int set_avsync_stream_id(const std::string& stream_id) override {
    return VX_TRACK_PROXY_CALL(int, track_->set_avsync_stream_id(stream_id));
  }
};

template <class TrackClass>
class VXVideoSendTrackProxyWithInternal : public VXVideoSendTrackInterface {
  VX_TRACK_PROXY_COMMON(VXVideoSendTrackProxyWithInternal, TrackClass)
  int get_parameters(VXVideoSendParameters* params) override {
    return VX_TRACK_PROXY_CALL(int, track_->get_parameters(params));
  }
  int update_rtp_parameters(const webrtc::RtpParameters& rtp) override {
    return VX_TRACK_PROXY_CALL(int, track_->update_rtp_parameters(rtp));
  }
  uint32_t ssrc() override { return VX_TRACK_PROXY_CALL(uint32_t, track_->ssrc()); }
  int set_mute(bool mute) override { return VX_TRACK_PROXY_CALL(int, track_->set_mute(mute)); }
  void set_publish_event_session_id(uint16_t session_id) override {
    VX_TRACK_PROXY_CALL(void, track_->set_publish_event_session_id(session_id));
  }
  void set_event_observer(webrtc::SenderEventObserver* observer) override {
    VX_TRACK_PROXY_CALL(void, track_->set_event_observer(observer));
  }
};

#undef VX_TRACK_PROXY_COMMON
#undef VX_TRACK_PROXY_CALL

using VXAudioReceiveTrackProxy = VXAudioReceiveTrackProxyWithInternal<VXAudioReceiveTrack>;
using VXAudioSendTrackProxy = VXAudioSendTrackProxyWithInternal<VXAudioSendTrack>;
using VXVideoReceiveTrackProxy = VXVideoReceiveTrackProxyWithInternal<VXVideoReceiveTrack>;
using VXVideoSendTrackProxy = VXVideoSendTrackProxyWithInternal<VXVideoSendTrack>;

}  // namespace vexa
