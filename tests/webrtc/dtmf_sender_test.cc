#include "webrtc/pc/dtmf_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/dtmf_sender.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace webrtc {
namespace {

constexpr int kWaitMs = 10000;

// Records the tones it is asked to send; refuses everything when told to.
class FakeProvider : public DtmfProviderInterface {
 public:
  explicit FakeProvider(bool accept) : accept_(accept) {}
  ~FakeProvider() override { destroyed_(); }
  bool CanInsertDtmf() override { return accept_; }
  bool InsertDtmf(int code, int duration) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.emplace_back(code, duration);
    threads_.push_back(rtc::CurrentThreadId());
    return accept_;
  }
  sigslot::signal0<>* GetOnDestroyedSignal() override { return &destroyed_; }

  std::vector<std::pair<int, int>> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<rtc::PlatformThreadId> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  bool accept_;
  sigslot::signal0<> destroyed_;
  std::mutex mutex_;
  std::vector<std::pair<int, int>> sent_;
  std::vector<rtc::PlatformThreadId> threads_;
};

class ToneObserver : public DtmfSenderObserverInterface {
 public:
  void OnToneChange(const std::string& tone, const std::string& buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.emplace_back(tone, buffer);
    if (tone.empty()) done_.Set();
  }
  bool WaitDone() { return done_.Wait(kWaitMs); }
  std::vector<std::pair<std::string, std::string>> changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> changes_;
  rtc::Event done_;
};

class DtmfSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signaling_ = rtc::Thread::Create();
    ASSERT_TRUE(signaling_->Start());
  }
  rtc::scoped_refptr<DtmfSenderInterface> MakeProxy(DtmfProviderInterface* provider) {
    auto sender = signaling_->Invoke<rtc::scoped_refptr<DtmfSender>>(
        RTC_FROM_HERE, [&] { return DtmfSender::Create(signaling_.get(), provider); });
    return DtmfSenderProxy::Create(signaling_.get(), sender);
  }
  std::unique_ptr<rtc::Thread> signaling_;
};

TEST_F(DtmfSenderTest, ProxyOfARefusingProviderRefusesEveryInsertion) {
  // The audio sender is a provider that never lets tones out.
  FakeProvider provider(/*accept=*/false);
  auto proxy = MakeProxy(&provider);
  EXPECT_FALSE(proxy->CanInsertDtmf());
  EXPECT_FALSE(proxy->InsertDtmf("123", 100, 50));
  EXPECT_EQ(proxy->tones(), "");
  EXPECT_TRUE(provider.sent().empty());
  // Defaults untouched by the refused call.
  EXPECT_EQ(proxy->duration(), 100);
  EXPECT_EQ(proxy->inter_tone_gap(), 50);
}

TEST_F(DtmfSenderTest, InvalidArgumentsAreRefusedBeforeTheProvider) {
  FakeProvider provider(/*accept=*/true);
  auto proxy = MakeProxy(&provider);
  struct Case {
    const char* tones;
    int duration;
    int gap;
    bool accepted;
  };
  const Case cases[] = {
      {"1", 39, 50, false},    {"1", 40, 50, true},     {"1", 6000, 30, true},
      {"1", 6001, 50, false},  {"1", 100, 29, false},   {"12x", 100, 50, false},
      {"aBcD*#,9", 100, 50, true}, {"", 100, 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tones) + " " + std::to_string(c.duration) + " " + std::to_string(c.gap));
    EXPECT_EQ(proxy->InsertDtmf(c.tones, c.duration, c.gap), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(proxy->duration(), c.duration);
      EXPECT_EQ(proxy->inter_tone_gap(), c.gap);
    }
    // Stop any playout started by the accepted cases.
    EXPECT_TRUE(proxy->InsertDtmf("", 100, 50));
  }
}

TEST_F(DtmfSenderTest, TonesPlayInOrderOnTheSignalingThread) {
  FakeProvider provider(/*accept=*/true);
  auto proxy = MakeProxy(&provider);
  ToneObserver observer;
  proxy->RegisterObserver(&observer);
  ASSERT_TRUE(proxy->InsertDtmf("1#b", 40, 30));
  ASSERT_TRUE(observer.WaitDone());
  EXPECT_EQ(provider.sent(), (std::vector<std::pair<int, int>>{{1, 40}, {11, 40}, {13, 40}}));
  for (auto tid : provider.threads()) EXPECT_EQ(tid, signaling_->thread_id());
  EXPECT_EQ(observer.changes(),
            (std::vector<std::pair<std::string, std::string>>{
                {"1", "#b"}, {"#", "b"}, {"b", ""}, {"", ""}}));
  EXPECT_EQ(proxy->tones(), "");
  proxy->UnregisterObserver();
}

TEST_F(DtmfSenderTest, ANewInsertionReplacesTheQueueAndAGoneProviderEndsIt) {
  auto provider = std::make_unique<FakeProvider>(/*accept=*/true);
  auto proxy = MakeProxy(provider.get());
  ToneObserver observer;
  proxy->RegisterObserver(&observer);
  ASSERT_TRUE(proxy->InsertDtmf("1111", 2000, 1000));
  ASSERT_TRUE(proxy->InsertDtmf("2", 40, 30));
  ASSERT_TRUE(observer.WaitDone());
  // The first '1' may have gone out before the replacement; no more of them.
  auto sent = provider->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), std::make_pair(2, 40));
  EXPECT_LE(sent.size(), 2u);

  // The provider goes (its destroyed signal fires on the signaling thread).
  signaling_->Invoke<void>(RTC_FROM_HERE, [&] { provider.reset(); });
  EXPECT_FALSE(proxy->CanInsertDtmf());
  EXPECT_FALSE(proxy->InsertDtmf("3", 100, 50));
  proxy->UnregisterObserver();
}

TEST_F(DtmfSenderTest, ProxyReleasedElsewhereFreesTheSenderOnItsThread) {
  FakeProvider provider(/*accept=*/true);
  auto proxy = MakeProxy(&provider);
  ASSERT_TRUE(proxy->InsertDtmf("1", 40, 30));
  std::thread([&] { proxy = nullptr; }).join();
  // A playout step still posted finds the sender gone and does nothing.
  rtc::Event settled;
  signaling_->PostDelayedTask([&] { settled.Set(); }, 100);
  ASSERT_TRUE(settled.Wait(kWaitMs));
  EXPECT_LE(provider.sent().size(), 1u);
}

}  // namespace
}  // namespace webrtc
