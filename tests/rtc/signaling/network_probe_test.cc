// The network probe: the result reporter's rhythm as pure state, the probe
// channel's framing and replies on a channel double, and the probe manager
// on a live engine context with a double of the signaling manager's side.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/signaling/access_info.h"
#include "rtc/signaling/net_probe/network_probe_connection_manager.h"
#include "rtc/signaling/net_probe/network_probe_manager.h"
#include "rtc/signaling/net_probe/probe_result_reporter.h"
#include "rtc/signaling/signaling_json.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"
#include "tests/fakes/fake_ice_channel.h"

namespace vedodado {
namespace {

using fakes::FakeIceChannel;

template <typename Predicate>
bool ProbeWaitFor(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ----- result reporter ------------------------------------------------------------

// One step of a probe: results arriving, then optionally a tick; the reports
// each step raises, as "direction:quality".
struct ReporterStep {
  std::vector<std::pair<int32_t, int32_t>> results;  // direction, quality
  bool tick;
  std::vector<std::string> reports;
};

std::vector<std::string> RunReporter(ProbeResultReporter& reporter, const ReporterStep& step) {
  std::vector<std::string> out;
  for (const auto& [direction, quality] : step.results) {
    if (auto now = reporter.OnResult(direction, quality, 10, 0.5, 2, 900)) {
      out.push_back(std::to_string(now->type) + ":" + std::to_string(now->quality));
    }
  }
  if (step.tick) {
    for (const ProbeReport& r : reporter.OnTick()) {
      out.push_back(std::to_string(r.type) + ":" + std::to_string(r.quality));
    }
  }
  return out;
}

TEST(ProbeResultReporterTest, ReportsFollowTheTickRhythm) {
  struct Case {
    const char* name;
    bool uplink;
    bool downlink;
    std::vector<ReporterStep> steps;  // ticks at 3000, 5000, 7000 ms ...
  };
  const std::vector<Case> cases = {
      {"no result at all: 3 once, then 4",
       true, true,
       {{{}, true, {"0:3", "1:3"}}, {{}, true, {"0:4", "1:4"}}, {{}, true, {"0:4", "1:4"}}}},
      {"first downlink result at once, repeated once after the first tick, then 4",
       false, true,
       {{{{1, 1}}, false, {"1:1"}}, {{}, true, {}}, {{}, true, {"1:1"}}, {{}, true, {"1:4"}}}},
      {"second uplink result before the first tick comes with the second",
       true, false,
       {{{{0, 1}, {0, 2}}, false, {"0:1"}}, {{}, true, {}}, {{}, true, {"0:2"}}}},
      {"fresh results are reported at their tick and reset the misses",
       true, true,
       {{{}, true, {"0:3", "1:3"}}, {{{0, 2}}, true, {"0:2", "1:4"}}, {{{0, 1}}, true, {"0:1", "1:4"}},
        {{}, true, {"0:1", "1:4"}}, {{}, true, {"0:4", "1:4"}}}},
      {"uplink only never reports the downlink",
       true, false,
       {{{{1, 1}}, false, {}}, {{}, true, {"0:3"}}}},
      {"an unknown direction is ignored", true, true, {{{{2, 1}}, false, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeResultReporter reporter;
    reporter.SetDirections(c.uplink, c.downlink);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.steps[i].reports, RunReporter(reporter, c.steps[i]));
    }
  }
}

TEST(ProbeResultReporterTest, FailureAndResetCoverTheRequestedDirections) {
  ProbeResultReporter reporter;
  reporter.SetDirections(false, true);
  ASSERT_EQ(1u, reporter.Failure().size());
  EXPECT_EQ((ProbeReport{1, 5, 0, 0.0, 0, 0}), reporter.Failure()[0]);
  reporter.OnResult(1, 1, 5, 0.1, 1, 100);
  reporter.OnTick();
  reporter.Reset();
  EXPECT_EQ(2u, reporter.Failure().size());
  // After a reset the first result is reported at once again.
  EXPECT_TRUE(reporter.OnResult(0, 2, 1, 0.0, 0, 0).has_value());
}

// ----- probe channel -----------------------------------------------------------------

// A frame of the probe's signaling kind as the node sends it.
SignalingFrame ProbeNodeFrame(const std::string& type, const std::string& payload,
                              uint64_t sequence, bool needs_reply, bool is_reply) {
  SignalingFrame frame;
  frame.kind = 3;
  frame.type = type;
  frame.payload = payload;
  frame.needs_reply = needs_reply;
  frame.is_reply = is_reply;
  frame.sequence = sequence;
  return frame;
}

class RecordingProbeObserver : public NetworkProbeConnectionObserver {
 public:
  void OnProbeConnected(const std::string& id) override { Add("connected " + id); }
  void OnProbeDisconnected(int32_t reason) override {
    Add("disconnected " + std::to_string(reason));
  }
  void OnProbeMessage(const std::string& type, const std::string& payload) override {
    Add("message " + type + " " + payload);
  }
  void OnCurrChannelNodeChange(const AccessNodesInfo& info) override {
    Add("node change " + std::to_string(info.nodes.size()));
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class ProbeConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
    manager_ = std::make_unique<NetworkProbeConnectionManager>(nullptr);
    manager_->SetObserver(&observer_);
    manager_->SetTaskQueue(queue_);
    auto channel = std::make_unique<FakeIceChannel>(AccessNodeInfo(), "probe-1", 1);
    channel_ = channel.get();
    manager_->SetChannel(std::move(channel));
    manager_->StartConnection();
    Drain();
  }
  void TearDown() override {
    manager_.reset();
    queue_->Stop();
  }
  void Drain() { queue_->PostTaskAndWait(VD_FROM_HERE, [] {}); }
  void Deliver(const std::string& type, const std::string& payload, bool needs_reply,
               uint64_t sequence, bool is_reply = false) {
    channel_->Deliver(ProbeNodeFrame(type, payload, sequence, needs_reply, is_reply));
    Drain();
  }

  std::shared_ptr<TaskQueue> queue_;
  RecordingProbeObserver observer_;
  std::unique_ptr<NetworkProbeConnectionManager> manager_;
  FakeIceChannel* channel_ = nullptr;
};

TEST_F(ProbeConnectionTest, StartsOnceAndAnswersNodeMessagesWithReplies) {
  manager_->StartConnection();
  Drain();
  EXPECT_EQ(1, channel_->starts());
  EXPECT_TRUE(channel_->has_observer());

  Deliver("onNetworkProbeResult", R"({"messageId":"m5","roomId":"r","quality":1})", true, 5);
  Deliver("onNetworkProbeResult", R"({"messageId":"x","sessionId":"s","roomId":7})", true, 6);
  Deliver("onNetworkProbeResult", R"({"quality":2})", false, 0);
  const std::vector<SignalingFrame> replies = channel_->SentOfType("onNetworkProbeResult-res");
  ASSERT_EQ(2u, replies.size());
  EXPECT_EQ(5u, replies[0].sequence);
  EXPECT_TRUE(replies[0].is_reply);
  EXPECT_EQ(R"({"messageId":"m5","roomId":"r"})", replies[0].payload);
  EXPECT_EQ(6u, replies[1].sequence);
  EXPECT_EQ(R"({"messageId":"x","sessionId":"s"})", replies[1].payload);
  EXPECT_EQ(3u, observer_.Events().size());
}

TEST_F(ProbeConnectionTest, RepliesReachTheirHandlerOnce) {
  std::vector<std::string> answers;
  queue_->PostTaskAndWait(VD_FROM_HERE, [&] {
    manager_->SendMessage("startNetworkProbe", R"({"appId":"a"})",
                          [&answers](const std::string& reply) { answers.push_back(reply); });
  });
  const std::vector<SignalingFrame> sent = channel_->SentOfType("startNetworkProbe");
  ASSERT_EQ(1u, sent.size());
  EXPECT_TRUE(sent[0].needs_reply);
  EXPECT_EQ(3, sent[0].kind);
  Deliver("startNetworkProbe-res", R"({"code":200})", false, 99, true);  // never asked
  Deliver("startNetworkProbe-res", R"({"code":200})", false, sent[0].sequence, true);
  Deliver("startNetworkProbe-res", R"({"code":201})", false, sent[0].sequence, true);
  queue_->PostTaskAndWait(VD_FROM_HERE, [] {});
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ(R"({"code":200})", answers[0]);
}

TEST_F(ProbeConnectionTest, IceStatesAndNodeChanges) {
  channel_->RaiseIce(kIceConnectionCompleted);
  channel_->RaiseIce(kIceConnectionDisconnected);
  EXPECT_TRUE(observer_.Events().empty());
  channel_->RaiseIce(kIceConnectionConnected);
  channel_->RaiseIce(kIceConnectionFailed);
  const std::string nodes = R"({"nodes":[]})";
  Deliver("nodeChange", nodes, false, 0);
  EXPECT_EQ((std::vector<std::string>{"connected probe-1", "disconnected 0", "node change 0"}),
            observer_.Events());
  // Another channel's messages are dropped.
  observer_.Events();
  manager_->OnIceConnectionChange("other", kIceConnectionConnected);
  EXPECT_EQ(3u, observer_.Events().size());
  manager_->StopConnection();
  EXPECT_FALSE(manager_->started());
  EXPECT_EQ("", manager_->GetConnectionId());
}

// ----- probe manager -----------------------------------------------------------------

class FakeProbeSignaling : public ProbeSignaling {
 public:
  FakeProbeSignaling() : queue_(std::make_shared<TaskQueue>(-1, "rtc_signaling_queue")) {
    queue_->Start();
  }
  ~FakeProbeSignaling() override { queue_->Stop(); }
  std::unique_ptr<ICEChannelInterface> CreateProbeChannel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++channels_made_;
    if (refuse_) return nullptr;
    auto channel = std::make_unique<FakeIceChannel>(AccessNodeInfo(), "probe-" +
                                                    std::to_string(channels_made_), 1);
    last_ = channel.get();
    return channel;
  }
  std::shared_ptr<TaskQueue> GetSignalingQueue() override { return queue_; }
  int32_t GetConnectionState() override { return state_; }
  bool NetworkDetectEnabled() override { return detect_; }
  int32_t GetRttEstimate() override { return 40; }

  int channels_made() {
    std::lock_guard<std::mutex> lock(mutex_);
    return channels_made_;
  }
  FakeIceChannel* last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  void Drain() { queue_->PostTaskAndWait(VD_FROM_HERE, [] {}); }

  std::atomic<int32_t> state_{3};
  std::atomic<bool> detect_{true};
  std::atomic<bool> refuse_{false};

 private:
  std::shared_ptr<TaskQueue> queue_;
  std::mutex mutex_;
  int channels_made_ = 0;
  FakeIceChannel* last_ = nullptr;
};

class NetworkProbeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    SubscribeEvent(kBusEventRoomError, [this](const BusEvent& event) {
      auto id = GetArg<int32_t>(event, "callback_name");
      if (!id) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (*id == 96) {
        results_.push_back(std::to_string(*GetArg<int32_t>(event, "type")) + ":" +
                           std::to_string(*GetArg<int32_t>(event, "quality")));
      } else if (*id == 97) {
        stops_.push_back(*GetArg<int32_t>(event, "error"));
      }
    }, "probe_test", context_);
    signaling_ = std::make_shared<FakeProbeSignaling>();
    manager_ = std::make_unique<NetworkProbeManager>("app-1", context_);
    manager_->SetSignaling(signaling_);
  }
  void TearDown() override {
    if (manager_) {
      manager_->Shutdown();
      manager_->ReleaseResources();
      manager_.reset();
    }
    signaling_.reset();
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }
  int32_t Start(bool up, int32_t up_kbps, bool down, int32_t down_kbps) {
    int32_t result = -1;
    context_->GetWorkerQueue().lock()->PostTaskAndWait(VD_FROM_HERE, [&] {
      result = manager_->StartNetworkProbe(up, up_kbps, down, down_kbps);
    });
    return result;
  }
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      signaling_->Drain();
      context_->GetWorkerQueue().lock()->PostTaskAndWait(VD_FROM_HERE, [] {});
    }
  }
  std::vector<int32_t> Stops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
  }
  std::vector<std::string> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  void Deliver(FakeIceChannel* channel, const std::string& type, const std::string& payload,
               bool is_reply, uint64_t sequence) {
    channel->Deliver(ProbeNodeFrame(type, payload, sequence, false, is_reply));
    Settle();
  }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<FakeProbeSignaling> signaling_;
  std::unique_ptr<NetworkProbeManager> manager_;
  std::mutex mutex_;
  std::vector<std::string> results_;
  std::vector<int32_t> stops_;
};

