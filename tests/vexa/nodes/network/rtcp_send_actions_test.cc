// The RTCP send node's actions over a sender table of real senders: which
// sender each engine message reaches, the state and table checks, the
// one-second system-information slot, the receive-time queues and the
// sender-timer task's identity check.
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_send_actions.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

constexpr uint32_t kActionsPipeline = 6;

// A node in a pipeline with three senders (one per SSRC) for sub-pipeline 6
// and the actions over them; every sender's datagrams are kept apart.
class ActionsBench {
 public:
  explicit ActionsBench(bool is_send = false, bool frame_ack = true, bool system_info = true) {
    build_node_factory_map(&factories_);
    config_.pipeline_id = 1;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "net", &manager, &config_);
    auto owned = std::make_unique<VXNode>();
    node = owned.get();
    pipeline_->add_node(std::move(owned));
    stream.is_send = is_send;
    stream.frame_ack_enabled = frame_ack;
    stream.system_info_enabled = system_info;
    stream.ssrcs = {0xA1, 0xA2, 0xA3};
    stream.media_ssrc = 0xB1;
    stream.secondary_ssrcs = {0xC1};
    stream.cname = "c";
    stream.last_rtp_timestamps = {0, 0, 0};
    stream.last_capture_times_ms = {0, 0, 0};
    stream.capture_ntp_times_ms = {0, 0, 0};
    stream.packets_sent = {0, 0, 0};
    stream.octets_sent = {0, 0, 0};
    datagrams.resize(3);
    for (int32_t i = 0; i < 3; ++i) AddSender(i);
    actions = std::make_unique<VXNetRtcpSendActions>(
        node, &mutex, &senders, &clock,
        [this](const VXMessage& m, const uint8_t* d, size_t n) {
          output.push_back({m.get_u32(3).value_or(0), std::vector<uint8_t>(d, d + n)});
        });
  }
  void AddSender(int32_t index) {
    auto sender = std::make_unique<VXNetRtcpSender>(
        kActionsPipeline, &clock, &stream, [](std::function<void()>, uint32_t) {}, index);
    sender->set_send_callback([this, index](std::vector<uint8_t> bytes) {
      datagrams[static_cast<size_t>(index)].push_back(std::move(bytes));
    });
    senders[kActionsPipeline].push_back(std::move(sender));
  }
  void Play() {
    node->set_state(kVXStateReady);
    node->set_state(kVXStatePlaying);
  }
  // (type, format) of every block sender `index` sent, then forgets them.
  std::vector<std::pair<int, int>> TakeKinds(size_t index) {
    std::vector<std::pair<int, int>> kinds;
    for (const auto& d : datagrams[index]) {
      for (const auto& b : ReadRtcpCompound(d.data(), d.size()).blocks) {
        kinds.emplace_back(b.packet_type, b.count_or_format);
      }
    }
    datagrams[index].clear();
    return kinds;
  }
  template <class T>
  std::vector<std::unique_ptr<RtcpPacket>> Take(size_t index) {
    std::vector<std::unique_ptr<RtcpPacket>> out;
    for (const auto& d : datagrams[index]) {
      for (auto& b : ReadRtcpCompound(d.data(), d.size()).blocks) {
        if (dynamic_cast<T*>(b.packet.get()) != nullptr) out.push_back(std::move(b.packet));
      }
    }
    datagrams[index].clear();
    return out;
  }

  VXGlobalContext context;
  VXMessageManager manager;
  corvane_test::ManualVXClock clock{100000};
  VXNetRtcpStreamInfo stream;
  std::mutex mutex;
  VXNetRtcpSendActions::SenderTable senders;
  std::vector<std::vector<std::vector<uint8_t>>> datagrams;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> output;
  std::unique_ptr<VXNetRtcpSendActions> actions;
  VXNode* node = nullptr;

 private:
  VXNodeFactoryMap factories_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
};

// Byte-list values are views: the bytes they show live here.
std::deque<std::vector<uint8_t>>& ActionByteStore() {
  static std::deque<std::vector<uint8_t>> store;
  return store;
}

