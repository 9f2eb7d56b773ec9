#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace rtcp_sender_test {
namespace {

constexpr uint32_t kOwnSsrc = 0x1111;
constexpr uint32_t kMediaSsrc = 0x2222;
constexpr uint32_t kSecondarySsrc = 0x3333;

struct PostedTask {
  std::function<void()> task;
  uint32_t delay_ms;
};

// One sender over a manual clock, a task list and a datagram list.
class SenderFixture {
 public:
  explicit SenderFixture(bool is_send, uint32_t media_type = 2,
                         const std::function<void(VXNetRtcpStreamInfo&)>& edit = nullptr) {
    stream.is_send = is_send;
    stream.media_type = media_type;
    stream.ssrcs = {kOwnSsrc};
    stream.media_ssrc = kMediaSsrc;
    stream.cname = "cname-a";
    stream.last_rtp_timestamps = {0};
    stream.last_capture_times_ms = {0};
    stream.capture_ntp_times_ms = {0};
    stream.packets_sent = {17};
    stream.octets_sent = {1700};
    if (edit) edit(stream);
    sender = std::make_unique<VXNetRtcpSender>(
        7, &clock, &stream,
        [this](std::function<void()> task, uint32_t delay) {
          tasks.push_back({std::move(task), delay});
        },
        0);
    sender->set_send_callback([this](std::vector<uint8_t> bytes) {
      datagrams.push_back(std::move(bytes));
    });
  }

  // Blocks of every datagram sent so far, then forgets the datagrams. The
  // blocks stay until the next call.
  const std::vector<RtcpParsedBlock>& TakeBlocks() {
    blocks_.clear();
    auto& blocks = blocks_;
    for (const auto& d : datagrams) {
      EXPECT_LE(d.size(), VXNetRtcpSender::kMaxDatagram);
      auto result = ReadRtcpCompound(d.data(), d.size());
      EXPECT_EQ(result.dropped_blocks, 0);
      EXPECT_EQ(result.unknown_blocks, 0);
      for (auto& b : result.blocks) blocks.push_back(std::move(b));
    }
    datagrams.clear();
    return blocks_;
  }

  template <typename T>
  static std::vector<const T*> Of(const std::vector<RtcpParsedBlock>& blocks) {
    std::vector<const T*> out;
    for (const auto& b : blocks)
      if (auto* p = dynamic_cast<const T*>(b.packet.get())) out.push_back(p);
    return out;
  }

