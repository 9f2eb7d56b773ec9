// Connection callbacks of the signaling manager: the 0x1000E signals read by
// the engine's real consumers, application callbacks, delayed disconnection
// callbacks, peer-to-peer notices, media messages and the options.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "rtc/engine/engine_internal_event_handler.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/room/room_observers.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/signaling/signaling_proxy_kinds.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/signaling/signaling_test_support.h"

namespace vedodado::testing {
namespace {

template <typename Pred>
bool WaitUntil(Pred pred, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

struct RecordingConnectionObserver : RoomConnectionObserver {
  std::mutex mu;
  std::vector<std::pair<int32_t, std::string>> states;
  std::vector<bool> interrupted;
  void OnConnectionStateChanged(int32_t state, const std::string& id) override {
    std::lock_guard<std::mutex> lock(mu);
    states.emplace_back(state, id);
  }
  void OnIceConnectionChange(int32_t, int32_t) override {}
  void OnIceInterrupted(bool value) override {
    std::lock_guard<std::mutex> lock(mu);
    interrupted.push_back(value);
  }
  void OnSdpOfferStatus(int32_t, const std::string&) override {}
  void OnSdpOfferCreateInAdvance(int32_t, const std::string&, const std::string&) override {}
  void OnAudioLevelReport(const AudioLevelReport&) override {}
};

struct RecordingInternalHandler : IEngineInternalEventHandler {
  std::mutex mu;
  std::vector<std::string> addresses;
  std::vector<std::string> configs;
  void OnMediaServerAddress(const char* address) override {
    std::lock_guard<std::mutex> lock(mu);
    addresses.emplace_back(address);
  }
  void OnConfigReceived(const char* config) override {
    std::lock_guard<std::mutex> lock(mu);
    configs.emplace_back(config);
  }
};

std::vector<std::string> CallbackNames(BusRecorder& bus) {
  std::vector<std::string> names;
  for (const BusEvent& e : bus.Events(kBusEventRoomError)) {
    names.push_back(FindBusArg(e, "callback_name")->Text());
  }
  return names;
}

class SignalingConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Make();
    engine_.Start();
  }
  SignalingManager& manager() { return *engine_.manager_; }

  LogCapture log_;
  SignalingEngine engine_;
};

// The argument types of 0x1000E are a contract with the room configuration
// manager, the statistics report controller and the internal event handler.
TEST_F(SignalingConnectionTest, SignalsReachTheEnginesConsumers) {
  std::shared_ptr<EngineContext> context = engine_.context_;
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    CreateRoomConfigManager(context);
    CreateStatsReportController(context);
  });
  RecordingConnectionObserver observer;
  GetRoomConfigManager(context)->AddConnectionObserver(&observer);
  RecordingInternalHandler handler;
  auto internal = std::make_shared<EngineInternalEventHandler>(context, &handler);
  std::shared_ptr<StreamStatsReportController> stats = GetStreamStatsReportController(context);
  ASSERT_TRUE(stats);

  engine_.OnQueue([&] { manager().OnConnected("conn-1"); });
  // The controller's state belongs to the worker queue: read it there.
  auto on_worker = [&](auto read) {
    decltype(read()) value{};
    if (std::shared_ptr<TaskQueue> worker = context->GetWorkerQueue().lock()) {
      worker->PostTaskAndWait(VD_FROM_HERE, [&] { value = read(); });
    }
    return value;
  };
  ASSERT_TRUE(WaitUntil([&] { return on_worker([&] { return stats->signaling_state(); }) == 3; }));
  EXPECT_EQ(3, GetRoomConfigManager(context)->connection_state());
  engine_.OnQueue([&] { manager().OnInterruptStateChanged(true); });
  manager().SetNetworkType(5);
  ASSERT_TRUE(WaitUntil([&] { return on_worker([&] { return stats->network_type(); }) == 5; }));
  ASSERT_TRUE(WaitUntil([&] { return GetRoomConfigManager(context)->GetSettings().network_type == 5; }));
  engine_.OnQueue([&] {
    manager().OnNetworkInfo("10.1.2.3");
    manager().OnConfigReceived("config.host.test", SignalingClientConfig());
  });
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(handler.mu);
    return !handler.addresses.empty() && !handler.configs.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(handler.mu);
    EXPECT_EQ(std::vector<std::string>{"10.1.2.3"}, handler.addresses);
    EXPECT_EQ(std::vector<std::string>{"config.host.test"}, handler.configs);
  }
  {
    std::lock_guard<std::mutex> lock(observer.mu);
    ASSERT_FALSE(observer.states.empty());
    EXPECT_EQ(std::make_pair(3, std::string("conn-1")), observer.states.front());
    EXPECT_EQ(std::vector<bool>{true}, observer.interrupted);
  }
  GetRoomConfigManager(context)->RemoveConnectionObserver(&observer);
  internal.reset();
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    RemoveStatsReportController(context);
    DestroyRoomConfigManager(context);
  });
}

