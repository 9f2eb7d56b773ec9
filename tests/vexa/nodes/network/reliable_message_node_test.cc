// The reliable message node, built through the node factory catalogue:
// outgoing multi-slice and change-codec messages, incoming messages turned
// into engine messages, linking rules and the pending announcement.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "src/vexa/base/vx_json.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/vx_net_reliable_message_node.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

class RecordingChannel : public VXReliableMessageChannel {
 public:
  bool send(const std::string& text, Completion) override {
    std::lock_guard<std::mutex> lock(mutex);
    Json::Value envelope;
    if (JsonParse(text, envelope)) {
      sent.emplace_back(envelope["type"].asString(), envelope["data"].asString());
    }
    return true;
  }
  void set_message_callback(MessageCallback callback) override { deliver = std::move(callback); }
  std::vector<std::pair<std::string, std::string>> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> sent;
  MessageCallback deliver;
};

// Records the engine messages the node posts.
class EngineListener : public VXNode {
 public:
  bool handle_message(const VXMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    const auto* carried = reliable_message_of(message);
    const auto* change = dynamic_cast<const VXVideoChangeCodecReliableMessage*>(carried);
    const auto* multi = dynamic_cast<const VXMultiSliceReliableMessage*>(carried);
    received.emplace_back(message.type(),
                          change ? change->value() : (multi ? multi->value() : false));
    return true;
  }
  std::vector<std::pair<int32_t, bool>> Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  std::mutex mutex;
  std::vector<std::pair<int32_t, bool>> received;
};

// Records the on-demand bitmask changes the node posts.
class OnDemandListener : public VXNode {
 public:
  bool handle_message(const VXMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    changes.push_back({message.get_int(8).value_or(-1), message.get_u32(1013).value_or(0),
                       message.get_u32(3).value_or(0)});
    return true;
  }
  struct Change {
    int32_t kind;
    uint32_t bitmask;
    uint32_t id;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> Changes() {
    std::lock_guard<std::mutex> lock(mutex);
    return changes;
  }
  std::mutex mutex;
  std::vector<Change> changes;
};

// The envelope of an on-demand report for `stream_id`: one element per
// (video index, subscribers, kbps, fps, subvideo index).
std::string OnDemandEnvelope(const std::string& stream_id,
                             const std::vector<std::array<int, 5>>& entries) {
  Json::Value report(Json::arrayValue);
  for (const auto& e : entries) {
    Json::Value element;
    element["StreamIds"].append(stream_id);
    Json::Value& meta = element["Metadata"];
    meta["VideoIndex"] = e[0];
    meta["Subscribers"] = e[1];
    meta["VideoKbpsHist"][std::to_string(e[2])] = 1;
    meta["VideoFpsHist"][std::to_string(e[3])] = 1;
    meta["SubvideoIndex"] = e[4];
    report.append(element);
  }
  Json::Value envelope;
  envelope["type"] = "RSCP";
  envelope["data"] = Json::writeString(Json::StreamWriterBuilder(), report);
  return Json::writeString(Json::StreamWriterBuilder(), envelope);
}

class ReliableMessageNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worker_ = rtc::Thread::Create();
    worker_->Start();
    build_node_factory_map(&factories_);
    config_.pipeline_id = 1;
    config_.pipeline_type = kVXPipelineNetTransport;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context_, "net", &manager_, &config_);
    VXNetReliableMessageNodeConfig node_config;
    node_config.thread = worker_.get();
    node_ = dynamic_cast<VXNetReliableMessageNode*>(
        pipeline_->create_node("NRM", "reliable_message", &node_config));
    ASSERT_NE(node_, nullptr);
    auto listener = std::make_unique<EngineListener>();
    listener_ = listener.get();
    pipeline_->add_node(std::move(listener));
    listener_->subscribe(VXMessageFilter(kVXMsgMultiSliceSupportRecv));
    listener_->subscribe(VXMessageFilter(kVXMsgVideoChangeCodecRecv));
    node_->set_state(kVXStateReady);
  }
  void TearDown() override {
    pipeline_.reset();
    worker_->Stop();
  }
  // Runs everything posted to the worker so far.
  void Flush() { worker_->Invoke<void>(RTC_FROM_HERE, [] {}); }
  int32_t Dispatch(int32_t type, ReliableMessageBase* message, uint32_t id) {
    VXMessage out;
    if (message != nullptr) {
      to_vx_message(*message, out, id, listener_, type);
    } else {
      out.set_type(type);
      out.set_sender(listener_);
    }
    return manager_.dispatch(out);
  }

  VXGlobalContext context_;
  // Channels outlive the node and the observers it holds.
  RecordingChannel channels_[2];
  std::unique_ptr<rtc::Thread> worker_;
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNetReliableMessageNode* node_ = nullptr;
  EngineListener* listener_ = nullptr;
};