TEST_F(NetworkProbeManagerTest, StartArgumentsAreCheckedInOrder) {
  struct Case {
    bool up;
    int32_t up_kbps;
    bool down;
    int32_t down_kbps;
    int32_t result;
  };
  const Case refused[] = {
      {false, 0, false, 0, 1},     {true, 99, false, 0, 1},  {true, 500, false, 10001, 1},
      {false, 99, true, 500, 1},   {true, 10001, true, 100, 1},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(c.result, Start(c.up, c.up_kbps, c.down, c.down_kbps));
  }
  EXPECT_EQ(0, manager_->probe_state());
  EXPECT_EQ(0, Start(true, 0, false, 0));
  EXPECT_EQ(3, Start(true, 100, true, 10000));
}

TEST_F(NetworkProbeManagerTest, ProbeRunsOverItsChannelAndStopsOnRequest) {
  signaling_->state_ = 0;
  ASSERT_EQ(0, Start(true, 100, true, 10000));
  Settle();
  EXPECT_EQ(0, signaling_->channels_made());
  // The signaling connection comes up: the channel is made and started.
  BusEvent connected(kBusEventConnectionState, VD_FROM_HERE);
  connected.AddArg("sig_name", MakeBusArgWithText(int32_t{2}, "unknow_conversion"));
  connected.Post(context_);
  Settle();
  ASSERT_EQ(1, signaling_->channels_made());
  FakeIceChannel* channel = signaling_->last();
  EXPECT_EQ(1, channel->starts());
  EXPECT_EQ(2, manager_->probe_state());

  channel->RaiseIce(kIceConnectionConnected);
  Settle();
  std::vector<SignalingFrame> starts = channel->SentOfType("startNetworkProbe");
  ASSERT_EQ(1u, starts.size());
  Json::Value body;
  ASSERT_TRUE(signaling::ParseJson(starts[0].payload, body));
  EXPECT_EQ("app-1", body["appId"].asString());
  EXPECT_EQ(100, body["uplinkBitrate"].asInt());
  EXPECT_EQ(10000, body["downlinkBitrate"].asInt());
  EXPECT_TRUE(body["uplink"].asBool());

  Deliver(channel, "startNetworkProbe-res", R"({"code":200})", true, starts[0].sequence);
  Deliver(channel, "onNetworkProbeResult", R"({"quality":1,"rtt":12,"bitrate":800})", false, 0);
  Deliver(channel, "onNetworkProbeResult", "[1]", false, 0);  // not an object: dropped
  EXPECT_EQ(std::vector<std::string>{"1:1"}, Results());
  EXPECT_TRUE(Stops().empty());

  context_->GetWorkerQueue().lock()->PostTaskAndWait(
      VD_FROM_HERE, [this] { manager_->StopNetworkProbeImpl(0); });
  Settle();
  EXPECT_EQ(std::vector<int32_t>{0}, Stops());
  EXPECT_EQ(1u, channel->SentOfType("stopNetworkProbe").size());
  // A second stop raises nothing; a new start is accepted.
  context_->GetWorkerQueue().lock()->PostTaskAndWait(
      VD_FROM_HERE, [this] { manager_->StopNetworkProbeImpl(0); });
  Settle();
  EXPECT_EQ(1u, Stops().size());
  EXPECT_EQ(0, Start(false, 0, true, 0));
}

