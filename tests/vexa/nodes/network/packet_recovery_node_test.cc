// The packet recovery node in a receive pipeline, built through the node
// factory catalogue: retransmissions restored, RED stripped, lost media
// rebuilt from the repair stream and placed in front of the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/fec/vx_net_packet_recovery_node.h"
#include "src/vexa/nodes/network/fec/vx_net_rs_fec_generator.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace packet_recovery_node_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPipelineId = 4;
constexpr uint32_t kSsrc = 0x5555;
constexpr uint32_t kRepairSsrc = 0x6666;
constexpr uint32_t kRtxSsrc = 0x7777;
constexpr uint8_t kPt = 96;
constexpr uint8_t kRtxPt = 97;
constexpr uint8_t kRedPt = 100;
constexpr uint8_t kRepairPt = 120;

class RecoveryCollector : public VXNode {
 public:
  int32_t on_push_buffers(VXInputPort*, VXBufferBatch* batch) override {
    for (auto& b : batch->buffers) buffers.push_back(std::move(b));
    batch->buffers.clear();
    return kVXFlowOk;
  }
  std::vector<std::unique_ptr<VXBuffer>> buffers;
};

class MessageRecorder : public VXNode {
 public:
  bool handle_message(const VXMessage& message) override {
    types.push_back(message.type());
    if (message.type() == VXPacketRecoveryNode::kMsgFecNack) {
      auto it = message.fields().find(1001);
      if (it != message.fields().end()) {
        const auto& value = it->second;
        std::vector<uint16_t> list(value.size() / 2);
        std::memcpy(list.data(), value.data(), list.size() * 2);
        fec_nacks.push_back(list);
      }
    }
    return true;
  }
  std::vector<int32_t> types;
  std::vector<std::vector<uint16_t>> fec_nacks;  // lists of messages 1010
};

Bytes WireOf(const VXBuffer& buffer) {
  auto copy = buffer.clone();
  *copy->rtp_meta() = *buffer.rtp_meta();
  return VXNetRtpPacket(std::move(copy)).Serialize();
}

std::unique_ptr<VXBuffer> RtpBuffer(uint32_t ssrc, uint8_t pt, uint16_t seq, const Bytes& payload,
                                    int32_t kind) {
  VXNetRtpPacket p;
  p.SetSsrc(ssrc);
  p.SetPayloadType(pt);
  p.SetSequenceNumber(seq);
  p.SetTimestamp(3000);
  if (!payload.empty()) {
    uint8_t* out = p.AllocatePayload(payload.size());
    std::copy(payload.begin(), payload.end(), out);
  }
  p.meta()->packet_type = kind;
  p.meta()->media_type = 2;
  return p.Release();
}

// network side -> "packet_recovery" -> collector in a receive pipeline.
class RecoveryChain {
 public:
  explicit RecoveryChain(std::shared_ptr<VXClock> clock = nullptr) {
    context_.add_track_info(kPipelineId, 1);
    context_.add_pipeline_info(kPipelineId, false, 1);
    VXTrackStreamInfo* track = context_.find_track_info(kPipelineId);
    track->media_type = 2;
    track->fec_type = 1;
    track->fec_mode = 1;
    track->red_payload_type = kRedPt;
    track->fec_payload_type = kRepairPt;
    track->fec_ssrcs = {kRepairSsrc};
    track->media_ssrc = kSsrc;
    track->rtx_ssrcs = {{kSsrc, kRtxSsrc}};
    track->rtx_payload_types = {{kPt, kRtxPt}};
    build_node_factory_map(&factories_);
    config_.pipeline_id = kPipelineId;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context_, "recv", &manager_, &config_);
    VXPacketRecoveryNodeConfig recovery;
    recovery.clock = std::move(clock);
    node = dynamic_cast<VXPacketRecoveryNode*>(
        pipeline_->create_node("PkRc", "packet_recovery", &recovery));
    auto source = std::make_unique<VXNode>();
    auto collector = std::make_unique<RecoveryCollector>();
    auto recorder = std::make_unique<MessageRecorder>();
    source_ = source.get();
    collector_ = collector.get();
    recorder_ = recorder.get();
    pipeline_->add_node(std::move(source));
    pipeline_->add_node(std::move(collector));
    pipeline_->add_node(std::move(recorder));
    recorder_->subscribe(VXMessageFilter(VXPacketRecoveryNode::kMsgFirstPacket));
    if (node == nullptr) return;
    source_->link_to({}, node, {}, kVXLinkPush);
    node->link_to({}, collector_, {}, kVXLinkPush);
    for (VXNode* n : {source_, static_cast<VXNode*>(node), static_cast<VXNode*>(collector_)}) {
      n->set_state(kVXStateReady);
      n->set_ports_flag(true);
    }
  }

  int32_t Push(std::vector<std::unique_ptr<VXBuffer>> buffers) {
    VXBufferBatch batch;
    batch.buffers = std::move(buffers);
    return source_->first_output_port()->push_buffers(&batch);
  }
  std::vector<Bytes> TakeWire(std::vector<int32_t>* kinds = nullptr) {
    std::vector<Bytes> out;
    for (const auto& b : collector_->buffers) {
      out.push_back(WireOf(*b));
      if (kinds) kinds->push_back(b->rtp_meta()->packet_type);
    }
    collector_->buffers.clear();
    return out;
  }

  VXGlobalContext context_;
  VXPacketRecoveryNode* node = nullptr;
  MessageRecorder* recorder_ = nullptr;

 private:
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* source_ = nullptr;
  RecoveryCollector* collector_ = nullptr;
};

