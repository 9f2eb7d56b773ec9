// The RTP transport between a packet transport and the engine's sinks:
// classification, drop accounting, holding until a pipeline is linked,
// stream-start requests and the send paths.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/webrtc_impl/transport_test_support.h"
#include "webrtc/rtc_base/time_utils.h"

namespace webrtc {
namespace {

using corvane_test::FakePacketTransport;
using corvane_test::MakeRtcpSenderReport;
using corvane_test::MakeRtpPacket;
using corvane_test::RecordingSink;
using corvane_test::SsrcCriteria;

constexpr int64_t kBaseUs = 50'000'000'000;  // packet-arrival clock of the tests

struct Counter : sigslot::has_slots<> {
  int unknown = 0;
  int rtcp = 0;
  std::vector<bool> ready;
  std::vector<rtc::SentPacket> sent;
  void OnUnknown() { ++unknown; }
  void OnRtcp(rtc::CopyOnWriteBuffer*, int64_t) { ++rtcp; }
  void OnReady(bool r) { ready.push_back(r); }
  void OnSent(const rtc::SentPacket& p) { sent.push_back(p); }
  void Attach(RtpTransport* t) {
    t->SignalUnknownPacketDropped.connect(this, &Counter::OnUnknown);
    t->SignalRtcpPacketReceived.connect(this, &Counter::OnRtcp);
    t->SignalReadyToSend.connect(this, &Counter::OnReady);
    t->SignalSentPacket.connect(this, &Counter::OnSent);
  }
};

class RtpTransportTest : public ::testing::Test {
 protected:
  RtpTransportTest() : wire_("audio"), transport_(true) {
    counter_.Attach(&transport_);
    transport_.SetRtpPacketTransport(&wire_);
  }
  void Receive(const std::vector<uint8_t>& bytes, int64_t ms_after_base) {
    wire_.Receive(bytes, kBaseUs + ms_after_base * 1000);
  }

  FakePacketTransport wire_;
  RtpTransport transport_;
  Counter counter_;
};

TEST_F(RtpTransportTest, ClassifiesAndChecksSizes) {
  corvane_test::RtcLogCapture log(rtc::LS_ERROR);
  RecordingSink sink;
  ASSERT_TRUE(transport_.RegisterRtpDemuxerSink(SsrcCriteria(7), &sink));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int rtcp;
    size_t delivered;
    const char* error;
  };
  std::vector<uint8_t> big = MakeRtpPacket(1, 7, 2049 - 12);
  const Case cases[] = {
      {"rtp", MakeRtpPacket(1, 7), 0, 1, nullptr},
      {"sender report on the rtp transport", MakeRtcpSenderReport(7), 1, 0, nullptr},
      {"3-byte rtcp", {0x80, 200, 0}, 0, 0, "Dropping incoming RTCP packet: wrong size=3"},
      {"2049-byte rtp", big, 0, 0, "Dropping incoming RTP packet: wrong size=2049"},
      {"neither", {0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    counter_.rtcp = 0;
    sink.seqs.clear();
    Receive(c.bytes, 0);
    EXPECT_EQ(counter_.rtcp, c.rtcp);
    EXPECT_EQ(sink.seqs.size(), c.delivered);
    if (c.error) EXPECT_EQ(log.Count(rtc::LS_ERROR, c.error), 1);
  }
  EXPECT_EQ(counter_.unknown, 0);
}

TEST_F(RtpTransportTest, WithoutCachingUnknownPacketsAreCountedAndThrottled) {
  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  for (int i = 0; i < 650; ++i) Receive(MakeRtpPacket(static_cast<uint16_t>(i), 99), 0);
  EXPECT_EQ(counter_.unknown, 650);
  EXPECT_EQ(transport_.unknown_drop_count(), 650u);
  // Drops 1..499, then 501, 601.
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "drop unknown packet, ssrc: 99, total dropped packets: "),
            501);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "total dropped packets: 601"), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "total dropped packets: 600"), 0);
}

TEST_F(RtpTransportTest, HeldPacketsArriveInSequenceOrderOnceThePipelineIsLinked) {
  transport_.set_rtp_transport_config(true, false, false);
  transport_.set_transport_enabled(true);
  RecordingSink sink;
  sink.ready = false;
  ASSERT_TRUE(transport_.RegisterRtpDemuxerSink(SsrcCriteria(5), &sink));
  for (uint16_t seq : {uint16_t{0}, uint16_t{65534}, uint16_t{65535}}) {
    Receive(MakeRtpPacket(seq, 5), 100);
  }
  EXPECT_TRUE(sink.seqs.empty());
  EXPECT_EQ(transport_.pending_stream_count(), 1u);
  sink.ready = true;  // the pipeline is linked 300 ms later
  Receive(MakeRtpPacket(1, 5), 400);
  EXPECT_EQ(sink.seqs, (std::vector<uint16_t>{65534, 65535, 0, 1}));
  EXPECT_EQ(transport_.pending_stream_count(), 0u);

  // A disabled transport holds even ready streams until it is enabled.
  transport_.set_transport_enabled(false);
  Receive(MakeRtpPacket(3, 5), 500);
  Receive(MakeRtpPacket(2, 5), 510);
  EXPECT_EQ(sink.seqs.size(), 4u);
  transport_.set_transport_enabled(true);
  Receive(MakeRtpPacket(4, 5), 520);
  EXPECT_EQ(sink.seqs, (std::vector<uint16_t>{65534, 65535, 0, 1, 2, 3, 4}));
  EXPECT_EQ(counter_.unknown, 0);
}

