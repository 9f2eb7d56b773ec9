#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/nodes/network/rtcp_test_util.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;

using rtcp_test::ParseWhole;

// APP packet: header with the sub type, SSRC, four-character name, data.
Bytes AppBytes(uint8_t sub_type, const char* name, const Bytes& data) {
  Bytes b = {static_cast<uint8_t>(0x80 | sub_type), 204, 0, 0, 0, 0, 0, 7};
  b.insert(b.end(), name, name + 4);
  b.insert(b.end(), data.begin(), data.end());
  b[3] = static_cast<uint8_t>((b.size() - 4) / 4);
  return b;
}

TEST(RtcpAppTest, EngineReportsParseOrRefuseByLengthNameAndSubType) {
  StreamChangeNotify change;
  ASSERT_TRUE(ParseWhole(AppBytes(2, "SSC\x05", {0, 0, 0, 1, 3, 0xB5, 9, 0, 0, 0, 0, 2, 4, 0, 1, 0}),
                         &change));
  ASSERT_EQ(change.entries().size(), 2u);
  const auto& e = change.entries()[0];
  EXPECT_EQ(e.ssrc, 1u);
  EXPECT_EQ(e.change_id, 3);
  EXPECT_EQ(e.bit7_flag, 1);
  EXPECT_EQ(e.bits6_4_value, 3);
  EXPECT_EQ(e.bit3_flag, 0);
  EXPECT_EQ(e.bits2_0_value, 5);
  EXPECT_EQ(e.reason, 5);
  EXPECT_EQ(change.name_chars()[3], 5);

  struct Case {
    const char* name;
    Bytes bytes;
    const char* log;
  };
  const Case bad[] = {
      {"twelve data bytes", AppBytes(2, "SSC\x01", Bytes(12)),
       "receive feedbackStreamChange packet with error length 12"},
      {"sub type 3", AppBytes(3, "SSC\x01", Bytes(8)),
       "receive feedbackStreamChange packet with error sub_type 3"},
      {"other name", AppBytes(2, "SCP\x01", Bytes(8)),
       "receive feedbackStreamChange packet with error type SCP"},
      {"six-byte payload", {0x82, 204, 0, 2, 0, 0, 0, 1, 'S', 'S', 0xA2, 0, 0, 2},
       "Packet is too small to be a valid APP packet"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    RtcLogCapture log;
    StreamChangeNotify report;
    Bytes bytes = c.bytes;
    if (std::string(c.name) == "six-byte payload") {
      // Padding leaves a 6-byte payload.
      bytes = {0xA2, 204, 0, 2, 0, 0, 0, 1, 'S', 'S', 0, 2};
    }
    EXPECT_FALSE(ParseWhole(bytes, &report));
    EXPECT_TRUE(log.Contains(c.log));
  }
}

TEST(RtcpAppTest, StreamCountMaskAndValues) {
  struct Case {
    Bytes data;
    uint8_t code, mask, has_values;
    std::vector<uint16_t> values;
  };
  const Case cases[] = {
      {{0x5C, 0x10, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00}, 2, 0b111, 1, {10, 20, 0}},
      {{0x20, 0x00, 0x00, 0x00}, 1, 0, 0, {}},
      {{0xFF, 0xF0, 0x00, 0x01}, 7, 0b11111111, 1, {1}},
  };
  for (const Case& c : cases) {
    StreamCountNotify count;
    ASSERT_TRUE(ParseWhole(AppBytes(3, "SCP\x02", c.data), &count));
    EXPECT_EQ(count.count_code(), c.code);
    EXPECT_EQ(count.count_mask(), c.mask);
    EXPECT_EQ(count.has_values(), c.has_values);
    EXPECT_EQ(count.values(), c.values);
  }
}

TEST(RtcpAppTest, BuiltEngineMessagesBytes) {
  PerformanceNotify perf;
  perf.SetSsrc(7);
  perf.SetSequence(3);
  perf.AddDecoderItem("FFmpeg", 250, 921600);
  perf.AddDecoderItem("other", 2000, 500);
  perf.AddDecoderItem("Quillvc1Dec", 0, 65536000);
  EXPECT_EQ(perf.Build(), (Bytes{0x84, 204, 0, 5, 0, 0, 0, 7, 'P', 'E', 'F', 3, 0x01, 115, 0x03,
                                 0x99, 0x00, 250, 0x00, 0x01, 0x02, 1, 0xFF, 0xFF}));
  PerformanceNotify perf_back;
  ASSERT_TRUE(ParseWhole(perf.Build(), &perf_back));
  ASSERT_EQ(perf_back.items().size(), 3u);
  EXPECT_EQ(perf_back.items()[0].kilo_pixels, 921);

  SystemInfoFeedback sys;
  sys.SetSsrc(7);
  sys.SetSequence(1);
  sys.AddItem(0, 5);
  sys.AddItem(1, 1234);
  EXPECT_EQ(sys.Build(), (Bytes{0x88, 204, 0, 3, 0, 0, 0, 7, 'S', 'Y', 'S', 1, 0, 1, 0x04, 0xD2}));

  NetFeedback net;
  net.SetSsrc(7);
  net.SetSequence(9, 7);
  net.SetValues(12, 34, 56);
  const Bytes net_bytes = net.Build();
  EXPECT_EQ(net_bytes,
            (Bytes{0x87, 204, 0, 3, 0, 0, 0, 7, 'N', 'E', 'T', 9, 0x13, 0x0C, 0x22, 0x38}));
  NetFeedback net_back;
  ASSERT_TRUE(ParseWhole(net_bytes, &net_back));
  EXPECT_EQ(net_back.sequence(), 9);
  EXPECT_EQ(net_back.net_value3(), 56);

  SwitchNotityACK ack(0x01020304, 2, 7);
  EXPECT_EQ(ack.Build(), (Bytes{0x82, 0xCC, 0, 2, 1, 2, 3, 4, 'A', 'C', 'K', 7}));
}

TEST(RtcpAppTest, NetFeedbackElementChecks) {
  RtcLogCapture log;
  NetFeedback net;
  EXPECT_FALSE(ParseWhole(AppBytes(6, "NET\x01", {0x23, 1, 2, 3}), &net));
  EXPECT_FALSE(log.Contains("received uncorrect net feedback"));
  EXPECT_FALSE(ParseWhole(AppBytes(6, "NET\x01", {0x12, 1, 2, 3}), &net));
  EXPECT_TRUE(log.Contains("received uncorrect net feedback. size: 4"));
  EXPECT_FALSE(ParseWhole(AppBytes(6, "NET\x01", {}), &net));
}

TEST(RtcpEngineFeedbackTest, FixedSizeMessages) {
  FirstRtpFb first;
  first.SetSenderSsrc(1);
  first.SetMediaSsrc(2);
  first.SetIsVideo(true);
  const Bytes first_bytes = first.Build();
  EXPECT_EQ(first_bytes, (Bytes{0x93, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0}));
  FirstRtpFb first_back;
  ASSERT_TRUE(ParseWhole(first_bytes, &first_back));
  EXPECT_EQ(first_back.is_video(), 1);

  Mlos mlos;
  mlos.SetMaxLoss(0x1E000123);
  Mlos mlos_back;
  ASSERT_TRUE(ParseWhole(mlos.Build(), &mlos_back));
  EXPECT_EQ(mlos_back.max_loss(), 0x1E000123u);

  PktLoss plos;
  plos.SetValues(0, 5, 6, 700, 0);
  Bytes plos_bytes = plos.Build();
  EXPECT_EQ(plos_bytes[16], 0x22);
  PktLoss plos_back;
  ASSERT_TRUE(ParseWhole(plos_bytes, &plos_back));
  EXPECT_EQ(plos_back.plos_value4(), 700);
  plos_bytes[16] = 0x21;  // layout without values: values stay as they were
  PktLoss untouched;
  ASSERT_TRUE(ParseWhole(plos_bytes, &untouched));
  EXPECT_EQ(untouched.plos_value2(), 0);

  RtcLogCapture log;
  Bytes mlos_long = mlos.Build();
  mlos_long.insert(mlos_long.end(), 4, 0);
  mlos_long[3] = 5;
  EXPECT_FALSE(ParseWhole(mlos_long, &mlos_back));
  EXPECT_TRUE(log.Contains("Payload length for MLOS is not correct: 20"));
  Bytes wrong_tag = mlos.Build();
  wrong_tag[12] = 'X';
  EXPECT_FALSE(ParseWhole(wrong_tag, &mlos_back));
}

TEST(RtcpEngineFeedbackTest, FrameAckGroupsStateAndParsing) {
  FrameAck ack;
  ASSERT_TRUE(ack.SetAckList({117, 100, 116, 101, 108, 4096 + 100}));
  EXPECT_EQ(ack.ack_list(), (std::vector<uint16_t>{100, 101, 108, 116, 117}));
  ack.SetAckState(2);
  ack.SetStateFlag0(true);
  EXPECT_EQ(ack.BlockLength(), 24u);
  const Bytes bytes = ack.Build();
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()),
            (Bytes{0x14, 0x00, 0x64, 0x81, 0x80, 0x12, 0x00, 0x75, 0x21, 0x81, 0, 0}));
  FrameAck back;
  ASSERT_TRUE(ParseWhole(bytes, &back));
  EXPECT_EQ(back.ack_list(), ack.ack_list());
  EXPECT_EQ(back.ack_state(), 2);
  EXPECT_TRUE(back.state_flag0());

  FrameAck many;
  std::vector<uint16_t> thirty;
  for (uint16_t i = 0; i < 30; ++i) thirty.push_back(i * 3);
  ASSERT_TRUE(many.SetAckList(thirty));
  ASSERT_EQ(many.ack_list().size(), 20u);
  EXPECT_EQ(many.ack_list().front(), 30);
  many.SetLastRtpSeq(0xBEEF);
  FrameAck many_back;
  ASSERT_TRUE(ParseWhole(many.Build(), &many_back));
  EXPECT_EQ(many_back.ack_list(), many.ack_list());
  EXPECT_EQ(many_back.last_rtp_seq(), 0xBEEF);

  // Acks added out of order (as parsing adds them): the block still holds
  // every group's bitmap.
  FrameAck unordered;
  for (uint16_t base : {0, 100, 200, 300}) {
    unordered.AddAck(base);
    unordered.AddAck(base + 16);
    unordered.AddAck(base + 1);
  }
  const Bytes unordered_bytes = unordered.Build();
  EXPECT_EQ(unordered_bytes.size(), unordered.BlockLength());
  FrameAck unordered_back;
  ASSERT_TRUE(ParseWhole(unordered_bytes, &unordered_back));
  EXPECT_EQ(unordered_back.ack_list().size(), 12u);

  RtcLogCapture log;
  FrameAck empty;
  EXPECT_FALSE(empty.SetAckList({}));
  EXPECT_EQ(empty.Build().size(), 16u);
  const Bytes head = {0x8C, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2};
  struct Case {
    const char* name;
    Bytes body;
    bool ok;
  };
  const Case cases[] = {
      {"group without state", {0x12, 0, 5, 0}, false},
      {"state last byte", {0x50, 0x50, 0x21, 0x40}, true},
      {"type 3", {0x31, 0, 0x21, 0}, false},
      {"group running to the end", {0x21, 0, 0x14, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = head;
    b.insert(b.end(), c.body.begin(), c.body.end());
    FrameAck parsed;
    EXPECT_EQ(ParseWhole(b, &parsed), c.ok);
  }
}

TEST(RtcpEngineFeedbackTest, QosFeedbackDecodesCompressedValues) {
  struct Case {
    Bytes body;  // payload bytes from offset 8
    int32_t v1, v2, v3;
  };
  const Case cases[] = {
      {{0xC8, 0x00, 100, 0}, 2000, 0, 1000},
      {{0xFF, 0x01, 0, 0}, 115800, 0, 0},
      {{0x2C, 0x03, 99, 0}, 50 * 300 - 53000 + 200 * 0, 1, 990},
  };
  for (const Case& c : cases) {
    Bytes b = {0x91, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2};
    b.insert(b.end(), c.body.begin(), c.body.end());
    QoSFeedbackPub qos;
    ASSERT_TRUE(ParseWhole(b, &qos));
    EXPECT_EQ(qos.Info().qos_value2, c.v2);
    EXPECT_EQ(qos.Info().qos_value3, c.v3);
    if (c.v2 == 0) EXPECT_EQ(qos.Info().qos_value1, c.v1);
    EXPECT_EQ(qos.Info().qos_value5, 0);
    EXPECT_EQ(qos.Info().media_ssrc, 2);
  }
  // A 5-byte payload (three padding bytes): the missing bytes read as zero.
  const Bytes short_qos = {0xB1, 205, 0, 2, 0, 0, 0, 9, 0xAB, 0, 0, 3};
  QoSFeedbackPub short_parsed;
  ASSERT_TRUE(ParseWhole(short_qos, &short_parsed));
  EXPECT_EQ(short_parsed.Info().sender_ssrc, 9);
  EXPECT_EQ(short_parsed.Info().media_ssrc, static_cast<int32_t>(0xAB000000u));
  QoSFeedbackPub qos;
  EXPECT_FALSE(qos.Build(1450, [](const uint8_t*, size_t) { ADD_FAILURE(); }));
}

// Engine messages inside a compound: each is read by its own class.
TEST(RtcpEngineFeedbackTest, CompoundReaderDispatchesEngineMessages) {
  NetFeedback net;
  net.SetSequence(1, 7);
  net.SetValues(1, 2, 3);
  FrameAck ack;
  ack.AddAck(5);
  PktLoss plos;
  CompoundPacket compound;
  compound.Append(&net);
  compound.Append(&ack);
  compound.Append(&plos);
  Bytes bytes = compound.Build();
  bytes.insert(bytes.end(), {0x83, 204, 0, 2, 0, 0, 0, 1, 'S', 'S', 'C', 1});  // wrong sub type
  const RtcpCompoundResult result = ReadRtcpCompound(bytes.data(), bytes.size());
  ASSERT_EQ(result.blocks.size(), 3u);
  EXPECT_NE(dynamic_cast<NetFeedback*>(result.blocks[0].packet.get()), nullptr);
  EXPECT_NE(dynamic_cast<FrameAck*>(result.blocks[1].packet.get()), nullptr);
  EXPECT_NE(dynamic_cast<PktLoss*>(result.blocks[2].packet.get()), nullptr);
  EXPECT_EQ(result.dropped_blocks, 1);
}

}  // namespace
}  // namespace vexa
