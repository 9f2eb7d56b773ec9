#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rtc/util/api_names.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {
namespace {

class EventBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    bus_ = std::make_shared<EventBus>();
    context_->SetComponent(kComponentEventBus, bus_);
    bus_->SetEnabled(true);
  }
  void TearDown() override { ContextRegistry::Instance().Remove(context_->handle()); }

  BusCallback Record(std::string label) {
    return [this, label](const BusEvent&) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(label);
    };
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  void Post(uint32_t type) { BusEvent(type, VD_FROM_HERE).Post(context_); }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<EventBus> bus_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST_F(EventBusTest, ListenersRunInListOrderOnThePostingThread) {
  SubscribeEvent(5, Record("a"), "x", context_);
  SubscribeEvent(5, Record("b"), context_);
  SubscribeEvent(5, Record("front"), "y", context_, /*append=*/false);
  SubscribeEvent(6, Record("other type"), context_);
  std::thread::id listener_thread;
  SubscribeEvent(5, [&](const BusEvent&) { listener_thread = std::this_thread::get_id(); },
                 context_);
  std::thread poster([&] { Post(5); });
  const std::thread::id poster_id = poster.get_id();
  poster.join();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"front", "a", "b"}));
  EXPECT_EQ(listener_thread, poster_id);
}

TEST_F(EventBusTest, SubscriptionChangesFromInsideAListenerApplyToTheNextEvent) {
  SubscribeEvent(9, [&](const BusEvent&) {
    Record("self")(BusEvent(0, VD_FROM_HERE));
    UnsubscribeEvent(9, "self", context_);
    SubscribeEvent(9, Record("added"), "added", context_);
  }, "self", context_);
  SubscribeEvent(9, Record("tail"), "tail", context_);
  Post(9);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"self", "tail"}));
  Post(9);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"tail", "added"}));
}

TEST_F(EventBusTest, ListenerMayPostANestedEvent) {
  SubscribeEvent(1, [&](const BusEvent&) {
    Record("outer before")(BusEvent(0, VD_FROM_HERE));
    Post(2);
    Record("outer after")(BusEvent(0, VD_FROM_HERE));
  }, context_);
  SubscribeEvent(2, Record("inner"), context_);
  Post(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"outer before", "inner", "outer after"}));
}

TEST_F(EventBusTest, RemovalByNameByTypeAndByEmptyCallback) {
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<EngineContext>&)> change;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"shared name removes both",
       [](const std::shared_ptr<EngineContext>& c) { UnsubscribeEvent(3, "dup", c); }, {"solo", "anon"}},
      {"unknown name changes nothing",
       [](const std::shared_ptr<EngineContext>& c) { UnsubscribeEvent(3, "nobody", c); },
       {"dup1", "dup2", "solo", "anon"}},
      {"empty name removes all", [](const std::shared_ptr<EngineContext>& c) { UnsubscribeEvent(3, "", c); },
       {}},
      {"unsubscribe all", [](const std::shared_ptr<EngineContext>& c) { UnsubscribeAll(3, c); }, {}},
      {"empty callback with a name",
       [](const std::shared_ptr<EngineContext>& c) { SubscribeEvent(3, BusCallback(), "solo", c); },
       {"dup1", "dup2", "anon"}},
      {"empty callback without a name",
       [](const std::shared_ptr<EngineContext>& c) { SubscribeEvent(3, BusCallback(), c); }, {}},
  };
  for (const Case& c : cases) {
    bus_->ClearListeners();
    SubscribeEvent(3, Record("dup1"), "dup", context_);
    SubscribeEvent(3, Record("dup2"), "dup", context_);
    SubscribeEvent(3, Record("solo"), "solo", context_);
    SubscribeEvent(3, Record("anon"), context_);
    c.change(context_);
    Post(3);
    EXPECT_EQ(Calls(), c.expected) << c.name;
  }
}

TEST_F(EventBusTest, OnceListenersRunOnceEvenUnderConcurrentPosts) {
  SubscribeEventOnce(4, Record("once"), "o", context_);
  SubscribeEventOnce(4, Record("once anon"), context_);
  Post(4);
  Post(4);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"once", "once anon"}));

  for (int round = 0; round < 50; ++round) {
    std::atomic<int> runs{0};
    SubscribeEventOnce(8, [&](const BusEvent&) { ++runs; }, context_);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) posters.emplace_back([&] { Post(8); });
    for (auto& p : posters) p.join();
    ASSERT_EQ(runs.load(), 1) << "round " << round;
  }
}

TEST_F(EventBusTest, DisabledBusKeepsListenersButCallsNone) {
  SubscribeEvent(5, Record("l"), context_);
  bus_->SetEnabled(false);
  Post(5);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(bus_->ListenerCount(5), 1u);
  bus_->SetEnabled(true);
  Post(5);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"l"}));
}

