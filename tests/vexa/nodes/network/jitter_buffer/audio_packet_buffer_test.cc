#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/statistics_calculator.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

BufferedPacket MakeAudioPacket(uint32_t ts, uint16_t seq, size_t size = 40, int32_t redundancy = 0,
                               int32_t retransmission = 0, uint8_t pt = 111) {
  BufferedPacket p;
  p.timestamp = ts;
  p.sequence_number = seq;
  p.payload_type = pt;
  p.payload.assign(size, static_cast<uint8_t>(seq));
  p.priority.redundancy_level = redundancy;
  p.priority.retransmission_level = retransmission;
  return p;
}

std::vector<uint16_t> Seqs(const PacketBuffer& buffer) {
  std::vector<uint16_t> out;
  for (const BufferedPacket& p : buffer.packets()) out.push_back(p.sequence_number);
  return out;
}

class AudioPacketBufferTest : public ::testing::Test {
 protected:
  corvane_test::ManualVXClock clock_{5000};
  TickTimer timer_{clock_, true};
  StatisticsCalculator stats_;
};

TEST_F(AudioPacketBufferTest, KeepsPlayoutOrderUnderReorderAndWrap) {
  PacketBuffer buffer(50, &timer_, false, 0);
  // Timestamps across the 32-bit wrap and sequence numbers across 16 bits.
  const uint32_t base = 0xFFFFF000u;
  const uint16_t seq0 = 65533;
  for (int i : {2, 0, 4, 1, 3}) {
    ASSERT_EQ(buffer.InsertPacket(MakeAudioPacket(base + 960u * i, static_cast<uint16_t>(seq0 + i)),
                                  &stats_),
              PacketBuffer::kOk);
  }
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{65533, 65534, 65535, 0, 1}));
  uint32_t first = 0;
  EXPECT_EQ(buffer.FirstTimestamp(&first), PacketBuffer::kOk);
  EXPECT_EQ(first, base);
  EXPECT_EQ(stats_.inserted_packets(), 5u);
  auto taken = buffer.TakeFirstPacket();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->sequence_number, 65533);
  EXPECT_EQ(buffer.PacketCount(), 4u);
}

TEST_F(AudioPacketBufferTest, FullBufferDropsOnlyTheOldest) {
  vedodado::testing::LogCapture log(vedodado::kLogDebug);
  PacketBuffer buffer(3, &timer_, false, 0);
  for (uint16_t i = 0; i < 3; ++i) buffer.InsertPacket(MakeAudioPacket(960u * i, i), &stats_);
  EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(960u * 3, 3), &stats_), PacketBuffer::kLightFlushed);
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(log.Matching("light flush, only clear seq: 0").size(), 1u);
  EXPECT_EQ(log.Matching("Packet buffer flushed").size(), 1u);
  EXPECT_EQ(stats_.OperationsStatistics().light_flushes, 1u);

  // Capacity 0: every insertion light-flushes first, at most one packet held.
  PacketBuffer none(0, &timer_, false, 0);
  EXPECT_EQ(none.InsertPacket(MakeAudioPacket(0, 0), &stats_), PacketBuffer::kLightFlushed);
  EXPECT_EQ(none.InsertPacket(MakeAudioPacket(960, 1), &stats_), PacketBuffer::kLightFlushed);
  EXPECT_EQ(none.PacketCount(), 1u);
}

TEST_F(AudioPacketBufferTest, SpanLimitFlushesBeyondTheConfiguredDelay) {
  struct Case {
    int packets;
    int32_t expected;
  };
  for (const Case& c : {Case{6, PacketBuffer::kLightFlushed}, Case{5, PacketBuffer::kOk}}) {
    PacketBuffer buffer(150, &timer_, false, 100);
    for (int i = 0; i < c.packets; ++i) {
      ASSERT_EQ(buffer.InsertPacket(MakeAudioPacket(960u * i, static_cast<uint16_t>(i)), &stats_),
                PacketBuffer::kOk);
    }
    EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(960u * c.packets, static_cast<uint16_t>(c.packets)),
                                  &stats_),
              c.expected)
        << c.packets;
  }
}

TEST_F(AudioPacketBufferTest, RedundantCopiesYieldToPrimaries) {
  PacketBuffer buffer(50, &timer_, false, 0);
  buffer.InsertPacket(MakeAudioPacket(960, 1), &stats_);
  // A level-2 copy of the same audio after the primary: discarded.
  EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(960, 2, 30, 2), &stats_), PacketBuffer::kOk);
  EXPECT_EQ(buffer.PacketCount(), 1u);
  EXPECT_EQ(stats_.secondary_discarded_packets(), 1u);
  // A level-2 copy first, then the primary: the copy is replaced.
  buffer.InsertPacket(MakeAudioPacket(1920, 5, 30, 2), &stats_);
  EXPECT_EQ(buffer.PacketCount(), 2u);
  buffer.InsertPacket(MakeAudioPacket(1920, 4), &stats_);
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{1, 4}));
  EXPECT_EQ(stats_.secondary_discarded_packets(), 2u);
}

