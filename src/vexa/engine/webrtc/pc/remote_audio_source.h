#pragma once

// RemoteAudioSource: the source behind a remote audio track. The receive
// path feeds it blocks of received audio (the engine's audio receive
// thread), which it fans out to its sinks; when the engine's audio channel
// goes away it ends itself on the thread that created it (the main thread).
// Sinks are added and removed on the main thread under the sink lock, so a
// sink never receives data after RemoveSink returned.

#include <mutex>
#include <vector>

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/notifier.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {

class RemoteAudioSource : public Notifier<AudioSourceInterface>, public rtc::MessageHandler {
 public:
  // Held through counted references only.
  static rtc::scoped_refptr<RemoteAudioSource> Create(rtc::Thread* worker_thread);

  SourceState state() const override { return state_; }
  bool remote() const override { return true; }
  void SetVolume(double volume) override;
  void RegisterAudioObserver(AudioObserverInterface* observer) override;
  void UnregisterAudioObserver(AudioObserverInterface* observer) override;
  void AddSink(AudioTrackSinkInterface* sink) override;
  void RemoveSink(AudioTrackSinkInterface* sink) override;

  // The engine's audio receive thread.
  void OnData(const RemoteAudioData& block);
  // Any thread; the source ends later on the main thread.
  void OnAudioChannelGone();

  void OnMessage(rtc::Message* msg) override;
  rtc::Thread* worker_thread() const { return worker_thread_; }

 protected:
  explicit RemoteAudioSource(rtc::Thread* worker_thread);
  ~RemoteAudioSource() override;

 private:
  rtc::Thread* const main_thread_;
  rtc::Thread* const worker_thread_;
  std::vector<AudioObserverInterface*> volume_observers_;
  std::mutex sink_lock_;
  std::vector<AudioTrackSinkInterface*> sinks_;
  SourceState state_ = kLive;
};

}  // namespace webrtc
