#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;

constexpr int64_t kBaseUs = 1000 * 64000;

// Builds a message from base 100 with one status per entry: -1000 is a lost
// packet, otherwise the arrival comes that many ticks after the previous one.
TransportFeedback BuildFrom(const std::vector<int>& ticks) {
  TransportFeedback fb;
  fb.SetBase(100, kBaseUs);
  int64_t t = kBaseUs;
  uint16_t seq = 100;
  for (int d : ticks) {
    if (d != -1000) {
      t += int64_t{d} * 250;
      EXPECT_TRUE(fb.AddReceivedPacket(seq, t)) << seq;
    }
    ++seq;
  }
  return fb;
}

TransportFeedback Reparse(const TransportFeedback& fb) {
  const Bytes bytes = fb.Build();
  EXPECT_EQ(bytes.size(), fb.BlockLength());
  EXPECT_EQ(bytes.size() % 4, 0u);
  auto parsed = TransportFeedback::ParseFrom(bytes.data(), bytes.size());
  EXPECT_NE(parsed, nullptr);
  return parsed ? *parsed : TransportFeedback();
}

TEST(TransportFeedbackTest, ChunkEncodingTable) {
  constexpr int kLost = -1000;
  struct Case {
    const char* name;
    std::vector<int> ticks;
    std::vector<uint16_t> finished_chunks;
    uint16_t status_count;
  };
  std::vector<int> fourteen(14, 4);
  fourteen.push_back(kLost);
  fourteen.push_back(4);
  const std::vector<int> run(8192, 1);
  const Case cases[] = {
      {"two-bit vector kept pending", {8, 8, kLost, kLost, kLost, 8}, {}, 6},
      {"run of fourteen emitted", fourteen, {0x200E}, 16},
      {"run of 8191 then a new chunk", run, {0x3FFF}, 8192},
      {"large delta after nine", {1, kLost, 1, 1, 1, 1, 1, 1, 1, 300}, {0xD155}, 10},
      {"seven with a large one", {1, 300, 1, 1, 1, 1, 1, 1}, {0xD955}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TransportFeedback fb = BuildFrom(c.ticks);
    EXPECT_EQ(fb.encoded_chunks(), c.finished_chunks);
    EXPECT_EQ(fb.status_count(), c.status_count);
    const TransportFeedback parsed = Reparse(fb);
    ASSERT_EQ(parsed.GetReceivedPackets().size(), fb.GetReceivedPackets().size());
    for (size_t i = 0; i < fb.GetReceivedPackets().size(); ++i) {
      EXPECT_EQ(parsed.GetReceivedPackets()[i].sequence_number,
                fb.GetReceivedPackets()[i].sequence_number);
      EXPECT_EQ(parsed.GetReceivedPackets()[i].delta_ticks, fb.GetReceivedPackets()[i].delta_ticks);
    }
    EXPECT_EQ(parsed.Build(), fb.Build());
  }
}

// The pending two-bit chunk of statuses 1, 1, 0, 0, 0, 1 is written last.
TEST(TransportFeedbackTest, WireBytesOfASmallMessage) {
  TransportFeedback fb = BuildFrom({8, 8, -1000, -1000, -1000, 8});
  fb.SetSenderSsrc(0x01020304);
  fb.SetMediaSsrc(0x05060708);
  fb.SetFeedbackSequence(3);
  const Bytes expected = {0x8F, 205, 0, 6, 1, 2, 3, 4, 5, 6, 7, 8, 0, 100, 0, 6,
                          0x00, 0x03, 0xE8, 3, 0xD4, 0x04, 8, 8, 8, 0, 0, 0};
  EXPECT_EQ(fb.Build(), expected);
  EXPECT_EQ(fb.GetBaseTimeUs(), kBaseUs);
}

TEST(TransportFeedbackTest, RefusedArrivals) {
  RtcLogCapture log;
  TransportFeedback fb;
  fb.SetBase(10, kBaseUs);
  ASSERT_TRUE(fb.AddReceivedPacket(10, kBaseUs));
  EXPECT_FALSE(fb.AddReceivedPacket(10, kBaseUs + 1000));  // same number
  EXPECT_FALSE(fb.AddReceivedPacket(9, kBaseUs + 1000));   // older
  EXPECT_FALSE(fb.AddReceivedPacket(11, kBaseUs + 8200000));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Delta value too large ( >= 2^16 ticks )"), 1);
  EXPECT_EQ(fb.GetReceivedPackets().size(), 1u);
  // Earlier than the previous arrival: a signed two-byte delta.
  ASSERT_TRUE(fb.AddReceivedPacket(11, kBaseUs - 1000));
  EXPECT_EQ(fb.GetReceivedPackets().back().delta_ticks, -4);
  TransportFeedback wrapped;
  wrapped.SetBase(0, TransportFeedback::kTimeWrapPeriodUs);
  EXPECT_EQ(wrapped.GetBaseTimeUs(), 0);
  EXPECT_FALSE(wrapped.Build(1450, [](const uint8_t*, size_t) { ADD_FAILURE(); }));
}

TEST(TransportFeedbackTest, MalformedMessagesTable) {
  const Bytes head = {0x8F, 205, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 50};
  struct Case {
    const char* name;
    Bytes rest;  // from the status count on
    const char* warning;
  };
  const Case cases[] = {
      {"sixteen-byte payload", {0, 1, 0, 0, 0, 0}, "Buffer too small (16 bytes)"},
      {"empty", {0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0}, "Empty feedback messages not allowed."},
      {"missing chunks", {0, 20, 0, 0, 0, 0, 0x20, 2, 0, 0}, "Buffer overflow while parsing"},
      {"missing deltas", {0, 2, 0, 0, 0, 0, 0x40, 2, 0, 0}, "Buffer overflow while parsing"},
      {"invalid symbol", {0, 3, 0, 0, 0, 0, 0xC7, 0x00, 9, 9, 9, 9, 9, 9},
       "Invalid delta_size for seq_no 52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = head;
    bytes.insert(bytes.end(), c.rest.begin(), c.rest.end());
    while (bytes.size() % 4) bytes.push_back(0);
    bytes[3] = static_cast<uint8_t>(bytes.size() / 4 - 1);
    RtcLogCapture log;
    EXPECT_EQ(TransportFeedback::ParseFrom(bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, c.warning), 1);
  }
  // A run announcing more statuses than the count: only the count is taken.
  Bytes run = {0x8F, 205, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 50, 0, 2, 0, 0, 0, 0, 0x20, 9, 4, 5};
  auto parsed = TransportFeedback::ParseFrom(run.data(), run.size());
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->GetReceivedPackets().size(), 2u);
  EXPECT_EQ(parsed->GetReceivedPackets()[1].delta_ticks, 5);
  // A small delta sent in two bytes (status 2) keeps its width when the
  // parsed message is written again.
  const Bytes wide = {0x8F, 205, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 50, 0, 2,
                      0, 0, 0, 0, 0xE8, 0x00, 0x00, 0x87, 0x00, 0x02, 0, 0};
  auto wide_parsed = TransportFeedback::ParseFrom(wide.data(), wide.size());
  ASSERT_NE(wide_parsed, nullptr);
  EXPECT_EQ(wide_parsed->Build(), wide);
  // Not transport feedback at all.
  Nack nack;
  nack.SetPacketIds(std::vector<uint16_t>{1});
  const Bytes nack_bytes = nack.Build();
  EXPECT_EQ(TransportFeedback::ParseFrom(nack_bytes.data(), nack_bytes.size()), nullptr);
}

}  // namespace
}  // namespace vexa