TEST_F(RtpTransportTest, HoldingIsBoundedByAgeQueueLengthAndStreamCount) {
  transport_.set_rtp_transport_config(true, false, false);
  transport_.set_transport_enabled(true);
  RecordingSink sink;
  sink.ready = false;
  ASSERT_TRUE(transport_.RegisterRtpDemuxerSink(SsrcCriteria(5), &sink));

  // Age: the first packet is 1001 ms older than the newest.
  Receive(MakeRtpPacket(10, 5), 0);
  Receive(MakeRtpPacket(11, 5), 1001);
  sink.ready = true;
  Receive(MakeRtpPacket(12, 5), 1001);
  EXPECT_EQ(sink.seqs, (std::vector<uint16_t>{11, 12}));

  // Length: 513 held packets lose the oldest.
  sink.seqs.clear();
  sink.ready = false;
  for (int i = 0; i < 513; ++i) Receive(MakeRtpPacket(static_cast<uint16_t>(100 + i), 5), 2000);
  sink.ready = true;
  Receive(MakeRtpPacket(613, 5), 2000);
  ASSERT_EQ(sink.seqs.size(), 513u);
  EXPECT_EQ(sink.seqs.front(), 101);
  EXPECT_EQ(sink.seqs.back(), 613);

  // Streams: 100 held, the 101st goes to the demuxer and counts as unknown.
  for (uint32_t ssrc = 1000; ssrc < 1100; ++ssrc) Receive(MakeRtpPacket(1, ssrc), 3000);
  EXPECT_EQ(transport_.pending_stream_count(), 100u);
  EXPECT_EQ(counter_.unknown, 0);
  Receive(MakeRtpPacket(1, 5000), 3000);
  EXPECT_EQ(transport_.pending_stream_count(), 100u);
  EXPECT_EQ(counter_.unknown, 1);
  EXPECT_EQ(transport_.unknown_drop_count(), 1u);
}

struct CreatorDouble : vexa::VXStreamCreatorInterface {
  std::vector<std::vector<vexa::VXStreamStartRecord>> calls;
  std::vector<uint32_t> active;
  void create_receive_stream_n(const std::vector<vexa::VXStreamStartRecord>& r) override {
    calls.push_back(r);
  }
  void on_packet_active_stream_n(uint32_t ssrc) override { active.push_back(ssrc); }
};

// RTP with a two-byte extension block: rtp-stream-id (id 13) "hi" and the
// 18-byte stream-start information (id 20).
std::vector<uint8_t> StreamStartPacket(uint32_t ssrc, uint16_t seq) {
  std::vector<uint8_t> p = MakeRtpPacket(seq, ssrc, 0);
  p[0] |= 0x10;
  const uint8_t info[18] = {0x00, 0x00, 0x11, 0x11, 0, 0, 0, 7, 0b10101001,
                            0x00, 0x00, 0x22, 0x22, 0, 0, 0, 9, 0b01100010};
  const std::vector<uint8_t> ext = {0x10, 0x00, 0x00, 0x06, 13, 2, 'h', 'i', 20, 18};
  p.insert(p.end(), ext.begin(), ext.end());
  p.insert(p.end(), info, info + 18);
  p.insert(p.end(), 8, 0x33);  // payload
  return p;
}

