// The local-stream observer of the offer/answer handler: which tracks it
// reports as added or removed when the stream notifies a change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/webrtc/pc/stream_collection.h"
#include "tests/vexa/engine/pc/rtp_doubles.h"
#include "webrtc/api/notifier.h"

namespace webrtc {
namespace {

using vexa::sender_test::LocalAudioTrack;
using vexa::sender_test::LocalVideoTrack;
using vexa::sender_test::MakeRef;

// A stream whose track lists the test sets before it notifies.
class ListedStream : public Notifier<MediaStreamInterface> {
 public:
  std::string id() const override { return "listed"; }
  void SetFirstPacketObserver(MediaStreamFirstPacketObserver*) override {}
  void OnFirstPacketArrived(const std::string&, const std::string&, int64_t) override {}
  AudioTrackVector GetAudioTracks() override { return audio; }
  VideoTrackVector GetVideoTracks() override { return video; }
  rtc::scoped_refptr<AudioTrackInterface> FindAudioTrack(const std::string&) override {
    return nullptr;
  }
  rtc::scoped_refptr<VideoTrackInterface> FindVideoTrack(const std::string&) override {
    return nullptr;
  }
  bool AddTrack(AudioTrackInterface*) override { return false; }
  bool AddTrack(VideoTrackInterface*) override { return false; }
  bool RemoveTrack(AudioTrackInterface*) override { return false; }
  bool RemoveTrack(VideoTrackInterface*) override { return false; }
  bool observed() const { return !observers_.empty(); }

  AudioTrackVector audio;
  VideoTrackVector video;
};

rtc::scoped_refptr<AudioTrackInterface> Audio(const std::string& id) {
  return MakeRef<LocalAudioTrack>(id);
}
rtc::scoped_refptr<VideoTrackInterface> Video(const std::string& id) {
  return MakeRef<LocalVideoTrack>(id);
}

class MediaStreamObserverTest : public ::testing::Test {
 protected:
  MediaStreamObserverTest() : stream_(MakeRef<ListedStream>()) {}

  void Observe() {
    auto record = [this](const char* what) {
      return [this, what](auto* track, MediaStreamInterface* stream) {
        EXPECT_EQ(stream, stream_.get());
        calls_.push_back(std::string(what) + " " + track->id());
      };
    };
    observer_ = std::make_unique<MediaStreamObserver>(
        stream_, record("audio added"), record("audio removed"), record("video added"),
        record("video removed"));
  }

  rtc::scoped_refptr<ListedStream> stream_;
  std::unique_ptr<MediaStreamObserver> observer_;
  std::vector<std::string> calls_;
};

TEST_F(MediaStreamObserverTest, ReportsRemovalsBeforeAdditionsAudioBeforeVideo) {
  stream_->audio = {Audio("a1"), Audio("a2")};
  stream_->video = {Video("v1"), Video("v2")};
  Observe();
  EXPECT_TRUE(stream_->observed());
  stream_->FireOnChanged();
  EXPECT_TRUE(calls_.empty());  // tracks present at construction are not reported

  // One audio track gained, one video track lost, in one change.
  stream_->audio = {Audio("a1"), Audio("a2"), Audio("a3")};
  stream_->video = {stream_->video[0]};
  stream_->FireOnChanged();
  EXPECT_EQ(calls_, (std::vector<std::string>{"audio added a3", "video removed v2"}));

  // Both kinds change at once: removals first, audio first.
  calls_.clear();
  stream_->audio = {Audio("a4")};
  stream_->video = {Video("v3"), Video("v1")};
  stream_->FireOnChanged();
  EXPECT_EQ(calls_, (std::vector<std::string>{"audio removed a1", "audio removed a2",
                                              "audio removed a3", "audio added a4",
                                              "video added v3"}));
}

TEST_F(MediaStreamObserverTest, TracksAreMatchedByIdOnly) {
  stream_->audio = {Audio("a1"), Audio("a2")};
  stream_->video = {Video("v1")};
  Observe();
  struct Case {
    const char* change;
    AudioTrackVector audio;
    VideoTrackVector video;
  };
  const Case cases[] = {
      {"no change", stream_->audio, stream_->video},
      {"order swapped", {stream_->audio[1], stream_->audio[0]}, stream_->video},
      {"objects replaced under the same ids", {Audio("a2"), Audio("a1")}, {Video("v1")}},
  };
  for (const Case& c : cases) {
    stream_->audio = c.audio;
    stream_->video = c.video;
    stream_->FireOnChanged();
    EXPECT_TRUE(calls_.empty()) << c.change;
  }
  // The cached lists follow the stream: dropping a2 now reports it once.
  stream_->audio = {stream_->audio[1]};
  stream_->FireOnChanged();
  stream_->FireOnChanged();
  EXPECT_EQ(calls_, (std::vector<std::string>{"audio removed a2"}));
}

TEST_F(MediaStreamObserverTest, DestructionUnregistersFromTheStream) {
  Observe();
  ASSERT_TRUE(stream_->observed());
  observer_.reset();
  EXPECT_FALSE(stream_->observed());
  stream_->audio = {Audio("late")};
  stream_->FireOnChanged();
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace webrtc
