#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/nodes/network/rtcp_test_util.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;
using corvane_test::RtcLogCapture;

using rtcp_test::ParseWhole;

TEST(RtcpCommonHeaderTest, MalformedHeadersAreRefusedWithTheirWarning) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string warning;
  };
  const Case cases[] = {
      {"three bytes", {0x80, 0xC9, 0x00}, "Too little data (3 bytes)"},
      {"one byte", {0x80}, "Too little data (1 byte)"},
      {"version 1", {0x40, 0xC9, 0x00, 0x00}, "Version must be 2 but was 1"},
      {"length beyond buffer", {0x80, 0xC9, 0x00, 0x02, 1, 2, 3, 4, 5, 6},
       "Buffer too small (10 bytes) to fit an RtcpPacket with a header and 8 bytes."},
      {"padding without payload", {0xA0, 0xC9, 0x00, 0x00}, "0 payload size"},
      {"zero padding count", {0xA0, 0xC9, 0x00, 0x01, 1, 2, 3, 0}, "0 padding size"},
      {"padding beyond payload", {0xA0, 0xC9, 0x00, 0x01, 1, 2, 3, 9},
       "Too many padding bytes (9) for a packet payload size of 4 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtcLogCapture log;
    CommonHeader header;
    EXPECT_FALSE(header.Parse(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(log.Count(rtc::LS_WARNING, c.warning), 1);
  }
}

TEST(RtcpCommonHeaderTest, PaddingIsRemovedAndTheNextPacketFound) {
  const Bytes bytes = {0xA0, 0xC9, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 4, 0x80};
  CommonHeader header;
  ASSERT_TRUE(header.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(header.payload_size_bytes(), 4u);
  EXPECT_EQ(header.padding_size(), 4u);
  EXPECT_EQ(header.NextPacket(), bytes.data() + 12);
}

// Sender report laid out as the reference format draws it: header with one
// report block, SSRC, NTP, RTP time, counts, then the 24-byte block.
TEST(RtcpReportsTest, SenderReportMatchesTheReferenceLayoutAndParsesBack) {
  SenderReport sr;
  sr.SetSenderSsrc(0x01020304);
  sr.SetNtp(0x1122334455667788ull);
  sr.SetRtpTimestamp(0xA0B0C0D0);
  sr.SetPacketCount(7);
  sr.SetOctetCount(1400);
  ReportBlock block;
  block.SetMediaSsrc(0xCAFEBABE);
  block.SetFractionLost(64);
  ASSERT_TRUE(block.SetCumulativeLost(-8388608));
  block.SetExtHighestSeqNum(0x00010005);
  block.SetJitter(33);
  block.SetLastSr(0x33445566);
  block.SetDelayLastSr(65536);
  ASSERT_TRUE(sr.AddReportBlock(block));
  const Bytes bytes = sr.Build();
  const Bytes expected = {0x81, 200,  0x00, 0x0C, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44,
                          0x55, 0x66, 0x77, 0x88, 0xA0, 0xB0, 0xC0, 0xD0, 0,    0,    0,    7,
                          0,    0,    0x05, 0x78, 0xCA, 0xFE, 0xBA, 0xBE, 64,   0x80, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x05, 0,    0,    0,    33,   0x33, 0x44, 0x55, 0x66,
                          0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(bytes, expected);
  SenderReport parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 0x01020304u);
  EXPECT_EQ(parsed.ntp(), 0x1122334455667788ull);
  EXPECT_EQ(parsed.rtp_timestamp(), 0xA0B0C0D0u);
  EXPECT_EQ(parsed.sender_octet_count(), 1400u);
  ASSERT_EQ(parsed.report_blocks().size(), 1u);
  const ReportBlock& rb = parsed.report_blocks()[0];
  EXPECT_EQ(rb.source_ssrc(), 0xCAFEBABEu);
  EXPECT_EQ(rb.cumulative_lost(), -8388608);
  EXPECT_EQ(rb.extended_high_seq_num(), 0x00010005u);
  EXPECT_EQ(rb.delay_since_last_sr(), 65536u);
}

TEST(RtcpReportsTest, ReceiverReportSizesAndBlockLimits) {
  RtcLogCapture log;
  // Count 2 with room for one block only.
  Bytes short_rr = {0x82, 201, 0x00, 0x0A};
  short_rr.resize(44, 0);
  ReceiverReport rr;
  EXPECT_FALSE(ParseWhole(short_rr, &rr));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Packet is too small to contain all the data."), 1);

  const Bytes empty_rr = {0x80, 201, 0x00, 0x01, 0, 0, 0, 9};
  ASSERT_TRUE(ParseWhole(empty_rr, &rr));
  EXPECT_EQ(rr.sender_ssrc(), 9u);
  EXPECT_TRUE(rr.report_blocks().empty());

  ReceiverReport builder;
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(builder.AddReportBlock(ReportBlock()));
  EXPECT_FALSE(builder.AddReportBlock(ReportBlock()));
  EXPECT_FALSE(builder.SetReportBlocks(std::vector<ReportBlock>(32)));
  EXPECT_EQ(builder.report_blocks().size(), 31u);
  EXPECT_EQ(builder.Build().size(), 8u + 31 * 24);
}

TEST(RtcpReportsTest, ReportBlockCumulativeLostIsSigned24Bits) {
  Bytes raw(24, 0);
  raw[5] = 0xFF;
  raw[6] = 0xFF;
  raw[7] = 0xFE;
  ReportBlock block;
  ASSERT_TRUE(block.Parse(raw.data(), raw.size()));
  EXPECT_EQ(block.cumulative_lost(), -2);
  EXPECT_EQ(block.UnsignedCumulativeLost(), 0u);
  EXPECT_FALSE(block.SetCumulativeLost(8388608));
  EXPECT_EQ(block.cumulative_lost(), -2);
  EXPECT_FALSE(block.Parse(raw.data(), 23));
}

TEST(RtcpReportsTest, SdesChunkBytesAndParsing) {
  Sdes sdes;
  ASSERT_TRUE(sdes.AddCName(0x01020304, "abc"));
  EXPECT_EQ(sdes.BlockLength(), 16u);
  EXPECT_FALSE(sdes.AddCName(2, std::string(256, 'x')));  // one length byte
  const Bytes bytes = sdes.Build();
  const Bytes expected = {0x81, 202, 0x00, 0x03, 1, 2, 3, 4, 0x01, 0x03, 'a', 'b', 'c', 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  Sdes parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  ASSERT_EQ(parsed.chunks().size(), 1u);
  EXPECT_EQ(parsed.chunks()[0].cname, "abc");
  EXPECT_EQ(parsed.BlockLength(), 16u);

  RtcLogCapture log;
  // One chunk with only a NOTE item: dropped, the parse succeeds.
  const Bytes note_only = {0x81, 202, 0, 3, 0, 0, 0, 5, 7, 2, 'h', 'i', 0, 0, 0, 0};
  ASSERT_TRUE(ParseWhole(note_only, &parsed));
  EXPECT_TRUE(parsed.chunks().empty());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "CNAME not found for ssrc 5"), 1);

  // Two CNAMEs in one chunk: refused, previous chunks kept.
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  const Bytes two_cnames = {0x81, 202, 0x00, 0x03, 0, 0, 0, 5, 1, 1, 'x', 1, 1, 'y', 0, 0};
  EXPECT_FALSE(ParseWhole(two_cnames, &parsed));
  EXPECT_EQ(parsed.chunks().size(), 1u);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Found extra CNAME for same ssrc in chunk #1"), 1);
}

TEST(RtcpReportsTest, ByeReasonCsrcsAndMalformedReasons) {
  Bye bye;
  bye.SetSenderSsrc(0x11111111);
  ASSERT_TRUE(bye.SetCsrcs({0x22222222}));
  bye.SetReason("bye!!");
  const Bytes bytes = bye.Build();
  ASSERT_EQ(bytes.size(), bye.BlockLength());
  EXPECT_EQ(bytes.size(), 8u + 4 + 8);
  EXPECT_EQ(bytes[0], 0x82);
  EXPECT_EQ(bytes[12], 5);
  Bye parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  EXPECT_EQ(parsed.sender_ssrc(), 0x11111111u);
  EXPECT_EQ(parsed.csrcs(), std::vector<uint32_t>{0x22222222});
  EXPECT_EQ(parsed.reason(), "bye!!");

  RtcLogCapture log;
  const Bytes bad_reason = {0x81, 203, 0x00, 0x02, 0, 0, 0, 1, 5, 'a', 'b', 'c'};
  EXPECT_FALSE(ParseWhole(bad_reason, &parsed));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Invalid reason length: 5"), 1);
  const Bytes too_many = {0x83, 203, 0x00, 0x01, 0, 0, 0, 1};
  EXPECT_FALSE(ParseWhole(too_many, &parsed));
  EXPECT_FALSE(bye.SetCsrcs(std::vector<uint32_t>(31)));
  EXPECT_TRUE(bye.SetCsrcs(std::vector<uint32_t>(30)));
  EXPECT_EQ(bye.Build()[0] & 0x1F, 31);
}

TEST(RtcpFeedbackTest, NackPackingTable) {
  struct Case {
    std::vector<uint16_t> ids;
    std::vector<std::pair<uint16_t, uint16_t>> items;
  };
  const Case cases[] = {
      {{100, 101, 116, 117}, {{100, 0x8001}, {117, 0}}},
      {{100, 117}, {{100, 0}, {117, 0}}},
      {{65535, 0, 1}, {{65535, 0x0003}}},
      {{7, 7}, {{7, 0}, {7, 0}}},
  };
  for (const Case& c : cases) {
    Nack nack;
    nack.SetPacketIds(c.ids);
    std::vector<std::pair<uint16_t, uint16_t>> items;
    for (const auto& p : nack.packed()) items.emplace_back(p.first_pid, p.bitmask);
    EXPECT_EQ(items, c.items);
    // Round trip through the wire restores the list.
    Nack parsed;
    ASSERT_TRUE(ParseWhole(nack.Build(), &parsed));
    EXPECT_EQ(parsed.packet_ids(), c.ids);
  }
}

// Generic NACK of RFC 4585 6.2.1: PID 5 with BLP 0b101 reports 5, 6 and 8;
// a trailing partial item is ignored.
TEST(RtcpFeedbackTest, NackParsesBitmaskAndIgnoresPartialItem) {
  const Bytes bytes = {0x81, 205, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 2, 0x00, 0x05, 0x00, 0x05,
                       0xAA, 0xBB, 0, 0};
  CommonHeader header;
  ASSERT_TRUE(header.Parse(bytes.data(), bytes.size()));
  Nack nack;
  ASSERT_TRUE(nack.Parse(header));
  EXPECT_EQ(nack.packet_ids(), (std::vector<uint16_t>{5, 6, 8, 0xAABB}));
  EXPECT_EQ(nack.sender_ssrc(), 1u);
  EXPECT_EQ(nack.media_ssrc(), 2u);
}

TEST(RtcpFeedbackTest, LongNackIsSplitToTheBufferRoom) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(static_cast<uint16_t>(i * 20));
  Nack nack;
  nack.SetPacketIds(ids);
  ASSERT_EQ(nack.packed().size(), 300u);
  std::vector<Bytes> sent;
  ASSERT_TRUE(nack.Build(1200, [&](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); }));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 12u + 4 * 297);
  EXPECT_EQ(sent[1].size(), 12u + 4 * 3);
  std::vector<uint16_t> joined;
  for (const Bytes& b : sent) {
    Nack part;
    ASSERT_TRUE(ParseWhole(b, &part));
    joined.insert(joined.end(), part.packet_ids().begin(), part.packet_ids().end());
  }
  EXPECT_EQ(joined, ids);
  Nack empty;
  EXPECT_FALSE(empty.Build(1200, [&](const uint8_t*, size_t) { ADD_FAILURE(); }));
}

