// EventHandlerManager: argument-count rules, room handler updates, the echo
// test filter, handler choice, and the teardown while callbacks wait.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/engine/room_event_args.h"
#include "tests/rtc/engine/callback_test_fixture.h"

namespace vedodado {
namespace {

using testing_support::CallbackDeliveryTest;
using testing_support::CallLog;
using testing_support::Gate;
using testing_support::LogCapture;
using testing_support::RecordingRoomHandler;
using testing_support::WaitUntil;
using Calls = std::vector<std::string>;

// A room handler whose OnRoomStateChanged holds the callback thread until
// released, announcing that it has started.
class BlockingRoomHandler : public RecordingRoomHandler {
 public:
  using RecordingRoomHandler::RecordingRoomHandler;
  void OnRoomStateChanged(const char* room_id, const char* uid, int state,
                          const char* extra) override {
    RecordingRoomHandler::OnRoomStateChanged(room_id, uid, state, extra);
    if (state == kBlockState) {
      started = true;
      gate.Wait();
    }
  }
  static constexpr int kBlockState = 99;
  std::atomic<bool> started{false};
  Gate gate;
};

TEST_F(CallbackDeliveryTest, ArgumentCountRulesDropTheEventWithTheirMessage) {
  UseOlderEngine();
  LogCapture log;
  struct CountCase {
    uint32_t type;
    int args;
    const char* message;
  };
  const CountCase cases[] = {
      {kBusEventRoomError, 0, "Missing Callback event name"},
      {kBusEventEngineCallback, 0, "Missing Callback event name"},
      {kBusEventAppCallback, 1, "Missing Callback event name"},
      {kBusEventFrequentRoomCallback, 2, "Missing Callback event name"},
      {kBusEventCallbackTask, 2, "This message can only contain one parameter."},
      {kBusEventLogLine, 1, "Invalidate Message for LogReport"},
      {kBusEventRoomHandlerUpdate, 3, "Invalidate Handler Update Message"},
  };
  for (const CountCase& c : cases) {
    log.Clear();
    BusEvent event(c.type, VD_FROM_HERE);
    // A well-formed warning head where the type allows one.
    for (int i = 0; i < c.args; ++i) {
      event.AddArg(i == 0 ? "callback_name" : "room_id",
                   i == 0 ? MakeBusArg(CallbackId{2}) : MakeBusArg(std::string(kRoom)));
    }
    event.Post(context_);
    EXPECT_TRUE(Drain().empty()) << c.message;
    EXPECT_EQ(log.CountContaining(c.message), 1) << "type 0x" << std::hex << c.type;
  }
}

TEST_F(CallbackDeliveryTest, EventsBeforeSubscribeAndAfterUnsubscribeNeverArrive) {
  manager_->SetEngineHandler(&engine_);
  auto warn = [&](int32_t code) {
    NewCallbackEvent(kBusEventRoomError, 2).AddArg("warn", MakeBusArg(code)).Post(context_);
  };
  warn(1);  // not subscribed yet: nobody listens
  manager_->SubscribeEvents();
  warn(2);
  EXPECT_EQ(Drain(), Calls{"engine:OnWarning(2)"});
  manager_->UnsubscribeEvents();
  warn(3);
  EXPECT_TRUE(calls_.Take().empty());
}

TEST_F(CallbackDeliveryTest, RoomHandlerUpdatesReplaceAndRemove) {
  manager_->SetVideoHandler(&video_);
  manager_->SubscribeEvents();
  CallLog second_log;
  second_log.set_expected_queue(manager_->callback_queue()->Id());
  RecordingRoomHandler second(&second_log);
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");
  auto other_room = std::make_shared<RTCRoomEventSender>(context_, "room-2", "");

  sender->onUserLeave("u", 1);  // no handler registered for the room: dropped silently
  EXPECT_TRUE(Drain().empty());
  PostRoomHandlerUpdate(context_, kRoom, &room_);
  PostRoomHandlerUpdate(context_, kRoom, &second);  // the second registration wins
  sender->onUserLeave("u", 2);
  other_room->onUserLeave("u", 3);  // another room has no handler
  // Video-handler rows arrive with or without a room handler.
  other_room->OnUserMuteAudio("u", 1);
  EXPECT_EQ(Drain(), Calls{"video:OnUserMuteAudio(room-2, u, 1)"});
  EXPECT_EQ(second_log.Take(), Calls{"room:OnUserLeave(u, 2)"});

  PostRoomHandlerUpdate(context_, kRoom, nullptr);
  PostRoomHandlerUpdate(context_, "room-3", nullptr);  // removing an absent room: no change
  sender->onUserLeave("u", 4);
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(second_log.Take().empty());
  EXPECT_EQ(second_log.calls_off_queue(), 0);
}

// A handler change from another thread waits for the running callback, then
// jumps ahead of every callback that was waiting.
TEST_F(CallbackDeliveryTest, RoomHandlerReplacementOvertakesQueuedCallbacks) {
  CallLog first_log;
  BlockingRoomHandler first(&first_log);
  RecordingRoomHandler second(&calls_);
  manager_->SetVideoHandler(&video_);
  manager_->SubscribeEvents();
  PostRoomHandlerUpdate(context_, kRoom, &first);
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");

  sender->OnRoomStateChanged(kRoom, "u", BlockingRoomHandler::kBlockState, "");
  ASSERT_TRUE(WaitUntil([&] { return first.started.load(); }));
  for (int i = 0; i < 5; ++i) sender->onUserLeave("queued", i);

  std::atomic<bool> replaced{false};
  std::thread setter([&] {
    PostRoomHandlerUpdate(context_, kRoom, &second);
    replaced = true;
  });
  // The update is queued (in front) while the blocking callback still runs.
  ASSERT_TRUE(WaitUntil([&] { return manager_->callback_queue()->PendingCount() == 6; }));
  EXPECT_FALSE(replaced.load());
  first.gate.Open();
  setter.join();
  EXPECT_TRUE(replaced.load());

  EXPECT_EQ(first_log.Take(), Calls{"room:OnRoomStateChanged(room-1, u, 99, )"});
  EXPECT_EQ(Drain(), (Calls{"room:OnUserLeave(queued, 0)", "room:OnUserLeave(queued, 1)",
                            "room:OnUserLeave(queued, 2)", "room:OnUserLeave(queued, 3)",
                            "room:OnUserLeave(queued, 4)"}));
}

// A room handler set from inside a callback takes effect for the very next
// event, without waiting for itself.
class SwitchingRoomHandler : public RecordingRoomHandler {
 public:
  SwitchingRoomHandler(CallLog* log, std::shared_ptr<EngineContext> context,
                       IRTCRoomEventHandler* next)
      : RecordingRoomHandler(log), context_(std::move(context)), next_(next) {}
  void OnUserLeave(const char* uid, int reason) override {
    RecordingRoomHandler::OnUserLeave(uid, reason);
    PostRoomHandlerUpdate(context_, "room-1", next_);
  }