TEST_F(ReliableMessageNodeTest, ChangeCodecGoesOutAtOnceAndComesBackAsEngineMessage) {
  RecordingChannel& channel = channels_[0];
  auto observer = std::make_shared<VXReliableMessageObserver>(&channel);
  ASSERT_TRUE(node_->link_observer(observer, 4));
  EXPECT_FALSE(node_->link_observer(observer, 4)) << "duplicate sub pipeline id";
  VXVideoChangeCodecReliableMessage change;
  Dispatch(kVXMsgChangeCodecReliable, &change, 4);
  VXVideoChangeCodecReliableMessage to_nobody;
  Dispatch(kVXMsgChangeCodecReliable, &to_nobody, 9);  // no observer: dropped
  Flush();
  EXPECT_EQ(channel.Sent(), (std::vector<std::pair<std::string, std::string>>{
                                {"VideoChangeCodec", "true"}}));

  channel.deliver(R"({"type":"VideoChangeCodec","data":"false"})");
  channel.deliver(R"({"type":"MultiSliceStream","data":true})");
  channel.deliver(R"({"type":"rscp","data":"[]"})");
  channel.deliver(R"({"type":"MultiSliceStream","data":"TRUE"})");
  Flush();
  EXPECT_EQ(listener_->Received(), (std::vector<std::pair<int32_t, bool>>{
                                       {kVXMsgVideoChangeCodecRecv, false},
                                       {kVXMsgMultiSliceSupportRecv, true}}));
}

TEST_F(ReliableMessageNodeTest, MultiSliceWaitsForPeerToPeerRoute) {
  RecordingChannel& five_channel = channels_[0];
  RecordingChannel& seven_channel = channels_[1];
  ASSERT_TRUE(node_->link_observer(std::make_shared<VXReliableMessageObserver>(&five_channel), 5));
  ASSERT_TRUE(
      node_->link_observer(std::make_shared<VXReliableMessageObserver>(&seven_channel), 7));
  VXMultiSliceReliableMessage multi;
  Dispatch(kVXMsgMultiSliceReliable, &multi, 5);
  Dispatch(kVXMsgMultiSliceReliable, &multi, 7);
  Dispatch(kVXMsgNetworkRouteChanged, nullptr, 0);
  Flush();
  EXPECT_TRUE(five_channel.Sent().empty());
  EXPECT_TRUE(seven_channel.Sent().empty());
  context_.is_p2p_connected = true;
  Dispatch(kVXMsgNetworkRouteChanged, nullptr, 0);
  Dispatch(kVXMsgNetworkRouteChanged, nullptr, 0);  // nothing left to send
  Flush();
  EXPECT_TRUE(five_channel.Sent().empty()) << "the newer announcement replaced it";
  EXPECT_EQ(seven_channel.Sent().size(), 1u);
  // In peer-to-peer mode the announcement goes out at once.
  Dispatch(kVXMsgMultiSliceReliable, &multi, 5);
  Flush();
  EXPECT_EQ(five_channel.Sent().size(), 1u);
}

