#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_pipeline.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using V = VXMessageValue;

// Records its hook calls; fails the transitions listed in `fail`.
class ScriptedNode : public VXNode {
 public:
  int32_t on_state_change(int32_t from, int32_t to) override {
    hooks.emplace_back(from, to);
    for (auto [f, t] : fail) {
      if (f == from && t == to) return 1;
    }
    return 0;
  }
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    pushed.push_back(buffer->timestamp());
    seen_at_push.push_back(queued_seen);
    return 1002;
  }
  int32_t on_pull_buffer(VXOutputPort*, std::unique_ptr<VXBuffer>* out,
                         VXPullBufferOptions* options) override {
    *out = std::make_unique<VXBuffer>(3);
    options->result = 5;
    return 0;
  }
  void on_queued_message(std::unique_ptr<VXMessage> message) override {
    queued_seen.push_back(message->type());
  }
  std::vector<std::pair<int32_t, int32_t>> hooks;
  std::vector<std::pair<int32_t, int32_t>> fail;
  std::vector<int64_t> pushed;
  std::vector<int32_t> queued_seen;
  std::vector<std::vector<int32_t>> seen_at_push;
};

std::unique_ptr<VXBuffer> Buffer(int64_t ts) {
  auto b = std::make_unique<VXBuffer>(3);
  b->set_timestamp(ts);
  return b;
}

TEST(NodeStateTest, TransitionTable) {
  using Hooks = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    std::vector<int32_t> path;  // states set before the checked call
    int32_t target;
    int32_t result;
    int32_t final_state;
    Hooks hooks;  // hooks of the checked call
  };
  const Case cases[] = {
      {{}, kVXStateNull, 0, kVXStateNull, {}},
      {{}, kVXStatePlaying, 1, kVXStateNull, {}},
      {{}, kVXStatePaused, 1, kVXStateNull, {}},
      {{}, kVXStateReady, 0, kVXStateReady, {{0, 1}}},
      {{1}, kVXStatePlaying, 0, kVXStatePlaying, {{1, 2}}},
      {{1}, kVXStateNull, 0, kVXStateNull, {{1, 0}}},
      {{1}, kVXStatePaused, 1, kVXStateReady, {}},
      {{1, 2}, kVXStateReady, 1, kVXStatePlaying, {}},
      {{1, 2}, kVXStatePaused, 0, kVXStatePaused, {{2, 3}}},
      {{1, 2}, kVXStateNull, 0, kVXStateNull, {{2, 3}, {3, 0}}},
      {{1, 2, 3}, kVXStateReady, 1, kVXStatePaused, {}},
      {{1, 2, 3}, kVXStatePlaying, 0, kVXStatePlaying, {{3, 2}}},
      {{1, 2, 3}, kVXStateNull, 0, kVXStateNull, {{3, 0}}},
      {{}, 7, 1, kVXStateNull, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ScriptedNode node;
    for (int32_t s : cases[i].path) ASSERT_EQ(node.set_state(s), 0) << i;
    node.hooks.clear();
    EXPECT_EQ(node.set_state(cases[i].target), cases[i].result) << i;
    EXPECT_EQ(node.state(), cases[i].final_state) << i;
    EXPECT_EQ(node.hooks, cases[i].hooks) << i;
  }
}

TEST(NodeStateTest, FailuresAndPortActivation) {
  corvane_test::RtcLogCapture log;
  ScriptedNode node;
  node.set_name("n1");
  VXOutputPort* early = node.request_new_output_port({});
  EXPECT_FALSE(early->active());
  EXPECT_EQ(node.set_state(kVXStatePlaying), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "node(n1) state from kNull to kPlaying, illegal operation"), 1);
  ASSERT_EQ(node.set_state(kVXStateReady), 0);
  EXPECT_TRUE(early->active()) << "ports made before kReady become active";
  EXPECT_TRUE(node.request_new_input_port({})->active()) << "ports made in kReady start active";
  ASSERT_EQ(node.set_state(kVXStatePlaying), 0);

  // The second hook of kPlaying -> kNull fails: the node stays paused with
  // inactive ports, and the line names the paused state.
  node.fail = {{kVXStatePaused, kVXStateNull}};
  EXPECT_EQ(node.set_state(kVXStateNull), 1);
  EXPECT_EQ(node.state(), kVXStatePaused);
  EXPECT_FALSE(early->active());
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "node(n1) state from kPaused to kNull, failed!!"), 1);
}

