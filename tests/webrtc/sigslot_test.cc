#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class Policy>
class Receiver : public sigslot::has_slots<Policy> {
 public:
  void OnInt(int v) { values.push_back(v); }
  void OnPair(const std::string& s, int v) { values.push_back(v + static_cast<int>(s.size())); }
  void OnNone() { ++calls; }
  std::vector<int> values;
  int calls = 0;
};

template <class Policy>
class SigslotTest : public ::testing::Test {};
using Policies = ::testing::Types<sigslot::single_threaded, sigslot::multi_threaded_local,
                                  sigslot::multi_threaded_global>;
TYPED_TEST_SUITE(SigslotTest, Policies);

TYPED_TEST(SigslotTest, EmitsInConnectionOrderAndDisconnectsWhenEitherSideDies) {
  using R = Receiver<TypeParam>;
  R first;
  auto second = std::make_unique<R>();
  {
    sigslot::signal1<int, TypeParam> sig;
    sig.connect(&first, &R::OnInt);
    sig.connect(second.get(), &R::OnInt);
    sig(1);
    EXPECT_EQ(first.values, std::vector<int>{1});
    EXPECT_EQ(second->values, std::vector<int>{1});

    second.reset();  // receiver dies: the signal forgets it
    sig.emit(2);
    EXPECT_EQ(first.values, (std::vector<int>{1, 2}));
    EXPECT_TRUE(sig.has_connections());

    sig.disconnect(&first);
    EXPECT_TRUE(sig.is_empty());
    sig(3);
    EXPECT_EQ(first.values, (std::vector<int>{1, 2}));
    sig.connect(&first, &R::OnInt);
  }
  // The signal died while connected: the receiver forgot it, so its own
  // destruction touches nothing freed (checked by the sanitizer).
  sigslot::signal2<const std::string&, int, TypeParam> pair;
  sigslot::signal0<TypeParam> none;
  pair.connect(&first, &R::OnPair);
  none.connect(&first, &R::OnNone);
  none.connect(&first, &R::OnNone);  // twice: called twice
  pair("abc", 10);
  none();
  EXPECT_EQ(first.values.back(), 13);
  EXPECT_EQ(first.calls, 2);
  first.disconnect_all();
  none();
  EXPECT_EQ(first.calls, 2);
  EXPECT_FALSE(none.has_connections());
}

TYPED_TEST(SigslotTest, SlotsMayDisconnectAndConnectDuringEmission) {
  struct Self : sigslot::has_slots<TypeParam> {
    sigslot::signal1<int, TypeParam>* sig = nullptr;
    Self* other = nullptr;
    std::vector<std::string> log;
    std::string name;
    void DropOther(int) {
      log.push_back(name);
      sig->disconnect(other);
    }
    void Record(int) { log.push_back(name); }
  };
  sigslot::signal1<int, TypeParam> sig;
  Self a;
  Self b;
  Self c;
  a.name = "a";
  b.name = "b";
  c.name = "c";
  a.sig = &sig;
  a.other = &b;
  sig.connect(&a, &Self::DropOther);
  sig.connect(&b, &Self::Record);
  sig.connect(&c, &Self::Record);
  sig(0);
  EXPECT_EQ(a.log, std::vector<std::string>{"a"});
  EXPECT_TRUE(b.log.empty()) << "disconnected during emission: not called";
  EXPECT_EQ(c.log, std::vector<std::string>{"c"});

  // A receiver destroyed by an earlier slot of the same emission is skipped.
  struct Killer : sigslot::has_slots<TypeParam> {
    std::unique_ptr<Self>* victim = nullptr;
    void Kill(int) { victim->reset(); }
  };
  sigslot::signal1<int, TypeParam> sig2;
  Killer killer;
  auto victim = std::make_unique<Self>();
  killer.victim = &victim;
  sig2.connect(&killer, &Killer::Kill);
  sig2.connect(victim.get(), &Self::Record);
  sig2(0);
  EXPECT_EQ(victim, nullptr);
  EXPECT_FALSE(sig2.is_empty());
}

TYPED_TEST(SigslotTest, SlotMayDestroyTheSignalsOwner) {
  // The owner holds the signal; a slot deletes the owner, at the top of an
  // emission and inside a nested one. Nothing behind the deleting slot runs
  // and nothing freed is touched (checked by the sanitizer).
  struct Owner {
    sigslot::signal1<int, TypeParam> sig;
  };
  struct Slots : sigslot::has_slots<TypeParam> {
    std::unique_ptr<Owner>* owner = nullptr;
    std::vector<std::string> log;
    int nest_until = 0;
    void Nest(int depth) {
      log.push_back("nest" + std::to_string(depth));
      if (depth < nest_until) (*owner)->sig(depth + 1);
    }
    void Delete(int depth) {
      log.push_back("delete" + std::to_string(depth));
      if (depth == nest_until) owner->reset();
    }
    void After(int depth) { log.push_back("after" + std::to_string(depth)); }
  };
  for (int nest_until : {0, 2}) {
    SCOPED_TRACE(nest_until);
    auto owner = std::make_unique<Owner>();
    Slots slots;
    slots.owner = &owner;
    slots.nest_until = nest_until;
    owner->sig.connect(&slots, &Slots::Nest);
    owner->sig.connect(&slots, &Slots::Delete);
    owner->sig.connect(&slots, &Slots::After);
    owner->sig(0);
    EXPECT_EQ(owner, nullptr);
    std::vector<std::string> expected;
    for (int d = 0; d <= nest_until; ++d) expected.push_back("nest" + std::to_string(d));
    expected.push_back("delete" + std::to_string(nest_until));
    EXPECT_EQ(slots.log, expected);
    // The receiver outlives the signal and no longer refers to it.
    slots.disconnect_all();
  }
}

TEST(SigslotThreadTest, MultiThreadedSignalToleratesConcurrentConnections) {
  using R = Receiver<sigslot::multi_threaded_local>;
  sigslot::signal1<int, sigslot::multi_threaded_local> sig;
  R steady;
  sig.connect(&steady, &R::OnInt);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      R transient;
      sig.connect(&transient, &R::OnInt);
      // Disconnecting waits for an emission in progress, so the receiver
      // can then be destroyed safely on this thread.
      sig.disconnect(&transient);
    }
  });
  for (int i = 0; i < 20000; ++i) sig(i);
  stop = true;
  churn.join();
  ASSERT_EQ(steady.values.size(), 20000u);
  EXPECT_EQ(steady.values.back(), 19999);
}

}  // namespace