template <class T>
VXMessageValue ActionBytes(const std::vector<T>& values) {
  std::vector<uint8_t>& bytes = ActionByteStore().emplace_back(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return VXMessageValue::from_bytes(bytes.data(), bytes.size());
}

std::vector<uint8_t> TransportFeedbackBytes() {
  TransportFeedback feedback;
  feedback.SetSenderSsrc(1);
  feedback.SetMediaSsrc(2);
  feedback.SetBase(10, 1000);
  feedback.AddReceivedPacket(10, 1000);
  return feedback.Build();
}

TEST(RtcpSendActionsTest, MessagesReachTheFirstSenderOnly) {
  struct Case {
    const char* name;
    VXMessage message;
    uint8_t fir_byte;
    std::pair<int, int> kind;  // the block the first sender sends
  };
  auto msg = [](int32_t type) {
    VXMessage m(type);
    m.set_u32(3, kActionsPipeline);
    return m;
  };
  std::vector<Case> cases;
  cases.push_back({"nack", msg(1003).set(1001, ActionBytes<uint16_t>({5, 6})), 0, {205, 1}});
  cases.push_back({"fec nack", msg(1010).set(1001, ActionBytes<uint16_t>({5})), 0, {205, 1}});
  cases.push_back({"remb", msg(1004).set_i64(1002, 500000).set(1003, ActionBytes<uint32_t>({9})),
                   0, {206, 15}});
  cases.push_back({"pli while FIR is off", msg(1002).set_bool(1012, true), 0, {206, 1}});
  cases.push_back({"fir", msg(1002).set_bool(1012, true), 1, {206, 4}});
  cases.push_back({"first rtp feedback", msg(1007), 0, {205, 0}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsBench bench;
    bench.context.rtcp_fir_allowed = c.fir_byte;
    bench.Play();
    EXPECT_TRUE(bench.actions->handle_message(c.message));
    const auto kinds = bench.TakeKinds(0);
    ASSERT_FALSE(kinds.empty());
    bool found = false;
    for (const auto& k : kinds) found = found || (k.first == c.kind.first &&
                                                  (c.kind.second == 0 || k.second == c.kind.second));
    EXPECT_TRUE(found) << kinds.front().first << "/" << kinds.front().second;
    EXPECT_TRUE(bench.TakeKinds(1).empty());
    EXPECT_TRUE(bench.TakeKinds(2).empty());
  }
}

TEST(RtcpSendActionsTest, FecNackNamesTheFecStream) {
  for (const bool fec : {false, true}) {
    ActionsBench bench;
    bench.Play();
    VXMessage m(fec ? 1010 : 1003);
    m.set_u32(3, kActionsPipeline).set(1001, ActionBytes<uint16_t>({77, 78, 79}));
    ASSERT_TRUE(bench.actions->handle_message(m));
    auto nacks = bench.Take<Nack>(0);
    ASSERT_EQ(nacks.size(), 1u);
    const auto* nack = static_cast<const Nack*>(nacks[0].get());
    EXPECT_EQ(nack->media_ssrc(), fec ? 0xC1u : 0xB1u);
    EXPECT_EQ(nack->packet_ids(), (std::vector<uint16_t>{77, 78, 79}));
  }
}

TEST(RtcpSendActionsTest, NothingOutsidePlayingOrForUnknownSubPipelines) {
  ActionsBench bench;
  VXMessage nack(1003);
  nack.set_u32(3, kActionsPipeline).set(1001, ActionBytes<uint16_t>({1}));
  bench.actions->handle_message(nack);  // kNull
  bench.node->set_state(kVXStateReady);
  bench.actions->handle_message(nack);
  EXPECT_TRUE(bench.TakeKinds(0).empty());
  bench.node->set_state(kVXStatePlaying);
  VXMessage other(1003);
  other.set_u32(3, 99).set(1001, ActionBytes<uint16_t>({1}));
  bench.actions->handle_message(other);
  EXPECT_TRUE(bench.TakeKinds(0).empty());
  // Messages that lack a required key are not handled.
  VXMessage no_list(1003);
  no_list.set_u32(3, kActionsPipeline);
  EXPECT_FALSE(bench.actions->handle_message(no_list));
  VXMessage no_flag(1002);
  no_flag.set_u32(3, kActionsPipeline);
  EXPECT_FALSE(bench.actions->handle_message(no_flag));
  EXPECT_FALSE(bench.actions->handle_message(VXMessage(1003)));
  EXPECT_TRUE(bench.actions->handle_message(nack));
  EXPECT_FALSE(bench.TakeKinds(0).empty());
}

TEST(RtcpSendActionsTest, FrameAckNeedsTheFirstSendersSwitch) {
  for (const bool enabled : {false, true}) {
    ActionsBench bench(false, enabled);
    bench.Play();
    VXMessage m(1025);
    m.set_u32(3, kActionsPipeline)
        .set(1025, ActionBytes<uint16_t>({3, 4}))
        .set_bool(1026, true)
        .set_bool(1028, false)
        .set_u32(4, 0);
    EXPECT_TRUE(bench.actions->handle_message(m));
    EXPECT_EQ(bench.Take<FrameAck>(0).size(), enabled ? 1u : 0u);
  }
}

TEST(RtcpSendActionsTest, SystemInformationAtMostOncePerSecond) {
  struct Case {
    int64_t first_ms;   // after construction
    int64_t second_ms;  // after the first
    bool first_info, second_info;
  };
  for (const Case c : {Case{1001, 1000, true, false}, Case{1001, 1001, true, true},
                       Case{1000, 1, false, true}, Case{500, 501, false, true}}) {
    ActionsBench bench;
    bench.Play();
    const std::vector<uint8_t> feedback = TransportFeedbackBytes();
    VXMessage m(1005);
    m.set_u32(3, kActionsPipeline).set(1004, ActionBytes<uint8_t>(feedback));
    bench.clock.ms += c.first_ms;
    ASSERT_TRUE(bench.actions->handle_message(m));
    const auto first = bench.TakeKinds(0);
    bench.clock.ms += c.second_ms;
    ASSERT_TRUE(bench.actions->handle_message(m));
    auto has_info = [](const std::vector<std::pair<int, int>>& kinds) {
      return kinds.size() > 1;  // the feedback, then the system information
    };
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(has_info(first), c.first_info) << c.first_ms;
    EXPECT_EQ(has_info(bench.TakeKinds(0)), c.second_info) << c.first_ms << "+" << c.second_ms;
  }
  // Bytes that are no transport feedback still use up the slot.
  ActionsBench bench;
  bench.Play();
  bench.clock.ms += 1001;
  const int64_t before = bench.actions->last_system_info_ns();
  bench.actions->send_transport_feedback(kActionsPipeline, nullptr, 0);
  EXPECT_TRUE(bench.TakeKinds(0).empty());
  EXPECT_EQ(bench.actions->last_system_info_ns() - before, 1001 * 1000000LL);
}

TEST(RtcpSendActionsTest, ReceiveTimesReachEverySenderAndAreCapped) {
  ActionsBench bench;
  bench.Play();
  for (uint32_t i = 0; i < 60; ++i) {
    bench.actions->add_receive_time_info(kActionsPipeline, {i, 1000 + i, 0});
  }
  for (size_t s = 0; s < 3; ++s) {
    bench.senders[kActionsPipeline][s]->on_timer();
    auto xrs = bench.Take<ExtendedReports>(s);
    ASSERT_EQ(xrs.size(), 1u) << s;
    const auto& items = static_cast<const ExtendedReports*>(xrs[0].get())->dlrr().items();
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items.front().ssrc, 9u);  // the 51 newest were kept: 9..59
    EXPECT_EQ(items.back().ssrc, 58u);
    bench.clock.ms += 10000;  // the next report is due
    bench.senders[kActionsPipeline][s]->on_timer();
    bench.clock.ms -= 10000;
    auto rest = bench.Take<ExtendedReports>(s);
    ASSERT_EQ(rest.size(), 1u);
    const auto& last = static_cast<const ExtendedReports*>(rest[0].get())->dlrr().items();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].ssrc, 59u);
  }
}

