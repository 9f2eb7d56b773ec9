#pragma once

// The audio source the peer-connection factory hands out for local audio
// tracks. It keeps its creation options and a list of sinks but produces no
// audio: the engine's local audio travels through the media engine's own
// tracks. Sinks may be added and removed from any thread; observers are
// registered on the signaling thread.

#include <atomic>
#include <mutex>
#include <vector>

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/notifier.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/media/base/audio_options.h"

namespace webrtc {

class LocalAudioSource : public Notifier<AudioSourceInterface> {
 public:
  // Null `options` leaves every option unset.
  static rtc::scoped_refptr<LocalAudioSource> Create(const cricket::AudioOptions* options);

  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  // Refused, with an error log, once the source is no longer live.
  void AddSink(AudioTrackSinkInterface* sink) override;
  // Removes every entry of `sink`.
  void RemoveSink(AudioTrackSinkInterface* sink) override;
  cricket::AudioOptions options() const { return options_; }

  // The sinks in registration order (entries may repeat).
  std::vector<AudioTrackSinkInterface*> sinks() const;

 protected:
  explicit LocalAudioSource(const cricket::AudioOptions* options);
  ~LocalAudioSource() override;

 private:
  static constexpr int kLiveness = 1;
  static constexpr int kEndedness = 2;

  const cricket::AudioOptions options_;
  mutable std::mutex sink_lock_;
  std::vector<AudioTrackSinkInterface*> sinks_;
  std::atomic<int> liveness_{kLiveness};
};

}  // namespace webrtc
