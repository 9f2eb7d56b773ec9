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

std::shared_ptr<VXAudioSendTrackInterface> RTCMediaEngine::create_audio_send_track(
    VXTrackInfo* info, const VXAudioSendSetup& setup) {
  VXTrackObserver* o = observer();
  if (o != nullptr && info != nullptr && setup.params) {
    setup.params->track_flag = true;
    o->OnPrepareAudioSendTrack(info->stream_id, setup.params.get());
  }
  auto track = VXMediaEngine::create_audio_send_track(info, setup);
  if (o != nullptr && info != nullptr) o->OnAudioSendTrackReady(info->stream_id, track);
  return track;
}

std::shared_ptr<VXAudioReceiveTrackInterface> RTCMediaEngine::create_audio_receive_track(
    VXTrackInfo* info, const VXAudioReceiveSetup& setup) {
  VXTrackObserver* o = observer();
  if (o != nullptr && info != nullptr && setup.params) {
    setup.params->track_flag = true;
    o->OnPrepareAudioReceiveTrack(info->stream_id, setup.params.get());
  }
  auto track = VXMediaEngine::create_audio_receive_track(info, setup);
  if (o != nullptr && info != nullptr) o->OnAudioReceiveTrackReady(info->stream_id, track);
  return track;
}

std::shared_ptr<VXVideoSendTrackInterface> RTCMediaEngine::create_video_send_track(
    VXTrackInfo* info, const VXVideoSendSetup& setup) {
  VXTrackObserver* o = observer();
  if (o != nullptr && info != nullptr && setup.params) {
    setup.params->track_flag = true;
    o->OnPrepareVideoSendTrack(info->stream_id, setup.params.get());
  }
  auto track = VXMediaEngine::create_video_send_track(info, setup);
  if (o != nullptr && info != nullptr) o->OnVideoSendTrackReady(info->stream_id, track);
  return track;
}

std::shared_ptr<VXVideoReceiveTrackInterface> RTCMediaEngine::create_video_receive_track(
    VXTrackInfo* info, const VXVideoReceiveSetup& setup) {
  VXTrackObserver* o = observer();
  if (o != nullptr && info != nullptr && setup.params) {
    setup.params->track_flag = true;
    o->OnPrepareVideoReceiveTrack(info->stream_id, setup.params.get());
  }
  auto track = VXMediaEngine::create_video_receive_track(info, setup);
  if (o != nullptr && info != nullptr) o->OnVideoReceiveTrackReady(info->stream_id, track);
  return track;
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