 private:
  std::shared_ptr<EngineContext> context_;
  IRTCRoomEventHandler* next_;
};

TEST_F(CallbackDeliveryTest, RoomHandlerChangedInsideACallbackAppliesAtOnce) {
  CallLog next_log;
  RecordingRoomHandler next(&next_log);
  SwitchingRoomHandler switching(&calls_, context_, &next);
  manager_->SetVideoHandler(&video_);
  manager_->SubscribeEvents();
  PostRoomHandlerUpdate(context_, kRoom, &switching);
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");
  sender->onUserLeave("a", 1);
  sender->onUserLeave("b", 2);
  EXPECT_EQ(Drain(), Calls{"room:OnUserLeave(a, 1)"});
  EXPECT_EQ(next_log.Take(), Calls{"room:OnUserLeave(b, 2)"});
}

TEST_F(CallbackDeliveryTest, EchoTestPassesOnlyLocalMediaRoomCallbacks) {
  UseVideoEngine();
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");
  auto echo = [&](int32_t id) { NewCallbackEvent(kBusEventEngineCallback, id).Post(context_); };
  auto send_all = [&] {
    sender->OnUserJoined(UserInfo{"u", ""}, 1);
    sender->OnLocalVideoStateChanged(0, 1, 0);
    sender->OnFirstLocalAudioFrame(0);
    sender->OnUserMessageReceived("u", "m");  // type 0x10007
  };
  echo(107);
  send_all();
  EXPECT_EQ(Drain(),
            (Calls{"video:OnLocalVideoStateChanged(0, 1, 0)", "video:OnFirstLocalAudioFrame(0)"}));
  echo(108);
  send_all();
  EXPECT_EQ(Drain(),
            (Calls{"room:OnUserJoined({u|}, 1)", "video:OnLocalVideoStateChanged(0, 1, 0)",
                   "video:OnFirstLocalAudioFrame(0)", "room:OnUserMessageReceived(u, m)"}));
}

TEST_F(CallbackDeliveryTest, RoomEventWithoutAnyEngineHandlerIsLogged) {
  manager_->SubscribeEvents();
  LogCapture log;
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");
  sender->OnError(-1);
  NewCallbackEvent(kBusEventRoomError, 2).AddArg("warn", MakeBusArg(int32_t{1})).Post(context_);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(log.CountContaining("_user_handler and _room_handler are nullptrs"), 1);
}

// A count argument larger than the list it describes never lets the
// application read past the elements the event carries.
TEST_F(CallbackDeliveryTest, ArrayCountsNeverExceedTheElementsCarried) {
  UseOlderEngine();
  BusEvent forward = NewCallbackEvent(kBusEventAppCallback, 98);
  forward.AddArg("room_id", MakeBusArg(std::string(kRoom)))
      .AddArg("session_id", MakeBusArg(std::string()))
      .AddArg("infos", MakeBusArg(std::vector<ForwardStreamStateRecord>{{"r", 1, 2}}))
      .AddArg("info_count", MakeBusArg(uint32_t{5}));
  forward.Post(context_);
  BusEvent volume = NewCallbackEvent(kBusEventFrequentRoomCallback, 4);
  volume.AddArg("room_id", MakeBusArg(std::string(kRoom)))
      .AddArg("session_id", MakeBusArg(std::string()))
      .AddArg("speakers", MakeBusArg(std::vector<SpeakerVolumeRecord>{{"u", 1, 2, 0}}))
      .AddArg("speaker_number", MakeBusArg(uint32_t{3}))
      .AddArg("total_volume", MakeBusArg(int32_t{9}));
  volume.Post(context_);
  EXPECT_EQ(Drain(), (Calls{"engine:OnForwardStreamStateChanged([{r,1,2}])",
                            "engine:OnAudioVolumeIndication([{u,1,2}], 9)"}));
}

// The engine is destroyed from another thread while a callback runs and
// more wait: the teardown waits for the running one, and nothing else is
// delivered; the handlers may go right after.
TEST_F(CallbackDeliveryTest, TeardownWhileCallbacksArePending) {
  auto first = std::make_unique<BlockingRoomHandler>(&calls_);
  manager_->SetVideoHandler(&video_);
  manager_->SubscribeEvents();
  PostRoomHandlerUpdate(context_, kRoom, first.get());
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");
  sender->OnRoomStateChanged(kRoom, "u", BlockingRoomHandler::kBlockState, "");
  ASSERT_TRUE(WaitUntil([&] { return first->started.load(); }));
  for (int i = 0; i < 20; ++i) {
    sender->onUserLeave("late", i);
    sender->OnUserMuteAudio("late", i);
  }

  std::atomic<bool> done{false};
  std::thread destroyer([&] {
    manager_->UnsubscribeEvents();
    done = true;
  });
  // The teardown has queued its handler clearing in front of the 40 waiting
  // callbacks and now waits for the running one.
  ASSERT_TRUE(WaitUntil([&] { return manager_->callback_queue()->PendingCount() == 41; }));
  EXPECT_FALSE(done.load());
  first->gate.Open();
  destroyer.join();
  EXPECT_TRUE(done.load());
  std::weak_ptr<EventHandlerManager> weak = manager_;
  manager_.reset();
  EXPECT_TRUE(weak.expired());
  first.reset();
  sender->onUserLeave("after", 0);  // the bus has no listener any more
  EXPECT_EQ(calls_.Take(), Calls{"room:OnRoomStateChanged(room-1, u, 99, )"});
}

// The engine is destroyed from inside a callback: the teardown on the
// callback thread neither blocks nor delivers what was still waiting, and
// the manager goes once that callback has returned.
class DestroyingEngineHandler : public testing_support::RecordingEngineHandler {
 public:
  using RecordingEngineHandler::RecordingEngineHandler;
  void OnWarning(int warn) override {
    RecordingEngineHandler::OnWarning(warn);
    if (warn == 1 && manager) {
      manager->UnsubscribeEvents();
      manager.reset();  // the engine lets go of the manager
      // The last touch of the handler: past this the test may destroy it.
      torn_down.Open();
    }
  }
  std::shared_ptr<EventHandlerManager> manager;
  Gate torn_down;
};

TEST_F(CallbackDeliveryTest, TeardownFromInsideACallback) {
  CallLog log;
  DestroyingEngineHandler handler(&log);
  manager_->SetEngineHandler(&handler);
  manager_->SubscribeEvents();
  handler.manager = manager_;
  std::weak_ptr<EventHandlerManager> weak = manager_;
  std::weak_ptr<TaskQueue> queue = manager_->callback_queue();
  // Hold the callback thread until every warning is queued.
  Gate gate;
  manager_->callback_queue()->PostTask(VD_FROM_HERE, [&gate] { gate.Wait(); });
  for (int32_t code = 1; code <= 5; ++code) {
    NewCallbackEvent(kBusEventRoomError, 2).AddArg("warn", MakeBusArg(code)).Post(context_);
  }
  manager_.reset();  // only the engine (the handler) holds it now
  gate.Open();
  handler.torn_down.Wait();
  // The running dispatch still holds the manager; it and its queue go on the
  // callback thread once the callback has returned.
  ASSERT_TRUE(WaitUntil([&] { return weak.expired(); }));
  ASSERT_TRUE(WaitUntil([&] { return queue.expired(); }));
  EXPECT_EQ(log.Take(), Calls{"engine:OnWarning(1)"});
}

}  // namespace
}  // namespace vedodado
