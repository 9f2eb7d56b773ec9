#include "src/vexa/base/vx_message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vexa {
namespace {

// A message that records its destruction.
class TrackedMessage : public VXMessage {
 public:
  TrackedMessage(int32_t type, std::vector<int32_t>* destroyed)
      : VXMessage(type), destroyed_(destroyed) {}
  ~TrackedMessage() override { destroyed_->push_back(type()); }

 private:
  std::vector<int32_t>* destroyed_;
};

// Waits (generously) until `n` threads are blocked in the queue.
template <class Queue>
void WaitForBlockedThreads(const Queue& queue, uint64_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (queue.waiting_threads() < n) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "thread never blocked";
    std::this_thread::yield();
  }
}

TEST(MessageQueueTest, FullQueueModes) {
  struct Case {
    uint64_t max_size;
    int32_t mode;
    std::vector<int32_t> results;    // of pushing messages 1, 2, 3, ...
    std::vector<int32_t> remaining;  // types left in the queue, oldest first
    std::vector<int32_t> destroyed;  // types destroyed by the pushes, in order
  };
  const Case cases[] = {
      {1, kVXQueueDropOldest, {0, 1, 1}, {3}, {1, 2}},
      {2, kVXQueueDropOldest, {0, 0, 1}, {2, 3}, {1}},
      {1, kVXQueueRefuseNewest, {0, -1, -1}, {1}, {2, 3}},
      {3, kVXQueueRefuseNewest, {0, 0}, {1, 2}, {}},
      {5, 7, {-1, -1}, {}, {1, 2}},  // unknown mode refuses even with room
      {2, kVXQueueWait, {0, 0}, {1, 2}, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    std::vector<int32_t> destroyed;
    VXMessageQueue queue(c.max_size, c.mode);
    for (size_t n = 0; n < c.results.size(); ++n) {
      const int32_t type = static_cast<int32_t>(n + 1);
      EXPECT_EQ(queue.push(std::make_unique<TrackedMessage>(type, &destroyed)), c.results[n]);
    }
    EXPECT_EQ(destroyed, c.destroyed);
    EXPECT_EQ(queue.size(), c.remaining.size());
    for (int32_t type : c.remaining) {
      std::unique_ptr<VXMessage> m = queue.try_pop();
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->type(), type);
    }
    EXPECT_EQ(queue.try_pop(), nullptr) << "empty: no blocking";
  }
}

