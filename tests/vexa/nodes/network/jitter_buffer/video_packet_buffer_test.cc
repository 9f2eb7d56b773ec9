// Video packet buffer and frame objects: duplicates, missing-packet
// tracking, growth and clearing, key-frame decisions and frame ownership.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa::video_coding {
namespace {

struct FrameSink : OnReceivedFrameCallback {
  void OnReceivedFrame(std::unique_ptr<VXNetRtpFrameObject> frame) override {
    frames.push_back(std::move(frame));
  }
  std::vector<std::unique_ptr<VXNetRtpFrameObject>> frames;
};

struct BufferFixture {
  explicit BufferFixture(size_t start = 16, size_t max = 64)
      : buffer(PacketBuffer::Create(&clock, start, max, &sink)) {}
  ~BufferFixture() {
    sink.frames.clear();
    buffer->Clear();
  }

  // A generic packet of one byte `value`.
  bool Insert(uint16_t seq, uint32_t ts, bool first, bool last, int32_t frame_type = 4,
              uint8_t value = 0) {
    VXNetVCMPacket p;
    p.seq_num = seq;
    p.rtp_seq_num = seq;
    p.timestamp = ts;
    p.is_first_packet_in_frame = first;
    p.is_last_packet_in_frame = last;
    p.marker_bit = last;
    p.frame_type = frame_type;
    p.SetPayload(&value, 1);
    return buffer->InsertPacket(&p, 4);
  }

  // An H.264 packet with the given NAL types.
  bool InsertNal(int32_t codec, uint16_t seq, uint32_t ts, bool first, bool last,
                 std::vector<uint8_t> types, int32_t width = 0) {
    VXNetVCMPacket p;
    p.seq_num = seq;
    p.timestamp = ts;
    p.codec = codec;
    p.is_first_packet_in_frame = first;
    p.is_last_packet_in_frame = last;
    p.marker_bit = last;
    p.width = width;
    auto header = std::make_shared<RTPVideoHeaderH264>();
    for (uint8_t t : types) header->nalus[header->nalus_length++].type = t;
    if (codec == 3) {
      p.video_header.h264_header = header;
    } else {
      p.video_header.quillvc1_header = std::make_shared<RTPVideoHeaderQuillVC1>();
      static_cast<RTPVideoHeaderH264&>(*p.video_header.quillvc1_header) = *header;
    }
    const uint8_t byte = 0x11;
    p.SetPayload(&byte, 1);
    return buffer->InsertPacket(&p, 4);
  }

  corvane_test::ManualVXClock clock{5000};
  FrameSink sink;
  std::shared_ptr<PacketBuffer> buffer;
};

TEST(VideoPacketBufferTest, DuplicatesAreDroppedAndFramesBuiltOnce) {
  BufferFixture f;
  EXPECT_TRUE(f.Insert(10, 900, true, false, 4, 1));
  EXPECT_FALSE(f.Insert(10, 900, true, false, 4, 1));  // same number and timestamp
  EXPECT_FALSE(f.Insert(10, 800, true, false, 4, 1));  // older timestamp
  EXPECT_FALSE(f.Insert(10, 1000, true, false, 4, 1));  // newer, no timestamp check
  EXPECT_TRUE(f.Insert(11, 900, false, true, 4, 2));
  ASSERT_EQ(f.sink.frames.size(), 1u);
  const auto& frame = *f.sink.frames[0];
  EXPECT_EQ(frame.first_seq_num(), 10);
  EXPECT_EQ(frame.last_seq_num(), 11);
  EXPECT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + frame.size()),
            (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(f.buffer->PacketsInserted(), 2u);
  EXPECT_EQ(f.buffer->FramesAssembled(), 1u);
  EXPECT_EQ(f.buffer->UsedSlots(), 2u);
  f.sink.frames.clear();  // destruction returns the packets
  EXPECT_EQ(f.buffer->UsedSlots(), 0u);
}

TEST(VideoPacketBufferTest, MissingPacketsFollowTheNewestNumber) {
  struct Case {
    std::vector<uint16_t> inserted;
    size_t missing;
  };
  const Case cases[] = {
      {{10, 13}, 2},
      {{10, 13, 11}, 1},
      {{10, 13, 11, 12}, 0},
      {{65534, 2}, 3},        // across the wrap
      {{10, 10 + 1500}, 999}  // a jump keeps only the last 999
  };
  for (const Case& c : cases) {
    BufferFixture f(4096, 4096);
    for (uint16_t s : c.inserted) f.Insert(s, s * 10u, false, false);
    EXPECT_EQ(f.buffer->MissingPacketsCount(), c.missing) << c.inserted.size();
  }
}

TEST(VideoPacketBufferTest, MaxSizeAcceptsOnlyItsRange) {
  struct Case {
    size_t requested;
    size_t final_size;
    bool logged;
  };
  const Case cases[] = {{2047, 2048, false}, {32769, 2048, false}, {3000, 3000, true}};
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    BufferFixture f(512, 2048);
    f.buffer->SetMaxSize(c.requested);
    EXPECT_EQ(log.Matching("PacketBuffer setting max size: ").size(), c.logged ? 1u : 0u);
    // Colliding sequence numbers force growth as far as allowed.
    for (uint32_t k = 0; k < 8; ++k) f.Insert(static_cast<uint16_t>(k * 512), k, false, false);
    EXPECT_EQ(f.buffer->Size(), c.final_size) << c.requested;
  }
}