  corvane_test::ManualVXClock clock{100000};
  VXNetRtcpStreamInfo stream;
  std::vector<PostedTask> tasks;
  std::vector<std::vector<uint8_t>> datagrams;
  std::unique_ptr<VXNetRtcpSender> sender;
  std::vector<RtcpParsedBlock> blocks_;
};

TEST(RtcpSender, SenderReportTimestampsAndCounts) {
  struct Case {
    const char* name;
    uint32_t media_type;
    uint32_t clock_rate;
    uint32_t last_rtp;
    int64_t capture_ms;  // 0: before the first frame
    int64_t elapsed_ms;
    uint32_t offset;
    uint32_t want_rtp;
    uint32_t want_packets;
  };
  const Case cases[] = {
      {"video 40 ms after its frame", 2, 0, 1000, 99000, 40, 0, 1000 + 40 * 90, 17},
      {"audio 44.1 kHz uses 44 per ms", 1, 44100, 500, 99000, 10, 3, 500 + 10 * 44 + 3, 17},
      {"before the first frame", 2, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SenderFixture f(true, c.media_type, [&](VXNetRtcpStreamInfo& s) {
      s.audio_clock_rate = c.clock_rate;
      s.last_rtp_timestamps = {c.last_rtp};
      s.last_capture_times_ms = {c.capture_ms};
      s.rtp_timestamp_offset = c.offset;
    });
    f.clock.ms = (c.capture_ms ? c.capture_ms : 100000) + c.elapsed_ms;
    f.sender->send_sender_report();
    const auto& blocks = f.TakeBlocks();
    auto srs = SenderFixture::Of<SenderReport>(blocks);
    ASSERT_EQ(srs.size(), 1u);
    EXPECT_EQ(srs[0]->sender_ssrc(), kOwnSsrc);
    if (c.capture_ms) EXPECT_EQ(srs[0]->rtp_timestamp(), c.want_rtp);
    EXPECT_EQ(srs[0]->sender_packet_count(), c.want_packets);
    EXPECT_TRUE(srs[0]->report_blocks().empty());
    ASSERT_EQ(SenderFixture::Of<Sdes>(blocks).size(), 1u);
    // A sender with a frame also sends network quality reports.
    EXPECT_EQ(SenderFixture::Of<NetQualityReports>(blocks).size(), c.capture_ms ? 1u : 0u);
  }
}

TEST(RtcpSender, PeriodicScheduleBySideAndMedia) {
  struct Case {
    const char* name;
    bool is_send;
    uint32_t media_type;
    bool idle_switches;
    uint32_t min_ms, max_ms;
  };
  const Case cases[] = {
      {"sending side reports at once", true, 2, false, 0, 0},
      {"video receiver", false, 2, false, 500, 1500},
      {"audio receiver", false, 1, false, 1000, 3000},
      {"audio receiver, idle switches", false, 1, true, 2500, 7500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SenderFixture f(c.is_send, c.media_type, [&](VXNetRtcpStreamInfo& s) {
      s.idle_switch_a = s.idle_switch_b = c.idle_switches;
      s.receive_rate_bps = 64000;
    });
    f.sender->start();
    ASSERT_EQ(f.tasks.size(), 1u);
    EXPECT_GE(f.tasks[0].delay_ms, c.min_ms);
    EXPECT_LE(f.tasks[0].delay_ms, c.max_ms);
    // Not yet due (unless the delay is within 100 ms): nothing sent.
    if (c.min_ms > 100) {
      f.tasks[0].task();
      EXPECT_TRUE(f.datagrams.empty());
    }
    f.clock.ms += f.tasks[0].delay_ms;
    f.tasks[0].task();
    const auto& blocks = f.TakeBlocks();
    EXPECT_EQ(SenderFixture::Of<SenderReport>(blocks).size(), c.is_send ? 1u : 0u);
    EXPECT_EQ(SenderFixture::Of<ReceiverReport>(blocks).size(), c.is_send ? 0u : 1u);
    // The periodic build posted the next task.
    ASSERT_EQ(f.tasks.size(), 2u);
    EXPECT_GE(f.tasks[1].delay_ms, c.is_send ? 500u : c.min_ms);
  }
}

TEST(RtcpSender, StaleTimerTaskDoesNothing) {
  SenderFixture f(false);
  f.sender->start();
  f.clock.ms += f.tasks[0].delay_ms;
  f.sender->send_first_rtp_feedback();  // a periodic build: reschedules
  const auto& blocks = f.TakeBlocks();
  ASSERT_EQ(SenderFixture::Of<FirstRtpFb>(blocks).size(), 1u);
  EXPECT_EQ(SenderFixture::Of<FirstRtpFb>(blocks)[0]->is_video(), 1);
  ASSERT_EQ(f.tasks.size(), 2u);
  f.tasks[0].task();  // older task: not due
  EXPECT_TRUE(f.datagrams.empty());
  EXPECT_EQ(f.tasks.size(), 2u);
}

TEST(RtcpSender, NackListsSplitAt230AndAddressTheirSsrc) {
  SenderFixture f(false, 2, [](VXNetRtcpStreamInfo& s) { s.secondary_ssrcs = {kSecondarySsrc}; });
  std::vector<uint16_t> numbers;
  for (int n = 0; n < 500; ++n) numbers.push_back(static_cast<uint16_t>(65400 + n * 2));
  f.sender->send_nack(numbers, false);
  const auto& blocks = f.TakeBlocks();
  std::vector<uint16_t> got;
  for (const Nack* nack : SenderFixture::Of<Nack>(blocks)) {
    EXPECT_EQ(nack->media_ssrc(), kMediaSsrc);
    EXPECT_EQ(nack->sender_ssrc(), kOwnSsrc);
    got.insert(got.end(), nack->packet_ids().begin(), nack->packet_ids().end());
  }
  EXPECT_EQ(got, numbers);
  EXPECT_EQ(f.stream.sent_nack_count, 3u);
  EXPECT_EQ(f.stream.sent_nack_numbers, 500u + 270u + 40u);
  EXPECT_EQ(f.stream.last_nack_list_size, 40u);

  f.sender->send_nack({7, 9}, true);
  auto nacks = SenderFixture::Of<Nack>(f.TakeBlocks());
  ASSERT_EQ(nacks.size(), 1u);
  EXPECT_EQ(nacks[0]->media_ssrc(), kSecondarySsrc);
  EXPECT_EQ(nacks[0]->packet_ids(), (std::vector<uint16_t>{7, 9}));
}

TEST(RtcpSender, SecondaryNackWithoutSecondarySsrcIsDropped) {
  SenderFixture f(false);
  f.sender->send_nack({1, 2, 3}, true);
  EXPECT_TRUE(SenderFixture::Of<Nack>(f.TakeBlocks()).empty());
  f.sender->send_nack({4}, false);
  auto nacks = SenderFixture::Of<Nack>(f.TakeBlocks());
  ASSERT_EQ(nacks.size(), 1u);
  EXPECT_EQ(nacks[0]->packet_ids(), (std::vector<uint16_t>{4}));
}

TEST(RtcpSender, KeyFrameRequestChoosesFirOrPli) {
  struct Case {
    bool prefer_fir;
    bool fir_allowed;
    std::optional<uint32_t> pli_value;
    bool want_fir;
  };
  const Case cases[] = {
      {true, true, std::nullopt, true},  {true, false, std::nullopt, false},
      {false, true, 0u, true},           {false, true, 5u, false},
      {false, true, std::nullopt, false}, {false, false, 0u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.prefer_fir << c.fir_allowed << c.pli_value.has_value());
    SenderFixture f(false, 2, [&](VXNetRtcpStreamInfo& s) {
      s.fir_allowed = c.fir_allowed;
      s.pli_value = c.pli_value;
    });
    f.sender->request_key_frame(c.prefer_fir);
    const auto& blocks = f.TakeBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(SenderFixture::Of<Fir>(blocks).size(), c.want_fir ? 1u : 0u);
    auto plis = SenderFixture::Of<Pli>(blocks);
    if (!c.want_fir) {
      ASSERT_EQ(plis.size(), 1u);
      EXPECT_EQ(plis[0]->media_ssrc(), kMediaSsrc);
    }
  }
}

TEST(RtcpSender, FirSequenceStartsAtOneAndWraps) {
  SenderFixture f(false, 2, [](VXNetRtcpStreamInfo& s) { s.fir_allowed = true; });
  std::vector<uint8_t> seqs;
  for (int n = 0; n < 256; ++n) {
    f.sender->request_key_frame(true);
    auto firs = SenderFixture::Of<Fir>(f.TakeBlocks());
    ASSERT_EQ(firs.size(), 1u);
    ASSERT_EQ(firs[0]->requests().size(), 1u);
    EXPECT_EQ(firs[0]->requests()[0].ssrc, kMediaSsrc);
    seqs.push_back(firs[0]->requests()[0].seq_nr);
  }
  EXPECT_EQ(seqs.front(), 1);
  EXPECT_EQ(seqs.back(), 0);
  EXPECT_EQ(f.stream.sent_fir_count, 256u);
}

TEST(RtcpSender, NetFeedbackSendsOneZeroReportThenStops) {
  SenderFixture f(false);
  const struct {
    float rate1;
    uint8_t loss;
    bool want;
  } steps[] = {{0, 0, false}, {0.25f, 3, true}, {0, 0, true}, {0, 0, false}, {0, 1, true}};
  uint8_t expected_seq = 0;
  for (const auto& step : steps) {
    f.stream.net_feedback_rate1 = step.rate1;
    f.stream.arrival_loss_percent = step.loss;
    f.sender->send_net_feedback();
    auto fb = SenderFixture::Of<NetFeedback>(f.TakeBlocks());
    ASSERT_EQ(fb.size(), step.want ? 1u : 0u);
    if (step.want) {
      EXPECT_EQ(fb[0]->ssrc(), kOwnSsrc);
      EXPECT_EQ(fb[0]->net_value1(), static_cast<uint8_t>(static_cast<int>(step.rate1 * 100)));
      EXPECT_EQ(fb[0]->net_value3(), step.loss);
      EXPECT_EQ(fb[0]->sequence(), expected_seq);
      ++expected_seq;
    }
  }
  EXPECT_EQ(expected_seq, 3);
}

TEST(RtcpSender, RembHasAFloorAndStopRembCancels) {
  SenderFixture f(false);
  f.sender->send_remb(100000, {1, 2});
  auto rembs = SenderFixture::Of<Remb>(f.TakeBlocks());
  ASSERT_EQ(rembs.size(), 1u);
  EXPECT_EQ(rembs[0]->bitrate_bps(), 300000u);
  EXPECT_EQ(rembs[0]->sender_ssrc(), kMediaSsrc);
  EXPECT_EQ(rembs[0]->ssrcs(), (std::vector<uint32_t>{1, 2}));
  f.sender->send_remb(2000000, {3});
  rembs = SenderFixture::Of<Remb>(f.TakeBlocks());
  ASSERT_EQ(rembs.size(), 1u);
  EXPECT_EQ(rembs[0]->bitrate_bps(), 2000000u);
}

TEST(RtcpSender, ExtendedReportSenderAndDlrrBatches) {
  struct Case {
    uint32_t media_type;
    uint32_t local_ssrc;
    uint32_t want_sender;
  };
  for (const Case& c : {Case{1, 0, 0xFA17FA17u}, Case{2, 0, 1u}, Case{1, 0x4444, 0x4444u}}) {
    SenderFixture f(false, c.media_type, [&](VXNetRtcpStreamInfo& s) {
      s.rrtr_enabled = true;
      s.local_ssrc = c.local_ssrc;
    });
    for (uint32_t n = 0; n < 60; ++n) f.sender->add_dlrr_item(n, n * 10, 0);
    f.sender->start();
    f.clock.ms += f.tasks[0].delay_ms;
    f.tasks[0].task();
    auto xrs = SenderFixture::Of<ExtendedReports>(f.TakeBlocks());
    ASSERT_EQ(xrs.size(), 1u);
    EXPECT_EQ(xrs[0]->sender_ssrc(), c.want_sender);
    EXPECT_TRUE(xrs[0]->rrtr().has_value());
    // At most 51 held (oldest dropped), 50 per XR.
    ASSERT_EQ(xrs[0]->dlrr().items().size(), 50u);
    EXPECT_EQ(xrs[0]->dlrr().items().front().ssrc, 9u);
    f.clock.ms += f.tasks[1].delay_ms;
    f.tasks[1].task();
    xrs = SenderFixture::Of<ExtendedReports>(f.TakeBlocks());
    ASSERT_EQ(xrs.size(), 1u);
    ASSERT_EQ(xrs[0]->dlrr().items().size(), 1u);
    EXPECT_EQ(xrs[0]->dlrr().items()[0].ssrc, 59u);
  }
}

TEST(RtcpSender, StreamBitrateOnlyWhenEnabled) {
  for (bool enabled : {false, true}) {
    SenderFixture f(true, 2, [&](VXNetRtcpStreamInfo& s) { s.xr_stream_bitrate_enabled = enabled; });
    f.sender->send_stream_bitrate({{5, {300000, 800000}}, {3, {1000, 2000}}});
    ASSERT_EQ(f.datagrams.size(), 1u);
    const std::vector<uint8_t> d = f.datagrams[0];
    // Header and sender SSRC, then (enabled) one stream-bitrate block of two
    // items in ascending SSRC order, bitrates in kbps.
    ASSERT_EQ(d.size(), enabled ? 8u + 4u + 16u : 8u);
    EXPECT_EQ(d[1], ExtendedReports::kPacketType);
    if (enabled) {
      EXPECT_EQ(d[8], 43);
      EXPECT_EQ((d[12] << 24) | (d[13] << 16) | (d[14] << 8) | d[15], 3);
      EXPECT_EQ((d[20] << 24) | (d[21] << 16) | (d[22] << 8) | d[23], 5);
      EXPECT_EQ((d[24] << 8) | d[25], 800);  // second / 1000
      EXPECT_EQ((d[26] << 8) | d[27], 300);  // first / 1000
    }
    EXPECT_EQ(SenderFixture::Of<ExtendedReports>(f.TakeBlocks()).size(), 1u);
  }
  // Receiving side: refused.
  SenderFixture r(false, 2, [](VXNetRtcpStreamInfo& s) { s.xr_stream_bitrate_enabled = true; });
  r.sender->send_stream_bitrate({{5, {1, 1}}});
  EXPECT_TRUE(r.datagrams.empty());
}

TEST(RtcpSender, ByeEndsTwoDatagrams) {
  SenderFixture f(true, 2, [](VXNetRtcpStreamInfo& s) { s.csrcs = {9, 10}; });
  f.sender->send_bye();
  ASSERT_EQ(f.datagrams.size(), 2u);
  for (const auto& d : f.datagrams) {
    auto result = ReadRtcpCompound(d.data(), d.size());
    ASSERT_FALSE(result.blocks.empty());
    EXPECT_EQ(result.blocks.back().packet_type, Bye::kPacketType);
  }
}

TEST(RtcpSender, SenderReportOnReceivingSideIsAnError) {
  corvane_test::RtcLogCapture log;
  SenderFixture f(false);
  f.sender->send_sender_report();
  EXPECT_TRUE(f.datagrams.empty());
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "receive sender report request that to receiver pipeline id 7"),
            1);
}

TEST(RtcpSender, TransportFeedbackWithSystemInfo) {
  SenderFixture f(false, 2, [](VXNetRtcpStreamInfo& s) {
    s.system_info_enabled = true;
    s.process_cpu_usage = 0.123;
    s.process_memory_mb = 70000;
  });
  auto make = [] {
    auto tf = std::make_unique<TransportFeedback>();
    tf->SetBase(10, 1000000);
    EXPECT_TRUE(tf->AddReceivedPacket(10, 1000000));
    EXPECT_TRUE(tf->AddReceivedPacket(12, 1002000));
    return tf;
  };
  f.sender->send_transport_feedback(nullptr, true);
  EXPECT_TRUE(f.datagrams.empty());
  std::vector<int> system_counts;
  std::vector<uint8_t> seqs;
  for (bool with : {true, false, true}) {
    f.sender->send_transport_feedback(make(), with);
    const auto& blocks = f.TakeBlocks();
    ASSERT_EQ(SenderFixture::Of<TransportFeedback>(blocks).size(), 1u);
    auto infos = SenderFixture::Of<SystemInfoFeedback>(blocks);
    system_counts.push_back(static_cast<int>(infos.size()));
    if (!infos.empty()) {
      seqs.push_back(infos[0]->name_chars()[3]);
      ASSERT_EQ(infos[0]->items().size(), 3u);
      EXPECT_EQ(infos[0]->items()[0].value, 12);
      EXPECT_EQ(infos[0]->items()[2].value, 65535);
    }
  }
  EXPECT_EQ(system_counts, (std::vector<int>{1, 0, 1}));
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(seqs[1] - seqs[0]), 1);
}

