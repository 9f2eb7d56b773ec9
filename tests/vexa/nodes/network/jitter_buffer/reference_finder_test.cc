// Frame reference finder: GoP mode by sequence number and by timestamp,
// composition-time mode and frame-descriptor mode, with stashing, padding,
// stream switches and clearing.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa::video_coding {
namespace {

struct Done {
  int64_t picture_id;
  std::vector<int64_t> references;
  uint32_t timestamp;
};

class FinderFixture : public OnReceivedFrameCallback, public OnCompleteFrameCallback {
 public:
  FinderFixture() : buffer_(PacketBuffer::Create(&clock_, 512, 2048, this)), finder(this) {}
  ~FinderFixture() override {
    built_.clear();
    buffer_->Clear();
  }

  void OnReceivedFrame(std::unique_ptr<VXNetRtpFrameObject> frame) override {
    built_.push_back(std::move(frame));
  }
  void OnCompleteFrame(std::unique_ptr<VXNetRtpFrameObject> frame) override {
    Done d{frame->id.picture_id, {}, frame->rtp_timestamp_};
    for (size_t k = 0; k < frame->num_references; ++k) d.references.push_back(frame->references[k]);
    done.push_back(d);
  }

  // Builds a frame of packets first..last (generic codec) and returns it.
  std::unique_ptr<VXNetRtpFrameObject> Frame(
      uint16_t first, uint16_t last, uint32_t ts, bool key,
      std::shared_ptr<VXVideoFrameDescriptor> descriptor = nullptr, uint8_t simulcast = 0,
      int64_t reference_ts = -1, int32_t composition_ms = 0) {
    for (uint16_t s = first;; ++s) {
      VXNetVCMPacket p;
      p.seq_num = s;
      p.timestamp = ts;
      p.frame_type = key ? 3 : 4;
      p.is_first_packet_in_frame = s == first;
      p.is_last_packet_in_frame = s == last;
      p.video_header.generic_descriptor = descriptor;
      if (descriptor) {
        p.video_header.generic_descriptor = std::make_shared<VXVideoFrameDescriptor>(*descriptor);
        p.video_header.generic_descriptor->start_of_frame = s == first;
      }
      p.video_header.simulcast_index = simulcast;
      p.video_header.reference_frame_timestamp = reference_ts;
      p.video_header.composition_time_ms = composition_ms;
      const uint8_t byte = 1;
      p.SetPayload(&byte, 1);
      buffer_->InsertPacket(&p, 4);
      if (s == last) break;
    }
    EXPECT_FALSE(built_.empty());
    if (built_.empty()) return nullptr;
    auto frame = std::move(built_.back());
    built_.pop_back();
    return frame;
  }

  std::vector<int64_t> Ids() const {
    std::vector<int64_t> ids;
    for (const Done& d : done) ids.push_back(d.picture_id);
    return ids;
  }

 private:
  corvane_test::ManualVXClock clock_{1000};
  std::shared_ptr<PacketBuffer> buffer_;
  std::vector<std::unique_ptr<VXNetRtpFrameObject>> built_;

 public:
  VXNetRtpFrameReferenceFinder finder;
  std::vector<Done> done;
};

std::shared_ptr<VXVideoFrameDescriptor> Descriptor(uint8_t type, uint16_t number,
                                                   uint8_t temporal_id = 255) {
  auto d = std::make_shared<VXVideoFrameDescriptor>();
  d->frame_type = type;
  d->frame_number = number;
  d->temporal_id = temporal_id;
  return d;
}

TEST(ReferenceFinderGopTest, DeltasBeforeTheKeyFrameWaitOrDrop) {
  vedodado::testing::LogCapture log;
  FinderFixture f;
  auto early = f.Frame(5, 6, 100, false);   // older than the key frame
  auto key = f.Frame(10, 11, 300, true);
  auto d1 = f.Frame(12, 12, 400, false);
  auto d2 = f.Frame(13, 14, 500, false);
  f.finder.ManageFrame(std::move(d2));
  f.finder.ManageFrame(std::move(early));
  f.finder.ManageFrame(std::move(d1));
  EXPECT_TRUE(f.done.empty());
  EXPECT_EQ(f.finder.StashedFrames(0), 3u);
  f.finder.ManageFrame(std::move(key));
  EXPECT_EQ(f.Ids(), (std::vector<int64_t>{11, 12, 14}));
  EXPECT_TRUE(f.done[0].references.empty());
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{11}));
  EXPECT_EQ(f.done[2].references, (std::vector<int64_t>{12}));
  EXPECT_EQ(f.finder.StashedFrames(0), 0u);
  EXPECT_EQ(log.Matching("Generic frame with packet range [5, 6] has no GoP, dropping frame.").size(),
            1u);
}