TEST(VideoPacketBufferTest, TimestampCheckCollisionGrowsThenClears) {
  vedodado::testing::LogCapture log;
  BufferFixture f(16, 64);
  f.buffer->SetTsCheck(true);
  EXPECT_TRUE(f.Insert(5, 100, false, false));
  EXPECT_TRUE(f.Insert(6, 100, false, false));
  // Same number, newer timestamp: a collision that no growth can solve.
  EXPECT_TRUE(f.Insert(5, 200, false, false));
  EXPECT_EQ(f.buffer->Size(), 64u);
  EXPECT_EQ(log.Matching("PacketBuffer is already at max size (64)").size(), 1u);
  EXPECT_EQ(f.buffer->UsedSlots(), 1u);  // only the new packet
  PacketBufferStats stats;
  f.buffer->GetStats(&stats);
  EXPECT_EQ(stats.lost_frames, 1);
}

TEST(VideoPacketBufferTest, NalKeyFrameDecisions) {
  struct Case {
    const char* name;
    int32_t codec;
    std::vector<uint8_t> types;
    int32_t frame_type;
    bool warned;
  };
  const Case cases[] = {
      {"H.264 SPS PPS IDR", 3, {7, 8, 5}, 3, false},
      {"H.264 bare IDR", 3, {5}, 4, true},
      {"H.264 slice", 3, {1}, 4, false},
      {"QuillVC1 VPS SPS PPS CRA", 4, {19, 32, 33, 34}, 3, false},
      {"QuillVC1 without VPS", 4, {33, 34, 19}, 4, true},
  };
  for (const Case& c : cases) {
    vedodado::testing::LogCapture log;
    BufferFixture f;
    f.InsertNal(c.codec, 100, 9000, true, true, c.types, 640);
    ASSERT_EQ(f.sink.frames.size(), 1u) << c.name;
    EXPECT_EQ(f.sink.frames[0]->frame_type(), c.frame_type) << c.name;
    const auto warning = log.Matching("Received H.2645-IDR frame");
    ASSERT_EQ(warning.size(), c.warned ? 1u : 0u) << c.name;
    if (c.warned && c.codec == 3) {
      EXPECT_NE(warning[0].text.find("(VPS: 1, SPS: 0, PPS: 0). Treating as delta frame"),
                std::string::npos)
          << warning[0].text;
    }
  }
}

// A bare IDR with a packet missing before it waits for the gap.
TEST(VideoPacketBufferTest, DeltaFrameWaitsForMissingPacketsBeforeIt) {
  BufferFixture f;
  f.InsertNal(3, 1, 3000, true, true, {7, 8, 5});
  ASSERT_EQ(f.sink.frames.size(), 1u);
  f.InsertNal(3, 3, 6000, true, true, {5});  // 2 is missing
  EXPECT_EQ(f.sink.frames.size(), 1u);
  f.InsertNal(3, 2, 4500, true, true, {1});
  ASSERT_EQ(f.sink.frames.size(), 3u);
  EXPECT_EQ(f.sink.frames[1]->first_seq_num(), 2);
  EXPECT_EQ(f.sink.frames[2]->first_seq_num(), 3);
}

