#include "src/vexa/engine/webrtc/pc/remote_audio_source.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

rtc::scoped_refptr<RemoteAudioSource> RemoteAudioSource::Create(rtc::Thread* worker_thread) {
  return rtc::scoped_refptr<RemoteAudioSource>(
      new rtc::RefCountedObject<RemoteAudioSource>(worker_thread));
}

RemoteAudioSource::RemoteAudioSource(rtc::Thread* worker_thread)
    : main_thread_(rtc::Thread::Current()), worker_thread_(worker_thread) {}

RemoteAudioSource::~RemoteAudioSource() = default;

void RemoteAudioSource::SetVolume(double volume) {
  for (AudioObserverInterface* observer : volume_observers_) observer->OnSetVolume(volume);
}

void RemoteAudioSource::RegisterAudioObserver(AudioObserverInterface* observer) {
  volume_observers_.push_back(observer);
}

void RemoteAudioSource::UnregisterAudioObserver(AudioObserverInterface* observer) {
  std::erase(volume_observers_, observer);
}

void RemoteAudioSource::AddSink(AudioTrackSinkInterface* sink) {
  if (state_ != kLive) {
    RTC_LOG(LS_ERROR) << "Can't register sink as the source isn't live.";
    return;
  }
  std::lock_guard<std::mutex> lock(sink_lock_);
  sinks_.push_back(sink);
}

void RemoteAudioSource::RemoveSink(AudioTrackSinkInterface* sink) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  std::erase(sinks_, sink);
}

void RemoteAudioSource::OnData(const RemoteAudioData& block) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  for (AudioTrackSinkInterface* sink : sinks_) {
    sink->OnSamples(block.samples, 16, block.sample_rate_hz, block.channels,
                    block.samples_per_channel, block.extra);
    sink->OnBlock(block);
  }
}

void RemoteAudioSource::OnAudioChannelGone() {
  // The message keeps the source alive until it is handled (or dropped with
  // its thread).
  main_thread_->Post(
      rtc::Location("webrtc::RemoteAudioSource::OnAudioChannelGone", __FILE__), this, 0,
      new rtc::TypedMessageData<rtc::scoped_refptr<RemoteAudioSource>>(
          rtc::scoped_refptr<RemoteAudioSource>(this)));
}

void RemoteAudioSource::OnMessage(rtc::Message* msg) {
  sinks_.clear();
  state_ = kEnded;
  FireOnChanged();
  // May destroy the source.
  delete msg->pdata;
  msg->pdata = nullptr;
}

}  // namespace webrtc
