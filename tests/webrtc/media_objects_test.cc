#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webrtc/media/base/video_broadcaster.h"
#include "webrtc/pc/media_objects.h"
#include "webrtc/pc/video_track_source.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {
namespace {

class ChangeCounter : public ObserverInterface {
 public:
  void OnChanged() override { ++changes; }
  int changes = 0;
};

class DiscardSink : public rtc::VideoSinkInterface<VideoFrame> {
 public:
  void OnFrame(const VideoFrame&) override {}
  void OnDiscardedFrame() override { ++discarded; }
  int discarded = 0;
};

class BroadcastingSource : public VideoTrackSource {
 public:
  BroadcastingSource() : VideoTrackSource(true) {}
  rtc::VideoBroadcaster broadcaster;

 protected:
  rtc::VideoSourceInterface<VideoFrame>* source() override { return &broadcaster; }
};

TEST(MediaObjectsTest, StreamHoldsOneTrackPerIdAndAnnouncesChanges) {
  rtc::scoped_refptr<MediaStream> stream = MediaStream::Create("s");
  ChangeCounter counter;
  stream->RegisterObserver(&counter);
  auto a1 = AudioTrack::Create("a", nullptr);
  auto a1_again = AudioTrack::Create("a", nullptr);
  auto v1 = VideoTrack::Create("v", nullptr, nullptr);
  struct Step {
    const char* what;
    std::function<bool()> run;
    bool result;
    size_t audio;
    size_t video;
  };
  const std::vector<Step> steps = {
      {"add audio", [&] { return stream->AddTrack(a1.get()); }, true, 1, 0},
      {"same id again", [&] { return stream->AddTrack(a1_again.get()); }, false, 1, 0},
      {"add video", [&] { return stream->AddTrack(v1.get()); }, true, 1, 1},
      {"remove by id", [&] { return stream->RemoveTrack(a1_again.get()); }, true, 0, 1},
      {"remove absent", [&] { return stream->RemoveTrack(a1.get()); }, false, 0, 1},
  };
  int expected_changes = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(step.run(), step.result) << step.what;
    if (step.result) ++expected_changes;
    EXPECT_EQ(stream->GetAudioTracks().size(), step.audio) << step.what;
    EXPECT_EQ(stream->GetVideoTracks().size(), step.video) << step.what;
    EXPECT_EQ(counter.changes, expected_changes) << step.what;
  }
  EXPECT_EQ(stream->FindVideoTrack("v").get(), v1.get());
  EXPECT_EQ(stream->FindAudioTrack("a"), nullptr);
  stream->UnregisterObserver(&counter);
}

TEST(MediaObjectsTest, TrackSinksReachTheSourcesBroadcaster) {
  auto source = rtc::scoped_refptr<BroadcastingSource>(new rtc::RefCountedObject<BroadcastingSource>());
  auto track = VideoTrack::Create("v", source, nullptr);
  DiscardSink one;
  DiscardSink two;
  track->AddOrUpdateSink(&one, rtc::VideoSinkWants());
  track->AddOrUpdateSink(&one, rtc::VideoSinkWants());  // an update, not a second entry
  track->AddOrUpdateSink(&two, rtc::VideoSinkWants());
  EXPECT_EQ(source->broadcaster.sink_count(), 2u);
  source->broadcaster.OnDiscardedFrame();
  track->RemoveSink(&one);
  source->broadcaster.OnDiscardedFrame();
  EXPECT_EQ(one.discarded, 1);
  EXPECT_EQ(two.discarded, 2);

  ChangeCounter counter;
  source->RegisterObserver(&counter);
  source->SetState(MediaSourceInterface::kLive);
  source->SetState(MediaSourceInterface::kLive);
  source->SetState(MediaSourceInterface::kEnded);
  EXPECT_EQ(counter.changes, 2);
  source->UnregisterObserver(&counter);
  track->RemoveSink(&two);
}

TEST(MediaObjectsTest, TrackEnabledAndFirstPacketReachTheirObservers) {
  class Recorder : public TrackFirstPacketInterface {
   public:
    void OnFirstPacketArrived(const std::string& id, const std::string& kind, int64_t time) override {
      seen.push_back(id + "/" + kind + "/" + std::to_string(time));
    }
    std::vector<std::string> seen;
  };
  auto track = AudioTrack::Create("a", nullptr);
  ChangeCounter counter;
  track->RegisterObserver(&counter);
  EXPECT_FALSE(track->set_enabled(true));
  EXPECT_TRUE(track->set_enabled(false));
  EXPECT_EQ(counter.changes, 1);
  track->OnFristPacketReceived(5);  // no observer yet: nothing
  Recorder recorder;
  track->SetFirstPacketReceived(&recorder);
  track->OnFristPacketReceived(9);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"a/audio/9"}));
  track->UnregisterObserver(&counter);
}

}  // namespace
}  // namespace webrtc
