#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

// Records the id of each component when it is released.
struct ReleaseOrder {
  std::mutex mutex;
  std::vector<int32_t> ids;
};

struct Tracked {
  Tracked(ReleaseOrder* order, int32_t id) : order(order), id(id) {}
  ~Tracked() {
    std::lock_guard<std::mutex> lock(order->mutex);
    order->ids.push_back(id);
  }
  ReleaseOrder* order;
  int32_t id;
};

TEST(EngineContextTest, FirstValuesOfAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool task_id = TaskQueue::NewTaskId() == 0;
        const bool handle = EngineContext().handle() == 1 && EngineContext().handle() == 2;
        const bool sequence = BusEvent(1, VD_FROM_HERE).sequence() == 0;
        std::_Exit(task_id && handle && sequence ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EngineContextTest, HandlesIncreaseAndAreNeverReused) {
  EngineContext a;
  EngineContext b;
  EXPECT_EQ(b.handle(), a.handle() + 1);
  ContextRegistry::Instance().Remove(b.handle());
  EngineContext c;
  EXPECT_EQ(c.handle(), b.handle() + 1);
  ContextRegistry::Instance().Remove(a.handle());
  ContextRegistry::Instance().Remove(c.handle());
}

TEST(EngineContextTest, InitStartsTheWorkerQueueAndBusOnce) {
  auto context = std::make_shared<EngineContext>();
  context->Init();
  auto queue = context->GetWorkerQueue().lock();
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->Name(), "rtc_worker_queue");
  EXPECT_EQ(queue->Id(), static_cast<int64_t>(reinterpret_cast<intptr_t>(queue.get())));
  EXPECT_TRUE(queue->IsRunning());
  EXPECT_EQ(queue->EngineContext(), context->handle());
  auto bus = EventBus::FromContext(context).lock();
  ASSERT_TRUE(bus);
  EXPECT_TRUE(bus->IsEnabled());

  context->Init();  // creates nothing the second time
  EXPECT_EQ(context->GetComponentAs<TaskQueue>(kComponentWorkerQueue), queue);
  EXPECT_EQ(context->GetComponentAs<EventBus>(kComponentEventBus), bus);

  uint64_t engine_of_worker = 0;
  queue->PostTaskAndWait(VD_FROM_HERE,
                         [&] { engine_of_worker = TaskQueue::CurrentEngineContext(); });
  EXPECT_EQ(engine_of_worker, context->handle());

  context->Shutdown();
  ContextRegistry::Instance().Remove(context->handle());
}

TEST(EngineContextTest, AppIdAndComponentAccess) {
  auto context = std::make_shared<EngineContext>();
  context->SetAppId("app-1");
  EXPECT_EQ(context->GetAppId(), "app-1");
  EXPECT_EQ(*context->GetComponentAs<std::string>(kComponentAppId), "app-1");

  EngineContext rebuilt(context->handle());
  EXPECT_EQ(rebuilt.GetAppId(), "app-1");
  EngineContext unknown(987654321);
  EXPECT_EQ(unknown.GetAppId(), "");
  EXPECT_FALSE(unknown.HasComponent(kComponentAppId));
  unknown.SetComponent(3, std::make_shared<int>(1));  // no table: nothing
  EXPECT_FALSE(unknown.GetComponent(3));

  context->SetComponent(20, std::shared_ptr<int>());  // an entry holding nothing
  EXPECT_TRUE(context->HasComponent(20));
  EXPECT_FALSE(context->GetComponent(20));
  context->SetComponent(21, std::make_shared<int>(5));
  EXPECT_EQ(*context->GetComponentAs<int>(21), 5);
  EXPECT_EQ(context->GetComponentAs<double>(21), nullptr) << "another type reads as empty";
  context->RemoveComponent(21);
  EXPECT_FALSE(context->HasComponent(21));
  context->RemoveComponent(21);

  ContextRegistry::Instance().Remove(context->handle());
  context->SetAppId("app-2");  // table gone: kept locally only
  EXPECT_EQ(context->GetAppId(), "app-2");
  EXPECT_FALSE(context->HasComponent(kComponentAppId));
}

TEST(EngineContextTest, ShutdownDrainsTheWorkerAndDisablesTheBus) {
  auto context = std::make_shared<EngineContext>();
  context->Init();
  auto queue = context->GetWorkerQueue().lock();
  std::atomic<int> pending_runs{0};
  std::atomic<int> delayed_runs{0};
  std::atomic<int> bus_calls{0};
  SubscribeEvent(0x10005, [&](const BusEvent&) { ++bus_calls; }, "listener", context);
  for (int i = 0; i < 10; ++i) queue->PostTask(VD_FROM_HERE, [&] { ++pending_runs; });
  queue->PostDelayedTask(VD_FROM_HERE, 10000000000, [&] { ++delayed_runs; });
  auto bus = EventBus::FromContext(context).lock();

  context->Shutdown();
  EXPECT_EQ(pending_runs.load(), 10);
  EXPECT_EQ(delayed_runs.load(), 0);
  EXPECT_FALSE(queue->IsRunning());
  EXPECT_FALSE(queue->IsWorkerAlive());
  EXPECT_FALSE(context->HasComponent(kComponentWorkerQueue));
  EXPECT_FALSE(context->HasComponent(kComponentEventBus));
  queue.reset();
  EXPECT_TRUE(context->GetWorkerQueue().expired());

  ASSERT_TRUE(bus);
  EXPECT_FALSE(bus->IsEnabled());
  EXPECT_EQ(bus->ListenerCount(0x10005), 0u);
  bus->AddListener(0x10005, [&](const BusEvent&) { ++bus_calls; }, false, "", true);
  BusEvent event(0x10005, VD_FROM_HERE);
  bus->Dispatch(0x10005, event);
  event.Post(context);
  EXPECT_EQ(bus_calls.load(), 0);

  // A queue registered later under id 4 is picked up.
  auto replacement = std::make_shared<TaskQueue>(-1, "replacement");
  context->SetComponent(kComponentWorkerQueue, replacement);
  EXPECT_EQ(context->GetWorkerQueue().lock(), replacement);
  ContextRegistry::Instance().Remove(context->handle());
  EXPECT_TRUE(context->GetWorkerQueue().lock() == replacement);  // cache still alive
}

