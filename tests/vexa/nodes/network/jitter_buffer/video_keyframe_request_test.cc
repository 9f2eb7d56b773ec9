// Key-frame requests of the video jitter buffer: after a pull without a
// decodable frame, on the fixed schedule and on a too-long buffered span;
// the receive state comes from the stream's packet buffers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_keyframe_request.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

TEST(VideoKeyFrameRequestTest, EmptyPullRequestsWhenAReferenceIsMissingTooLong) {
  struct Case {
    const char* name;
    bool stats;
    float loss;
    int32_t rate;
    int32_t requests;
    bool ltr_recovery;
    int64_t since_packet;
    int64_t key_age;
    bool healthy;
    bool request;
    int64_t threshold;
  };
  // Wait 200 ms, health gap 500 ms, factor 2.
  const Case cases[] = {
      {"unhealthy buffers ask at once", false, 0, 0, 0, false, 100, 0, false, true, 200},
      {"healthy, key frame recent", false, 0, 0, 0, false, 100, 199, true, false, 200},
      {"healthy, key frame as old as the wait", false, 0, 0, 0, false, 100, 200, true, true, 200},
      {"no packet for 5 s", false, 0, 0, 0, false, 5000, 9000, false, false, 200},
      {"quiet low-rate stream after two requests", true, 0, 3, 2, false, 100, 400, true, false,
       500},
      {"low-rate, first request", true, 0, 3, 1, false, 100, 400, true, true, 200},
      {"low-rate with loss", true, 0.01f, 3, 2, false, 100, 400, true, true, 200},
      {"low-rate at 5 fps", true, 0, 5, 2, false, 100, 400, true, true, 200},
      {"low-rate in LTR recovery", true, 0, 3, 2, true, 100, 999, true, false, 1000},
      {"no statistics count as 15 fps", false, 0, 3, 2, false, 100, 400, true, true, 200},
  };
  const int64_t now = 100000;
  for (const Case& c : cases) {
    VXVideoKeyFrameRule rule;
    rule.wait_ms = 200;
    rule.health_max_gap_ms = 500;
    rule.have_network_statistics = c.stats;
    rule.loss = c.loss;
    rule.frame_rate = c.rate;
    rule.keyframe_requests = c.requests;
    rule.enable_ltr = c.ltr_recovery;
    rule.use_normal_wait = !c.ltr_recovery;
    VXVideoPacketArrival arrival{c.since_packet, now - c.key_age, c.healthy};
    const VXVideoKeyFrameDecision d = VideoKeyFrameAfterEmptyPull(rule, arrival, now);
    EXPECT_EQ(d.request, c.request) << c.name;
    EXPECT_EQ(d.threshold_ms, c.threshold) << c.name;
  }
}

TEST(VideoKeyFrameRequestTest, ScheduledAndAccumulationRequests) {
  const int64_t now = 100000;
  struct Fixed {
    int64_t interval, since_packet, key_age;
    bool due;
  };
  const Fixed fixed[] = {{-1, 10, 9000, false}, {0, 10, 9000, false}, {3000, 10, 2999, false},
                         {3000, 10, 3000, true}, {3000, 5000, 9000, false}};
  for (const Fixed& f : fixed) {
    EXPECT_EQ(VideoFixedKeyFrameDue(f.interval, {f.since_packet, now - f.key_age, true}, now),
              f.due)
        << f.interval << "/" << f.since_packet << "/" << f.key_age;
  }
  struct Span {
    int64_t limit, span, since_last;
    bool due;
  };
  const Span spans[] = {{0, 9000, 9000, false},   {2000, 2000, 9000, false},
                        {2000, 2001, 9000, true},  {2000, 2001, 2000, false},
                        {6000, 7000, 6001, true}};
  for (const Span& s : spans) {
    EXPECT_EQ(VideoAccumulationKeyFrameDue(s.limit, s.span, now, now - s.since_last), s.due)
        << s.limit << "/" << s.span << "/" << s.since_last;
  }
}

struct KfFrameSink : video_coding::OnReceivedFrameCallback {
  void OnReceivedFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override {
    frames.push_back(std::move(frame));
  }
  std::vector<std::unique_ptr<video_coding::VXNetRtpFrameObject>> frames;
};

TEST(VideoKeyFrameRequestTest, PacketBuffersGiveTheArrivalState) {
  corvane_test::ManualVXClock clock(100000);
  KfFrameSink sink;
  auto a = video_coding::PacketBuffer::Create(&clock, 16, 64, &sink);
  auto b = video_coding::PacketBuffer::Create(&clock, 16, 64, &sink);
  auto insert = [](video_coding::PacketBuffer* buffer, uint16_t seq, int32_t type, bool last) {
    VXNetVCMPacket p;
    p.seq_num = seq;
    p.rtp_seq_num = seq;
    p.timestamp = 3000u * seq;
    p.is_first_packet_in_frame = true;
    p.is_last_packet_in_frame = last;
    p.marker_bit = last;
    p.frame_type = type;
    const uint8_t byte = 1;
    p.SetPayload(&byte, 1);
    buffer->InsertPacket(&p, 4);
  };
  insert(a.get(), 1, 3, true);  // key frame at 100000
  clock.ms += 100;
  insert(b.get(), 1, 3, true);  // key frame at 100100
  clock.ms += 50;
  insert(b.get(), 2, 4, false);  // incomplete delta frame at 100150
  clock.ms += 50;
  const std::array<video_coding::PacketBuffer*, 4> buffers{a.get(), b.get(), nullptr, nullptr};

  VXVideoPacketArrival off = VideoPacketArrival(buffers, clock.ms, 200, false);
  EXPECT_EQ(off.since_packet_ms, 50);
  EXPECT_EQ(off.last_key_packet_ms, 100100);
  EXPECT_FALSE(off.healthy);  // waiting for continuous P-frames is off
  VXVideoPacketArrival on = VideoPacketArrival(buffers, clock.ms, 200, true);
  EXPECT_TRUE(on.healthy);  // one incomplete frame, no gap
  // A gap above the limit makes the newest buffer unhealthy.
  EXPECT_FALSE(VideoPacketArrival(buffers, clock.ms, 40, true).healthy);
  a->Clear();
  b->Clear();
  sink.frames.clear();
}

}  // namespace
}  // namespace vexa