TEST_F(AudioPacketBufferTest, RetransmittedCopiesWithAndWithoutDuplicateRemoval) {
  struct Case {
    bool remove_duplicates;
    int32_t first_rtx;
    int32_t second_rtx;
    int32_t second_code;
    int32_t stored_rtx;
    uint64_t primary_discards;
  };
  for (const Case& c : {Case{false, 0, 1, PacketBuffer::kOk, 0, 1},
                        Case{false, 1, 0, PacketBuffer::kOk, 0, 1},
                        Case{true, 0, 1, PacketBuffer::kDuplicatePacket, 0, 0},
                        Case{true, 1, 0, PacketBuffer::kDuplicatePacket, 1, 0}}) {
    StatisticsCalculator stats;
    PacketBuffer buffer(50, &timer_, c.remove_duplicates, 0);
    buffer.InsertPacket(MakeAudioPacket(960, 7, 40, 0, c.first_rtx), &stats);
    EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(960, 7, 40, 0, c.second_rtx), &stats),
              c.second_code);
    ASSERT_EQ(buffer.PacketCount(), 1u);
    EXPECT_EQ(buffer.PeekFirstPacket()->priority.retransmission_level, c.stored_rtx);
    EXPECT_EQ(stats.primary_discarded_packets(), c.primary_discards);
  }
}

TEST_F(AudioPacketBufferTest, DuplicateKeysOutliveDecodingButNotTwoHundredInserts) {
  PacketBuffer buffer(500, &timer_, true, 0);
  buffer.InsertPacket(MakeAudioPacket(960, 1), &stats_);
  ASSERT_TRUE(buffer.TakeFirstPacket().has_value());
  EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(960, 1), &stats_), PacketBuffer::kDuplicatePacket);
  // FEC-recovered packets are keyed, redundant copies are not.
  buffer.InsertPacket(MakeAudioPacket(1920, 2, 40, 1), &stats_);
  buffer.InsertPacket(MakeAudioPacket(2880, 3, 40, 2), &stats_);
  EXPECT_EQ(buffer.recent_key_count(), 2u);
  for (uint16_t i = 10; i < 210; ++i) buffer.InsertPacket(MakeAudioPacket(960u * i, i), &stats_);
  EXPECT_EQ(buffer.recent_key_count(), PacketBuffer::kMaxRecentKeys);
  buffer.Flush(true);
  EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(960, 1), &stats_), PacketBuffer::kOk);
}

TEST_F(AudioPacketBufferTest, InsertListStopsAtALightFlush) {
  PacketBuffer buffer(2, &timer_, true, 0);
  PacketBuffer::PacketList empty;
  std::optional<uint8_t> pt;
  EXPECT_EQ(buffer.InsertPacketList(&empty, &pt, nullptr, &stats_), PacketBuffer::kDuplicatePacket);
  EXPECT_FALSE(pt.has_value());

  PacketBuffer::PacketList list;
  for (uint16_t i = 0; i < 4; ++i) list.push_back(MakeAudioPacket(960u * i, i, 40, 0, 0, 96));
  EXPECT_EQ(buffer.InsertPacketList(&list, &pt, nullptr, &stats_), PacketBuffer::kLightFlushed);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(pt, std::optional<uint8_t>(96));
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{1, 2}));  // the fourth was dropped with the list

  PacketBuffer::PacketList dups;
  dups.push_back(MakeAudioPacket(960, 1));
  dups.push_back(MakeAudioPacket(1920, 2));
  EXPECT_EQ(buffer.InsertPacketList(&dups, &pt, nullptr, &stats_), PacketBuffer::kDuplicatePacket);
  // The refused duplicates did not flush the full buffer.
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{1, 2}));
}

TEST_F(AudioPacketBufferTest, InvalidAndEmptyRequests) {
  vedodado::testing::LogCapture log(vedodado::kLogDebug);
  PacketBuffer buffer(10, &timer_, false, 0);
  EXPECT_EQ(buffer.InsertPacket(MakeAudioPacket(0, 0, 0), &stats_), PacketBuffer::kInvalidPacket);
  EXPECT_EQ(log.Matching("InsertPacket invalid packet").size(), 1u);
  uint32_t ts = 0;
  EXPECT_EQ(buffer.FirstTimestamp(&ts), PacketBuffer::kBufferEmpty);
  EXPECT_EQ(buffer.FirstTimestampAtLeast(0, &ts), PacketBuffer::kBufferEmpty);
  EXPECT_EQ(buffer.DropFirstPacket(&stats_), PacketBuffer::kBufferEmpty);
  EXPECT_EQ(buffer.PeekFirstPacket(), nullptr);
  EXPECT_FALSE(buffer.TakeFirstPacket().has_value());
  EXPECT_EQ(buffer.SamplesWithDtxWait(960, 48000, 12345), 0u);
  EXPECT_EQ(buffer.SpanSamples(960, 48000), 0u);
  EXPECT_FALSE(buffer.Flush(false));
  buffer.InsertPacket(MakeAudioPacket(10, 1), &stats_);
  EXPECT_EQ(buffer.FirstTimestamp(nullptr), PacketBuffer::kInvalidPointer);
  // Plain comparison: 10 does not reach 0xFFFFFF00 although it is newer.
  EXPECT_EQ(buffer.FirstTimestampAtLeast(0xFFFFFF00u, &ts), PacketBuffer::kNotFound);
  EXPECT_EQ(buffer.FirstTimestampAtLeast(5, &ts), PacketBuffer::kOk);
  EXPECT_EQ(ts, 10u);
}