TEST_F(SignalingConnectionTest, CallbacksFollowTheConnectionLife) {
  BusRecorder bus(engine_.context_, {kBusEventConnectionState, kBusEventRoomError});
  struct Step {
    std::function<void()> call;
    int32_t signal;
    std::string callback;  // empty: none
    int32_t state;
  };
  const Step steps[] = {
      {[&] { manager().OnConnecting(); }, 0, "OnConnecting", 1},
      {[&] { manager().OnConnected("c1"); }, 2, "OnConnected", 3},
      {[&] { manager().OnReconnecting(); }, 1, "OnReconnecting", 2},
      {[&] { manager().OnReconnected("c2"); }, 3, "OnReconnected", 4},
      {[&] { manager().OnConnectionFailed(); }, 5, "OnConnectionFailed", 5},
  };
  size_t n = 0;
  for (const Step& step : steps) {
    engine_.OnQueue(step.call);
    ++n;
    std::vector<BusEvent> signals = bus.Events(kBusEventConnectionState);
    ASSERT_EQ(n, signals.size());
    EXPECT_EQ(step.signal, *GetArg<int32_t>(signals.back(), "sig_name"));
    EXPECT_EQ("unknow_conversion", signals.back().args()[0].second->Text());
    EXPECT_EQ(step.callback, CallbackNames(bus).back());
    EXPECT_EQ(step.state, manager().GetConnectionState());
  }
  EXPECT_EQ("c2", *GetArg<std::string>(bus.Events(kBusEventConnectionState)[3], "conn_id"));
}

