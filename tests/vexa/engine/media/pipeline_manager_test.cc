#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/media/vx_engine_event_hub.h"
#include "src/vexa/engine/media/vx_pipeline_manager.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "tests/fakes/rtc_log_capture.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

// Keeps what the manager forwards, with the thread it arrived on.
class RecordingHub : public VXEngineEventHub {
 public:
  RecordingHub() : VXEngineEventHub(nullptr, nullptr, nullptr) {}
  bool on_message(std::unique_ptr<VXMessage> message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(rtc::Thread::Current());
    messages_.push_back(std::move(message));
    return true;
  }
  std::vector<int32_t> types() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int32_t> out;
    for (const auto& m : messages_) out.push_back(m->type());
    return out;
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<VXMessage>> messages_;
  std::vector<rtc::Thread*> threads_;
};

// Counts the messages of one type it is subscribed to.
class CountingHandler : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(message);
    threads_.push_back(rtc::Thread::Current());
    changed_.notify_all();
    return true;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }
  bool wait_for(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return seen_.size() >= n; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<VXMessage> seen_;
  std::vector<rtc::Thread*> threads_;
};

class PipelineManagerTest : public ::testing::Test {
 protected:
  PipelineManagerTest() {
    worker_ = rtc::Thread::Create();
    worker_->Start();
    manager_ = std::make_unique<VXPipelineManager>(&context_, nullptr, worker_.get());
    manager_->set_event_hub(&hub_);
  }
  ~PipelineManagerTest() override {
    manager_->set_event_hub(nullptr);
    manager_.reset();
    worker_->Stop();
  }

  // The send-side congestion-control node reads its settings from it.
  VXGlobalContext context_;
  std::unique_ptr<rtc::Thread> worker_;
  RecordingHub hub_;
  std::unique_ptr<VXPipelineManager> manager_;
};

TEST_F(PipelineManagerTest, ConstructionBuildsFactoriesTransportWorkerAndSubscriptions) {
  VXNodeFactoryMap catalogue;
  build_node_factory_map(&catalogue);
  ASSERT_FALSE(catalogue.empty());
  EXPECT_EQ(manager_->node_factories().size(), catalogue.size());
  for (const auto& entry : catalogue) {
    EXPECT_NE(find_factory(&manager_->node_factories(), entry.first), nullptr) << entry.first;
  }
  ASSERT_NE(manager_->net_transport_pipeline, nullptr);
  EXPECT_EQ(manager_->net_transport_pipeline->name(), "net_transport_pipeline");
  EXPECT_EQ(manager_->net_transport_pipeline->manager(), manager_.get());
  ASSERT_NE(manager_->net_worker(), nullptr);
  EXPECT_EQ(manager_->net_worker()->name(), "VXNetWorker");
  EXPECT_EQ(manager_->handler_name(), "vx_pipeline_manager");

  const std::vector<int32_t>& types = VXPipelineManager::ForwardedTypes();
  EXPECT_EQ(types.size(), 27u);
  EXPECT_EQ(std::set<int32_t>(types.begin(), types.end()).size(), 27u) << "no type twice";
  // Nodes of the transport pipeline subscribe too; the manager's own 27
  // filters go with unsubscribe_all.
  const size_t before = manager_->subscription_count();
  manager_->unsubscribe_all(manager_.get());
  EXPECT_EQ(before - manager_->subscription_count(), 27u);
}

TEST_F(PipelineManagerTest, ForwardsCloneOfSubscribedTypesOnly) {
  struct Case {
    int32_t type;
    bool forwarded;
  };
  const Case cases[] = {{12, true},    {1006, true},  {1008, true},  {1009, true},  {1011, true},
                        {1014, true},  {1015, true},  {1016, true},  {1017, true},  {2000, true},
                        {2003, true},  {3000, true},  {3012, true},  {3202, true},  {2, false},
                        {1007, false}, {1010, false}, {1018, false}, {2004, false}, {3013, false},
                        {3201, false}};
  for (const Case& c : cases) {
    VXMessage message(c.type);
    message.set_u32(3, 77).set_text(4, "payload");
    const size_t before = hub_.messages_.size();
    EXPECT_EQ(manager_->handle_message(message), c.forwarded) << c.type;
    // Dispatch reaches the hub only for the subscribed types as well.
    manager_->dispatch(message);
    const size_t expected = before + (c.forwarded ? 2 : 0);
    ASSERT_EQ(hub_.messages_.size(), expected) << c.type;
    if (c.forwarded) {
      const VXMessage& got = *hub_.messages_.back();
      EXPECT_NE(&got, &message);
      EXPECT_EQ(got.type(), c.type);
      EXPECT_EQ(got.get_u32(3), 77u);
      EXPECT_STREQ(got.get_text(4).value_or(""), "payload");
    }
  }
  manager_->set_event_hub(nullptr);
  const size_t before = hub_.messages_.size();
  EXPECT_FALSE(manager_->handle_message(VXMessage(1008))) << "no hub: dropped";
  EXPECT_EQ(hub_.messages_.size(), before);
}