TEST_F(NetworkProbeManagerTest, SetupFailuresStopWithTheirReasons) {
  struct Case {
    const char* name;
    int32_t reason;
  };
  // A refused acknowledgement.
  ASSERT_EQ(0, Start(true, 0, true, 0));
  Settle();
  FakeIceChannel* channel = signaling_->last();
  ASSERT_NE(nullptr, channel);
  channel->RaiseIce(kIceConnectionConnected);
  Settle();
  std::vector<SignalingFrame> starts = channel->SentOfType("startNetworkProbe");
  ASSERT_EQ(1u, starts.size());
  Deliver(channel, "startNetworkProbe-res", R"({"code":451})", true, starts[0].sequence);
  EXPECT_EQ(std::vector<int32_t>{4}, Stops());

  // No channel can be made.
  signaling_->refuse_ = true;
  ASSERT_EQ(0, Start(true, 0, true, 0));
  Settle();
  EXPECT_EQ((std::vector<int32_t>{4, 4}), Stops());

  // The probe connection fails: quality 5 for the requested direction first.
  signaling_->refuse_ = false;
  ASSERT_EQ(0, Start(false, 0, true, 0));
  Settle();
  channel = signaling_->last();
  channel->RaiseIce(kIceConnectionFailed);
  Settle();
  EXPECT_EQ((std::vector<int32_t>{4, 4, 2}), Stops());
  EXPECT_EQ(std::vector<std::string>{"1:5"}, Results());
}