TEST_F(SignalingConnectionTest, DisconnectionDelaysItsCallbacksUntilAConnectionCancelsThem) {
  BusRecorder bus(engine_.context_, {kBusEventRoomError, kBusEventConnectionState});
  manager().UpdateSignalingTimeouts(0, 40);
  // Reason 0, no interrupt delay: "OnDisconnected" at once, the lost one later.
  engine_.OnQueue([&] { manager().OnDisconnected(0); });
  EXPECT_EQ(std::vector<std::string>{"OnDisconnected"}, CallbackNames(bus));
  EXPECT_EQ(0, manager().GetConnectionState());
  EXPECT_EQ("0", FindBusArg(bus.Events(kBusEventConnectionState).back(), "reason")->Text());
  ASSERT_TRUE(bus.WaitFor(kBusEventRoomError, 2));
  EXPECT_EQ("OnConnectionLost", CallbackNames(bus).back());
  EXPECT_EQ(1u, log_.Matching("Connection interrupted, reason: 0").size());

  // A second outage: the pending marks stay set until a connection clears them,
  // so nothing more is scheduled; a connection cancels and clears.
  engine_.OnQueue([&] { manager().OnConnected("c"); });
  manager().UpdateSignalingTimeouts(30, 30);
  engine_.OnQueue([&] {
    manager().OnDisconnected(0);
    manager().OnDisconnected(0);
  });
  engine_.OnQueue([&] { manager().OnReconnected("c"); });
  // A marker due well after both delays: the cancelled callbacks would have
  // run before it.
  std::promise<void> marker;
  manager().GetSignalingQueue()->PostDelayedTask(VD_FROM_HERE, 150 * 1000000LL,
                                                 [&marker] { marker.set_value(); });
  ASSERT_EQ(std::future_status::ready, marker.get_future().wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(3u, log_.Matching("Connection interrupted, reason: 0").size());
  const std::vector<std::string> names = CallbackNames(bus);
  EXPECT_EQ(std::vector<std::string>({"OnDisconnected", "OnConnectionLost", "OnConnected",
                                      "OnReconnected"}),
            names);
}

TEST_F(SignalingConnectionTest, PeerNoticesAndPeerPushes) {
  BusRecorder bus(engine_.context_, {kBusEventP2pNotice, kBusEventSignalingPush});
  engine_.OnQueue([&] {
    manager().OnP2PStopped();
    manager().OnP2PEnabled();
    manager().OnP2PDisabled();
    manager().OnPush(std::make_shared<RtmMessage>());
  });
  std::vector<BusEvent> notices = bus.Events(kBusEventP2pNotice);
  ASSERT_EQ(3u, notices.size());
  const std::pair<std::string, std::string> expected[] = {
      {"is_p2p_stopped", "1"}, {"is_p2p", "1"}, {"is_p2p", "0"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ("p2p_state_notify", notices[i].args()[0].first);
    EXPECT_EQ(expected[i].first, notices[i].args()[1].first);
    EXPECT_EQ(expected[i].second, notices[i].args()[1].second->Text());
  }
  std::vector<BusEvent> pushes = bus.Events(kBusEventSignalingPush);
  ASSERT_EQ(1u, pushes.size());
  EXPECT_EQ("1", FindBusArg(pushes[0], "channel_type")->Text());
}

TEST_F(SignalingConnectionTest, MediaMessagesNeedAStartedManagerAndAReceiver) {
  std::vector<std::string> received;
  engine_.OnQueue([&] { manager().OnSignalingMessage("VXMediaMsg", "m1", 0); });
  EXPECT_EQ(1u, log_.Matching("OnDataChannelMessage. vx_media_msg_callback_ not set").size());
  manager().SetMediaMsgCallback([&](const std::string& text) { received.push_back(text); });
  engine_.OnQueue([&] { manager().OnSignalingMessage("VXMediaMsg", "m2", 0); });
  EXPECT_EQ(std::vector<std::string>{"m2"}, received);
  manager().SendMediaMsg("out", [](const std::string&) {});
  ASSERT_TRUE(engine_.state_->WaitSent(1));
  EXPECT_EQ("VXMediaMsg", engine_.state_->Sent()[0].name);
  EXPECT_EQ(1, engine_.state_->Sent()[0].channel);
}

TEST_F(SignalingConnectionTest, CloudProxyReconnectionReportsItsIntervalOnce) {
  BusRecorder bus(engine_.context_, {kBusEventRoomError});
  manager().ChangeCloudProxy(true, SignalingManager::SteadyNowMs() - 250);
  engine_.OnQueue([] {});
  {
    std::lock_guard<std::mutex> lock(engine_.state_->mu);
    EXPECT_EQ(std::vector<bool>{true}, engine_.state_->cloud_proxy_changes);
    EXPECT_EQ(2, engine_.state_->starts) << "restarted after the change";
  }
  engine_.OnQueue([&] {
    manager().OnReconnected("a");
    manager().OnReconnected("b");
  });
  EXPECT_EQ(std::vector<std::string>({"OnReconnected", "OnCloudProxyConnected", "OnReconnected"}),
            CallbackNames(bus));
  auto interval = GetArg<int32_t>(bus.Events(kBusEventRoomError)[1], "interval");
  ASSERT_TRUE(interval);
  EXPECT_GE(*interval, 250);
}

}  // namespace
}  // namespace vedodado::testing