TEST(ReferenceFinderGopTest, PaddingFillsTheGapBeforeADelta) {
  FinderFixture f;
  f.finder.ManageFrame(f.Frame(1, 1, 100, true));
  f.finder.ManageFrame(f.Frame(4, 4, 200, false));  // 2 and 3 were padding
  EXPECT_EQ(f.Ids(), (std::vector<int64_t>{1}));
  f.finder.PaddingReceived(2, 100);
  EXPECT_EQ(f.Ids(), (std::vector<int64_t>{1}));
  f.finder.PaddingReceived(3, 100);
  EXPECT_EQ(f.Ids(), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{1}));
}

TEST(ReferenceFinderGopTest, PictureIdsUnwrapAcrossTheSequenceWrap) {
  FinderFixture f;
  f.finder.ManageFrame(f.Frame(65534, 65535, 100, true));
  f.finder.ManageFrame(f.Frame(0, 1, 200, false));
  ASSERT_EQ(f.done.size(), 2u);
  EXPECT_EQ(f.done[1].picture_id, 65537);
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{65535}));
}

TEST(ReferenceFinderGopTest, TimestampKeyedGops) {
  FinderFixture f;
  f.finder.SetTsCheck(true);
  f.finder.ManageFrame(f.Frame(10, 10, 9000, false));  // no GoP yet
  f.finder.ManageFrame(f.Frame(9, 9, 6000, true));
  EXPECT_EQ(f.Ids(), (std::vector<int64_t>{9, 10}));
  f.finder.ManageFrame(f.Frame(8, 8, 3000, false));  // before the key frame's timestamp
  EXPECT_EQ(f.done.size(), 2u);
}

TEST(ReferenceFinderGopTest, ClearedTimestampDropsOlderFrames) {
  FinderFixture f;
  f.finder.ManageFrame(f.Frame(1, 1, 1000, true));
  f.finder.ClearTo(5, 5000, 0);
  f.finder.ManageFrame(f.Frame(2, 2, 2000, false));
  EXPECT_EQ(f.done.size(), 1u);
  EXPECT_EQ(f.finder.StashedFrames(0), 0u);
}

// Frames sent out of presentation order: I P B B with composition times.
TEST(ReferenceFinderCompositionTest, OutOfOrderFramesFindTheirReferences) {
  FinderFixture f;
  f.finder.SetCompositionTimeMode(true);
  f.finder.ManageFrame(f.Frame(1, 1, 3000, true, nullptr, 0, -1, 0));
  f.finder.ManageFrame(f.Frame(2, 2, 12000, false, nullptr, 0, 3000, 0));
  ASSERT_EQ(f.done.size(), 2u);
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{1}));
  // Packets 3 and 4 missing, then a frame naming a presentation timestamp.
  f.finder.ManageFrame(f.Frame(5, 5, 15000, false, nullptr, 0, 12000, 0));
  ASSERT_EQ(f.done.size(), 3u);
  EXPECT_EQ(f.done[2].references, (std::vector<int64_t>{2}));
  // Without a matching presentation timestamp the frame waits.
  f.finder.ManageFrame(f.Frame(8, 8, 18000, false, nullptr, 0, 99999, 0));
  EXPECT_EQ(f.done.size(), 3u);
  EXPECT_EQ(f.finder.StashedFrames(0), 1u);
}