TEST(RtcpSendActionsTest, TimerTaskRunsOnlyForTheSenderItWasMadeFor) {
  ActionsBench bench;
  int runs = 0;
  auto task = bench.actions->make_sender_timer_task(kActionsPipeline, 1, [&] { ++runs; });
  task();
  EXPECT_EQ(runs, 1);
  // Unlinked and linked again: a new sender stands at index 1.
  bench.senders.erase(kActionsPipeline);
  task();
  EXPECT_EQ(runs, 1);
  for (int32_t i = 0; i < 3; ++i) bench.AddSender(i);
  task();
  EXPECT_EQ(runs, 1);
  auto fresh = bench.actions->make_sender_timer_task(kActionsPipeline, 1, [&] { ++runs; });
  fresh();
  EXPECT_EQ(runs, 2);
  auto beyond = bench.actions->make_sender_timer_task(kActionsPipeline, 5, [&] { ++runs; });
  beyond();
  EXPECT_EQ(runs, 2);
}

TEST(RtcpSendActionsTest, AckPacketsGoToTheOutputOfTheMessagesSubPipeline) {
  ActionsBench bench;
  VXMessage request(1012);
  request.set_u32(3, 42);
  VXNetRtcpSendActions::AckContext context{bench.actions.get(), &request};
  VXNetRtcpSendActions::on_ack_packet_ready(&context, {1, 2, 3});
  ASSERT_EQ(bench.output.size(), 1u);
  EXPECT_EQ(bench.output[0].first, 42u);
  EXPECT_EQ(bench.output[0].second, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vexa