TEST(VideoPacketBufferTest, H264FrameStartFoundByTimestampAndMarker) {
  BufferFixture f;
  // 20 ends a frame; 21..23 share a timestamp; only 21 starts a unit.
  f.InsertNal(3, 20, 100, true, true, {7, 8, 5});
  f.InsertNal(3, 23, 200, false, true, {});
  f.InsertNal(3, 22, 200, false, false, {});
  EXPECT_EQ(f.sink.frames.size(), 1u);
  f.InsertNal(3, 21, 200, true, false, {1});
  ASSERT_EQ(f.sink.frames.size(), 2u);
  EXPECT_EQ(f.sink.frames[1]->first_seq_num(), 21);
  EXPECT_EQ(f.sink.frames[1]->last_seq_num(), 23);
}

// A packet 16 numbers away shares the slot before the frame's start: the
// start search must not take it for the previous packet.
TEST(VideoPacketBufferTest, H264StartSearchIgnoresAPacketSharingTheSlot) {
  BufferFixture f(16, 16);
  f.InsertNal(3, 40, 100, false, false, {});  // slot 8
  f.InsertNal(3, 25, 100, true, true, {7, 8, 5});  // previous slot is 8 too
  ASSERT_EQ(f.sink.frames.size(), 1u);
  EXPECT_EQ(f.sink.frames[0]->first_seq_num(), 25);
  EXPECT_EQ(f.sink.frames[0]->size(), 1u);
  EXPECT_EQ(f.sink.frames[0]->frame_type(), 3);
}

TEST(VideoPacketBufferTest, ClearToRefusesOlderPackets) {
  BufferFixture f;
  f.Insert(1, 10, true, false);
  f.Insert(2, 10, false, false);
  f.buffer->ClearTo(2);
  EXPECT_EQ(f.buffer->UsedSlots(), 0u);
  EXPECT_FALSE(f.Insert(2, 10, false, true));
  EXPECT_FALSE(f.Insert(0, 5, true, true));
  EXPECT_TRUE(f.Insert(3, 20, true, true));
  EXPECT_EQ(f.sink.frames.size(), 1u);
  PacketBufferStats stats;
  f.buffer->GetStats(&stats);
  EXPECT_EQ(stats.lost_frames, 1);
}

// Padding in a gap ends the wait of the delta frame after it.
TEST(VideoPacketBufferTest, PaddingReleasesTheFrameWaitingBehindIt) {
  BufferFixture f;
  f.InsertNal(3, 1, 3000, true, true, {7, 8, 5});
  f.InsertNal(3, 3, 6000, true, true, {1});
  EXPECT_EQ(f.sink.frames.size(), 1u);
  EXPECT_EQ(f.buffer->MissingPacketsCount(), 1u);
  f.buffer->PaddingReceived(2);
  ASSERT_EQ(f.sink.frames.size(), 2u);
  EXPECT_EQ(f.sink.frames[1]->first_seq_num(), 3);
  EXPECT_EQ(f.buffer->MissingPacketsCount(), 0u);
}

TEST(VideoPacketBufferTest, HealthAndTimestampAccounting) {
  BufferFixture f;
  f.Insert(1, 100, true, false, 3);
  f.Insert(2, 100, false, false, 3);
  f.Insert(5, 200, true, false, 4);
  uint64_t key = 0, delta = 0;
  f.buffer->GetTimestampCounts(&key, &delta);
  EXPECT_EQ(key, 1u);
  EXPECT_EQ(delta, 1u);
  EXPECT_EQ(f.buffer->UniqueFramesSeen(), 2u);
  EXPECT_EQ(f.buffer->LastReceivedKeyframePacketMs(), 5000);
  EXPECT_TRUE(f.buffer->IsHealthy(5100, 100, 2, 2));
  EXPECT_FALSE(f.buffer->IsHealthy(5101, 100, 2, 2));  // gap
  EXPECT_FALSE(f.buffer->IsHealthy(5000, 100, 1, 2));  // missing 3 and 4
  EXPECT_FALSE(f.buffer->IsHealthy(5000, 100, 2, 0));  // incomplete frames
}