TEST(PacketRecoveryNode, RtxPacketsRestoredOrDropped) {
  corvane_test::RtcLogCapture log;
  RecoveryChain chain;
  ASSERT_NE(chain.node, nullptr);
  std::vector<std::unique_ptr<VXBuffer>> early;
  early.push_back(RtpBuffer(kSsrc, kPt, 1, {1, 2, 3}, 4));
  EXPECT_EQ(chain.Push(std::move(early)), VXPacketRecoveryNode::kNotPlaying);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "receive packet in wrong state"), 1);
  chain.node->set_state(kVXStatePlaying);

  struct Case {
    const char* name;
    uint32_t ssrc;
    uint8_t pt;
    Bytes payload;
    bool forwarded;
    uint16_t want_seq;
    uint32_t want_ssrc;
    uint8_t want_pt;
    int32_t want_kind;
    Bytes want_payload;
  };
  const Case cases[] = {
      {"rtx restored", kRtxSsrc, kRtxPt, {0x12, 0x34, 9, 8, 7}, true, 0x1234, kSsrc, kPt, 6, {9, 8, 7}},
      {"rtx of two bytes: too short", kRtxSsrc, kRtxPt, {0x12, 0x34}, false, 0, 0, 0, 0, {}},
      {"rtx without payload", kRtxSsrc, kRtxPt, {}, false, 0, 0, 0, 0, {}},
      {"unknown payload type passes", kRtxSsrc, 55, {1, 2, 3}, true, 50, kRtxSsrc, 55, 4, {1, 2, 3}},
      {"media passes", kSsrc, kPt, {4, 5}, true, 50, kSsrc, kPt, 4, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<VXBuffer>> batch;
    batch.push_back(RtpBuffer(c.ssrc, c.pt, 50, c.payload, 4));
    chain.Push(std::move(batch));
    std::vector<int32_t> kinds;
    auto out = chain.TakeWire(&kinds);
    ASSERT_EQ(out.size(), c.forwarded ? 1u : 0u);
    if (!c.forwarded) continue;
    VXNetRtpPacket p;
    ASSERT_TRUE(p.Parse(out[0].data(), out[0].size()));
    EXPECT_EQ(p.SequenceNumber(), c.want_seq);
    EXPECT_EQ(p.Ssrc(), c.want_ssrc);
    EXPECT_EQ(p.PayloadType(), c.want_pt);
    EXPECT_EQ(kinds[0], c.want_kind);
    EXPECT_EQ(Bytes(p.payload(), p.payload() + p.payload_size()), c.want_payload);
  }
  // The size rule comes first, so the empty one is logged too.
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "recovering rtx packet, packet too short"), 2);
}

