// The RTCP send node in a network pipeline: senders per SSRC, the periodic
// schedule on a fake clock, the engine messages it answers and the buffers it
// hands to the transport.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_send_node.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/manual_vx_task_queue.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

constexpr uint32_t kPipelineId = 31;

class RtcpCollector : public VXNode {
 public:
  struct Datagram {
    int64_t at_ms;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> pipeline_ids;
  };
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    Datagram d;
    d.at_ms = clock ? clock->ms.load() : 0;
    if (VXMemory* m = buffer->memory_at(0)) {
      auto* bytes = static_cast<VXByteMemory*>(m);
      d.bytes.assign(bytes->data(), bytes->data() + bytes->size());
    }
    if (const VXRtcpMeta* meta = buffer->rtcp_meta())
      d.pipeline_ids.assign(meta->stream_ids.begin(), meta->stream_ids.end());
    datagrams.push_back(std::move(d));
    return kVXFlowOk;
  }
  const corvane_test::ManualVXClock* clock = nullptr;
  std::vector<Datagram> datagrams;
};

// (packet type, format) of every block of a datagram, in order.
std::vector<std::pair<int, int>> SendNodeBlocks(const std::vector<uint8_t>& bytes) {
  RtcpCompoundResult r = ReadRtcpCompound(bytes.data(), bytes.size());
  std::vector<std::pair<int, int>> out;
  for (const auto& b : r.blocks) out.emplace_back(b.packet_type, b.count_or_format);
  EXPECT_EQ(r.dropped_blocks, 0);
  EXPECT_FALSE(r.header_error);
  return out;
}

class SendNodeFixture {
 public:
  SendNodeFixture() {
    clock_ = std::make_shared<corvane_test::ManualVXClock>(0);
    auto impl = std::make_unique<corvane_test::ManualVXTaskQueueImpl>(clock_.get());
    queue_impl = impl.get();
    queue_ = std::make_shared<VXTaskQueue>(std::move(impl));
    build_node_factory_map(&factories_);
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "net", &manager, nullptr);
    VXNetRtcpSendNodeConfig config;
    config.task_queue = queue_;
    auto node_owned = std::make_unique<VXNetRtcpSendNode>(nullptr, &config, clock_);
    node = node_owned.get();
    pipeline_->add_node(std::move(node_owned));
    auto collector_owned = std::make_unique<RtcpCollector>();
    collector = collector_owned.get();
    collector->clock = clock_.get();
    pipeline_->add_node(std::move(collector_owned));
    node->link_to({}, collector, {}, kVXLinkPush);
    for (VXNode* n : {static_cast<VXNode*>(node), static_cast<VXNode*>(collector)}) {
      n->set_state(kVXStateReady);
      n->set_ports_flag(true);
    }
  }

  VXTrackStreamInfo* AddTrack(uint32_t id, bool is_send, int32_t media_type,
                              std::vector<uint32_t> ssrcs) {
    context.add_track_info(static_cast<int32_t>(id), 1);
    VXTrackStreamInfo* t = context.find_track_info(static_cast<int32_t>(id));
    t->is_send = is_send ? 1 : 0;
    t->media_type = media_type;
    t->ssrcs = std::move(ssrcs);
    t->media_ssrc = 0x5000;
    return t;
  }
  void Play() { node->set_state(kVXStatePlaying); collector->set_state(kVXStatePlaying); }
  // Moves the clock in 10 ms steps, running due tasks.
  void Advance(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 10) {
      clock_->ms += 10;
      queue_impl->run_due();
    }
  }

  VXGlobalContext context;
  VXMessageManager manager;
  corvane_test::ManualVXTaskQueueImpl* queue_impl = nullptr;
  VXNetRtcpSendNode* node = nullptr;
  RtcpCollector* collector = nullptr;

 private:
  std::shared_ptr<corvane_test::ManualVXClock> clock_;
  std::shared_ptr<VXTaskQueue> queue_;
  VXNodeFactoryMap factories_;
  std::unique_ptr<VXPipeline> pipeline_;
};

TEST(RtcpSendNodeTest, TheCatalogueBuildsTheNode) {
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXGlobalContext context;
  VXMessageManager manager;
  VXPipeline pipeline(&factories, &context, "net", &manager, nullptr);
  VXNetRtcpSendNodeConfig config;
  VXNode* node = pipeline.create_node("NRtS", "rtcp_send", &config);
  EXPECT_NE(dynamic_cast<VXNetRtcpSendNode*>(node), nullptr);
  EXPECT_NE(dynamic_cast<VXNetRtcpSendService*>(node), nullptr);
}