TEST(VideoFrameObjectTest, FieldsComeFromFirstAndLastPackets) {
  BufferFixture f;
  VXNetVCMPacket first;
  first.seq_num = 7;
  first.timestamp = 3000;
  first.ntp_time_ms = 100000;
  first.payload_type = 96;
  first.is_first_packet_in_frame = true;
  first.times_nacked = 2;
  first.receive_time_ms = 50;
  first.arrival_stamp = 9;
  first.video_header.playout_delay_min_ms = 10;
  first.video_header.reference_frame_timestamp = 1234;
  first.video_header.composition_time_ms = 33;
  const uint8_t a[3] = {1, 2, 3};
  first.SetPayload(a, 3);
  VXNetVCMPacket last;
  last.seq_num = 8;
  last.timestamp = 3000;
  last.is_last_packet_in_frame = true;
  last.marker_bit = true;
  last.receive_time_ms = 60;
  last.arrival_stamp = 4;
  last.video_header.rotation = 90;
  last.video_header.timing_flags = 255;
  last.video_header.stream_event_session_id = 77;
  const uint8_t b[2] = {4, 5};
  last.SetPayload(b, 2);
  f.buffer->InsertPacket(&first, 6);
  f.buffer->InsertPacket(&last, 5);
  ASSERT_EQ(f.sink.frames.size(), 1u);
  auto& frame = *f.sink.frames[0];
  EXPECT_EQ(frame.payload_type_, 96);
  EXPECT_EQ(frame.ntp_time_ms_, 100000);
  EXPECT_EQ(frame.rotation_, 90);
  EXPECT_EQ(frame.playout_delay_min_ms_, 10);
  EXPECT_EQ(frame.references[0], 1234);
  EXPECT_EQ(frame.composition_time_ms, 33u);
  EXPECT_EQ(frame.stream_event_session_id(), 77);
  EXPECT_EQ(frame.FirstPacketReceivedTime(), 50);
  EXPECT_EQ(frame.ReceivedTime(), 60);
  EXPECT_EQ(frame.PacketArrivalStamp(), 4);
  EXPECT_TRUE(frame.WasRetransmitted());
  EXPECT_TRUE(frame.is_keyframe());  // until the reference finder sets references
  // Timing flags 255: sender timing stays 0, receive times are set.
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(frame.timing_ms_[k], 0);
  EXPECT_EQ(frame.timing_ms_[6], 50);
  EXPECT_EQ(frame.timing_ms_[7], 60);
  EXPECT_EQ(frame.capacity(), 5u + 8u);
  frame.AllocateBitstream(2);
  EXPECT_EQ(frame.capacity(), 13u);
  PacketBufferStats stats;
  f.buffer->GetStats(&stats);
  EXPECT_EQ(stats.frames_with_both, 1u);
}

TEST(VideoFrameObjectTest, FrameOfAReplacedBufferLeavesTheNewOneAlone) {
  auto old_fixture = std::make_unique<BufferFixture>();
  old_fixture->Insert(1, 10, true, true);
  auto frame = std::move(old_fixture->sink.frames[0]);
  old_fixture->sink.frames.clear();
  BufferFixture fresh;
  fresh.Insert(1, 10, true, false);
  const LivePacketBuffers live = {fresh.buffer.get(), nullptr, nullptr, nullptr};
  EXPECT_FALSE(frame->ValidatePacketBuffer(live));
  EXPECT_EQ(frame->packet_buffer(), nullptr);
  old_fixture.reset();
  frame.reset();
  EXPECT_EQ(fresh.buffer->UsedSlots(), 1u);
  const LivePacketBuffers mine = {nullptr, fresh.buffer.get(), nullptr, nullptr};
  fresh.Insert(2, 10, false, true);
  ASSERT_EQ(fresh.sink.frames.size(), 1u);
  EXPECT_TRUE(fresh.sink.frames[0]->ValidatePacketBuffer(mine));
}

TEST(VideoFrameObjectTest, BitstreamAllocationAndGrowth) {
  BufferFixture f;
  f.Insert(1, 10, true, true, 4, 0xAB);
  auto& frame = *f.sink.frames[0];
  frame.codec_ = 3;
  frame.GrowBitstream(100);
  EXPECT_EQ(frame.capacity(), 108u);
  EXPECT_EQ(frame.data()[0], 0xAB);
  auto released = frame.ReleaseBitstream();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(frame.capacity(), 0u);
  EXPECT_EQ(frame.content_type_, 5);
  EXPECT_EQ(frame.rtp_timestamp_, 0u);
}

}  // namespace
}  // namespace vexa::video_coding