TEST(RtcpSender, ReportBlockUnwrapsAndReusesSnapshots) {
  std::vector<VXNetRtcpStatsSnapshot> snapshots = {{65530, 25, 4, 0}, {5, 50, 9, 0}};
  size_t taken = 0;
  SenderFixture f(false, 2, [&](VXNetRtcpStreamInfo& s) {
    s.receive_statistics = [&] { return snapshots[std::min(taken++, snapshots.size() - 1)]; };
    s.jitter_ms_q4 = 40;  // 2.5 ms -> (40 + 8) / 16 = 3 ms
  });
  f.clock.ms += 1000;
  ReportBlock first = f.sender->report_block();
  EXPECT_EQ(first.extended_high_seq_num(), 65530u);
  EXPECT_EQ(first.fraction_lost(), 25);
  EXPECT_EQ(first.jitter(), 90u * 3);
  EXPECT_EQ(first.last_sr(), 0u);
  EXPECT_EQ(first.delay_since_last_sr(), 0u);

  f.stream.last_sr_arrival_us = f.clock.ms * 1000;
  f.stream.last_sr_compact_ntp = 0xABCD;
  f.clock.ms += 300;  // snapshot reused
  ReportBlock second = f.sender->report_block();
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(second.fraction_lost(), 25);
  EXPECT_EQ(second.last_sr(), 0xABCDu);
  EXPECT_NEAR(second.delay_since_last_sr(), 300 * 65536 / 1000, 2);

  f.clock.ms += 1000;
  ReportBlock third = f.sender->report_block();
  EXPECT_EQ(third.extended_high_seq_num(), 65541u);
  EXPECT_EQ(third.cumulative_lost(), 9);
  EXPECT_GT(third.delay_since_last_sr(), second.delay_since_last_sr());
}

