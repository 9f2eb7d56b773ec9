#pragma once

// Media streams, tracks and sources as the peer connection hands them out.
// Every object here is reference counted and reaches other threads only
// through its proxy (media_stream_proxy.h, media_stream_track_proxy.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/notifier.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/api/video_source_interface.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

class VideoFrame;

// Told when the first packet of a track arrived.
class TrackFirstPacketInterface {
 public:
  // (track id, kind "audio"/"video", time).
  virtual void OnFirstPacketArrived(const std::string& track_id,
                                    const std::string& kind,
                                    int64_t time) = 0;

 protected:
  virtual ~TrackFirstPacketInterface() = default;
};

// The application's observer of a stream's first packets.
class MediaStreamFirstPacketObserver {
 public:
  virtual void OnFirstPacketArrived(const std::string& track_id,
                                    const std::string& kind,
                                    int64_t time) = 0;

 protected:
  virtual ~MediaStreamFirstPacketObserver() = default;
};

class MediaSourceInterface : public rtc::RefCountInterface,
                             public NotifierInterface {
 public:
  enum SourceState { kInitializing, kLive, kEnded, kMuted };

  virtual SourceState state() const = 0;
  virtual bool remote() const = 0;

 protected:
  ~MediaSourceInterface() override = default;
};

class MediaStreamTrackInterface : public rtc::RefCountInterface,
                                  public NotifierInterface {
 public:
  enum TrackState { kLive, kEnded };

  static constexpr const char kAudioKind[] = "audio";
  static constexpr const char kVideoKind[] = "video";

  virtual std::string kind() const = 0;
  virtual std::string id() const = 0;
  virtual bool enabled() const = 0;
  // True when the value changed.
  virtual bool set_enabled(bool enable) = 0;
  virtual TrackState state() const = 0;
  // The observer told by OnFristPacketReceived.
  virtual void SetFirstPacketReceived(TrackFirstPacketInterface* observer) = 0;
  // Calls the first-packet observer, when one is set, with the track's id,
  // its kind and `time`.
  virtual void OnFristPacketReceived(int64_t time) = 0;

 protected:
  ~MediaStreamTrackInterface() override = default;
};

// Receives a track's audio.
// One block of received audio as the engine's receive path hands it on.
struct RemoteAudioData {
  const int16_t* samples = nullptr;
  size_t samples_per_channel = 0;
  int32_t sample_rate_hz = 0;
  size_t channels = 0;
  int32_t reserved = 0;  // not read by the sources
  int32_t extra = 0;     // forwarded to the sinks unchanged
};

class AudioTrackSinkInterface {
 public:
  virtual void OnData(const void* audio_data, int bits_per_sample,
                      int sample_rate, size_t number_of_channels,
                      size_t number_of_frames) = 0;
  // Samples of a remote block with its forwarded value; the default drops
  // the value.
  virtual void OnSamples(const void* audio_data, int bits_per_sample, int sample_rate,
                         size_t number_of_channels, size_t number_of_frames,
                         int32_t /*extra*/) {
    OnData(audio_data, bits_per_sample, sample_rate, number_of_channels, number_of_frames);
  }
  // The whole remote block, after OnSamples.
  virtual void OnBlock(const RemoteAudioData& /*block*/) {}

 protected:
  virtual ~AudioTrackSinkInterface() = default;
};

class AudioObserverInterface {
 public:
  virtual void OnSetVolume(double volume) = 0;

 protected:
  virtual ~AudioObserverInterface() = default;
};

class AudioSourceInterface : public MediaSourceInterface {
 public:
  // Volume of a remote source, 0 to 10.
  virtual void SetVolume(double /*volume*/) {}
  virtual void RegisterAudioObserver(AudioObserverInterface* /*observer*/) {}
  virtual void UnregisterAudioObserver(AudioObserverInterface* /*observer*/) {}
  virtual void AddSink(AudioTrackSinkInterface* /*sink*/) {}
  virtual void RemoveSink(AudioTrackSinkInterface* /*sink*/) {}

 protected:
  ~AudioSourceInterface() override = default;
};

// Statistics of the audio processing applied to a local track.
class AudioProcessorInterface : public rtc::RefCountInterface {
 public:
  struct AudioProcessorStatistics {
    bool typing_noise_detected = false;
    std::optional<double> echo_return_loss;
    std::optional<double> echo_return_loss_enhancement;
  };
  virtual AudioProcessorStatistics GetStats(bool has_remote_tracks) = 0;

 protected:
  ~AudioProcessorInterface() override = default;
};

class AudioTrackInterface : public MediaStreamTrackInterface {
 public:
  // Not counted: the track keeps its source.
  virtual AudioSourceInterface* GetSource() const = 0;
  virtual void AddSink(AudioTrackSinkInterface* sink) = 0;
  virtual void RemoveSink(AudioTrackSinkInterface* sink) = 0;
  // The signal level 0 to 32767; false when not known.
  virtual bool GetSignalLevel(int* /*level*/) { return false; }
  virtual rtc::scoped_refptr<AudioProcessorInterface> GetAudioProcessor() {
    return nullptr;
  }

 protected:
  ~AudioTrackInterface() override = default;
};

class VideoTrackSourceInterface
    : public MediaSourceInterface,
      public rtc::VideoSourceInterface<VideoFrame> {
 public:
  struct Stats {
    int input_width = 0;
    int input_height = 0;
  };

  virtual bool is_screencast() const = 0;
  virtual std::optional<bool> needs_denoising() const = 0;
  // False when the source has no statistics.
  virtual bool GetStats(Stats* stats) = 0;

 protected:
  ~VideoTrackSourceInterface() override = default;
};

class VideoTrackInterface : public MediaStreamTrackInterface,
                            public rtc::VideoSourceInterface<VideoFrame> {
 public:
  enum class ContentHint { kNone, kFluid, kDetailed, kText };

  void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* /*sink*/,
                       const rtc::VideoSinkWants& /*wants*/) override {}
  void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* /*sink*/) override {}

  // Not counted: the track keeps its source.
  virtual VideoTrackSourceInterface* GetSource() const = 0;
  virtual ContentHint content_hint() const { return ContentHint::kNone; }
  virtual void set_content_hint(ContentHint /*hint*/) {}

 protected:
  ~VideoTrackInterface() override = default;
};

using AudioTrackVector = std::vector<rtc::scoped_refptr<AudioTrackInterface>>;
using VideoTrackVector = std::vector<rtc::scoped_refptr<VideoTrackInterface>>;

class MediaStreamInterface : public rtc::RefCountInterface,
                             public TrackFirstPacketInterface,
                             public NotifierInterface {
 public:
  virtual std::string id() const = 0;
  virtual void SetFirstPacketObserver(MediaStreamFirstPacketObserver* observer) = 0;
  virtual AudioTrackVector GetAudioTracks() = 0;
  virtual VideoTrackVector GetVideoTracks() = 0;
  virtual rtc::scoped_refptr<AudioTrackInterface> FindAudioTrack(
      const std::string& track_id) = 0;
  virtual rtc::scoped_refptr<VideoTrackInterface> FindVideoTrack(
      const std::string& track_id) = 0;
  virtual bool AddTrack(VideoTrackInterface* track) = 0;
  virtual bool AddTrack(AudioTrackInterface* track) = 0;
  virtual bool RemoveTrack(VideoTrackInterface* track) = 0;
  virtual bool RemoveTrack(AudioTrackInterface* track) = 0;

 protected:
  ~MediaStreamInterface() override = default;
};

}  // namespace webrtc