TEST_F(RtpTransportTest, StreamStartInformationRequestsReceiveStreams) {
  CreatorDouble creator;
  transport_.set_stream_creator(&creator);
  transport_.set_rtp_transport_config(false, true, true);
  RecordingSink bound;
  bound.ready = false;
  ASSERT_TRUE(transport_.RegisterRtpDemuxerSink(SsrcCriteria(0x1111), &bound));

  const int64_t now_ms = rtc::TimeMillis();
  Receive(StreamStartPacket(0x9999, 1), now_ms - kBaseUs / 1000);
  ASSERT_EQ(creator.calls.size(), 1u);
  const auto& records = creator.calls[0];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].ssrc, 0x2222u);  // description B first
  EXPECT_EQ(records[0].associated_ssrc, 0x2223u);
  EXPECT_EQ(records[0].value, 9u);
  EXPECT_EQ(records[0].kind, 2);
  EXPECT_EQ(records[0].level, 3);
  EXPECT_FALSE(records[0].flag_set);
  EXPECT_TRUE(records[0].flag_clear);
  EXPECT_EQ(records[0].rid, "hi");
  EXPECT_FALSE(records[0].has_content_type);
  EXPECT_EQ(records[1].ssrc, 0x1111u);
  EXPECT_EQ(records[1].kind, 1);
  EXPECT_EQ(records[1].level, 5);
  EXPECT_TRUE(records[1].flag_set);
  // The bound SSRC is listed but not waited for.
  EXPECT_EQ(transport_.waiting_pipeline_count(), 1);
  EXPECT_EQ(creator.active, std::vector<uint32_t>{0x9999});

  Receive(StreamStartPacket(0x9999, 2), now_ms - kBaseUs / 1000);
  EXPECT_EQ(creator.calls.size(), 1u) << "already requested";
  transport_.register_pipeline(0x2222);
  EXPECT_EQ(transport_.waiting_pipeline_count(), 0);

  // Unregistering the announced stream's sink: the same information within
  // 1000 ms requests nothing, later it requests again.
  RecordingSink announced;
  ASSERT_TRUE(transport_.RegisterRtpDemuxerSink(SsrcCriteria(0x2222), &announced));
  ASSERT_TRUE(transport_.UnregisterRtpDemuxerSink(&announced));
  EXPECT_FALSE(transport_.UnregisterRtpDemuxerSink(&announced));
  const int64_t after_ms = rtc::TimeMillis() - kBaseUs / 1000;
  Receive(StreamStartPacket(0x9999, 3), after_ms + 500);
  EXPECT_EQ(creator.calls.size(), 1u);
  Receive(StreamStartPacket(0x9999, 4), after_ms + 1600);
  EXPECT_EQ(creator.calls.size(), 2u);
}

struct ProcessorDouble : vexa::VXNetTransportPacketProcessor {
  int copies = 2;
  std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> process_outgoing(
      std::unique_ptr<vexa::VXNetRtpTransportPacket> packet) override {
    std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> out;
    for (int i = 0; i < copies; ++i) {
      out.push_back(std::make_unique<vexa::VXNetRtpTransportPacket>(
          *packet->buffer(), packet->options(), packet->flags(), packet->is_rtcp(), 0));
    }
    return out;
  }
  std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> process_incoming(
      std::unique_ptr<vexa::VXNetRtpTransportPacket> packet) override {
    std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> out;
    out.push_back(std::move(packet));
    return out;
  }
};

TEST_F(RtpTransportTest, SendPathsProcessorAndNotConnected) {
  EXPECT_FALSE(transport_.IsReadyToSend());
  wire_.SetWritable(true);
  EXPECT_TRUE(transport_.IsReadyToSend());
  EXPECT_EQ(counter_.ready, std::vector<bool>{true});

  rtc::CopyOnWriteBuffer rtp(MakeRtpPacket(1, 3).data(), 32);
  rtc::PacketOptions options;
  options.packet_id = 77;
  ASSERT_TRUE(transport_.SendRtpPacket(&rtp, options, 0));
  ASSERT_EQ(wire_.sent().size(), 1u);
  EXPECT_EQ(wire_.sent_ids().back(), 77);

  ProcessorDouble processor;
  transport_.set_packet_processor(&processor);
  ASSERT_TRUE(transport_.SendRtpPacket(&rtp, options, 0));
  ASSERT_EQ(wire_.sent().size(), 3u);
  EXPECT_EQ(wire_.sent_ids()[1], -1);
  EXPECT_EQ(wire_.sent_ids()[2], -1);
  ASSERT_EQ(counter_.sent.size(), 1u);
  EXPECT_EQ(counter_.sent[0].packet_id, 77);
  processor.copies = 0;
  EXPECT_TRUE(transport_.SendRtpPacket(&rtp, options, 0)) << "nothing to send is success";
  EXPECT_EQ(wire_.sent().size(), 3u);
  transport_.set_packet_processor(nullptr);

  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  wire_.FailSends(true);
  wire_.SetError(RtpTransport::kSocketNotConnected);
  EXPECT_FALSE(transport_.SendRtpPacket(&rtp, options, 0));
  EXPECT_FALSE(transport_.SendRtpPacket(&rtp, options, 0));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Got ENOTCONN from transport."), 1);
  EXPECT_FALSE(transport_.IsReadyToSend());
}

TEST(RtpTransportParametersTest, MuxCannotBeDisabledAndKeepAliveIsFixed) {
  RtpTransport transport(true);
  RtpTransportParameters p;
  p.rtcp.cname = "first";
  ASSERT_TRUE(transport.SetParameters(p).ok());
  RtpTransportParameters no_cname = p;
  no_cname.rtcp.cname.clear();
  ASSERT_TRUE(transport.SetParameters(no_cname).ok());
  EXPECT_EQ(transport.GetParameters().rtcp.cname, "first");
  RtpTransportParameters no_mux = p;
  no_mux.rtcp.mux = false;
  EXPECT_EQ(transport.SetParameters(no_mux).type(), RTCErrorType::INVALID_STATE);
  RtpTransportParameters keepalive = p;
  keepalive.keepalive.timeout_interval_ms = 100;
  EXPECT_EQ(transport.SetParameters(keepalive).type(), RTCErrorType::INVALID_MODIFICATION);
}

}  // namespace
}  // namespace webrtc
