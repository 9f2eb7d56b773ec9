#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "src/vexa/base/sync_channel.h"

namespace vedodado {
namespace {

using namespace std::chrono_literals;

TEST(SyncChannelTest, TokenReleasedBeforeTheWaitAnswersAtOnce) {
  auto channel = SyncChannel::Create();
  { SyncChannel::Token token = channel->MakeToken(); }
  bool value = false;
  EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kReceived);
  EXPECT_TRUE(value);
}

TEST(SyncChannelTest, ClosureCopiedThreeTimesSendsExactlyOneValue) {
  auto channel = SyncChannel::Create();
  std::function<void()> original = [token = channel->MakeToken()] {};
  std::function<void()> c1 = original;
  std::function<void()> c2 = c1;
  std::function<void()> c3 = c2;
  original = nullptr;
  c1 = nullptr;
  c2 = nullptr;
  c3();
  c3 = nullptr;
  bool value = false;
  EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kReceived);
  // A second value would be waiting now if more than one token was live.
  channel->Close();
  EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kClosed);
}

TEST(SyncChannelTest, WaitOutcomes) {
  {  // released from another thread while waiting
    auto channel = SyncChannel::Create();
    std::thread sender([token = channel->MakeToken()]() mutable {
      std::this_thread::sleep_for(20ms);
      token.Release();
    });
    bool value = false;
    EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kReceived);
    sender.join();
  }
  {  // closed while waiting
    auto channel = SyncChannel::Create();
    std::thread closer([channel] {
      std::this_thread::sleep_for(20ms);
      channel->Close();
    });
    bool value = false;
    EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kClosed);
    EXPECT_FALSE(value);
    closer.join();
  }
  {  // values sent before a close are still received, later ones discarded
    auto channel = SyncChannel::Create();
    channel->Notify();
    channel->Close();
    channel->Notify();
    bool value = false;
    EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kReceived);
    EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kClosed);
  }
  {  // stop predicate wins even over a waiting value; it is consumed
    auto channel = SyncChannel::Create();
    channel->Notify();
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> weak = marker;
    bool value = false;
    EXPECT_EQ(SyncChannel::Wait(channel, &value, [m = std::move(marker)] { return true; }),
              SyncChannel::kStopped);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(SyncChannel::Wait(channel, &value), SyncChannel::kReceived);
  }
  {  // stop predicate re-evaluated after a wake-up
    auto channel = SyncChannel::Create();
    std::atomic<bool> stop{false};
    std::thread waker([&] {
      std::this_thread::sleep_for(20ms);
      stop = true;
      channel->Notify();
    });
    bool value = false;
    EXPECT_EQ(SyncChannel::Wait(channel, &value, [&] { return stop.load(); }),
              SyncChannel::kStopped);
    waker.join();
  }
}

}  // namespace
}  // namespace vedodado