// A key frame, then a P frame whose reference timestamp names the key frame's
// presentation time (packet 2 missing), then the B frame of packet 2, which
// continues the key frame's composition entry.
TEST(ReferenceFinderCompositionTest, LateFrameContinuesTheCompositionEntry) {
  FinderFixture f;
  f.finder.SetCompositionTimeMode(true);
  f.finder.ManageFrame(f.Frame(1, 1, 90000, true, nullptr, 0, -1, 0));
  f.finder.ManageFrame(f.Frame(3, 3, 99000, false, nullptr, 0, 90000, 0));
  f.finder.ManageFrame(f.Frame(2, 2, 93000, false, nullptr, 0, -1, 0));
  ASSERT_EQ(f.Ids(), (std::vector<int64_t>{1, 3, 2}));
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{1}));
  EXPECT_EQ(f.done[2].references, (std::vector<int64_t>{1}));
  // The entry now continues from packet 2: a second late frame with the
  // same continuation point waits.
  f.finder.ManageFrame(f.Frame(2, 2, 94500, false, nullptr, 0, -1, 0));
  EXPECT_EQ(f.done.size(), 3u);
}

TEST(ReferenceFinderDescriptorTest, TemporalLayersFromTheKeyFramesLayerCount) {
  struct Case {
    uint16_t number;
    uint8_t temporal_id;
    bool handed_off;
    int64_t reference;
  };
  // Key frame 100 announces 3 layers (temporal id 2 + 1).
  const Case cases[] = {
      {101, 2, true, 100}, {102, 1, true, 100}, {104, 0, true, 100}, {103, 2, true, 102},
      {106, 1, true, 104}, {102 + 4, 2, false, 0},  // even distance on the top layer
      {105, 1, false, 0},  {106, 0, false, 0},
  };
  for (const Case& c : cases) {
    FinderFixture f;
    f.finder.ManageFrame(f.Frame(1, 1, 100, true, Descriptor(4, 100, 2)));
    ASSERT_EQ(f.done.size(), 1u);
    f.finder.ManageFrame(
        f.Frame(2, 2, 200, false, Descriptor(0, c.number, c.temporal_id)));
    ASSERT_EQ(f.done.size(), c.handed_off ? 2u : 1u) << c.number << "/" << int(c.temporal_id);
    if (c.handed_off) {
      EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{c.reference})) << c.number;
    } else {
      EXPECT_EQ(f.finder.StashedFrames(0), 1u);
    }
  }
}