TEST(RtcpSendNodeTest, PeriodicReportsFollowTheRandomisedInterval) {
  struct Case {
    const char* name;
    bool is_send;
    int32_t media_type;
    int first_type;
    int64_t min_gap, max_gap;
  };
  const Case cases[] = {
      {"video receiver", false, 2, 201, 500, 1500},
      {"audio receiver", false, 1, 201, 1000, 3000},
      {"video sender", true, 2, 200, 500, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendNodeFixture f;
    f.AddTrack(kPipelineId, c.is_send, c.media_type, {0x1234});
    f.Play();
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    f.queue_impl->run_due();  // a sender reports at once
    f.Advance(20000);
    const auto& out = f.collector->datagrams;
    ASSERT_GE(out.size(), 20000 / c.max_gap);
    EXPECT_LE(out.size(), 20000 / c.min_gap + 2);
    if (c.is_send) {
      EXPECT_EQ(out[0].at_ms, 0) << "a sender's first report goes at once";
    } else {
      EXPECT_GE(out[0].at_ms, c.min_gap);
      EXPECT_LE(out[0].at_ms, c.max_gap + 10);
    }
    for (size_t i = 0; i < out.size(); ++i) {
      const auto blocks = SendNodeBlocks(out[i].bytes);
      ASSERT_FALSE(blocks.empty());
      EXPECT_EQ(blocks[0].first, c.first_type) << "datagram " << i;
      EXPECT_EQ(out[i].pipeline_ids, std::vector<int32_t>{static_cast<int32_t>(kPipelineId)});
      if (i > 0) {
        const int64_t gap = out[i].at_ms - out[i - 1].at_ms;
        EXPECT_GE(gap, c.min_gap) << "datagram " << i;
        EXPECT_LE(gap, c.max_gap + 10) << "datagram " << i;
      }
    }
  }
}

TEST(RtcpSendNodeTest, SentReportsFeedTheRtcpSendRateButAcknowledgementsDoNot) {
  SendNodeFixture f;
  f.AddTrack(kPipelineId, true, 2, {0x10, 0x11});
  f.Play();
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  f.queue_impl->run_due();
  f.Advance(5000);
  uint64_t bits = 0;
  for (const auto& d : f.collector->datagrams) bits += d.bytes.size() * 8;
  ASSERT_GT(bits, 0u);
  EXPECT_EQ(f.context.rtcp_send_rate->total(), bits);

  const size_t before = f.collector->datagrams.size();
  VXMessage ack(1012);
  ack.set_u32(1006, 0xABCD).set_u32(3, kPipelineId).set_u32(1007, 0x105).set_u32(1011, 3);
  f.node->handle_message(ack);
  ASSERT_EQ(f.collector->datagrams.size(), before + 1) << "the acknowledgement goes out";
  EXPECT_EQ(f.context.rtcp_send_rate->total(), bits) << "but is not counted";
}

TEST(RtcpSendNodeTest, OneSenderPerSsrcAndByeOnRelease) {
  SendNodeFixture f;
  f.AddTrack(kPipelineId, true, 2, {0x10, 0x11, 0x12});
  f.AddTrack(kPipelineId + 1, true, 2, {});
  f.Play();
  EXPECT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  EXPECT_FALSE(f.node->link_sub_pipeline(kPipelineId)) << "already linked";
  EXPECT_EQ(f.node->sender_count(kPipelineId), 3u);
  EXPECT_TRUE(f.node->link_sub_pipeline(kPipelineId + 1)) << "no SSRCs: nothing to add";
  EXPECT_FALSE(f.node->is_linked(kPipelineId + 1));
  EXPECT_FALSE(f.node->link_sub_pipeline(999)) << "no track record";

  f.queue_impl->run_due();
  f.collector->datagrams.clear();
  f.node->unlink_pipeline(kPipelineId, true);
  EXPECT_FALSE(f.node->is_linked(kPipelineId));
  int byes = 0;
  for (const auto& d : f.collector->datagrams) {
    for (const auto& b : SendNodeBlocks(d.bytes)) byes += b.first == 203;
  }
  EXPECT_EQ(byes, 6) << "two BYE compounds per sender";

  // Message 10 unlinks without BYE.
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  f.queue_impl->run_due();
  f.collector->datagrams.clear();
  VXMessage unlink(10);
  unlink.set_u32(3, kPipelineId).set_bool(13, false);
  EXPECT_TRUE(f.node->handle_message(unlink));
  EXPECT_FALSE(f.node->is_linked(kPipelineId));
  EXPECT_TRUE(f.collector->datagrams.empty());
}

TEST(RtcpSendNodeTest, TargetBitrateGoesToTheIndexedSender) {
  struct Case {
    uint32_t pipeline_id;
    uint32_t index;
    bool answer;
    bool logged;
  };
  const Case cases[] = {{kPipelineId, 2, true, false}, {kPipelineId, 3, false, false},
                        {77, 0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pipeline_id << "/" << c.index);
    SendNodeFixture f;
    f.AddTrack(kPipelineId, true, 2, {0x10, 0x11, 0x12});
    f.Play();
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    corvane_test::RtcLogCapture log;
    VXMessage m(1019);
    m.set_u32(3, c.pipeline_id).set_u32(4, c.index).set_int(1018, 500000).set_int(1032, 1).set_int(1033, 2);
    EXPECT_EQ(f.node->handle_message(m), c.answer);
    EXPECT_EQ(log.Contains("send target bitrate failed for pipeline 77 failed, pipeline not exitst"),
              c.logged);
  }
}

TEST(RtcpSendNodeTest, TasksOfReplacedSendersAreDropped) {
  SendNodeFixture f;
  f.AddTrack(kPipelineId, false, 2, {0x10});
  f.Play();
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  f.node->unlink_pipeline(kPipelineId, false);
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  EXPECT_EQ(f.queue_impl->pending(), 2u) << "the old sender's timer is still queued";
  f.Advance(1600);
  // Only the new sender reports; the old timer ran against nothing.
  ASSERT_EQ(f.collector->datagrams.size(), 1u);
  EXPECT_EQ(f.queue_impl->pending(), 1u);
}

TEST(RtcpSendNodeTest, MessagesBecomeRequestsOnTheRightSender) {
  struct Case {
    const char* name;
    bool playing;
    VXMessage message;
    bool answer;
    std::vector<std::pair<int, int>> blocks;  // empty: nothing sent
    uint32_t tagged_id;
    const char* log;
  };
  const uint16_t seqs[] = {5, 6, 9};
  auto msg = [](int32_t type) { return VXMessage(type); };
  std::vector<Case> cases;
  {
    VXMessage m = msg(1003);
    m.set_u32(3, kPipelineId).set(1001, VXMessageValue::from_bytes(seqs, sizeof(seqs)));
    cases.push_back({"NACK while ready", false, m, false, {}, 0, nullptr});
    cases.push_back({"NACK while playing", true, m, true, {{205, 1}}, kPipelineId, nullptr});
    VXMessage other = m;
    other.set_u32(3, 77);
    cases.push_back({"NACK for an unlinked pipeline", true, other, false, {}, 0, nullptr});
    VXMessage no_seqs = msg(1003);
    no_seqs.set_u32(3, kPipelineId);
    cases.push_back({"NACK without numbers", true, no_seqs, false, {}, 0, nullptr});
  }
  {
    VXMessage m = msg(1002);
    m.set_u32(3, kPipelineId).set_bool(1012, false);
    cases.push_back({"key-frame request", true, m, true, {{206, 1}}, kPipelineId, nullptr});
  }
  {
    VXMessage m = msg(1012);
    m.set_u32(1006, 0xABCD).set_u32(3, 77).set_u32(1007, 0x105);
    cases.push_back({"ACK without sub type", true, m, false, {}, 0,
                     "receive ACK require with no sub type"});
    m.set_u32(1011, 3);
    cases.push_back({"ACK for any pipeline", true, m, true, {{204, 3}}, 77, nullptr});
  }
  {
    VXMessage m = msg(1013);
    cases.push_back({"net feedback without id", true, m, false, {}, 0,
                     "receive netfeedback request  with no pipeline id"});
    m.set_u32(3, 77);
    cases.push_back({"net feedback unlinked", true, m, false, {}, 0,
                     "send net feedback for pipeline 77 failed, pipeline not exitst"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendNodeFixture f;
    f.AddTrack(kPipelineId, false, 2, {0x10});
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    if (c.playing) f.Play();
    corvane_test::RtcLogCapture log;
    EXPECT_EQ(f.node->handle_message(c.message), c.answer);
    if (c.log != nullptr) EXPECT_TRUE(log.Contains(c.log));
    if (c.blocks.empty()) {
      EXPECT_TRUE(f.collector->datagrams.empty());
      continue;
    }
    ASSERT_EQ(f.collector->datagrams.size(), 1u);
    EXPECT_EQ(SendNodeBlocks(f.collector->datagrams[0].bytes), c.blocks);
    EXPECT_EQ(f.collector->datagrams[0].pipeline_ids,
              std::vector<int32_t>{static_cast<int32_t>(c.tagged_id)});
  }
}

// Network feedback carries the loss percentage of the engine's arrival
// history as its third value, and a sender with network-quality reports
// starts the engine's quality figures at 0.
TEST(RtcpSendNodeTest, NetFeedbackReportsTheEngineArrivalLoss) {
  struct Case {
    const char* name;
    int skip_every;  // 0: nothing lost
    uint8_t want;
  };
  const Case cases[] = {{"no loss", 0, 0}, {"every tenth lost", 10, 10}, {"every fifth lost", 5, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendNodeFixture f;
    f.context.pipeline_stats().quality_figure.store(9);
    f.context.local_quality.store(8);
    f.AddTrack(kPipelineId, false, 2, {0x10});
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    EXPECT_EQ(0u, f.context.pipeline_stats().quality_figure.load());
    EXPECT_EQ(0u, f.context.local_quality.load());
    const int64_t now = SteadyTimeMillis();
    for (uint16_t s = 1; s <= 400; ++s) {
      if (c.skip_every != 0 && s % c.skip_every == 0) continue;
      f.context.pipeline_stats().arrival_history->update(s, now);
    }
    f.Play();
    VXMessage m(1013);
    m.set_u32(3, kPipelineId);
    EXPECT_TRUE(f.node->handle_message(m));
    std::optional<uint8_t> third;
    for (const auto& datagram : f.collector->datagrams) {
      RtcpCompoundResult r = ReadRtcpCompound(datagram.bytes.data(), datagram.bytes.size());
      for (const auto& block : r.blocks) {
        if (auto* p = dynamic_cast<const NetFeedback*>(block.packet.get())) third = p->net_value3();
      }
    }
    if (c.want == 0) {
      EXPECT_FALSE(third.has_value()) << "all-zero feedback is not sent";
    } else {
      EXPECT_EQ(std::optional<uint8_t>(c.want), third);
    }
  }
}

TEST(RtcpSendNodeTest, SystemInformationJoinsTransportFeedbackOncePerSecond) {
  SendNodeFixture f;
  VXTrackStreamInfo* t = f.AddTrack(kPipelineId, false, 2, {0x10});
  t->fb_sys_feedback = true;
  f.Play();
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  f.Advance(1010);  // past the node's start time
  f.collector->datagrams.clear();

  TransportFeedback tf;
  tf.SetBase(100, 1000000);
  ASSERT_TRUE(tf.AddReceivedPacket(100, 1000000));
  const std::vector<uint8_t> bytes = tf.Build();
  VXMessage m(1005);
  m.set_u32(3, kPipelineId).set(1004, VXMessageValue::from_bytes(bytes.data(), bytes.size()));

  struct Step {
    int64_t advance_ms;
    size_t blocks;
  };
  // 1000 ms after the last one is not enough; 1010 is.
  const Step steps[] = {{0, 2}, {500, 1}, {500, 1}, {10, 2}, {0, 1}};
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(step++);
    for (int64_t i = 0; i < s.advance_ms; i += 10) f.Advance(10);
    f.collector->datagrams.clear();
    EXPECT_TRUE(f.node->handle_message(m));
    ASSERT_EQ(f.collector->datagrams.size(), 1u);
    const auto blocks = SendNodeBlocks(f.collector->datagrams[0].bytes);
    EXPECT_EQ(blocks.size(), s.blocks);
    EXPECT_EQ(blocks[0], std::make_pair(205, 15));
  }
}

// The engine's system figures ride with transport feedback as the items of
// the system-information report: CPU fractions as percent, memory in MiB,
// each truncated and held to 16 bits, numbered one report after the other.
TEST(RtcpSendNodeTest, SystemInformationCarriesTheEnginesSystemFigures) {
  struct Case {
    const char* name;
    double process_cpu, system_cpu, memory_mb;
    std::vector<std::pair<uint16_t, uint16_t>> items;
  };
  const Case cases[] = {
      {"fresh engine", 0, 0, 0, {{1, 0}, {2, 0}, {3, 0}}},
      {"busy machine", 0.1234, 0.875, 312.9, {{1, 12}, {2, 87}, {3, 312}}},
      {"beyond 16 bits", 700.0, 1.0, 70000.0, {{1, 65535}, {2, 100}, {3, 65535}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendNodeFixture f;
    VXTrackStreamInfo* t = f.AddTrack(kPipelineId, false, 2, {0x10});
    t->fb_sys_feedback = true;
    f.Play();
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    f.Advance(1010);
    // Written after linking: the sender reads the figures when it reports.
    f.context.process_cpu_usage.store(c.process_cpu);
    f.context.system_cpu_usage.store(c.system_cpu);
    f.context.process_memory_mb.store(c.memory_mb);

    TransportFeedback tf;
    tf.SetBase(100, 1000000);
    ASSERT_TRUE(tf.AddReceivedPacket(100, 1000000));
    const std::vector<uint8_t> bytes = tf.Build();
    VXMessage m(1005);
    m.set_u32(3, kPipelineId).set(1004, VXMessageValue::from_bytes(bytes.data(), bytes.size()));
    std::vector<int> sequences;
    for (int report = 0; report < 2; ++report) {
      f.collector->datagrams.clear();
      EXPECT_TRUE(f.node->handle_message(m));
      ASSERT_EQ(f.collector->datagrams.size(), 1u);
      const auto& datagram = f.collector->datagrams[0].bytes;
      RtcpCompoundResult r = ReadRtcpCompound(datagram.data(), datagram.size());
      const SystemInfoFeedback* info = nullptr;
      for (const auto& block : r.blocks) {
        if (auto* p = dynamic_cast<const SystemInfoFeedback*>(block.packet.get())) info = p;
      }
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->ssrc(), 0x5000u) << "the media SSRC";
      std::vector<std::pair<uint16_t, uint16_t>> items;
      for (const auto& item : info->items()) items.emplace_back(item.key, item.value);
      EXPECT_EQ(items, c.items);
      sequences.push_back(info->name_chars()[3]);  // the report number
      f.Advance(1010);
    }
    EXPECT_EQ(sequences[1], (sequences[0] + 1) % 256);
  }
}

// A key-frame request asks with FIR where FIR is allowed and either the
// caller prefers it or the stream's video-receive record holds PLI value 0;
// otherwise with PLI, extended (carrying that value) where FIR is allowed.
TEST(RtcpSendNodeTest, KeyFrameRequestsFollowTheVideoReceiveRecord) {
  struct Case {
    const char* name;
    bool has_record;
    uint32_t pli_value;
    bool fir_allowed;
    bool prefer_fir;
    int format;  // 1 PLI, 4 FIR
    bool extended;
    uint32_t extension_value;
  };
  const Case cases[] = {
      {"no record, FIR allowed", false, 0, true, false, 1, true, 0},
      {"no record, FIR preferred", false, 0, true, true, 4, false, 0},
      {"record value 0, FIR allowed", true, 0, true, false, 4, false, 0},
      {"record value 0, no FIR", true, 0, false, false, 1, false, 0},
      {"record value 7, FIR allowed", true, 7, true, false, 1, true, 7},
      {"record value 7, FIR preferred", true, 7, true, true, 4, false, 0},
      {"record value 7, FIR preferred but not allowed", true, 7, false, true, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendNodeFixture f;
    if (c.has_record) f.context.add_video_recv_stream(static_cast<int32_t>(kPipelineId), false);
    f.AddTrack(kPipelineId, false, 2, {0x10});
    f.context.fir_enabled.store(c.fir_allowed);
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    // The record's value as it stands at the request counts.
    if (VXVideoRecvInfo* v = f.context.find_video_recv_info(static_cast<int32_t>(kPipelineId)))
      v->pli_value.store(c.pli_value);
    f.Play();
    VXMessage m(1002);
    m.set_u32(3, kPipelineId).set_bool(1012, c.prefer_fir);
    EXPECT_TRUE(f.node->handle_message(m));
    ASSERT_EQ(f.collector->datagrams.size(), 1u);
    const auto& datagram = f.collector->datagrams[0].bytes;
    EXPECT_EQ(SendNodeBlocks(datagram), (std::vector<std::pair<int, int>>{{206, c.format}}));
    RtcpCompoundResult r = ReadRtcpCompound(datagram.data(), datagram.size());
    ASSERT_EQ(r.blocks.size(), 1u);
    if (c.format == 1) {
      const auto* pli = dynamic_cast<const Pli*>(r.blocks[0].packet.get());
      ASSERT_NE(pli, nullptr);
      // An extended PLI is 20 bytes long, its value in the first padding word.
      EXPECT_EQ(datagram.size(), c.extended ? 20u : 12u);
      EXPECT_EQ(pli->extension_value(), c.extension_value);
    } else {
      EXPECT_NE(dynamic_cast<const Fir*>(r.blocks[0].packet.get()), nullptr);
    }
  }
}

TEST(RtcpSendNodeTest, ReceiverReportsCarryTheLossOfTheStreamsSequenceStatistics) {
  SendNodeFixture f;
  f.AddTrack(kPipelineId, false, 2, {0x1234});
  f.context.add_pipeline_info(static_cast<int32_t>(kPipelineId), false, 1);
  VXStreamReceiveStats& stats = f.context.find_pipeline_info(kPipelineId)->recv_stats;
  // What the packet recovery node recorded: 20 media packets, 5 of them lost.
  for (uint16_t seq = 100; seq < 120; ++seq) {
    if (seq % 4 == 0) continue;
    stats.tracker.update(90000u + 3000u * seq, seq, 0, 4, 0, 90);
  }
  f.Play();
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  f.Advance(3000);
  ASSERT_FALSE(f.collector->datagrams.empty());
  const auto& bytes = f.collector->datagrams.front().bytes;
  RtcpCompoundResult read = ReadRtcpCompound(bytes.data(), bytes.size());
  ASSERT_FALSE(read.blocks.empty());
  const auto* rr = dynamic_cast<const ReceiverReport*>(read.blocks.front().packet.get());
  ASSERT_NE(rr, nullptr);
  ASSERT_EQ(rr->report_blocks().size(), 1u);
  const ReportBlock& block = rr->report_blocks().front();
  // 101 (the first counted) to 119: 19 expected, 15 received.
  EXPECT_EQ(block.cumulative_lost(), 4);
  EXPECT_EQ(block.fraction_lost(), 4 * 255 / 19);
  EXPECT_EQ(block.extended_high_seq_num(), 119u);
}

// A received video stream with a decode record adds the decoder's figures to
// each receiver report, numbered one after the other; without one, nothing.
TEST(RtcpSendNodeTest, ReceiverReportsOfDecodedVideoCarryThePerformanceNotice) {
  struct Case {
    const char* name;
    bool decode_record;
    const char* decoder;
    int32_t width, height;
    int kind;
    uint16_t kilo_pixels;
  };
  const Case cases[] = {
      {"software decoder", true, "FFmpeg", 1280, 720, 1, 921},
      {"in-house decoder", true, "Quillvc1Dec", 640, 360, 2, 230},
      {"unknown decoder, no picture yet", true, "other", 0, 0, 0, 1},
      {"no decode record", false, "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendNodeFixture f;
    f.AddTrack(kPipelineId, false, 2, {0x1234});
    if (c.decode_record) {
      f.context.add_video_decode_info(static_cast<int32_t>(kPipelineId));
      VXVideoDecodeInfo* decode = f.context.find_video_decode_info(kPipelineId);
      decode->set_decoder_name(c.decoder);
      decode->width = c.width;
      decode->height = c.height;
    }
    f.Play();
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    f.Advance(5000);
    ASSERT_GE(f.collector->datagrams.size(), 2u);
    std::vector<int> sequences;
    for (const auto& datagram : f.collector->datagrams) {
      RtcpCompoundResult read = ReadRtcpCompound(datagram.bytes.data(), datagram.bytes.size());
      ASSERT_FALSE(read.blocks.empty());
      if (dynamic_cast<const ReceiverReport*>(read.blocks.front().packet.get()) == nullptr) continue;
      const PerformanceNotify* pef = nullptr;
      for (const auto& block : read.blocks) {
        if (auto* p = dynamic_cast<const PerformanceNotify*>(block.packet.get())) pef = p;
      }
      if (!c.decode_record) {
        EXPECT_EQ(pef, nullptr);
        continue;
      }
      ASSERT_NE(pef, nullptr);
      EXPECT_EQ(pef->ssrc(), 0x5000u);
      ASSERT_EQ(pef->items().size(), 1u);
      EXPECT_EQ(pef->items()[0].decoder_kind, c.kind);
      EXPECT_EQ(pef->items()[0].frames_code, 1) << "no frame decoded: the code for none";
      EXPECT_EQ(pef->items()[0].kilo_pixels, c.kilo_pixels);
      sequences.push_back(pef->name_chars()[3]);
    }
    for (size_t i = 1; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], sequences[i - 1] + 1);
    if (c.decode_record) EXPECT_GE(sequences.size(), 2u);
  }
}

// The engine's settings reach each sender: the stream-bitrate switch decides
// whether an XR carries the send side's bitrates.
TEST(RtcpSendNodeTest, StreamBitratesFollowTheEngineSetting) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    SendNodeFixture f;
    f.context.settings().network.enable_xr_stream_bitrate_send = enabled;
    f.AddTrack(kPipelineId, true, 2, {0x10});
    f.Play();
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    std::map<uint32_t, VXNetStreamBitrateInfo> bitrates;
    bitrates[0x10] = {900000, 300000};
    VXMessage m(1029);
    m.set_u32(3, kPipelineId).set(1031, VXMessageValue::from_object(&bitrates));
    const size_t before = f.collector->datagrams.size();
    f.node->handle_message(m);
    ASSERT_EQ(f.collector->datagrams.size(), before + 1);
    const auto& d = f.collector->datagrams.back().bytes;
    // Header and sender SSRC, then (enabled) one stream-bitrate block: the
    // SSRC, the lower and the upper bitrate in kbps.
    ASSERT_EQ(d.size(), enabled ? 20u : 8u);
    EXPECT_EQ(d[1], ExtendedReports::kPacketType);
    if (!enabled) continue;
    EXPECT_EQ(d[8], 43);
    EXPECT_EQ((d[12] << 24) | (d[13] << 16) | (d[14] << 8) | d[15], 0x10);
    EXPECT_EQ((d[16] << 8) | d[17], 300);
    EXPECT_EQ((d[18] << 8) | d[19], 900);
  }
}

// Channel profile 5 holds a sending stream's sender reports back until its
// first frame; other profiles report from the start.
TEST(RtcpSendNodeTest, ChannelProfileFiveWaitsForTheFirstFrame) {
  for (int32_t profile : {0, 5}) {
    SCOPED_TRACE(profile);
    SendNodeFixture f;
    f.context.channel_profile = profile;
    f.AddTrack(kPipelineId, true, 2, {0x10});
    f.Play();
    ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
    f.Advance(5000);
    int sender_reports = 0;
    for (const auto& datagram : f.collector->datagrams) {
      for (const auto& block : SendNodeBlocks(datagram.bytes)) sender_reports += block.first == 200;
    }
    if (profile == 5) {
      EXPECT_EQ(sender_reports, 0);
    } else {
      EXPECT_GT(sender_reports, 1);
    }
  }
}

// The last sender report of each SSRC in the datagrams.
std::map<uint32_t, SenderReport> LastSenderReports(const std::vector<RtcpCollector::Datagram>& out) {
  std::map<uint32_t, SenderReport> reports;
  for (const auto& d : out) {
    RtcpCompoundResult r = ReadRtcpCompound(d.bytes.data(), d.bytes.size());
    for (const auto& block : r.blocks) {
      if (auto* sr = dynamic_cast<SenderReport*>(block.packet.get())) reports[sr->sender_ssrc()] = *sr;
    }
  }
  return reports;
}

// Sender reports take the last frame the packetizer sent on their stream index
// and the packets and bytes the congestion node counted for that layer; a
// stream without a frame yet reports no counts.
TEST(RtcpSendNodeTest, SenderReportsCarryTheLastFrameAndCountsOfTheirStream) {
  SendNodeFixture f;
  f.Advance(5000);
  f.context.add_track_info(static_cast<int32_t>(kPipelineId), 2);
  f.context.add_pipeline_info(static_cast<int32_t>(kPipelineId), true, 2);
  VXTrackStreamInfo* t = f.context.find_track_info(static_cast<int32_t>(kPipelineId));
  VXPipelineInfo* info = f.context.find_pipeline_info(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(info, nullptr);
  t->is_send = true;
  t->media_type = 2;
  t->ssrcs = {0x10, 0x11};
  t->timestamp_offset = 1000;
  ASSERT_GE(t->layer_ints_c.size(), 2u);
  ASSERT_GE(t->layer_times_a.size(), 2u);
  ASSERT_EQ(info->send_layers.size(), 2u);
  // Stored as the packetizer writes them: with the track's offset.
  t->layer_ints_c[0] = 7000 + 1000;
  t->layer_times_a[0] = 0;
  t->layer_ints_c[1] = 90000 + 1000;
  t->layer_times_a[1] = 4000;
  info->send_layers[0].packets = 5;
  info->send_layers[0].bytes = 500;
  info->send_layers[1].packets = 17;
  info->send_layers[1].bytes = 12345;
  f.Play();
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  f.queue_impl->run_due();

  auto reports = LastSenderReports(f.collector->datagrams);
  ASSERT_EQ(reports.count(0x10), 1u);
  ASSERT_EQ(reports.count(0x11), 1u);
  EXPECT_EQ(reports[0x11].rtp_timestamp(), (5000u - 4000u) * 90u + 1000u + 90000u);
  EXPECT_EQ(reports[0x11].sender_packet_count(), 17u);
  EXPECT_EQ(reports[0x11].sender_octet_count(), 12345u);
  EXPECT_EQ(reports[0x10].sender_packet_count(), 0u) << "no capture time yet";
  EXPECT_EQ(reports[0x10].sender_octet_count(), 0u);

  // The periodic reports that follow read the records again.
  t->layer_times_a[0] = 6000;
  info->send_layers[0].packets = 9;
  info->send_layers[1].packets = 20;
  info->send_layers[1].bytes = 20000;
  f.Advance(3000);
  reports = LastSenderReports(f.collector->datagrams);
  EXPECT_EQ(reports[0x10].sender_packet_count(), 9u);
  EXPECT_EQ(reports[0x10].sender_octet_count(), 500u);
  EXPECT_EQ(reports[0x11].sender_packet_count(), 20u);
  EXPECT_EQ(reports[0x11].sender_octet_count(), 20000u);
}

// Network feedback takes its first two values from the pipeline record's
// feedback rates; network quality reports take the mean of the record's
// accumulator, which each report starts anew.
TEST(RtcpSendNodeTest, FeedbackRatesAndQualityMeanComeFromThePipelineRecord) {
  SendNodeFixture f;
  f.AddTrack(kPipelineId, false, 2, {0x10});
  f.context.add_pipeline_info(static_cast<int32_t>(kPipelineId), false, 1);
  VXPipelineInfo* info = f.context.find_pipeline_info(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(info, nullptr);
  info->net_feedback_rate1.store(0.25f);
  info->net_feedback_rate2.store(0.5f);
  f.Play();
  ASSERT_TRUE(f.node->link_sub_pipeline(kPipelineId));
  VXMessage m(1013);
  m.set_u32(3, kPipelineId);
  EXPECT_TRUE(f.node->handle_message(m));
  std::optional<std::pair<int, int>> values;
  for (const auto& datagram : f.collector->datagrams) {
    RtcpCompoundResult r = ReadRtcpCompound(datagram.bytes.data(), datagram.bytes.size());
    for (const auto& block : r.blocks) {
      if (auto* p = dynamic_cast<const NetFeedback*>(block.packet.get()))
        values = std::make_pair(int{p->net_value1()}, int{p->net_value2()});
    }
  }
  EXPECT_EQ(values, std::make_optional(std::make_pair(25, 50)));

  SendNodeFixture g;
  g.Advance(1000);
  VXTrackStreamInfo* t = g.AddTrack(kPipelineId, true, 2, {0x20});
  ASSERT_FALSE(t->layer_times_a.empty());
  t->layer_times_a[0] = 900;  // a frame was sent
  g.context.add_pipeline_info(static_cast<int32_t>(kPipelineId), true, 1);
  VXPipelineInfo* sent = g.context.find_pipeline_info(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(sent, nullptr);
  sent->nqr_accumulator.update(3000);
  sent->nqr_accumulator.update(5000);
  g.Play();
  ASSERT_TRUE(g.node->link_sub_pipeline(kPipelineId));
  g.queue_impl->run_due();
  sent->nqr_accumulator.update(9000);
  g.Advance(1600);  // the next periodic report
  std::vector<int> means;
  for (const auto& datagram : g.collector->datagrams) {
    RtcpCompoundResult r = ReadRtcpCompound(datagram.bytes.data(), datagram.bytes.size());
    for (const auto& block : r.blocks) {
      if (auto* p = dynamic_cast<const NetQualityReports*>(block.packet.get())) {
        ASSERT_TRUE(p->rnqr().has_value());
        means.push_back(p->rnqr()->rnqr_value3);
      }
    }
  }
  ASSERT_GE(means.size(), 2u);
  EXPECT_EQ(means[0], 4);
  EXPECT_EQ(means[1], 9) << "the second report covers only the later sample";
}

}  // namespace
}  // namespace vexa
