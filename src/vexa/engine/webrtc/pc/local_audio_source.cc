#include "src/vexa/engine/webrtc/pc/local_audio_source.h"

#include <algorithm>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

rtc::scoped_refptr<LocalAudioSource> LocalAudioSource::Create(
    const cricket::AudioOptions* options) {
  return rtc::scoped_refptr<LocalAudioSource>(new rtc::RefCountedObject<LocalAudioSource>(options));
}

LocalAudioSource::LocalAudioSource(const cricket::AudioOptions* options)
    : options_(options != nullptr ? *options : cricket::AudioOptions()) {}

LocalAudioSource::~LocalAudioSource() {
  liveness_.store(kEndedness);
  std::lock_guard<std::mutex> lock(sink_lock_);
  sinks_.clear();
}

void LocalAudioSource::AddSink(AudioTrackSinkInterface* sink) {
  if (liveness_.load() != kLiveness) {
    RTC_LOG(LS_ERROR) << "Can't register sink as the source isn't live.";
    return;
  }
  std::lock_guard<std::mutex> lock(sink_lock_);
  sinks_.push_back(sink);
}

void LocalAudioSource::RemoveSink(AudioTrackSinkInterface* sink) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  std::erase(sinks_, sink);
}

std::vector<AudioTrackSinkInterface*> LocalAudioSource::sinks() const {
  std::lock_guard<std::mutex> lock(sink_lock_);
  return sinks_;
}

}  // namespace webrtc
