#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "src/vexa/engine/webrtc/pc/local_audio_source.h"
#include "tests/fakes/rtc_log_capture.h"

namespace webrtc {
namespace {

class CountingAudioSink : public AudioTrackSinkInterface {
 public:
  void OnData(const void*, int, int, size_t, size_t) override { ++calls; }
  int calls = 0;
};

class CountingObserver : public ObserverInterface {
 public:
  void OnChanged() override { ++changes; }
  int changes = 0;
};

class CountingAudioObserver : public AudioObserverInterface {
 public:
  void OnSetVolume(double) override { ++volumes; }
  int volumes = 0;
};

TEST(LocalAudioSourceTest, OptionsAreCopiedWholeOrLeftUnset) {
  EXPECT_EQ(LocalAudioSource::Create(nullptr)->options(), cricket::AudioOptions());
  cricket::AudioOptions options;
  options.echo_cancellation = true;
  options.noise_suppression = false;
  rtc::scoped_refptr<LocalAudioSource> source = LocalAudioSource::Create(&options);
  options.auto_gain_control = true;  // later changes of the caller's record stay out
  cricket::AudioOptions kept = source->options();
  EXPECT_EQ(kept.echo_cancellation, std::optional<bool>(true));
  EXPECT_EQ(kept.noise_suppression, std::optional<bool>(false));
  EXPECT_FALSE(kept.auto_gain_control.has_value());
  EXPECT_EQ(source->state(), MediaSourceInterface::kLive);
  EXPECT_FALSE(source->remote());
}

TEST(LocalAudioSourceTest, SinksRepeatAndAreRemovedEveryEntryAtOnce) {
  rtc::scoped_refptr<LocalAudioSource> source = LocalAudioSource::Create(nullptr);
  CountingAudioSink a;
  CountingAudioSink b;
  corvane_test::RtcLogCapture log;
  source->AddSink(&a);
  source->AddSink(&b);
  source->AddSink(&a);
  EXPECT_EQ(source->sinks(), (std::vector<AudioTrackSinkInterface*>{&a, &b, &a}));
  source->RemoveSink(&a);
  EXPECT_EQ(source->sinks(), (std::vector<AudioTrackSinkInterface*>{&b}));
  CountingAudioSink never;
  source->RemoveSink(&never);
  EXPECT_EQ(source->sinks(), (std::vector<AudioTrackSinkInterface*>{&b}));
  EXPECT_FALSE(log.Contains("isn't live"));
  // The source delivers no audio of its own.
  EXPECT_EQ(a.calls + b.calls, 0);
}

TEST(LocalAudioSourceTest, VolumeAndAudioObserversChangeNothing) {
  rtc::scoped_refptr<LocalAudioSource> source = LocalAudioSource::Create(nullptr);
  CountingObserver observer;
  CountingAudioObserver audio_observer;
  source->RegisterObserver(&observer);
  source->RegisterAudioObserver(&audio_observer);
  source->SetVolume(0.5);
  EXPECT_EQ(observer.changes, 0);
  EXPECT_EQ(audio_observer.volumes, 0);
  source->UnregisterAudioObserver(&audio_observer);
  source->UnregisterObserver(&observer);
}

TEST(LocalAudioSourceTest, SinksMayComeAndGoFromManyThreads) {
  rtc::scoped_refptr<LocalAudioSource> source = LocalAudioSource::Create(nullptr);
  std::vector<CountingAudioSink> sinks(4);
  std::vector<std::thread> threads;
  for (auto& sink : sinks) {
    threads.emplace_back([&source, &sink] {
      for (int i = 0; i < 200; ++i) {
        source->AddSink(&sink);
        source->RemoveSink(&sink);
      }
      source->AddSink(&sink);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(source->sinks().size(), sinks.size());
}

}  // namespace
}  // namespace webrtc