TEST(PacketRecoveryNode, FirstPacketNoticesStopAfterElevenBatches) {
  RecoveryChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.node->set_state(kVXStatePlaying);
  for (int i = 0; i < 15; ++i) {
    std::vector<std::unique_ptr<VXBuffer>> batch;
    batch.push_back(RtpBuffer(kSsrc, kPt, static_cast<uint16_t>(i), {1}, 4));
    chain.Push(std::move(batch));
  }
  EXPECT_EQ(chain.recorder_->types.size(), 11u);
}

// A protected stream with random loss: media arrives RED-stripped and what
// FEC rebuilds comes first in its batch; the repair stream never goes on.
TEST(PacketRecoveryNode, RecoversLostMediaAtRandomLoss) {
  for (double loss : {0.05, 0.10, 0.20}) {
    SCOPED_TRACE(loss);
    RecoveryChain chain;
    ASSERT_NE(chain.node, nullptr);
    chain.node->set_state(kVXStatePlaying);
    ASSERT_TRUE(chain.node->has_fec_receiver());
    VXNetRsFecGenerator gen(RsForwardErrorCorrection::Create(), {}, kRepairSsrc, false);
    gen.SetRedPayloadType(kRedPt);
    gen.SetFecPayloadType(kRepairPt);
    FecParameters params;
    params.fec_rate = 128;
    params.min_fec_packets = 0x020202;
    gen.SetFecParameters(params);
    std::mt19937 rng(static_cast<uint32_t>(loss * 100));
    std::map<uint16_t, Bytes> sent;
    std::set<uint16_t> lost;
    std::set<uint16_t> delivered;
    int recovered = 0;
    for (int frame = 0; frame < 50; ++frame) {
      std::vector<std::unique_ptr<VXBuffer>> wire;
      for (int i = 0; i < 5; ++i) {
        const uint16_t seq = static_cast<uint16_t>(frame * 5 + i);
        Bytes payload(50 + rng() % 600);
        for (auto& b : payload) b = static_cast<uint8_t>(rng());
        auto media = RtpBuffer(kSsrc, kPt, seq, payload, 4);
        VXNetRtpPacket marker(std::move(media));
        marker.SetMarker(i == 4);
        media = marker.Release();
        sent[seq] = WireOf(*media);
        ASSERT_TRUE(gen.AddMediaPacket(media));
        wire.push_back(std::move(media));
      }
      gen.GenerateFecPackets(false);
      for (auto& r : gen.TakeFecPackets()) wire.push_back(std::move(r));
      std::vector<std::unique_ptr<VXBuffer>> arriving;
      for (auto& w : wire) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < loss) {
          VXNetRtpPacket p(std::move(w));
          if (p.Ssrc() == kSsrc) lost.insert(p.SequenceNumber());
          continue;
        }
        arriving.push_back(std::move(w));
      }
      if (arriving.empty()) continue;
      chain.Push(std::move(arriving));
      std::vector<int32_t> kinds;
      auto out = chain.TakeWire(&kinds);
      bool seen_plain = false;
      for (size_t n = 0; n < out.size(); ++n) {
        VXNetRtpPacket p;
        ASSERT_TRUE(p.Parse(out[n].data(), out[n].size()));
        ASSERT_EQ(p.Ssrc(), kSsrc);  // the repair stream never goes on
        const uint16_t seq = p.SequenceNumber();
        EXPECT_EQ(out[n], sent[seq]);  // RED stripped, or rebuilt byte for byte
        delivered.insert(seq);
        if (kinds[n] == 5) {
          EXPECT_FALSE(seen_plain);  // rebuilt packets lead the batch
          EXPECT_TRUE(lost.count(seq));
          ++recovered;
        } else {
          seen_plain = true;
        }
      }
    }
    ASSERT_FALSE(lost.empty());
    EXPECT_GT(recovered, 0);
    size_t missing = 0;
    for (uint16_t seq : lost) missing += delivered.count(seq) ? 0 : 1;
    EXPECT_EQ(missing + static_cast<size_t>(recovered), lost.size());
    auto* info = chain.context_.find_pipeline_info(kPipelineId);
    EXPECT_EQ(info->fec_recv.recovered_packets.load(), static_cast<uint64_t>(recovered));
    EXPECT_GT(info->fec_recv.groups_opened.load(), 0u);
  }
}