TEST_F(ReliableMessageNodeTest, UnlinkedObserversStopDeliveringIntoTheNode) {
  RecordingChannel& channel = channels_[0];
  auto observer = std::make_shared<VXReliableMessageObserver>(&channel);
  ASSERT_TRUE(node_->link_observer(observer, 3));
  EXPECT_TRUE(node_->unlink_observer(3));
  EXPECT_FALSE(node_->unlink_observer(3));
  EXPECT_FALSE(observer->has_message_handler());
  channel.deliver(R"({"type":"VideoChangeCodec","data":"true"})");
  Flush();
  EXPECT_TRUE(listener_->Received().empty());
  // An observer that already has a handler keeps it.
  int own = 0;
  observer->set_message_handler([&](const std::string&, const std::string&) { ++own; });
  ASSERT_TRUE(node_->link_observer(observer, 3));
  channel.deliver(R"({"type":"VideoChangeCodec","data":"true"})");
  Flush();
  EXPECT_EQ(own, 1);
  EXPECT_TRUE(listener_->Received().empty());
  // The node going away detaches every observer it linked.
  pipeline_.reset();
  EXPECT_FALSE(observer->has_message_handler());
}

TEST_F(ReliableMessageNodeTest, OnDemandReportUpdatesTheVideoSendStreamOfItsStreamId) {
  auto track = [&](int32_t id, const char* stream_id, bool video_send) {
    if (video_send) context_.add_video_send_stream(id, 1, 3);
    context_.add_track_info(id, 1);
    context_.find_track_info(id)->stream_id = stream_id;
  };
  track(3, "cam", false);
  track(9, "cam", true);
  track(11, "other", true);
  auto listener = std::make_unique<OnDemandListener>();
  OnDemandListener* changes = listener.get();
  pipeline_->add_node(std::move(listener));
  changes->subscribe(VXMessageFilter(kVXMsgOnDemandBitmaskChanged));
  ASSERT_TRUE(node_->link_observer(std::make_shared<VXReliableMessageObserver>(&channels_[0]), 3));
  ASSERT_TRUE(node_->link_observer(std::make_shared<VXReliableMessageObserver>(&channels_[1]), 9));
  VXVideoSendInfo* nine = context_.find_video_send_info(9);
  VXVideoSendInfo* eleven = context_.find_video_send_info(11);
  ASSERT_EQ(nine->video_subscriber_hist.size(), 3u);

  // Index 5 lies beyond the record's three entries and is skipped.
  channels_[0].deliver(OnDemandEnvelope("cam", {{5, 8, 900, 60, 0}, {1, 4, 300, 30, 2}}));
  Flush();
  using Change = OnDemandListener::Change;
  EXPECT_EQ(changes->Changes(), (std::vector<Change>{{2, 0b101, 9}}))
      << "sub-pipeline 3 carries the stream id but sends no video";
  EXPECT_EQ(nine->on_demand_bitmask, 0b101);
  EXPECT_EQ(nine->video_subscriber_hist, (std::vector<int32_t>{0, 4, 0}));
  EXPECT_EQ(nine->video_kbps_hist, (std::vector<int32_t>{0, 300, 0}));
  EXPECT_EQ(nine->video_fps_hist, (std::vector<int32_t>{0, 30, 0}));
  EXPECT_EQ(eleven->on_demand_bitmask, 0);

  // The same bitmask posts nothing; named entries change, the others stay.
  channels_[1].deliver(OnDemandEnvelope("cam", {{0, 7, 1200, 15, 0}, {2, 1, 100, 5, 2}}));
  channels_[1].deliver(OnDemandEnvelope("nobody", {{0, 99, 99, 99, 4}}));
  channels_[0].deliver(R"({"type":"RSCP","data":"not json"})");
  Flush();
  EXPECT_EQ(changes->Changes().size(), 1u);
  EXPECT_EQ(nine->video_subscriber_hist, (std::vector<int32_t>{7, 4, 1}));
  EXPECT_EQ(nine->video_kbps_hist, (std::vector<int32_t>{1200, 300, 100}));

  // Once sub-pipeline 9 is unlinked the stream id has no video-send target.
  EXPECT_TRUE(node_->unlink_observer(9));
  channels_[0].deliver(OnDemandEnvelope("cam", {{0, 1, 1, 1, 6}}));
  Flush();
  EXPECT_EQ(changes->Changes().size(), 1u);
  EXPECT_EQ(nine->on_demand_bitmask, 0b101);
  EXPECT_EQ(nine->video_subscriber_hist[0], 7);
}

}  // namespace
}  // namespace vexa