TEST_F(NetworkProbeManagerTest, MediaStartStopsTheProbeAndRefusesLaterStarts) {
  ASSERT_EQ(0, Start(true, 0, true, 0));
  Settle();
  BusEvent first_frame(kBusEventAppCallback, VD_FROM_HERE);
  first_frame.AddArg("callback_name", MakeBusArg(CallbackId{22}));
  first_frame.Post(context_);
  Settle();
  EXPECT_EQ(std::vector<int32_t>{3}, Stops());
  EXPECT_EQ(2, Start(true, 0, true, 0));
}

TEST_F(NetworkProbeManagerTest, SwitchedOffDetectionReportsQualityZero) {
  signaling_->detect_ = false;
  ASSERT_EQ(0, Start(true, 0, false, 0));
  EXPECT_EQ(3, Start(true, 0, false, 0));
  EXPECT_EQ(0, signaling_->channels_made());
  ASSERT_TRUE(ProbeWaitFor([this] { return Results().size() >= 2; }));
  EXPECT_EQ((std::vector<std::string>{"0:0", "1:0"}), Results());
}

TEST_F(NetworkProbeManagerTest, TeardownDuringAProbeSendsAndRaisesNothing) {
  ASSERT_EQ(0, Start(true, 0, true, 0));
  Settle();
  FakeIceChannel* channel = signaling_->last();
  ASSERT_NE(nullptr, channel);
  channel->RaiseIce(kIceConnectionConnected);
  Settle();
  manager_->Shutdown();
  manager_->ReleaseResources();
  manager_.reset();
  Settle();
  EXPECT_TRUE(Stops().empty());
}