TEST_F(EventBusTest, EventsCarrySequenceLocationAndArguments) {
  BusEvent first(0x1000C, SourceLocation("rtc/media/rtc_room", 12));
  BusEvent second(0x1000C, VD_FROM_HERE);
  EXPECT_EQ(second.sequence(), first.sequence() + 1);
  EXPECT_EQ(first.location().Line(), 12);
  EXPECT_EQ(first.type(), 0x1000Cu);

  first.AddArg("ack_name", MakeBusArg(std::string("join")))
      .AddArg("code", MakeBusArg(200))
      .AddArg("ack_name", MakeBusArg(std::string("second")));
  EXPECT_EQ(*GetArg<std::string>(first, "ack_name"), "join");
  EXPECT_EQ(*GetArg<int32_t>(first, "code"), 200);
  EXPECT_EQ(GetArg<int32_t>(first, "missing"), nullptr);
  EXPECT_EQ(GetArg<std::string>(first, "code"), nullptr) << "stored type is checked";
  EXPECT_EQ(first.args().size(), 3u);
  EXPECT_EQ(FindBusArg(first, "code")->Text(), "200");

  // Listeners read the posted event; copies share the argument values.
  std::shared_ptr<BusArg> kept;
  SubscribeEvent(0x1000C, [&](const BusEvent& e) {
    BusEvent copy = e;
    kept = FindBusArg(copy, "ack_name");
  }, context_);
  first.Post(context_);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept, FindBusArg(first, "ack_name"));
}

TEST(BusArgTest, TextRenderings) {
  struct Opaque {
    int x;
  };
  struct Case {
    std::shared_ptr<BusArg> arg;
    std::string text;
  };
  std::string movable = "moved text";
  const Case cases[] = {
      {MakeBusArg(-42), "-42"},
      {MakeBusArg(4000000000u), "4000000000"},
      {MakeBusArg(uint8_t{200}), "200"},
      {MakeBusArg(true), "1"},
      {MakeBusArg(false), "0"},
      {MakeBusArg(int64_t{-9000000000}), "-9000000000"},
      {MakeBusArg(std::string("copied")), "copied"},
      {MakeBusArg(std::move(movable)), "moved text"},
      {MakeBusArg("literal"), "literal"},
      {MakeBusArg(static_cast<const char*>(nullptr)), ""},
      {MakeBusArg(std::function<void()>([] {})), "function_type"},
      {MakeBusArg(std::make_shared<Opaque>(Opaque{1})), "Obj"},
      {MakeBusArg(Opaque{2}), "unknow_conversion"},
      {MakeBusArg(ApiId{0}), "JoinRoom"},
      {MakeBusArg(ApiId{-1}), "unknow_api"},
      {MakeBusArg(CallbackId{0}), "OnRoomStateChanged"},
      {MakeBusArg(CallbackId{100000}), "unknow_callback"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.arg->Text(), c.text);
  EXPECT_EQ(*MakeBusArg(ApiId{3})->Value<int32_t>(), 3);
  EXPECT_EQ(MakeBusArg(ApiId{3})->Text(), ApiNameOf(3));
  EXPECT_EQ(*MakeBusArg(CallbackId{2})->Value<int32_t>(), 2);
  EXPECT_EQ(MakeBusArg("x")->Value<std::string>()->size(), 1u);
  EXPECT_EQ(MakeBusArg(Opaque{7})->Value<Opaque>()->x, 7);
  // A text argument's value reads back as exactly its text.
  std::shared_ptr<BusArg> text = MakeBusArg(std::string("same"));
  EXPECT_EQ(*text->Value<std::string>(), text->Text());
}

TEST(BusArgTest, ObjectArgumentKeepsTheCallersObjectAlive) {
  auto object = std::make_shared<int>(5);
  std::weak_ptr<int> watch = object;
  BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
  event.AddArg("request_obj", MakeBusArg(object));
  object.reset();
  ASSERT_FALSE(watch.expired());
  BusEvent copy = event;
  auto held = GetArg<std::shared_ptr<int>>(copy, "request_obj");
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(5, **held);
  held.reset();
  event = BusEvent(kBusEventSignalingRequest, VD_FROM_HERE);
  EXPECT_FALSE(watch.expired());
  copy = BusEvent(kBusEventSignalingRequest, VD_FROM_HERE);
  EXPECT_TRUE(watch.expired());
}

TEST(EventBusLatestTest, PostToLatestReachesTheEngineCreatedLast) {
  // With no engine registered (or none with a bus) nothing happens.
  BusEvent(1, VD_FROM_HERE).PostToLatest();
  auto older = std::make_shared<EngineContext>();
  auto newer = std::make_shared<EngineContext>();
  older->Init();
  newer->Init();
  std::atomic<int> older_calls{0};
  std::atomic<int> newer_calls{0};
  SubscribeEvent(kBusEventLogLine, [&](const BusEvent&) { ++older_calls; }, older);
  SubscribeEvent(kBusEventLogLine, [&](const BusEvent&) { ++newer_calls; }, newer);
  BusEvent(kBusEventLogLine, VD_FROM_HERE).PostToLatest();
  EXPECT_EQ(older_calls.load(), 0);
  EXPECT_EQ(newer_calls.load(), 1);
  newer->Shutdown();
  ContextRegistry::Instance().Remove(newer->handle());
  BusEvent(kBusEventLogLine, VD_FROM_HERE).PostToLatest();
  EXPECT_EQ(older_calls.load(), 1);
  older->Shutdown();
  ContextRegistry::Instance().Remove(older->handle());
  EXPECT_TRUE(EventBus::FromContext(older).expired());
  EXPECT_TRUE(EventBus::FromContext(std::shared_ptr<EngineContext>()).expired());
}

TEST(EventBusNamesTest, ListenerNameOfAnAddress) {
  EXPECT_EQ(ListenerNameOf(reinterpret_cast<const void*>(0x1234abcd)), "0x000000001234abcd");
}

}  // namespace
}  // namespace vedodado