TEST_F(AudioPacketBufferTest, DtxWaitExtendsTheSpan) {
  PacketBuffer buffer(10, &timer_, false, 0);
  buffer.InsertPacket(MakeAudioPacket(1000, 1), &stats_);
  buffer.InsertPacket(MakeAudioPacket(1640, 2, 2), &stats_);  // DTX
  EXPECT_TRUE(buffer.ContainsDtxPacket());
  clock_.ms += 500;
  EXPECT_EQ(buffer.SpanSamples(320, 16000), 640u + 8000u);
  EXPECT_EQ(buffer.SamplesWithDtxWait(320, 16000, 100), 100u + 8000u - 320u);
  buffer.sample_rate_hz = 16000;
  buffer.last_decoded_length = 320;
  EXPECT_EQ(buffer.SpanMs(), (640 + 8000) * 1000 / 16000);
}

TEST_F(AudioPacketBufferTest, DropOldPacketsCountsAndTracksLateness) {
  PacketBuffer buffer(20, &timer_, false, 0);
  for (uint16_t i = 0; i < 6; ++i) {
    buffer.InsertPacket(MakeAudioPacket(960u * i, i, 40, i == 1 ? 1 : 0), &stats_);
  }
  buffer.DropOldPackets(960u * 3, 960u * 3, &stats_);  // 960 and 1920 lie inside the horizon
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{0, 3, 4, 5}));
  EXPECT_EQ(stats_.expired_packets(), 2u);
  EXPECT_EQ(stats_.secondary_discarded_packets(), 1u);
  EXPECT_EQ(stats_.primary_discarded_packets(), 1u);
  buffer.DropAllOldPackets(960u * 5, &stats_);
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{5}));
  // Late inserts behind the discard limit count a run.
  buffer.late_margin = 480;
  buffer.InsertPacket(MakeAudioPacket(960u * 3, 30), &stats_);
  buffer.InsertPacket(MakeAudioPacket(960u * 2, 31), &stats_);
  EXPECT_EQ(buffer.LateRun(), 2);
  buffer.InsertPacket(MakeAudioPacket(960u * 6, 32), &stats_);
  EXPECT_EQ(buffer.LateRun(), 0);

  // Exactly half the range older: removed only when the limit is the larger value.
  PacketBuffer half(4, &timer_, false, 0);
  half.InsertPacket(MakeAudioPacket(0, 1), &stats_);
  half.DropAllOldPackets(0x80000000u, &stats_);
  EXPECT_TRUE(half.IsEmpty());
  half.InsertPacket(MakeAudioPacket(0x80000000u, 2), &stats_);
  half.DropAllOldPackets(0, &stats_);
  EXPECT_EQ(half.PacketCount(), 1u);
}

TEST_F(AudioPacketBufferTest, PayloadTypeDropAndTailSearch) {
  PacketBuffer buffer(20, &timer_, false, 0);
  buffer.InsertPacket(MakeAudioPacket(0, 1, 40, 0, 0, 96), &stats_);
  buffer.InsertPacket(MakeAudioPacket(960, 2, 40, 0, 0, 111), &stats_);
  BufferedPacket odd = MakeAudioPacket(1920, 3, 25, 0, 0, 111);
  for (size_t i = 0; i < odd.payload.size(); ++i) odd.payload[i] = static_cast<uint8_t>(i);
  buffer.InsertPacket(std::move(odd), &stats_);
  std::vector<uint8_t> tail;
  for (uint8_t i = 5; i < 25; ++i) tail.push_back(i);
  int32_t size = 25;
  uint32_t ts = 0;
  EXPECT_TRUE(buffer.FindTimestampByPayloadTail(tail.data(), &size, &ts));
  EXPECT_EQ(ts, 1920u);
  tail[0] = 99;
  EXPECT_FALSE(buffer.FindTimestampByPayloadTail(tail.data(), &size, &ts));
  size = 0;
  EXPECT_FALSE(buffer.FindTimestampByPayloadTail(tail.data(), &size, &ts));
  buffer.DropPacketsWithPayloadType(111, &stats_);
  EXPECT_EQ(Seqs(buffer), (std::vector<uint16_t>{1}));
}

}  // namespace
}  // namespace vexa
