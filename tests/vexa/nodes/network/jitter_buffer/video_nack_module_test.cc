// Video NACK module: listing holes, when requests go out and again, retry
// limits, list overflow with key-frame request, gap reset, the frame-tail and
// recovered-packet rules, and NACK lists under loss.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

struct Senders : NackSender, KeyFrameRequestSender {
  void SendNack(const std::vector<uint16_t>& seqs) override { nacks.push_back(seqs); }
  void RequestKeyFrame(bool prefer_fir) override {
    ++key_frames;
    fir = prefer_fir;
  }
  std::vector<std::vector<uint16_t>> nacks;
  int key_frames = 0;
  bool fir = true;
};

struct NackFixture {
  explicit NackFixture(bool with_key_sender = true)
      : nack(&clock, &senders, with_key_sender ? &senders : nullptr) {}
  int Media(uint16_t seq, bool key = false) {
    return nack.IncomingPacket(seq, key, VXNetNackModule::kKindMedia);
  }
  corvane_test::ManualVXClock clock{10000};
  Senders senders;
  VXNetNackModule nack;
};

std::vector<uint16_t> Listed(VXNetNackModule& nack) {
  std::vector<uint16_t> out;
  for (const NackEntry& e : nack.NackList()) out.push_back(e.seq_num);
  return out;
}

TEST(VideoNackModuleTest, HolesAreListedOldestFirst) {
  struct Case {
    std::vector<uint16_t> arrivals;
    std::vector<uint16_t> listed;
  };
  const Case cases[] = {
      {{10, 11, 12}, {}},
      {{10, 14}, {11, 12, 13}},
      {{10, 14, 12}, {11, 13}},
      {{65534, 2}, {65535, 0, 1}},
  };
  for (const Case& c : cases) {
    NackFixture f;
    for (uint16_t s : c.arrivals) f.Media(s);
    EXPECT_EQ(Listed(f.nack), c.listed);
    for (const NackEntry& e : f.nack.NackList()) {
      EXPECT_EQ(e.send_at_seq_num, e.seq_num);  // no reordering seen yet
      EXPECT_EQ(e.sent_at_ms, -1);
    }
  }
}

// With a key-frame sender the first request waits for a packet at least
// 20 ms after listing; resends follow the interval cap; 15 requests at most.
TEST(VideoNackModuleTest, RequestScheduleAndRetryLimit) {
  struct Case {
    int64_t rtt;
    std::vector<int64_t> gaps;  // ms between consecutive requests 1..15
  };
  std::vector<int64_t> zero_rtt(14, 80);
  for (size_t k = 5; k < 14; ++k) zero_rtt[k] = 160;
  std::vector<int64_t> rtt120(14, 80);
  for (size_t k = 5; k < 14; ++k) rtt120[k] = 120;
  const Case cases[] = {{0, zero_rtt}, {120, rtt120}};
  for (const Case& c : cases) {
    NackFixture f;
    f.nack.SetRtt(c.rtt);
    f.Media(10);
    f.Media(12);  // lists 11
    f.clock.ms += 19;
    f.Media(13);
    EXPECT_TRUE(f.senders.nacks.empty());
    f.clock.ms += 1;
    f.Media(14);
    ASSERT_EQ(f.senders.nacks.size(), 1u);
    EXPECT_EQ(f.senders.nacks[0], (std::vector<uint16_t>{11}));
    std::vector<int64_t> gaps;
    int64_t last = f.clock.ms;
    for (int step = 0; step < 3000 && f.nack.NackListSize() > 0; ++step) {
      f.clock.ms += 1;
      const size_t before = f.senders.nacks.size();
      f.nack.Process();
      if (f.senders.nacks.size() > before) {
        gaps.push_back(f.clock.ms - last);
        last = f.clock.ms;
      }
    }
    EXPECT_EQ(gaps, c.gaps) << "rtt " << c.rtt;
    EXPECT_EQ(f.senders.nacks.size(), 15u);
    EXPECT_EQ(f.nack.NackListSize(), 0);
  }
}