// ----- probe pipeline ----------------------------------------------------------------

// What the manager did with the pipelines its source made.
struct ProbePipelineLog {
  std::mutex mu;
  std::vector<vexa::VXProbeConfig> configs;
  int starts = 0;
  int stops = 0;
  int destroyed = 0;
  vexa::VXProbeResultCallback callback;
};

class RecordingProbePipeline : public vexa::VXProbePipeline {
 public:
  explicit RecordingProbePipeline(std::shared_ptr<ProbePipelineLog> log) : log_(std::move(log)) {}
  ~RecordingProbePipeline() override {
    std::lock_guard<std::mutex> lock(log_->mu);
    ++log_->destroyed;
  }
  int start_probe(vexa::VXProbeResultCallback callback) override {
    std::lock_guard<std::mutex> lock(log_->mu);
    ++log_->starts;
    log_->callback = std::move(callback);
    return 0;
  }
  int stop_probe() override {
    std::lock_guard<std::mutex> lock(log_->mu);
    ++log_->stops;
    log_->callback = nullptr;
    return 0;
  }

 private:
  std::shared_ptr<ProbePipelineLog> log_;
};

class RecordingPipelineSource : public ProbePipelineSource {
 public:
  explicit RecordingPipelineSource(std::shared_ptr<ProbePipelineLog> log) : log_(std::move(log)) {}
  bool Available() override { return available; }
  std::shared_ptr<vexa::VXProbeTransportFactory> NewTransportFactory() override {
    return std::make_shared<NullTransportFactory>();
  }
  std::unique_ptr<vexa::VXProbePipeline> CreateProbePipeline(
      const vexa::VXProbeConfig& config) override {
    {
      std::lock_guard<std::mutex> lock(log_->mu);
      log_->configs.push_back(config);
    }
    return std::make_unique<RecordingProbePipeline>(log_);
  }
  std::atomic<bool> available{true};

 private:
  class NullTransportFactory : public vexa::VXProbeTransportFactory {
   public:
    std::shared_ptr<vexa::VXRtpTransportInterface> create(
        const vexa::VXProbeTransportRequest&) override {
      return nullptr;
    }
  };
  std::shared_ptr<ProbePipelineLog> log_;
};