TEST(NodePortTest, PushPullAndQueuedMessages) {
  ScriptedNode up, down;
  ASSERT_TRUE(up.link_to({}, &down, {}, kVXLinkPush));
  VXOutputPort* out = up.first_output_port();
  VXInputPort* in = down.first_input_port();
  EXPECT_EQ(out->peer(), in);
  EXPECT_EQ(in->peer(), out);
  EXPECT_EQ(out->link_mode(), kVXLinkPush);
  EXPECT_EQ(in->link_mode(), kVXLinkPush);

  EXPECT_EQ(out->push_buffer(Buffer(1)), kVXFlowNotLinked) << "inactive link";
  up.set_state(kVXStateReady);
  EXPECT_EQ(out->push_buffer(Buffer(2)), kVXFlowNotLinked) << "downstream node in kNull";
  down.set_state(kVXStateReady);

  down.create_message_queue(4, kVXQueueDropOldest);
  down.message_queue()->push(std::make_unique<VXMessage>(41));
  down.message_queue()->push(std::make_unique<VXMessage>(42));
  EXPECT_EQ(out->push_buffer(Buffer(3)), 1002) << "the node's own answer";
  EXPECT_EQ(out->push_buffer(Buffer(4)), 1002);
  EXPECT_EQ(out->push_buffer(Buffer(5)), 1002);
  EXPECT_EQ(down.pushed, (std::vector<int64_t>{3, 4, 5}));
  // One queued message is taken just before each buffer.
  EXPECT_EQ(down.seen_at_push,
            (std::vector<std::vector<int32_t>>{{41}, {41, 42}, {41, 42}}));

  std::unique_ptr<VXBuffer> pulled;
  VXPullBufferOptions options;
  EXPECT_EQ(in->pull_buffer(&pulled, &options), 0);
  EXPECT_NE(pulled, nullptr);
  EXPECT_EQ(options.result, 5);
  EXPECT_EQ(down.queued_seen.size(), 2u) << "pulls take no queued message";

  // Destroying the upstream node leaves the input port unconnected.
  auto doomed = std::make_unique<ScriptedNode>();
  doomed->set_state(kVXStateReady);
  doomed->link_to({}, &down, {}, kVXLinkPull);
  VXInputPort* second = down.input_ports().back();
  doomed.reset();
  EXPECT_EQ(second->peer(), nullptr);
  EXPECT_EQ(second->pull_buffer(&pulled, &options), kVXFlowNotLinked);
}

// A configuration copy goes onto the node's queue only when it names the
// node and the node has a queue.
TEST(NodePortTest, AddressedMessagesAreQueuedOnlyForTheirNode) {
  ScriptedNode node;
  node.set_name("NJb");
  VXMessage to_node(4000);
  to_node.set_text(4002, "NJb");
  VXMessage to_other(4000);
  to_other.set_text(4002, "NFG");
  VXMessage unnamed(4000);
  EXPECT_FALSE(node.queue_if_addressed(to_node)) << "no queue yet";
  node.create_message_queue(4, kVXQueueDropOldest);
  EXPECT_FALSE(node.queue_if_addressed(to_other));
  EXPECT_FALSE(node.queue_if_addressed(unnamed));
  EXPECT_TRUE(node.queue_if_addressed(to_node));
  std::unique_ptr<VXMessage> queued = node.message_queue()->try_pop();
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->type(), 4000);
  EXPECT_EQ(node.message_queue()->try_pop(), nullptr) << "one copy only";
}

TEST(NodePortTest, RemoveAndReleaseByPipelineId) {
  corvane_test::RtcLogCapture log;
  ScriptedNode node;
  VXPortProperties p7{{kVXPortPipelineId, V::from_u32(7)}};
  VXInputPort* a = node.request_new_input_port(p7);
  VXInputPort* b = node.request_new_input_port(p7);
  VXInputPort* bare = node.request_new_input_port({});
  node.release_input_port_by_pipeline_id(7);
  EXPECT_EQ(node.input_ports(), (std::vector<VXInputPort*>{b, bare})) << "only the first";
  (void)a;
  node.release_input_port_by_pipeline_id(7);
  node.release_input_port_by_pipeline_id(7);
  EXPECT_EQ(node.input_ports(), std::vector<VXInputPort*>{bare}) << "no key 0: never released";
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "release_input_port_by_pipeline_id:7 cannot find the input port"),
            1);

  VXOutputPort* out = node.request_new_output_port({});
  out->set_name("o1");
  node.remove_output_port(out);
  EXPECT_TRUE(node.output_ports().empty());
  ScriptedNode other;
  VXOutputPort* foreign = other.request_new_output_port({});
  foreign->set_name("alien");
  node.remove_output_port(foreign);
  EXPECT_EQ(other.output_ports().size(), 1u);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "remove_output_port cannot find the output port: alien"),
            1);
}

TEST(NodePortTest, RateIsRecomputedAtMostEvery100ms) {
  ScriptedNode up, down;
  up.set_state(kVXStateReady);
  down.set_state(kVXStateReady);
  up.link_to({}, &down, {}, kVXLinkPush);
  VXOutputPort* out = up.first_output_port();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  for (int i = 0; i < 30; ++i) out->push_buffer(Buffer(i));
  std::map<std::string, std::string> first, second;
  out->get_info(&first);
  for (int i = 0; i < 30; ++i) out->push_buffer(Buffer(i));
  out->get_info(&second);
  EXPECT_GT(std::stoi(first["rate"]), 0);
  EXPECT_EQ(first["rate"], second["rate"]) << "within 100 ms the stored rate is reused";

  std::map<std::string, std::string> info;
  up.set_name("up");
  up.set_state(kVXStatePlaying);
  up.get_info(&info);
  EXPECT_EQ(info["name"], "up");
  EXPECT_EQ(info["state"], "2");
}

TEST(NodeMessageTest, WithoutAManagerEverythingFailsWithCodeTwo) {
  corvane_test::RtcLogCapture log;
  ScriptedNode node;
  node.set_name("lonely");
  VXMessage message(9);
  EXPECT_EQ(node.send_message(message), 2);
  EXPECT_EQ(node.subscribe(VXMessageFilter(9)), 2);
  EXPECT_EQ(node.unsubscribe(VXMessageFilter(9)), 2);
  EXPECT_EQ(log.Count(rtc::LS_ERROR,
                      "handler(lonely) send_message error: manager is null, msg_type:9"),
            1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR,
                      "handler(lonely) subscribe error: message_manager is null, "
                      "filter:[{12:{I,9}},]"),
            1);
  EXPECT_FALSE(node.fill_message_header(message, true));
  EXPECT_TRUE(message.fields().empty());
}

}  // namespace
}  // namespace vexa