TEST(RtcpFeedbackTest, ExtendedPliCarriesItsValueInThePadding) {
  Pli pli;
  pli.SetSenderSsrc(0xAABBCCDD);
  pli.SetMediaSsrc(0x10203040);
  pli.SetExtended(true);
  pli.SetExtensionValue(0x01020304);
  const Bytes bytes = pli.Build();
  const Bytes expected = {0xA1, 0xCE, 0x00, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0x10, 0x20,
                          0x30, 0x40, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x08};
  EXPECT_EQ(bytes, expected);
  CommonHeader header;
  ASSERT_TRUE(header.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(header.payload_size_bytes(), 8u);
  EXPECT_EQ(header.padding_size(), 8u);
  Pli parsed;
  ASSERT_TRUE(parsed.Parse(header));
  EXPECT_EQ(parsed.extension_value(), 0x01020304u);
  EXPECT_EQ(parsed.media_ssrc(), 0x10203040u);
  // Plain PLI of RFC 4585 6.3.1: 12 bytes, no FCI.
  Pli plain;
  plain.SetSenderSsrc(1);
  plain.SetMediaSsrc(2);
  EXPECT_EQ(plain.Build(), (Bytes{0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}));
}

// FIR of RFC 5104 4.3.1: FCI entries of SSRC, sequence number, 3 reserved.
TEST(RtcpFeedbackTest, FirEntriesAndSizeChecks) {
  Fir fir;
  fir.SetSenderSsrc(0x01);
  fir.requests().push_back({0x0A0B0C0D, 7});
  fir.requests().push_back({0x22, 200});
  const Bytes bytes = fir.Build();
  const Bytes expected = {0x84, 206, 0, 6, 0, 0, 0, 1, 0, 0,   0, 0, 0x0A, 0x0B, 0x0C, 0x0D,
                          7,    0,   0, 0, 0, 0, 0, 0x22, 200, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  Fir parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  ASSERT_EQ(parsed.requests().size(), 2u);
  EXPECT_EQ(parsed.requests()[1].seq_nr, 200);
  RtcLogCapture log;
  Bytes odd = {0x84, 206, 0, 5};
  odd.resize(24, 0);
  EXPECT_FALSE(ParseWhole(odd, &parsed));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Invalid size for a valid FIR packet."), 1);
}

TEST(RtcpFeedbackTest, RembBitrateEncodingAndMalformedPackets) {
  Remb remb;
  remb.SetSenderSsrc(1);
  remb.SetBitrateBps(1000000);
  ASSERT_TRUE(remb.SetSsrcs({0x11223344}));
  const Bytes bytes = remb.Build();
  // exponent 2, mantissa 250000 = 0x3D090
  const Bytes expected = {0x8F, 206, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B',
                          1,    (2 << 2) | 3, 0xD0, 0x90, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(bytes, expected);
  Remb parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  EXPECT_EQ(parsed.bitrate_bps(), 1000000u);
  EXPECT_EQ(parsed.ssrcs(), std::vector<uint32_t>{0x11223344});

  struct Case {
    const char* name;
    Bytes bytes;
    const char* log;
  };
  const Case bad[] = {
      {"count mismatch",
       {0x8F, 206, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 2, 0, 0, 0, 0, 0, 0, 0},
       "does not match 2 ssrcs."},
      {"overflowing bitrate",
       {0x8F, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 0, 0xFC, 0x00, 0x02},
       "Invalid remb bitrate value: 2*2^63"},
      {"wrong name", {0x8F, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'X', 0, 0, 0, 1},
       nullptr},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    RtcLogCapture log;
    EXPECT_FALSE(ParseWhole(c.bytes, &parsed));
    if (c.log) EXPECT_TRUE(log.Contains(c.log));
  }
  EXPECT_FALSE(remb.SetSsrcs(std::vector<uint32_t>(256)));
}

TEST(RtcpExtendedReportsTest, BlocksInFixedOrderAndTheirBytes) {
  ExtendedReports xr;
  xr.SetSenderSsrc(0x01020304);
  xr.SetRrtr(0x0000000100000002ull);
  ASSERT_TRUE(xr.AddDlrrItem({0x0A, 0x0B, 0x0C}));
  TargetBitrate target;
  target.AddItem(0, 0, 500);
  target.AddItem(1, 2, 1500);
  xr.SetTargetBitrate(target);
  const Bytes bytes = xr.Build();
  ASSERT_EQ(bytes.size(), 8u + 12 + 16 + 12);
  const Bytes target_block(bytes.end() - 12, bytes.end());
  EXPECT_EQ(target_block,
            (Bytes{0x2A, 0, 0, 2, 0x00, 0x00, 0x01, 0xF4, 0x12, 0x00, 0x05, 0xDC}));
  ExtendedReports parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  EXPECT_EQ(parsed.rrtr(), 0x0000000100000002ull);
  ASSERT_EQ(parsed.dlrr().items().size(), 1u);
  EXPECT_EQ(parsed.dlrr().items()[0].delay_since_last_rr, 0x0Cu);
  ASSERT_TRUE(parsed.target_bitrate().has_value());
  EXPECT_EQ(parsed.target_bitrate()->items()[1].target_bitrate_kbps, 1500u);
  EXPECT_EQ(parsed.target_bitrate()->items()[1].temporal_layer, 2);

  for (int i = 0; i < 49; ++i) ASSERT_TRUE(xr.AddDlrrItem({}));
  EXPECT_FALSE(xr.AddDlrrItem({}));
}

TEST(RtcpExtendedReportsTest, MalformedBlocksAreSkippedOrFailThePacket) {
  const Bytes ssrc = {0x80, 207, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    Bytes blocks;
    bool ok;
    const char* log;
    bool has_rrtr;
  };
  const Case cases[] = {
      {"rrtr of length 3", {4, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true,
       "Incorrect rrtr block size 3 Should be 2", false},
      {"dlrr of length 4", {5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true,
       "Invalid size for dlrr block.", false},
      {"stream bitrate not read", {43, 0, 0, 2, 0, 0, 0, 1, 0, 2, 0, 3}, true,
       "Unknown extended report block type 43", false},
      {"block past the end", {4, 0, 0, 9, 0, 0, 0, 0}, false,
       "Report block in extended report packet is too big.", false},
      {"two rrtr", {4, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 4, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}, true,
       "Two rrtr blocks found in same Extended Report packet", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ssrc;
    bytes.insert(bytes.end(), c.blocks.begin(), c.blocks.end());
    bytes[3] = static_cast<uint8_t>((bytes.size() - 4) / 4);
    RtcLogCapture log;
    ExtendedReports xr;
    EXPECT_EQ(ParseWhole(bytes, &xr), c.ok);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, c.log), 1);
    if (c.ok) {
      EXPECT_EQ(xr.rrtr().has_value(), c.has_rrtr);
      if (c.has_rrtr) EXPECT_EQ(*xr.rrtr(), 0x0000000100000002ull);
    }
  }
}

TEST(RtcpNetQualityTest, ElementsBytesAndParsing) {
  NetQualityReports reports;
  reports.SetSenderSsrc(0x01020304);
  reports.SetRnqr({3, 4, 500});
  reports.SetLnqr({1, 2});
  const Bytes bytes = reports.Build();
  const Bytes expected = {0x80, 216, 0, 4, 1, 2, 3, 4, 1, 2, 3, 4, 3, 2, 0x01, 0xF4, 2, 2, 1, 2};
  EXPECT_EQ(bytes, expected);
  NetQualityReports parsed;
  ASSERT_TRUE(ParseWhole(bytes, &parsed));
  ASSERT_TRUE(parsed.rnqr() && parsed.lnqr());
  EXPECT_EQ(parsed.rnqr()->rnqr_value3, 500);
  EXPECT_EQ(parsed.lnqr()->lnqr_value2, 2);

  RtcLogCapture log;
  // Bad element 1 (length 3) skipped, element 2 read; element 9 unknown.
  const Bytes skipped = {0x80, 216, 0, 4, 0, 0, 0, 1, 1, 3, 0, 0, 0, 2, 2, 7, 8, 9, 0, 0};
  NetQualityReports second;
  ASSERT_TRUE(ParseWhole(skipped, &second));
  EXPECT_FALSE(second.rnqr().has_value());
  ASSERT_TRUE(second.lnqr().has_value());
  EXPECT_EQ(second.lnqr()->lnqr_value1, 7);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Incorrect rnqr block size 3 Should be 2"), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Unknown net report block type 9"), 1);
  const Bytes overrun = {0x80, 216, 0, 2, 0, 0, 0, 1, 1, 10, 0, 0};
  EXPECT_FALSE(ParseWhole(overrun, &second));
}

TEST(RtcpPacketTest, CreateFlushesOldContentsBeforeAPacketThatDoesNotFit) {
  ReceiverReport first;
  first.SetSenderSsrc(1);
  Pli pli;
  uint8_t buffer[16];
  size_t index = 0;
  std::vector<Bytes> flushed;
  auto sink = [&](const uint8_t* d, size_t n) { flushed.emplace_back(d, d + n); };
  ASSERT_TRUE(first.Create(buffer, &index, sizeof(buffer), sink));
  ASSERT_EQ(index, 8u);
  ASSERT_TRUE(pli.Create(buffer, &index, sizeof(buffer), sink));
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], (Bytes{0x80, 201, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(index, 12u);
  EXPECT_EQ(buffer[1], 206);
  // Larger than an empty buffer: refused without a sink call.
  SenderReport sr;
  index = 0;
  EXPECT_FALSE(sr.Create(buffer, &index, sizeof(buffer), sink));
  EXPECT_EQ(flushed.size(), 1u);
  CompoundPacket empty;
  EXPECT_EQ(empty.BlockLength(), 0u);
  EXPECT_TRUE(empty.Create(buffer, &index, sizeof(buffer), sink));
}

// A compound of RR, SDES, NACK and PLI with one block damaged at a time:
// the damaged block is dropped and counted, the others are still read.
TEST(RtcpCompoundTest, ABadBlockIsDroppedAndCounted) {
  ReceiverReport rr;
  rr.SetSenderSsrc(1);
  Sdes sdes;
  sdes.AddCName(1, "cname");
  Nack nack;
  nack.SetMediaSsrc(2);
  nack.SetPacketIds(std::vector<uint16_t>{10, 12});
  Pli pli;
  CompoundPacket compound;
  compound.Append(&rr);
  compound.Append(&sdes);
  compound.Append(&nack);
  compound.Append(&pli);
  const Bytes good = compound.Build();
  const size_t sdes_at = 8, nack_at = 8 + sdes.BlockLength(), pli_at = nack_at + 16;

  struct Case {
    const char* name;
    size_t offset;
    std::vector<std::pair<size_t, uint8_t>> edits;
    size_t truncate;
    int parsed, dropped, unknown;
    bool header_error;
  };
  const Case cases[] = {
      {"intact", 0, {}, 0, 4, 0, 0, false},
      {"rr count beyond its payload", 0, {{0, 0x81}}, 0, 3, 1, 0, false},
      {"sdes item overruns", sdes_at, {{9, 40}}, 0, 3, 1, 0, false},
      {"nack shortened below one item", nack_at,
       {{3, 2}, {12, 0x80}, {13, 195}, {14, 0}, {15, 0}}, 0, 3, 1, 1, false},
      {"unknown feedback format", pli_at, {{0, 0x9E}}, 0, 3, 0, 1, false},
      {"bad version stops the walk", pli_at, {{0, 0x41}}, 0, 3, 0, 0, true},
      {"truncated last block", 0, {}, 4, 3, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    for (const auto& [at, value] : c.edits) bytes[c.offset + at] = value;
    bytes.resize(bytes.size() - c.truncate);
    const RtcpCompoundResult result = ReadRtcpCompound(bytes.data(), bytes.size());
    EXPECT_EQ(static_cast<int>(result.blocks.size()), c.parsed);
    EXPECT_EQ(result.dropped_blocks, c.dropped);
    EXPECT_EQ(result.unknown_blocks, c.unknown);
    EXPECT_EQ(result.header_error, c.header_error);
  }
}

TEST(RtcpNtpTest, CompactIntervalsAndNtpFraction) {
  const std::pair<uint32_t, int64_t> cases[] = {
      {0, 1}, {32, 1}, {33, 1}, {65536, 1000}, {0x80000001u, 1}, {0x80000000u, 32768000}};
  for (const auto& [in, out] : cases) EXPECT_EQ(CompactNtpIntervalToMs(in), out) << in;
  const int64_t offset_us = NtpOffsetMs() * 1000;
  const int64_t t = 5000000 - offset_us % 1000000 + 500000;
  EXPECT_EQ(MicrosToNtp(t) & 0xFFFFFFFFu, 0x80000000u);
}

}  // namespace
}  // namespace vexa