TEST(EngineContextTest, ShutdownFromTheWorkerItselfDoesNotWait) {
  auto context = std::make_shared<EngineContext>();
  context->Init();
  auto queue = context->GetWorkerQueue().lock();
  std::promise<void> done;
  queue->PostTask(VD_FROM_HERE, [&] {
    context->Shutdown();
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  queue->Stop();
  EXPECT_FALSE(context->HasComponent(kComponentWorkerQueue));
  ContextRegistry::Instance().Remove(context->handle());
}

TEST(EngineContextTest, ShutdownWithoutWorkerQueueLeavesTheBus) {
  auto context = std::make_shared<EngineContext>();
  context->Init();
  context->GetWorkerQueue().lock()->Stop();
  context->RemoveComponent(kComponentWorkerQueue);
  std::atomic<int> calls{0};
  SubscribeEvent(7, [&](const BusEvent&) { ++calls; }, context);
  context->Shutdown();
  ASSERT_TRUE(context->HasComponent(kComponentEventBus));
  BusEvent(7, VD_FROM_HERE).Post(context);
  EXPECT_EQ(calls.load(), 1);
  ContextRegistry::Instance().Remove(context->handle());
}

TEST(EngineContextTest, RemoveReleasesComponentsInIdOrderOnItsOwnThread) {
  ReleaseOrder order;
  auto context = std::make_shared<EngineContext>();
  context->Init();
  for (int32_t id : {50, 41, 29, 13, 8, 2, 0}) {
    context->SetComponent(id, std::make_shared<Tracked>(&order, id));
  }
  // A component whose destructor looks into the context while it is dropped.
  struct Peeker {
    Peeker(std::shared_ptr<EngineContext> c, bool* saw) : context(std::move(c)), saw(saw) {}
    ~Peeker() { *saw = !context->HasComponent(13) && context->GetAppId() == "x"; }
    std::shared_ptr<EngineContext> context;
    bool* saw;
  };
  bool peeker_saw = false;
  context->SetAppId("x");
  context->SetComponent(30, std::make_shared<Peeker>(
                                std::make_shared<EngineContext>(context->handle()), &peeker_saw));
  context->Shutdown();
  const uint64_t handle = context->handle();
  std::thread remover([&] { ContextRegistry::Instance().Remove(handle); });
  remover.join();
  std::vector<int32_t> expected = {0, 2, 8, 13, 29, 41, 50};
  EXPECT_EQ(order.ids, expected) << "ids above 41 go last, with the table";
  EXPECT_TRUE(peeker_saw) << "destructors may use the context; the table is already gone";
  EXPECT_EQ(ContextRegistry::Instance().Find(handle), nullptr);
  ContextRegistry::Instance().Remove(handle);  // unknown now: nothing
}

TEST(EngineContextTest, RegistryScansLatestAndHolders) {
  auto& registry = ContextRegistry::Instance();
  const size_t before = registry.Count();
  EngineContext a;
  EngineContext b;
  EXPECT_EQ(registry.Count(), before + 2);
  EXPECT_EQ(registry.Latest()->handle(), b.handle());

  auto shared_object = std::make_shared<int>(3);
  a.SetComponent(0, shared_object);
  b.SetComponent(0, shared_object);
  b.SetComponent(19, std::make_shared<std::string>("media"));
  a.SetComponent(19, std::make_shared<std::string>("other"));
  EXPECT_EQ(registry.FindTableHolding(0, shared_object.get())->handle(), a.handle());
  EXPECT_EQ(*registry.GetSiblingComponent(0, shared_object.get(), 19).As<std::string>(), "other");
  int not_registered = 0;
  EXPECT_EQ(registry.FindTableHolding(0, &not_registered), nullptr);
  EXPECT_FALSE(registry.GetSiblingComponent(0, &not_registered, 19));

  std::vector<uint64_t> seen;
  registry.ForEach([&](const std::shared_ptr<ComponentTable>& t) { seen.push_back(t->handle()); });
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  registry.ForEach(nullptr);

  registry.Remove(b.handle());
  EXPECT_EQ(registry.Latest() ? registry.Latest()->handle() : 0, a.handle());
  registry.Remove(a.handle());
  EXPECT_EQ(registry.Count(), before);
}

}  // namespace
}  // namespace vedodado