TEST(RtcpSender, ReceiverReportCarriesMlos) {
  SenderFixture f(false, 1, [](VXNetRtcpStreamInfo& s) {
    s.receive_statistics = [] { return VXNetRtcpStatsSnapshot{1, 0, 0, 0x00123456}; };
    s.mlos_rate = 0.42f;
  });
  f.sender->start();
  f.clock.ms += f.tasks[0].delay_ms;
  f.tasks[0].task();
  const auto& blocks = f.TakeBlocks();
  ASSERT_EQ(SenderFixture::Of<ReceiverReport>(blocks).size(), 1u);
  auto mlos = SenderFixture::Of<Mlos>(blocks);
  ASSERT_EQ(mlos.size(), 1u);
  EXPECT_EQ(mlos[0]->max_loss(), (42u << 24) | 0x123456u);
}

TEST(RtcpSender, ResetForgetsQueuedRequests) {
  SenderFixture f(false, 2, [](VXNetRtcpStreamInfo& s) { s.secondary_ssrcs = {kSecondarySsrc}; });
  f.sender->start();
  f.sender->add_dlrr_item(1, 2, 3);
  f.sender->reset();
  f.clock.ms += f.tasks[0].delay_ms;
  f.tasks[0].task();
  const auto& blocks = f.TakeBlocks();
  EXPECT_EQ(SenderFixture::Of<ReceiverReport>(blocks).size(), 1u);
  EXPECT_TRUE(SenderFixture::Of<ExtendedReports>(blocks).empty());
}