TEST(VideoNackModuleTest, WithoutKeyFrameSenderTimeDecides) {
  NackFixture f(false);
  f.Media(10);
  f.Media(12);
  f.clock.ms += 19;
  f.nack.Process();
  EXPECT_TRUE(f.senders.nacks.empty());
  f.clock.ms += 1;
  f.nack.Process();
  ASSERT_EQ(f.senders.nacks.size(), 1u);
  EXPECT_EQ(f.senders.nacks[0], (std::vector<uint16_t>{11}));
}

TEST(VideoNackModuleTest, FilledHolesReportRetriesAndDuplicates) {
  NackFixture f;
  std::vector<std::vector<int64_t>> calls;
  f.nack.SetRetransmissionCallback(
      [&](int64_t elapsed, uint32_t retries, uint32_t dup, uint32_t holes, uint32_t cleared) {
        calls.push_back({elapsed, retries, dup, holes, cleared});
      });
  f.Media(10);
  f.Media(12);
  f.clock.ms += 20;
  f.Media(13);  // first request of 11
  f.clock.ms += 80;
  f.nack.Process();  // second
  f.clock.ms += 5;
  EXPECT_EQ(f.nack.IncomingPacket(11, false, VXNetNackModule::kKindRetransmitted), 2);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<int64_t>{105, 2, 0, 1, 0}));
  EXPECT_EQ(f.nack.IncomingPacket(11, false, VXNetNackModule::kKindRetransmitted), 0);
  EXPECT_EQ(f.nack.duplicate_retransmissions(), 1u);
  EXPECT_EQ(f.nack.NackListSize(), 0);
}

TEST(VideoNackModuleTest, OverflowClearsAndRequestsAKeyFrame) {
  vedodado::testing::LogCapture log;
  NackFixture f;
  f.Media(0);
  f.Media(1002);  // 1001 missing
  EXPECT_EQ(f.nack.NackListSize(), 0);
  EXPECT_EQ(f.senders.key_frames, 1);
  EXPECT_FALSE(f.senders.fir);
  EXPECT_EQ(log.Matching("NACK list full, clearing NACK list and requesting keyframe.").size(), 1u);
  // A key frame remembered lets the list drop what precedes it instead.
  NackFixture g;
  g.Media(0);
  g.Media(500);      // 499 listed
  g.Media(501, true);
  g.Media(1100);     // 598 more: over the limit, entries before 501 go
  EXPECT_EQ(g.senders.key_frames, 0);
  EXPECT_EQ(g.nack.NackListSize(), 598);
  EXPECT_EQ(Listed(g.nack).front(), 502);
}

TEST(VideoNackModuleTest, LongBackwardRunResetsAtTheSixteenth) {
  vedodado::testing::LogCapture log;
  NackFixture f;
  f.Media(1000);
  for (int k = 0; k < 15; ++k) f.Media(static_cast<uint16_t>(700 - k));
  EXPECT_EQ(f.nack.NewestSeqNum(), 1000);
  f.Media(1001);  // a newer media packet restarts the count
  for (int k = 0; k < 15; ++k) f.Media(static_cast<uint16_t>(700 - k));
  EXPECT_EQ(f.nack.NewestSeqNum(), 1001);
  f.Media(600);
  EXPECT_EQ(f.nack.NewestSeqNum(), 600);
  EXPECT_EQ(log.Matching("seq gap too big, reset nack module. new/old seq: 1001/600").size(), 1u);
}

