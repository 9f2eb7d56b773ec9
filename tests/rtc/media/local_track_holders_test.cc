// Local track holders over a factory double that makes plain tracks: tracks
// come once the factory exists, keep the holder's enabled state, and carry
// the holder's null sink.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/media/local_track_holders.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/rtc/media/session_mux_doubles.h"
#include "webrtc/pc/media_objects.h"

namespace vedodado {
namespace {

// An audio source that counts the sinks attached to it.
class CountingAudioSource : public webrtc::Notifier<webrtc::AudioSourceInterface> {
 public:
  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  void AddSink(webrtc::AudioTrackSinkInterface*) override { ++sinks; }
  void RemoveSink(webrtc::AudioTrackSinkInterface*) override { --sinks; }
  int sinks = 0;
};

class TrackMakingFactory : public mux_test::ScriptedPcFactory {
 public:
  rtc::scoped_refptr<webrtc::AudioSourceInterface> CreateAudioSource(
      const cricket::AudioOptions&) override {
    ++audio_sources;
    last_source = rtc::scoped_refptr<CountingAudioSource>(
        new rtc::RefCountedObject<CountingAudioSource>());
    return last_source;
  }
  rtc::scoped_refptr<webrtc::AudioTrackInterface> CreateAudioTrack(
      const std::string& label, webrtc::AudioSourceInterface* source) override {
    labels.push_back(label);
    return webrtc::AudioTrack::Create(label,
                                      rtc::scoped_refptr<webrtc::AudioSourceInterface>(source));
  }
  rtc::scoped_refptr<webrtc::VideoTrackInterface> CreateVideoTrack(
      const std::string& label, webrtc::VideoTrackSourceInterface* source) override {
    labels.push_back(label);
    return webrtc::VideoTrack::Create(
        label, rtc::scoped_refptr<webrtc::VideoTrackSourceInterface>(source), nullptr);
  }
  int audio_sources = 0;
  rtc::scoped_refptr<CountingAudioSource> last_source;
  std::vector<std::string> labels;
};

class LocalTrackHoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    wrapper_ = std::make_shared<PeerConnectionFactoryWrapper>(context_);
    factory_ = rtc::scoped_refptr<TrackMakingFactory>(
        new rtc::RefCountedObject<TrackMakingFactory>());
  }
  void InstallFactory() {
    wrapper_->SetFactory(factory_.get());
    context_->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory,
                                                         wrapper_);
  }
  void TearDown() override { ContextRegistry::Instance().Remove(context_->handle()); }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<PeerConnectionFactoryWrapper> wrapper_;
  rtc::scoped_refptr<TrackMakingFactory> factory_;
};

TEST_F(LocalTrackHoldersTest, AudioTrackIsMadeOnceWithTheHoldersStateAndSink) {
  LocalAudioTrackHolder holder;
  // Before the factory exists nothing is made.
  EXPECT_EQ(holder.GetOrCreateAudioTrack(context_, "a"), nullptr);
  holder.SetEnabled(false);
  InstallFactory();
  rtc::scoped_refptr<webrtc::AudioTrackInterface> first =
      holder.GetOrCreateAudioTrack(context_, "a");
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->enabled());
  EXPECT_EQ(holder.GetOrCreateAudioTrack(context_, "other"), first);
  EXPECT_EQ(factory_->audio_sources, 1);
  EXPECT_EQ(factory_->labels, std::vector<std::string>{"a"});
  EXPECT_EQ(factory_->last_source->sinks, 1);
  holder.SetEnabled(true);
  EXPECT_TRUE(first->enabled());
}

TEST_F(LocalTrackHoldersTest, AudioHolderTakesItsSinkOffTheTrackWhenItGoes) {
  InstallFactory();
  rtc::scoped_refptr<CountingAudioSource> source;
  {
    LocalAudioTrackHolder holder;
    ASSERT_NE(holder.GetOrCreateAudioTrack(context_, "a"), nullptr);
    source = factory_->last_source;
    EXPECT_EQ(source->sinks, 1);
  }
  EXPECT_EQ(source->sinks, 0);
}

TEST_F(LocalTrackHoldersTest, VideoTrackIsMadeOnceOverItsOwnSourceAndDisabledAtTheEnd) {
  rtc::scoped_refptr<webrtc::VideoTrackInterface> track;
  {
    LocalVideoTrackHolder holder;
    EXPECT_EQ(holder.GetOrCreateVideoTrack(context_, "v"), nullptr);
    InstallFactory();
    track = holder.GetOrCreateVideoTrack(context_, "v");
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->enabled());
    EXPECT_EQ(holder.GetOrCreateVideoTrack(context_, "v"), track);
    ASSERT_NE(track->GetSource(), nullptr);
    EXPECT_FALSE(track->GetSource()->remote());
    holder.SetEnabled(false);
    EXPECT_FALSE(track->enabled());
    holder.SetEnabled(true);
  }
  EXPECT_FALSE(track->enabled());
}

TEST_F(LocalTrackHoldersTest, SinkAttachmentsFollowTheirTrack) {
  InstallFactory();
  LocalAudioTrackHolder first;
  LocalAudioTrackHolder second;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> a = first.GetOrCreateAudioTrack(context_, "a");
  rtc::scoped_refptr<CountingAudioSource> a_source = factory_->last_source;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> b = second.GetOrCreateAudioTrack(context_, "b");
  rtc::scoped_refptr<CountingAudioSource> b_source = factory_->last_source;
  {
    AudioSinkAttachment attachment;
    attachment.AddSink();  // no track yet: nothing
    attachment.SetTrack(a);
    attachment.AddSink();
    EXPECT_EQ(a_source->sinks, 2);
    attachment.SetTrack(b);
    EXPECT_EQ(a_source->sinks, 1);
    attachment.AddSink();
    EXPECT_EQ(b_source->sinks, 2);
  }
  EXPECT_EQ(b_source->sinks, 1);
}

}  // namespace
}  // namespace vedodado