TEST(RtcpSender, ChannelProfileFiveSkipsReportsButKeepsTheChain) {
  SenderFixture f(false, 2, [](VXNetRtcpStreamInfo& s) { s.channel_profile = 5; });
  f.sender->start();
  f.clock.ms += f.tasks[0].delay_ms;
  f.tasks[0].task();
  EXPECT_TRUE(f.datagrams.empty());
  EXPECT_EQ(f.tasks.size(), 2u);
}

TEST(RtcpSender, FrameAckCarriesItsState) {
  SenderFixture f(false);
  f.sender->send_frame_ack({5, 3}, true, false, 0x102, uint16_t{77});
  auto acks = SenderFixture::Of<FrameAck>(f.TakeBlocks());
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]->ack_list(), (std::vector<uint16_t>{3, 5}));
  EXPECT_EQ(acks[0]->ack_state(), 2);
  EXPECT_TRUE(acks[0]->state_flag0());
  EXPECT_FALSE(acks[0]->state_flag2());
  EXPECT_TRUE(acks[0]->has_last_rtp_seq());
}

TEST(RtcpSender, TargetBitrateReportsOnlyWithItsSwitch) {
  struct Step {
    int64_t at_ms;  // from the fixture's start
    int32_t target;
    std::vector<uint32_t> want_kbps;  // empty: nothing sent
  };
  struct Case {
    const char* name;
    bool is_send;
    bool enabled;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"switch off", true, false, {{0, 500000, {}}}},
      {"receiving side", false, true, {{0, 500000, {}}}},
      {"a zero target is reported for 5 s",
       true,
       true,
       {{0, 500000, {500, 64, 32}}, {1000, 0, {0, 64, 32}}, {6000, 0, {0, 64, 32}}, {6001, 0, {}},
        {7000, 300000, {300, 64, 32}}}},
      {"-1 is reported as 0", true, true, {{0, -1, {0, 64, 32}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SenderFixture f(c.is_send, 2, [&](VXNetRtcpStreamInfo& s) { s.xr_target_bitrate_enabled = c.enabled; });
    const int64_t start = f.clock.ms;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.at_ms);
      f.clock.ms = start + step.at_ms;
      f.sender->send_target_bitrate(step.target, 64000, 32000);
      const auto xrs = SenderFixture::Of<ExtendedReports>(f.TakeBlocks());
      if (step.want_kbps.empty()) {
        for (const ExtendedReports* xr : xrs) EXPECT_FALSE(xr->target_bitrate().has_value());
        continue;
      }
      ASSERT_EQ(xrs.size(), 1u);
      ASSERT_TRUE(xrs[0]->target_bitrate().has_value());
      std::vector<uint32_t> kbps;
      for (const auto& item : xrs[0]->target_bitrate()->items()) kbps.push_back(item.target_bitrate_kbps);
      EXPECT_EQ(kbps, step.want_kbps);
    }
  }
}

}  // namespace
}  // namespace rtcp_sender_test
}  // namespace vexa