TEST_F(PipelineManagerTest, CreatesPipelinesByTypeWithTheirNames) {
  corvane_test::RtcLogCapture log;
  struct Case {
    std::shared_ptr<VXPipelineConfig> config;
    const char* name;  // null: no pipeline
    bool logged;       // a configuration that does not match its type
  };
  auto plain = [](int32_t type) {
    auto c = std::make_shared<VXPipelineConfig>();
    c->pipeline_type = type;
    return c;
  };
  const Case cases[] = {
      {plain(3), nullptr, false},
      {plain(10), nullptr, false},
      {std::make_shared<VXAudioSendPipelineConfig>(), "audio_send_pipeline_7", false},
      {std::make_shared<VXAudioReceivePipelineConfig>(), "audio_recv_pipeline_7", false},
      {std::make_shared<VXVideoEncodePipelineConfig>(), "video_encode_pipeline_7", false},
      {std::make_shared<VXVideoInputPipelineConfig>(), "video_input_pipeline_7", false},
      {std::make_shared<VXVideoDecodePipelineConfig>(), "video_decode_pipeline_7", false},
      {std::make_shared<VXVideoOutputPipelineConfig>(), "video_output_pipeline_7", false},
      // The type says decode, the configuration is not a decode one.
      {plain(kVXPipelineVideoDecode), nullptr, true},
  };
  for (const Case& c : cases) {
    c.config->pipeline_id = 7;
    const int32_t type = c.config->pipeline_type;
    const std::string expected_log = "create pipeline " + VXPipelineManager::PipelineName(type, 7);
    std::shared_ptr<VXPipeline> pipeline = manager_->create_pipeline(c.config);
    if (c.name == nullptr) {
      EXPECT_EQ(pipeline, nullptr) << type;
    } else {
      ASSERT_NE(pipeline, nullptr) << type;
      EXPECT_EQ(pipeline->name(), c.name);
      EXPECT_EQ(pipeline->pipeline_id(), 7u);
      EXPECT_EQ(pipeline->pipeline_type(), type);
      EXPECT_EQ(pipeline->manager(), manager_.get());
    }
    EXPECT_EQ(c.logged, log.Contains(expected_log)) << type;
  }
  EXPECT_EQ(VXPipelineManager::PipelineName(kVXPipelineAudioReceive, 4294967295u),
            "audio_recv_pipeline_4294967295");
  EXPECT_EQ(manager_->create_pipeline(nullptr), nullptr);
  EXPECT_EQ(manager_->decode_pipeline_count(), 0) << "handles were dropped";
}

TEST_F(PipelineManagerTest, DecodeTickRunsOnNetWorkerWhileDecodePipelinesLive) {
  CountingHandler ticks;
  ASSERT_EQ(manager_->subscribe(&ticks, VXMessageFilter(VXPipelineManager::kDecodeTick)), 0);
  auto decode_config = [] {
    auto c = std::make_shared<VXVideoDecodePipelineConfig>();
    c->pipeline_id = 8;
    return c;
  };
  {
    auto first = manager_->create_pipeline(decode_config());
    auto second = manager_->create_pipeline(decode_config());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager_->decode_pipeline_count(), 2);
    ASSERT_TRUE(ticks.wait_for(3, std::chrono::seconds(5)));
    // One chain: ticks at 20 ms keep a 20 ms spacing, two chains would halve it.
    const int64_t start = SteadyTimeMicros();
    const size_t at_start = ticks.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double per_tick_ms =
        (SteadyTimeMicros() - start) / 1000.0 / std::max<size_t>(1, ticks.count() - at_start);
    EXPECT_GE(per_tick_ms, 15.0);
  }
  EXPECT_EQ(manager_->decode_pipeline_count(), 0);
  // The chain notices the count at its next tick and stops: wait for a quiet
  // spell (a running chain never has one), then check it stays quiet.
  size_t stopped_at = ticks.count();
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = ticks.count();
    if (now == stopped_at) break;
    stopped_at = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ticks.count(), stopped_at) << "tick chain stopped";
  {
    auto again = manager_->create_pipeline(decode_config());
    EXPECT_TRUE(ticks.wait_for(stopped_at + 2, std::chrono::seconds(5))) << "chain restarted";
  }
  {
    std::lock_guard<std::mutex> lock(ticks.mutex_);
    for (rtc::Thread* thread : ticks.threads_) EXPECT_EQ(thread, manager_->net_worker());
  }
  EXPECT_TRUE(hub_.types().empty()) << "the tick is not forwarded";
  manager_->unsubscribe_all(&ticks);
}