TEST(MessageQueueTest, FrontClearAndStop) {
  std::vector<int32_t> destroyed;
  VXMessageQueue queue(4, kVXQueueRefuseNewest);
  EXPECT_EQ(queue.front(), nullptr);
  queue.push(std::make_unique<TrackedMessage>(1, &destroyed));
  queue.push(std::make_unique<TrackedMessage>(2, &destroyed));
  ASSERT_NE(queue.front(), nullptr);
  EXPECT_EQ(queue.front()->type(), 1);
  EXPECT_EQ(queue.wait_front()->type(), 1) << "a message is there: no waiting";
  EXPECT_EQ(queue.size(), 2u) << "looking does not take";

  queue.clear();
  EXPECT_EQ(destroyed, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(queue.is_running());
  EXPECT_EQ(queue.push(std::make_unique<TrackedMessage>(3, &destroyed)), 0);

  queue.stop();
  EXPECT_FALSE(queue.is_running());
  EXPECT_EQ(destroyed, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(queue.push(std::make_unique<TrackedMessage>(4, &destroyed)), -1);
  EXPECT_EQ(destroyed.back(), 4) << "a stopped queue keeps nothing";
  EXPECT_EQ(queue.try_pop(), nullptr);
  EXPECT_EQ(queue.pop(), nullptr) << "a stopped queue does not block";
  EXPECT_EQ(queue.wait_front(), nullptr);
  EXPECT_EQ(queue.front(), nullptr);
}

TEST(MessageQueueTest, DestructionDestroysQueuedMessages) {
  std::vector<int32_t> destroyed;
  std::unique_ptr<VXMessage> taken;
  {
    VXMessageQueue queue(3, kVXQueueDropOldest);
    queue.push(std::make_unique<TrackedMessage>(1, &destroyed));
    queue.push(std::make_unique<TrackedMessage>(2, &destroyed));
    taken = queue.try_pop();
    EXPECT_TRUE(destroyed.empty());
  }
  EXPECT_EQ(destroyed, (std::vector<int32_t>{2})) << "the queued message goes with the queue";
  taken.reset();
  EXPECT_EQ(destroyed, (std::vector<int32_t>{2, 1})) << "the taken one belongs to the caller";
}

TEST(MessageQueueTest, BlockedConsumersReturnNullWhenStopped) {
  for (bool look_only : {false, true}) {
    SCOPED_TRACE(look_only ? "wait_front" : "pop");
    VXMessageQueue queue(1, kVXQueueDropOldest);
    std::atomic<bool> returned_null{false};
    std::thread consumer([&] {
      if (look_only) {
        returned_null = queue.wait_front() == nullptr;
      } else {
        returned_null = queue.pop() == nullptr;
      }
    });
    WaitForBlockedThreads(queue, 1);
    queue.stop();
    consumer.join();
    EXPECT_TRUE(returned_null);
    EXPECT_EQ(queue.waiting_threads(), 0u);
  }
}

TEST(MessageQueueTest, BlockedConsumerGetsTheNextMessage) {
  VXMessageQueue queue(1, kVXQueueDropOldest);
  int32_t seen = 0;
  std::thread consumer([&] {
    std::unique_ptr<VXMessage> m = queue.pop();
    seen = m ? m->type() : -1;
  });
  WaitForBlockedThreads(queue, 1);
  EXPECT_EQ(queue.push(std::make_unique<VXMessage>(42)), 0);
  consumer.join();
  EXPECT_EQ(seen, 42);
}

TEST(MessageQueueTest, WaitingProducer) {
  std::vector<int32_t> destroyed;
  // Room made by a consumer: the blocked push continues and appends.
  {
    VXMessageQueue queue(1, kVXQueueWait);
    ASSERT_EQ(queue.push(std::make_unique<VXMessage>(1)), 0);
    std::atomic<int32_t> result{99};
    std::thread producer([&] { result = queue.push(std::make_unique<VXMessage>(2)); });
    WaitForBlockedThreads(queue, 1);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.try_pop()->type(), 1);
    producer.join();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front()->type(), 2);
  }
  // Stopped while waiting: 0, and the message is destroyed, not kept.
  {
    VXMessageQueue queue(1, kVXQueueWait);
    ASSERT_EQ(queue.push(std::make_unique<TrackedMessage>(1, &destroyed)), 0);
    std::atomic<int32_t> result{99};
    std::thread producer(
        [&] { result = queue.push(std::make_unique<TrackedMessage>(2, &destroyed)); });
    WaitForBlockedThreads(queue, 1);
    queue.stop();
    producer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(destroyed, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(queue.size(), 0u);
  }
}

TEST(MessageQueueTest, DestructorWaitsForBlockedThreads) {
  // The queue lives on the heap so that a thread touching it after the
  // destructor returned is caught by the address sanitizer.
  auto queue = std::make_unique<VXMessageQueue>(1, kVXQueueDropOldest);
  std::atomic<int> null_results{0};
  std::thread popper([&, q = queue.get()] { null_results += q->pop() == nullptr; });
  std::thread looker([&, q = queue.get()] { null_results += q->wait_front() == nullptr; });
  WaitForBlockedThreads(*queue, 2);
  queue.reset();  // returns only once both have left the queue
  popper.join();
  looker.join();
  EXPECT_EQ(null_results, 2);
}

TEST(LocalMessageQueueTest, SingleThreadForm) {
  VXLocalMessageQueue unbounded;  // (0, 0): mode 0 grows without waiting
  for (int32_t t = 1; t <= 3; ++t) EXPECT_EQ(unbounded.push(std::make_unique<VXMessage>(t)), 0);
  EXPECT_EQ(unbounded.size(), 3u);
  EXPECT_EQ(unbounded.front()->type(), 1);
  EXPECT_EQ(unbounded.back()->type(), 3);
  EXPECT_EQ(unbounded.pop()->type(), 1);
  EXPECT_EQ(unbounded.size(), 2u);

  std::vector<int32_t> destroyed;
  VXLocalMessageQueue latest(1, kVXQueueDropOldest);
  EXPECT_EQ(latest.push(std::make_unique<TrackedMessage>(1, &destroyed)), 0);
  EXPECT_EQ(latest.push(std::make_unique<TrackedMessage>(2, &destroyed)), 1);
  EXPECT_EQ(destroyed, (std::vector<int32_t>{1}));
  EXPECT_EQ(latest.front()->type(), 2);

  VXLocalMessageQueue refusing(1, kVXQueueRefuseNewest);
  EXPECT_EQ(refusing.push(std::make_unique<TrackedMessage>(3, &destroyed)), 0);
  EXPECT_EQ(refusing.push(std::make_unique<TrackedMessage>(4, &destroyed)), -1);
  EXPECT_EQ(destroyed, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(refusing.pop()->type(), 3);
  EXPECT_EQ(refusing.pop(), nullptr);
  EXPECT_EQ(refusing.front(), nullptr);
  EXPECT_EQ(refusing.back(), nullptr);
}

}  // namespace
}  // namespace vexa
