#include "src/vexa/engine/media/rtc_media_engine.h"

#include <utility>

namespace vexa {

void RTCMediaEngine::register_track_observer(VXTrackObserver* observer) {
  std::lock_guard<std::mutex> lock(observer_mutex_);
  track_observer_ = observer;
}

VXTrackObserver* RTCMediaEngine::observer() {
  std::lock_guard<std::mutex> lock(observer_mutex_);
  return track_observer_;
}

namespace {

// Lets the observer prepare the new track's parameters, creates the track
// through `create`, then hands the observer the track.
template <typename Setup, typename Prepare, typename Create, typename Ready>
auto RtcMediaEngineObservedCreate(VXTrackObserver* observer, VXTrackInfo* info,
                                  const Setup& setup, Prepare prepare, Create create,
                                  Ready ready) {
  if (observer != nullptr && info != nullptr && setup.params) {
    setup.params->track_flag = true;
    (observer->*prepare)(info->stream_id, setup.params.get());
  }
  auto track = create();
  if (observer != nullptr && info != nullptr) (observer->*ready)(info->stream_id, track);
  return track;
}

}  // namespace

std::shared_ptr<VXAudioSendTrackInterface> RTCMediaEngine::create_audio_send_track(
    VXTrackInfo* info, const VXAudioSendSetup& setup) {
  return RtcMediaEngineObservedCreate(
      observer(), info, setup, &VXAudioSendTrackObserver::OnPrepareAudioSendTrack,
      [&] { return VXMediaEngine::create_audio_send_track(info, setup); },
      &VXAudioSendTrackObserver::OnAudioSendTrackReady);
}

std::shared_ptr<VXAudioReceiveTrackInterface> RTCMediaEngine::create_audio_receive_track(
    VXTrackInfo* info, const VXAudioReceiveSetup& setup) {
  return RtcMediaEngineObservedCreate(
      observer(), info, setup, &VXAudioReceiveTrackObserver::OnPrepareAudioReceiveTrack,
      [&] { return VXMediaEngine::create_audio_receive_track(info, setup); },
      &VXAudioReceiveTrackObserver::OnAudioReceiveTrackReady);
}

std::shared_ptr<VXVideoSendTrackInterface> RTCMediaEngine::create_video_send_track(
    VXTrackInfo* info, const VXVideoSendSetup& setup) {
  return RtcMediaEngineObservedCreate(
      observer(), info, setup, &VXVideoSendTrackObserver::OnPrepareVideoSendTrack,
      [&] { return VXMediaEngine::create_video_send_track(info, setup); },
      &VXVideoSendTrackObserver::OnVideoSendTrackReady);
}

std::shared_ptr<VXVideoReceiveTrackInterface> RTCMediaEngine::create_video_receive_track(
    VXTrackInfo* info, const VXVideoReceiveSetup& setup) {
  return RtcMediaEngineObservedCreate(
      observer(), info, setup, &VXVideoReceiveTrackObserver::OnPrepareVideoReceiveTrack,
      [&] { return VXMediaEngine::create_video_receive_track(info, setup); },
      &VXVideoReceiveTrackObserver::OnVideoReceiveTrackReady);
}

void RTCMediaEngine::remove_track(uint32_t track_id, int32_t kind) {
  VXTrackObserver* o = observer();
  if (o != nullptr && kind >= kVXTrackAudioSend && kind <= kVXTrackVideoReceive) {
    if (const VXTrackInfo* found = find_track_info_of_kind(track_id, kind)) {
      const VXTrackInfo info = *found;
      switch (kind) {
        case kVXTrackAudioSend:
          o->OnAudioSendTrackRemove(info.stream_id, info);
          break;
        case kVXTrackAudioReceive:
          o->OnAudioReceiveTrackRemove(info.stream_id, info);
          break;
        case kVXTrackVideoSend:
          o->OnVideoSendTrackRemove(info.stream_id, info);
          break;
        default:
          o->OnVideoReceiveTrackRemove(info.stream_id, info);
          break;
      }
    }
  }
  VXMediaEngine::remove_track(track_id, kind);
}

void RTCMediaEngine::post_observer_task(std::function<void()> task) {
  VXTrackObserver* o = observer();
  if (o != nullptr && task) o->OnObserverTask(task);
}

}  // namespace vexa