TEST(VideoNackModuleTest, FrameTailRuleListsTheRestOfTheFrame) {
  struct Case {
    int frame_last;
    std::vector<uint16_t> listed;
  };
  for (const Case& c : {Case{102, {101, 102}}, Case{100, {}}}) {
    NackFixture f;
    f.nack.SetAdvancedNack(true);
    f.nack.IncomingPacket(99, false, VXNetNackModule::kKindMedia, 99, c.frame_last);
    f.nack.IncomingPacket(100, false, VXNetNackModule::kKindMedia, 99, c.frame_last);
    f.clock.ms += 25;
    f.nack.Process();
    EXPECT_EQ(Listed(f.nack), c.listed);
    EXPECT_TRUE(f.senders.nacks.empty());
    f.clock.ms += 20;
    f.nack.Process();
    if (c.listed.empty()) {
      EXPECT_TRUE(f.senders.nacks.empty());
    } else {
      ASSERT_EQ(f.senders.nacks.size(), 1u);
      EXPECT_EQ(f.senders.nacks[0], c.listed);
      // The listed packet now arrives in order: it leaves the list.
      f.nack.IncomingPacket(101, false, VXNetNackModule::kKindMedia, 99, c.frame_last);
      EXPECT_EQ(Listed(f.nack), (std::vector<uint16_t>{102}));
    }
  }
}

TEST(VideoNackModuleTest, RecoveredPacketsAreNeverRequested) {
  NackFixture f;
  f.Media(65530);
  f.nack.AddRecoveredPackets(65534, 4);  // 65534, 65535, 0, 1
  f.Media(3);
  EXPECT_EQ(Listed(f.nack), (std::vector<uint16_t>{65531, 65532, 65533, 2}));
  // A FEC-recovered packet ahead of newest is remembered as recovered too.
  f.nack.IncomingPacket(5, false, VXNetNackModule::kKindFecRecovered);
  f.Media(6);
  EXPECT_EQ(Listed(f.nack), (std::vector<uint16_t>{65531, 65532, 65533, 2, 4}));
}

TEST(VideoNackModuleTest, ResetStartsOver) {
  vedodado::testing::LogCapture log;
  NackFixture f;
  EXPECT_EQ(f.nack.IncomingPacket(5, false, VXNetNackModule::kKindRetransmitted), 0);
  EXPECT_TRUE(log.Matching("nack recv first seq ").empty());  // a retransmission cannot start
  f.Media(10);
  f.Media(13);
  f.nack.Reset();
  EXPECT_EQ(f.nack.NackListSize(), 0);
  f.Media(40);
  EXPECT_EQ(log.Matching("nack recv first seq ").size(), 2u);
  EXPECT_EQ(f.nack.NackListSize(), 0);
}

// Under random loss in order, exactly the lost numbers are requested.
TEST(VideoNackModuleTest, NackListsUnderLoss) {
  for (double loss : {0.05, 0.2}) {
    NackFixture f;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    std::set<uint16_t> lost;
    for (uint32_t k = 0; k < 2000; ++k) {
      const uint16_t seq = static_cast<uint16_t>(64000 + k);
      f.clock.ms += 5;
      if (k > 0 && k < 1990 && u(rng) < loss) {
        lost.insert(seq);
        continue;
      }
      f.Media(seq);
    }
    std::set<uint16_t> requested;
    for (const auto& batch : f.senders.nacks) requested.insert(batch.begin(), batch.end());
    EXPECT_EQ(requested, lost) << loss;
  }
}

// A long stream with losses keeps its history within the packet age.
TEST(VideoNackModuleTest, HistoryStaysWithinThePacketAge) {
  NackFixture f;
  for (uint32_t k = 0; k < 70000; k += 2) {
    f.clock.ms += 1;
    f.Media(static_cast<uint16_t>(k));  // every other number is lost
  }
  EXPECT_LE(f.nack.HistorySize(), 1000u);
  EXPECT_GT(f.nack.HistorySize(), 900u);
}