TEST(ReferenceFinderDescriptorTest, ModelsListsAndDistances) {
  vedodado::testing::LogCapture log;
  FinderFixture f;
  auto key = Descriptor(5, 10);
  key->model = {{1}, {2, 1}};
  f.finder.ManageFrame(f.Frame(1, 1, 100, true, key));
  f.finder.ManageFrame(f.Frame(2, 2, 200, false, Descriptor(0, 11)));  // list 0
  f.finder.ManageFrame(f.Frame(3, 3, 300, false, Descriptor(0, 12)));  // list 1
  auto listed = Descriptor(1, 13);
  listed->dependencies = {1, 3};
  f.finder.ManageFrame(f.Frame(4, 4, 400, false, listed));
  auto distance = Descriptor(2, 14);
  distance->dependency_distance = 4;
  f.finder.ManageFrame(f.Frame(5, 5, 500, false, distance));
  auto too_many = Descriptor(1, 15);
  too_many->dependencies = {1, 2, 3, 4, 5, 6};
  f.finder.ManageFrame(f.Frame(6, 6, 600, false, too_many));
  auto invalid = Descriptor(3, 16);
  f.finder.ManageFrame(f.Frame(7, 7, 700, false, invalid));
  ASSERT_EQ(f.done.size(), 5u);
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{10}));
  EXPECT_EQ(f.done[2].references, (std::vector<int64_t>{10, 11}));
  EXPECT_EQ(f.done[3].references, (std::vector<int64_t>{12, 10}));
  EXPECT_EQ(f.done[4].references, (std::vector<int64_t>{10}));
  EXPECT_EQ(log.Matching("too many dependencies in VXVideoFrameDescriptor, dropping frame 15")
                .size(),
            1u);
  EXPECT_EQ(log.Matching("invalid type of frame: 3, dropping frame 16").size(), 1u);

  // A model list of six entries drops the frame.
  auto wide = Descriptor(5, 20);
  wide->model = {{1, 2, 3, 4, 5, 6}};
  f.finder.ManageFrame(f.Frame(8, 8, 800, true, wide));
  f.finder.ManageFrame(f.Frame(9, 9, 900, false, Descriptor(0, 21)));
  EXPECT_EQ(f.done.size(), 6u);
  EXPECT_EQ(log.Matching("too many dependencies in the model indicated by 20, dropping frame 21")
                .size(),
            1u);
  // An empty model borrows the last non-empty one.
  f.finder.ManageFrame(f.Frame(10, 10, 1000, true, Descriptor(5, 30)));
  EXPECT_EQ(log.Matching("model specified by 30 is empty, using the model previously specified "
                         "by 20")
                .size(),
            1u);
}

TEST(ReferenceFinderDescriptorTest, SimulcastSwitchNeedsAKeyFrameAndContinuesIds) {
  vedodado::testing::LogCapture log;
  FinderFixture f;
  f.finder.ManageFrame(f.Frame(1, 1, 100, true, Descriptor(4, 50, 0), 0));
  f.finder.ManageFrame(f.Frame(2, 2, 200, false, Descriptor(2, 51), 0));
  // Frames of stream 1: a delta waits, another stream's delta waits too.
  f.finder.ManageFrame(f.Frame(3, 3, 300, false, Descriptor(2, 901), 1));
  f.finder.ManageFrame(f.Frame(4, 4, 300, false, Descriptor(2, 7), 2));
  EXPECT_EQ(f.finder.StashedFrames(1), 1u);
  EXPECT_EQ(f.finder.StashedFrames(2), 1u);
  f.finder.ManageFrame(f.Frame(5, 5, 400, true, Descriptor(4, 900, 0), 1));
  EXPECT_EQ(f.finder.current_simulcast_index(), 1);
  EXPECT_EQ(f.finder.StashedFrames(2), 0u);
  ASSERT_GE(f.done.size(), 3u);
  EXPECT_EQ(f.done[2].picture_id, 52);  // restart: last id + 1
  EXPECT_EQ(log.Matching("a switch between streams detected: 0 => 1").size(), 1u);
  EXPECT_EQ(log.Matching("for the new simulcast stream 1, the current simulcast index is 0").size(),
            1u);
}

TEST(ReferenceFinderDescriptorTest, FrameMarkingNumbersUnwrapByLayerMode) {
  FinderFixture f;
  auto key = Descriptor(4, 255, 0);
  key->from_frame_marking = true;
  key->temporal_layer_mode = 0;  // modulus 256
  f.finder.ManageFrame(f.Frame(1, 1, 100, true, key));
  auto next = Descriptor(2, 0);
  next->from_frame_marking = true;
  next->dependency_distance = 1;
  f.finder.ManageFrame(f.Frame(2, 2, 200, false, next));
  ASSERT_EQ(f.done.size(), 2u);
  EXPECT_EQ(f.done[1].picture_id, 256);
  EXPECT_EQ(f.done[1].references, (std::vector<int64_t>{255}));
  auto bad = Descriptor(2, 1);
  bad->from_frame_marking = true;
  bad->temporal_layer_mode = 4;
  f.finder.ManageFrame(f.Frame(3, 3, 300, false, bad));
  EXPECT_EQ(f.done.size(), 2u);
}

}  // namespace
}  // namespace vexa::video_coding