TEST(PacketRecoveryNode, PurgesGroupsBehindTheDecodedSequenceEvery200Ms) {
  struct Case {
    const char* name;
    uint32_t last_decoded;
    int64_t advance_ms;
    uint32_t expired;
    int recovered;
  };
  const Case cases[] = {
      {"nothing decoded yet", 0, 201, 0, 2},
      {"decoded past the group", 100, 201, 1, 0},
      {"not 200 ms apart", 100, 200, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<corvane_test::ManualVXClock>(1000);
    RecoveryChain chain(clock);
    ASSERT_NE(chain.node, nullptr);
    chain.node->set_state(kVXStatePlaying);
    VXNetRsFecGenerator gen(RsForwardErrorCorrection::Create(), {}, kRepairSsrc, false);
    gen.SetRedPayloadType(kRedPt);
    gen.SetFecPayloadType(kRepairPt);
    FecParameters params;
    params.fec_rate = 128;
    params.min_fec_packets = 0x020202;
    gen.SetFecParameters(params);
    std::vector<std::unique_ptr<VXBuffer>> media;
    for (uint16_t seq = 0; seq < 5; ++seq) {
      auto packet = RtpBuffer(kSsrc, kPt, seq, Bytes(100, static_cast<uint8_t>(seq)), 4);
      VXNetRtpPacket marker(std::move(packet));
      marker.SetMarker(seq == 4);
      packet = marker.Release();
      ASSERT_TRUE(gen.AddMediaPacket(packet));
      media.push_back(std::move(packet));
    }
    gen.GenerateFecPackets(false);
    std::vector<std::unique_ptr<VXBuffer>> repair = gen.TakeFecPackets();
    ASSERT_GE(repair.size(), 2u);

    // Media 3 and 4 are lost; one repair packet is not enough for two.
    std::vector<std::unique_ptr<VXBuffer>> first;
    for (int i = 0; i < 3; ++i) first.push_back(std::move(media[i]));
    first.push_back(std::move(repair[0]));
    chain.Push(std::move(first));
    chain.TakeWire();

    chain.context_.find_track_info(kPipelineId)->last_decoded_sequence = c.last_decoded;
    clock->ms += c.advance_ms;
    std::vector<std::unique_ptr<VXBuffer>> later;
    later.push_back(RtpBuffer(kSsrc, kPt, 10, Bytes(20, 1), 4));
    chain.Push(std::move(later));
    chain.TakeWire();

    std::vector<std::unique_ptr<VXBuffer>> last;
    last.push_back(std::move(repair[1]));
    chain.Push(std::move(last));
    std::vector<int32_t> kinds;
    chain.TakeWire(&kinds);
    int recovered = 0;
    for (int32_t kind : kinds) recovered += kind == 5;
    EXPECT_EQ(recovered, c.recovered);
    const auto& stats = chain.context_.find_pipeline_info(kPipelineId)->fec_recv;
    EXPECT_EQ(stats.groups_expired.load(), c.expired);
    // The expired group's shape and what had arrived of it: 3 media, 1 repair.
    EXPECT_EQ(stats.expired_k.load(), c.expired ? 5u : 0u);
    EXPECT_EQ(stats.expired_m.load(), c.expired ? static_cast<uint32_t>(repair.size()) : 0u);
    EXPECT_EQ(stats.expired_media_received.load(), c.expired ? 3u : 0u);
    EXPECT_EQ(stats.expired_fec_received.load(), c.expired ? 1u : 0u);
  }
}

TEST(PacketRecoveryNode, ConfigurationUpdatesWaitInTheQueue) {
  RecoveryChain chain;
  ASSERT_NE(chain.node, nullptr);
  ASSERT_NE(chain.node->message_queue(), nullptr) << "made on the way to ready";
  VXMessage update(VXPacketRecoveryNode::kMsgEngineConfig);
  update.set_text(4002, "PkRc");
  EXPECT_TRUE(chain.node->handle_message(update));
  EXPECT_TRUE(chain.node->handle_message(update));
  EXPECT_EQ(chain.node->message_queue()->size(), 1u) << "a newer update replaces a pending one";
  chain.node->set_state(kVXStatePlaying);
  std::vector<std::unique_ptr<VXBuffer>> batch;
  batch.push_back(RtpBuffer(kSsrc, kPt, 1, Bytes(20, 1), 4));
  chain.Push(std::move(batch));
  EXPECT_EQ(chain.node->message_queue()->size(), 0u) << "taken before the push";
}


// The FEC-NACK switch: read when the receiver is made (mode 0) and pushed into
// the receiver by a 4000 update once a configuration has been applied.
TEST(PacketRecoveryNode, ConfigurationUpdatesSwitchFecNack) {
  struct Case {
    const char* name;
    int32_t fec_mode;
    const char* before;  // applied before playing; nullptr: none
    bool nack_at_play;
    const char* after;  // applied while playing; nullptr: none
    bool direct;        // switch written into the settings without an apply
    bool nack_after_update;
  };
  const char* kOn = R"({"engine_VNM":{"rtx_fec":{"enable_fec_nack":true}}})";
  const char* kOff = R"({"engine_VNM":{"rtx_fec":{"enable_fec_nack":false}}})";
  const Case cases[] = {
      {"mode 0, default off", 0, nullptr, false, nullptr, false, false},
      {"mode 0, on before play", 0, kOn, true, nullptr, false, true},
      {"mode 0, turned on by an update", 0, nullptr, false, kOn, false, true},
      {"mode 0, turned off by an update", 0, kOn, true, kOff, false, false},
      {"mode 0, never applied: update ignored", 0, nullptr, false, nullptr, true, false},
      {"mode 1 starts off, update turns on", 1, kOn, false, kOn, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryChain chain;
    ASSERT_NE(chain.node, nullptr);
    chain.context_.find_track_info(kPipelineId)->fec_mode = c.fec_mode;
    EngineConfigure config;
    if (c.before != nullptr) {
      config.ParseFull(c.before);
      EngineConfigure::Apply(config, chain.context_);
    }
    chain.node->set_state(kVXStatePlaying);
    ASSERT_TRUE(chain.node->has_fec_receiver());
    EXPECT_EQ(chain.node->fec_nack_enabled(), c.nack_at_play);
    if (c.after != nullptr) {
      config.ParseFull(c.after);
      EngineConfigure::Apply(config, chain.context_);
    }
    if (c.direct) chain.context_.settings().network.enable_fec_nack = true;
    VXMessage update(VXPacketRecoveryNode::kMsgEngineConfig);
    ASSERT_TRUE(chain.node->handle_message(update));
    std::vector<std::unique_ptr<VXBuffer>> batch;
    batch.push_back(RtpBuffer(kSsrc, kPt, 1, Bytes(20, 1), 4));
    chain.Push(std::move(batch));
    EXPECT_EQ(chain.node->fec_nack_enabled(), c.nack_after_update);
  }
}

// Receive statistics of released packets in the stream's pipeline record.
TEST(PacketRecoveryNode, GapsBetweenReleasedPacketsAreSampled) {
  struct Case {
    int64_t first_ms;
    int64_t gap_ms;
    bool recorded;
  };
  // Short gaps count only when the later arrival's millisecond ends in 1;
  // long gaps always; exactly 200 ms never.
  for (const Case& c : {Case{1001, 150, true}, Case{1000, 150, false}, Case{1000, 250, true},
                        Case{1001, 200, false}}) {
    SCOPED_TRACE(testing::Message() << c.first_ms << " + " << c.gap_ms);
    auto clock = std::make_shared<corvane_test::ManualVXClock>(c.first_ms);
    RecoveryChain chain(clock);
    ASSERT_NE(chain.node, nullptr);
    chain.node->set_state(kVXStatePlaying);
    std::vector<std::unique_ptr<VXBuffer>> first;
    first.push_back(RtpBuffer(kSsrc, kPt, 1, {1, 2, 3}, 4));
    chain.Push(std::move(first));
    clock->ms += c.gap_ms;
    std::vector<std::unique_ptr<VXBuffer>> second;
    second.push_back(RtpBuffer(kSsrc, kPt, 2, {1, 2, 3}, 4));
    chain.Push(std::move(second));
    VXStreamReceiveStats& stats = chain.context_.find_pipeline_info(kPipelineId)->recv_stats;
    std::lock_guard<std::mutex> lock(stats.mutex);
    EXPECT_EQ(stats.gap_average.samples(), c.recorded ? 1 : 0);
    if (c.recorded) EXPECT_EQ(stats.gap_max.read(), c.gap_ms);
  }
}

TEST(PacketRecoveryNode, ArrivingPacketsAreCountedByKind) {
  RecoveryChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.node->set_state(kVXStatePlaying);
  const uint64_t engine_before = chain.context_.engine_receive_rate->total();
  std::vector<std::unique_ptr<VXBuffer>> batch;
  batch.push_back(RtpBuffer(kSsrc, kPt, 1, Bytes(100, 1), 4));
  batch.push_back(RtpBuffer(kSsrc, kPt, 2, Bytes(100, 2), 5));  // recovered by FEC
  // A retransmission, restored to its media packet and counted as one.
  Bytes rtx_payload = {0, 3};
  rtx_payload.insert(rtx_payload.end(), 100, 3);
  batch.push_back(RtpBuffer(kRtxSsrc, kRtxPt, 40, rtx_payload, 4));
  // A packet of the repair stream: counted on arrival, never passed on.
  batch.push_back(RtpBuffer(kRepairSsrc, kRepairPt, 7, Bytes(100, 4), 1));
  chain.Push(std::move(batch));
  std::vector<int32_t> kinds;
  ASSERT_EQ(chain.TakeWire(&kinds).size(), 3u);
  EXPECT_EQ(kinds, (std::vector<int32_t>{4, 5, 6}));
  VXStreamReceiveStats& stats = chain.context_.find_pipeline_info(kPipelineId)->recv_stats;
  EXPECT_EQ(stats.total_packets.load(), 4);
  EXPECT_EQ(stats.media_packets.load(), 1);
  EXPECT_EQ(stats.rtx_packets.load(), 1);
  EXPECT_EQ(stats.fec_packets.load(), 1) << "the FEC-recovered packet counts in the totals only";
  const int64_t size = stats.total_size.load();
  EXPECT_EQ(size, 4 * (12 + 100));
  EXPECT_EQ(stats.total_rate.total(), static_cast<uint64_t>(size) * 8);
  EXPECT_EQ(stats.media_rate.total(), (12u + 100u) * 8);
  EXPECT_EQ(stats.fec_rate.total(), (12u + 100u) * 8);
  EXPECT_EQ(stats.rtx_rate.total(), (12u + 100u) * 8);
  EXPECT_EQ(chain.context_.engine_receive_rate->total() - engine_before,
            static_cast<uint64_t>(size) * 8);
  EXPECT_EQ(stats.tracker.received(), 1) << "only media packets reach the sequence statistics";
}

TEST(PacketRecoveryNode, MediaLossReachesTheSequenceStatisticsAndANewSsrcClosesTheInterval) {
  RecoveryChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.node->set_state(kVXStatePlaying);
  auto push = [&](uint32_t ssrc, std::vector<uint16_t> seqs) {
    for (uint16_t seq : seqs) {
      std::vector<std::unique_ptr<VXBuffer>> batch;
      batch.push_back(RtpBuffer(ssrc, kPt, seq, {7, 7, 7}, 4));
      chain.Push(std::move(batch));
    }
  };
  VXPipelineInfo* info = chain.context_.find_pipeline_info(kPipelineId);
  push(kSsrc, {1, 2, 4, 5});
  push(0x1234, {6, 7, 8});
  // The first packet of the new SSRC closed the interval that held the loss.
  const VXSeqStatsRecord stream = info->recv_stats.tracker.report();
  EXPECT_EQ(stream.highest_seq, 8u);
  EXPECT_EQ(stream.fraction_lost, 0u);
  EXPECT_EQ(stream.cumulative_lost, 1u);
  // The session's statistics saw the same packets in one interval.
  const VXSeqStatsRecord session = info->session_tracker.report();
  EXPECT_EQ(session.cumulative_lost, 1u);
  EXPECT_GT(session.fraction_lost, 0u);
  EXPECT_TRUE(info->recv_stats.tracker.threshold_set());
}

// The node tells both loss trackers whether FEC is on: with the RS-FEC
// receiver (mode 0) they keep the burst history of the lost numbers, with
// the other scheme (mode 1) they do not.
TEST(PacketRecoveryNode, LossTrackersLearnWhetherFecIsOn) {
  struct Case {
    const char* name;
    int32_t fec_mode;
    bool burst_kept;
  };
  const Case cases[] = {{"RS-FEC", 0, true}, {"other scheme", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryChain chain;
    ASSERT_NE(chain.node, nullptr);
    chain.context_.find_track_info(kPipelineId)->fec_mode = c.fec_mode;
    chain.node->set_state(kVXStatePlaying);
    for (uint16_t seq = 1; seq <= 40; ++seq) {
      if (seq >= 12 && seq <= 14) continue;  // three lost in a row
      std::vector<std::unique_ptr<VXBuffer>> batch;
      batch.push_back(RtpBuffer(kSsrc, kPt, seq, {7, 7, 7}, 4));
      chain.Push(std::move(batch));
    }
    VXPipelineInfo* info = chain.context_.find_pipeline_info(kPipelineId);
    const VXSeqStatsRecord stream = info->recv_stats.tracker.peek();
    const VXSeqStatsRecord session = info->session_tracker.peek();
    if (c.burst_kept) {
      EXPECT_EQ(stream.burst & 0xFF, 3u) << "three missing in one block of ten";
      EXPECT_EQ(session.burst, stream.burst);
    } else {
      EXPECT_EQ(stream.burst, 0u);
      EXPECT_EQ(session.burst, 0u);
    }
    // Loss counting itself does not depend on it.
    EXPECT_EQ(stream.highest_seq, 40u);
  }
}

// Media packets released downstream feed the stream's jitter estimator at
// the payload type's RTP clock rate: 90 kHz for video, the audio receive
// record's rate for audio, 48 kHz for an audio payload type it lacks.
TEST(PacketRecoveryNode, JitterUsesThePayloadTypesClockRate) {
  struct Case {
    const char* name;
    uint32_t media_type;
    uint8_t payload_type;
    int ticks_per_ms;
  };
  const Case cases[] = {
      {"video", 2, kPt, 90},
      {"audio, rate from the receive record", 1, kPt, 16},
      {"audio, payload type not in the record", 1, 111, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<corvane_test::ManualVXClock>(5000);
    RecoveryChain chain(clock);
    ASSERT_NE(chain.node, nullptr);
    chain.context_.find_track_info(kPipelineId)->media_type = c.media_type;
    if (c.media_type == 1) {
      chain.context_.add_audio_recv_stream(kPipelineId);
      chain.context_.find_audio_recv_info(kPipelineId)->codecs = {
          cricket::AudioCodec(kPt, "L16", 16000, 1)};
    }
    chain.node->set_state(kVXStatePlaying);
    VXJitterEstimator expected;
    const uint32_t timestamps[] = {1000, 2000, 2600, 4000};
    const int64_t gaps_ms[] = {0, 30, 5, 70};
    for (int i = 0; i < 4; ++i) {
      clock->ms += gaps_ms[i];
      std::vector<std::unique_ptr<VXBuffer>> batch;
      auto packet = RtpBuffer(kSsrc, c.payload_type, static_cast<uint16_t>(i + 1), {1, 2}, 4);
      VXNetRtpPacket stamped(std::move(packet));
      stamped.SetTimestamp(timestamps[i]);
      batch.push_back(stamped.Release());
      chain.Push(std::move(batch));
      expected.update(timestamps[i], clock->ms, c.ticks_per_ms);
    }
    ASSERT_EQ(chain.TakeWire().size(), 4u);
    ASSERT_NE(expected.jitter_q4(), 0);
    VXStreamReceiveStats& stats = chain.context_.find_pipeline_info(kPipelineId)->recv_stats;
    std::lock_guard<std::mutex> lock(stats.mutex);
    EXPECT_EQ(stats.jitter.jitter_q4(), expected.jitter_q4());
  }
}

// The repair stream's own losses: the catalogue gives each FEC receiver a NACK
// generator over the repair sequence numbers; with the engine's FEC-NACK
// switch on, a repair packet of a group that cannot be rebuilt is requested
// (message 1010); those of complete groups never are.
TEST(PacketRecoveryNode, LostRepairPacketsAreRequestedWhenFecNackIsOn) {
  for (bool fec_nack : {true, false}) {
    SCOPED_TRACE(fec_nack);
    auto clock = std::make_shared<corvane_test::ManualVXClock>(1000);
    RecoveryChain chain(clock);
    ASSERT_NE(chain.node, nullptr);
    chain.context_.settings().network.enable_fec_nack = fec_nack;
    chain.context_.find_track_info(kPipelineId)->fec_mode = 0;
    chain.recorder_->subscribe(VXMessageFilter(VXPacketRecoveryNode::kMsgFecNack));
    chain.node->set_state(kVXStatePlaying);
    ASSERT_EQ(chain.node->fec_nack_enabled(), fec_nack);
    VXNetRsFecGenerator gen(RsForwardErrorCorrection::Create(), {}, kRepairSsrc, false);
    gen.SetRedPayloadType(kRedPt);
    gen.SetFecPayloadType(kRepairPt);
    FecParameters params;
    params.fec_rate = 128;
    params.min_fec_packets = 0x020202;
    gen.SetFecParameters(params);
    std::vector<uint16_t> received_repairs;
    std::set<uint16_t> lost_repairs;
    for (int group = 0; group < 2; ++group) {
      std::vector<std::unique_ptr<VXBuffer>> arriving;
      for (int i = 0; i < 5; ++i) {
        const uint16_t seq = static_cast<uint16_t>(group * 5 + i);
        auto media = RtpBuffer(kSsrc, kPt, seq, Bytes(80, static_cast<uint8_t>(seq)), 4);
        VXNetRtpPacket marker(std::move(media));
        marker.SetMarker(i == 4);
        media = marker.Release();
        ASSERT_TRUE(gen.AddMediaPacket(media));
        // The second group loses two media packets: one repair packet cannot
        // rebuild them.
        if (group == 1 && (i == 2 || i == 3)) continue;
        arriving.push_back(std::move(media));
      }
      gen.GenerateFecPackets(false);
      std::vector<std::unique_ptr<VXBuffer>> repair = gen.TakeFecPackets();
      ASSERT_GE(repair.size(), 2u);
      for (size_t r = 0; r < repair.size(); ++r) {
        const Bytes wire = WireOf(*repair[r]);
        const uint16_t seq = static_cast<uint16_t>((wire[2] << 8) | wire[3]);
        // The second group keeps only its last repair packet.
        if (group == 1 && r + 1 < repair.size()) {
          lost_repairs.insert(seq);
          continue;
        }
        received_repairs.push_back(seq);
        arriving.push_back(std::move(repair[r]));
      }
      chain.Push(std::move(arriving));
      clock->ms += 20;
    }
    // Later media in RED form, 50 ms apart, give the generator its turns.
    for (uint16_t seq = 10; seq < 40; ++seq) {
      clock->ms += 50;
      auto media = RtpBuffer(kSsrc, kPt, seq, Bytes(80, 1), 4);
      ASSERT_TRUE(gen.AddMediaPacket(media));
      std::vector<std::unique_ptr<VXBuffer>> batch;
      batch.push_back(std::move(media));
      chain.Push(std::move(batch));
    }
    if (!fec_nack) {
      EXPECT_TRUE(chain.recorder_->fec_nacks.empty());
      continue;
    }
    ASSERT_FALSE(chain.recorder_->fec_nacks.empty())
        << std::count(chain.recorder_->types.begin(), chain.recorder_->types.end(),
                      VXPacketRecoveryNode::kMsgFecNack);
    std::set<uint16_t> requested;
    for (const auto& list : chain.recorder_->fec_nacks) requested.insert(list.begin(), list.end());
    for (uint16_t seq : lost_repairs) EXPECT_TRUE(requested.count(seq)) << seq;
    for (uint16_t seq : received_repairs) EXPECT_FALSE(requested.count(seq)) << seq;
  }
}

}  // namespace
}  // namespace packet_recovery_node_test
}  // namespace vexa