class NetworkProbePipelineTest : public NetworkProbeManagerTest {
 protected:
  void SetUp() override {
    NetworkProbeManagerTest::SetUp();
    source_ = std::make_shared<RecordingPipelineSource>(log_);
    manager_->SetProbePipelineSource(source_);
  }
  // Starts a probe and lets the node accept it with `code`.
  FakeIceChannel* StartAccepted(int code) {
    EXPECT_EQ(0, Start(true, 300, true, 0));
    Settle();
    FakeIceChannel* channel = signaling_->last();
    if (channel == nullptr) return nullptr;
    channel->RaiseIce(kIceConnectionConnected);
    Settle();
    std::vector<SignalingFrame> starts = channel->SentOfType("startNetworkProbe");
    EXPECT_EQ(1u, starts.size());
    if (starts.empty()) return channel;
    Deliver(channel, "startNetworkProbe-res", "{\"code\":" + std::to_string(code) + "}", true,
            starts[0].sequence);
    return channel;
  }
  template <typename F>
  auto Log(F read) {
    std::lock_guard<std::mutex> lock(log_->mu);
    return read(*log_);
  }

  std::shared_ptr<ProbePipelineLog> log_ = std::make_shared<ProbePipelineLog>();
  std::shared_ptr<RecordingPipelineSource> source_;
};

TEST_F(NetworkProbePipelineTest, AcceptedProbeRunsThePipelineUntilItStops) {
  ASSERT_NE(nullptr, StartAccepted(200));
  EXPECT_EQ(3, manager_->probe_state());
  ASSERT_EQ(1u, Log([](ProbePipelineLog& l) { return l.configs.size(); }));
  const vexa::VXProbeConfig config = Log([](ProbePipelineLog& l) { return l.configs[0]; });
  EXPECT_TRUE(config.uplink);
  EXPECT_EQ(300, config.uplink_value);
  EXPECT_TRUE(config.downlink);
  EXPECT_EQ(1000, config.downlink_value);  // 0 became the default
  EXPECT_TRUE(config.channel_flag);        // the channel is not DTLS-secured
  EXPECT_NE(nullptr, config.probe_channel);
  EXPECT_NE(nullptr, config.transport_factory);
  EXPECT_EQ(1, Log([](ProbePipelineLog& l) { return l.starts; }));

  // The pipeline measures the uplink: its first result is reported at once.
  vexa::VXProbeResultCallback callback =
      Log([](ProbePipelineLog& l) { return l.callback; });
  ASSERT_TRUE(callback);
  callback(0, 2, 30, 0.1, 5, 700);
  Settle();
  EXPECT_EQ(std::vector<std::string>{"0:2"}, Results());

  context_->GetWorkerQueue().lock()->PostTaskAndWait(
      VD_FROM_HERE, [this] { manager_->StopNetworkProbeImpl(0); });
  Settle();
  EXPECT_EQ(std::vector<int32_t>{0}, Stops());
  EXPECT_EQ(1, Log([](ProbePipelineLog& l) { return l.stops; }));
  EXPECT_EQ(1, Log([](ProbePipelineLog& l) { return l.destroyed; }));
}

TEST_F(NetworkProbePipelineTest, NoPipelineWithoutAFactoryOrAnAcceptedProbe) {
  struct Case {
    const char* name;
    bool available;
    int code;
  };
  const Case kCases[] = {{"no peer-connection factory", false, 200},
                         {"refused by the node", true, 451}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    source_->available = c.available;
    ASSERT_NE(nullptr, StartAccepted(c.code));
    EXPECT_EQ(0u, Log([](ProbePipelineLog& l) { return l.configs.size(); }));
    context_->GetWorkerQueue().lock()->PostTaskAndWait(
        VD_FROM_HERE, [this] { manager_->StopNetworkProbeImpl(0); });
    Settle();
  }
}

TEST_F(NetworkProbePipelineTest, TeardownStopsAndReleasesARunningPipeline) {
  ASSERT_NE(nullptr, StartAccepted(200));
  ASSERT_EQ(1, Log([](ProbePipelineLog& l) { return l.starts; }));
  manager_->Shutdown();
  EXPECT_EQ(1, Log([](ProbePipelineLog& l) { return l.stops; }));
  manager_->ReleaseResources();
  EXPECT_EQ(1, Log([](ProbePipelineLog& l) { return l.destroyed; }));
  manager_.reset();
  Settle();
  EXPECT_TRUE(Stops().empty());
}

}  // namespace
}  // namespace vedodado