// A pipeline that notes when its destructor runs.
class NotingPipeline : public VXPipeline {
 public:
  NotingPipeline(VXMessageManager* manager, std::shared_ptr<VXPipelineConfig> config,
                 std::vector<std::string>* journal)
      : VXPipeline(nullptr, nullptr, "p", manager, config.get()),
        config_(std::move(config)),
        journal_(journal) {}
  ~NotingPipeline() override { journal_->push_back("destroyed"); }

 private:
  std::shared_ptr<VXPipelineConfig> config_;
  std::vector<std::string>* journal_;
};

class JournalHandler : public VXMessageHandler {
 public:
  explicit JournalHandler(std::vector<std::string>* journal) : journal_(journal) {}
  bool handle_message(const VXMessage& m) override {
    journal_->push_back("msg " + std::to_string(m.type()) + " id " +
                        std::to_string(m.get_u32(3).value_or(0)) + " type " +
                        std::to_string(m.get_u32(9).value_or(0)));
    return true;
  }

 private:
  std::vector<std::string>* journal_;
};

TEST_F(PipelineManagerTest, ReleasingAudioReceivePipelineAnnouncesItBeforeDestruction) {
  struct Case {
    int32_t type;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {kVXPipelineAudioReceive, {"msg 2 id 12 type 5", "destroyed"}},
      {kVXPipelineAudioSend, {"destroyed"}},
      {kVXPipelineVideoOutput, {"destroyed"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> journal;
    JournalHandler handler(&journal);
    manager_->subscribe(&handler, VXMessageFilter(VXPipelineManager::kAudioReceivePipelineGone));
    auto config = std::make_shared<VXPipelineConfig>();
    config->pipeline_id = 12;
    config->pipeline_type = c.type;
    manager_->release_pipeline(new NotingPipeline(manager_.get(), config, &journal));
    manager_->release_pipeline(nullptr);
    EXPECT_EQ(journal, c.journal) << c.type;
    manager_->unsubscribe_all(&handler);
  }
  EXPECT_TRUE(hub_.types().empty()) << "type 2 is not forwarded";
}

TEST_F(PipelineManagerTest, RtpTransportChangeReachesOnlyTheHubOnTheWorkerThread) {
  CountingHandler other;
  manager_->subscribe(&other, VXMessageFilter(VXPipelineManager::kRtpTransportChanged));
  const int64_t before = SteadyTimeMicros();
  manager_->update_rtp_transport(21, nullptr);
  const int64_t after = SteadyTimeMicros();
  ASSERT_EQ(hub_.types(), std::vector<int32_t>{1016});
  const VXMessage& got = *hub_.messages_[0];
  EXPECT_EQ(got.get_u32(3), 21u);
  ASSERT_TRUE(got.get_i64(5).has_value());
  EXPECT_GE(*got.get_i64(5), before);
  EXPECT_LE(*got.get_i64(5), after);
  EXPECT_EQ(hub_.threads_[0], worker_.get());
  EXPECT_EQ(other.count(), 0u) << "not dispatched to other subscribers";
  manager_->unsubscribe_all(&other);
}

TEST_F(PipelineManagerTest, NetTransportStateIsLoggedByNameAndApplied) {
  struct Case {
    int32_t state;
    const char* name;
  };
  const Case cases[] = {{kVXStateReady, "kReady"},
                        {kVXStatePlaying, "kPlaying"},
                        {kVXStatePaused, "kPaused"},
                        {kVXStateNull, "kNull"},
                        {7, "unknown state"}};
  for (const Case& c : cases) {
    corvane_test::RtcLogCapture log;
    manager_->set_net_transport_state(c.state);
    EXPECT_EQ(log.Count(rtc::LS_INFO, std::string("VXPipelineManager set_net_transport_state id:"
                                                  " state:") + c.name),
              1)
        << c.state;
  }
  EXPECT_EQ(manager_->set_net_transport_state(kVXStateReady), 0);
  EXPECT_EQ(manager_->net_transport_pipeline->composite_state(), kVXStateReady);
  // The transport node plays once its RTP and RTCP peers (the send-side
  // congestion controller and the RTCP nodes) are linked to it.
  corvane_test::RtcLogCapture log;
  EXPECT_EQ(manager_->set_net_transport_state(kVXStatePlaying), 0);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "<VXNetTransportNode::onPlaying> : no set port for rtp sender "),
            0);
  ASSERT_NE(manager_->net_transport_pipeline->transport_node(), nullptr);
  EXPECT_EQ(manager_->net_transport_pipeline->transport_node()->state(), kVXStatePlaying);
}

}  // namespace
}  // namespace vexa