TEST(VideoNackModuleTest, SettingsOutsideTheirRangeAreIgnored) {
  NackFixture f;
  f.nack.SetMaxRetries(2);
  f.nack.SetMaxRetries(51);
  f.nack.SetMaxRetries(3);
  f.nack.SetMaxListAgeMs(300);
  EXPECT_EQ(f.nack.max_list_age_ms(), 3000);
  f.Media(10);
  f.Media(12);
  for (int k = 0; k < 100; ++k) {
    f.clock.ms += 20;
    f.nack.Process();
  }
  EXPECT_EQ(f.senders.nacks.size(), 3u);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// Two threads drive the receive-side components the way their owner does,
// with the documented lock order: NACK lock first and alone; packet-buffer
// lock, then the buffer's own, then (in the callback) the picture-map lock.
TEST(VideoReceiveLockOrderTest, PacketPathAndNackTimerRunConcurrently) {
  struct Owner : NackSender,
                 KeyFrameRequestSender,
                 video_coding::OnReceivedFrameCallback,
                 video_coding::OnCompleteFrameCallback {
    void SendNack(const std::vector<uint16_t>& seqs) override { nacks += seqs.size(); }
    void RequestKeyFrame(bool) override { ++key_frames; }
    void OnReceivedFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override {
      std::lock_guard<std::mutex> picture_map(picture_map_lock);
      finder->ManageFrame(std::move(frame));
    }
    void OnCompleteFrame(std::unique_ptr<video_coding::VXNetRtpFrameObject> frame) override {
      complete.fetch_add(1);
      (void)frame;
    }
    std::mutex nack_lock;
    std::mutex packet_buffer_lock;
    std::mutex picture_map_lock;
    std::atomic<size_t> nacks{0};
    std::atomic<int> key_frames{0};
    std::atomic<int> complete{0};
    std::unique_ptr<video_coding::VXNetRtpFrameReferenceFinder> finder;
  };
  corvane_test::ManualVXClock clock(1000);
  Owner owner;
  owner.finder = std::make_unique<video_coding::VXNetRtpFrameReferenceFinder>(&owner);
  auto buffer = video_coding::PacketBuffer::Create(&clock, 512, 2048, &owner);
  VXNetNackModule nack(&clock, &owner, &owner);
  std::atomic<bool> done{false};

  std::thread timer([&] {
    while (!done.load()) {
      {
        std::lock_guard<std::mutex> lock(owner.nack_lock);
        nack.Process();
      }
      std::lock_guard<std::mutex> lock(owner.packet_buffer_lock);
      buffer->IsHealthy(clock.ms.load(), 1000, 100, 100);
      video_coding::PacketBufferStats stats;
      buffer->GetStats(&stats);
    }
  });
  const int kFrames = 600;
  for (int f = 0; f < kFrames; ++f) {
    for (int k = 0; k < 3; ++k) {
      const uint16_t seq = static_cast<uint16_t>(f * 3 + k);
      clock.ms += 1;
      if (f % 7 == 3 && k == 1) continue;  // lost: NACKed, never repaired
      {
        std::lock_guard<std::mutex> lock(owner.nack_lock);
        nack.IncomingPacket(seq, f % 50 == 0, VXNetNackModule::kKindMedia);
      }
      VXNetVCMPacket p;
      p.seq_num = seq;
      p.timestamp = static_cast<uint32_t>(f * 3000);
      p.frame_type = f % 50 == 0 ? 3 : 4;
      p.is_first_packet_in_frame = k == 0;
      p.is_last_packet_in_frame = k == 2;
      const uint8_t byte = static_cast<uint8_t>(seq);
      p.SetPayload(&byte, 1);
      std::lock_guard<std::mutex> lock(owner.packet_buffer_lock);
      buffer->InsertPacket(&p, 4);
    }
  }
  done = true;
  timer.join();
  EXPECT_GT(owner.nacks.load(), 0u);
  // Frames with a lost packet, and the deltas that follow them up to the next
  // key frame, never complete; the first GoP's frames before the first loss do.
  EXPECT_GE(owner.complete.load(), 3);
  EXPECT_LT(owner.complete.load(), kFrames);
  {
    std::lock_guard<std::mutex> picture_map(owner.picture_map_lock);
    owner.finder.reset();
  }
  buffer->Clear();
}

}  // namespace
}  // namespace vexa
