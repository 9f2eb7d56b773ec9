#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_node.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using V = VXMessageValue;

class Recorder : public VXMessageHandler {
 public:
  explicit Recorder(std::vector<Recorder*>* order = nullptr) : order_(order) {
    set_handler_name("recorder");
  }
  bool handle_message(const VXMessage& message) override {
    types.push_back(message.type());
    if (order_) order_->push_back(this);
    return true;
  }
  std::vector<int32_t> types;

 private:
  std::vector<Recorder*>* order_;
};

TEST(MessageFilterTest, MatchesByTheConditionsKind) {
  VXMessageFilter type_only(10);
  EXPECT_TRUE(type_only.match(VXMessage(10)));
  EXPECT_TRUE(type_only.match(VXMessage(10).set_u32(3, 1).set_text(4, "x")));
  EXPECT_FALSE(type_only.match(VXMessage(11)));

  VXMessageFilter with_id(10);
  with_id.add_key(3, V::from_u32(7));
  EXPECT_TRUE(with_id.match(VXMessage(10).set_int(3, 7))) << "an int 7 satisfies a u32 7";
  EXPECT_FALSE(with_id.match(VXMessage(10).set_u32(3, 8)));
  EXPECT_FALSE(with_id.match(VXMessage(11).set_u32(3, 7)));

  VXMessageFilter two(10);
  two.add_key(3, V::from_u32(7)).add_key(4, V::from_bool(true));
  EXPECT_FALSE(two.match(VXMessage(10))) << "quick reject: 0 + 1 < 3";
  EXPECT_TRUE(two.match(VXMessage(10).set_u32(3, 7).set_bool(4, true).set_int(99, 1)));

  // A text condition never reads a number as characters.
  VXMessageFilter text(10);
  text.add_key(5, V::from_string("cam"));
  EXPECT_FALSE(text.match(VXMessage(10).set_u64(5, 3)));
  EXPECT_TRUE(text.match(VXMessage(10).set_text(5, std::string("cam"))));
}

TEST(MessageFilterTest, TextFormAndRefusedKeys) {
  corvane_test::RtcLogCapture log;
  VXMessageFilter filter(10);
  filter.add_key(3, V::from_u32(7));
  EXPECT_EQ(filter.to_string(), "[{3:{U32,7}},{12:{I,10}},]");
  const uint8_t bytes[2] = {1, 2};
  filter.add_key(5, V::from_bytes(bytes, 2));
  EXPECT_EQ(filter.to_string(), "[{3:{U32,7}},{12:{I,10}},]");
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "unsupport key:5, value_type: 9"), 1);

  VXMessageFilter mixed(1);
  mixed.add_key(2, V::from_bool(true)).add_key(4, V::from_i64(-5)).add_key(7, V::from_float(0.5f));
  mixed.add_key(9, V::from_u64(3)).add_key(11, V::from_string("t"));
  EXPECT_EQ(mixed.to_string(), "[{2:{B,1}},{4:{I64,-5}},{7:{F,0.5}},{9:{}},{11:{}},{12:{I,1}},]");
}

TEST(MessageFilterTest, OrderTellsFiltersApartOnlyByTheirConditions) {
  auto make = [](int32_t type, uint32_t id) {
    VXMessageFilter f(type);
    f.add_key(3, V::from_u32(id));
    return f;
  };
  const VXMessageFilter a = make(10, 7), a2 = make(10, 7), b = make(10, 8), c = make(11, 7);
  EXPECT_EQ(a.compare(a2), 0);
  EXPECT_FALSE(a < a2);
  EXPECT_FALSE(a2 < a);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a < VXMessageFilter(10)) << "at the first pair, key 3 orders before 12";
  VXMessageFilter by_kind(10);
  by_kind.add_key(3, V::from_int(7));
  EXPECT_NE(by_kind.compare(a), 0) << "different kinds under one key are different filters";
}

TEST(MessageManagerTest, DispatchResultsAndSubscriptionBookkeeping) {
  corvane_test::RtcLogCapture log;
  VXMessageManager manager;
  Recorder r;
  EXPECT_EQ(manager.dispatch(VXMessage(1)), 3);
  EXPECT_EQ(manager.subscribe(&r, VXMessageFilter(2)), 0);
  EXPECT_EQ(manager.subscribe(&r, VXMessageFilter(2)), 6);
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "handler(recorder) subscribe error: filter already exists, "
                      "message_filter:[{12:{I,2}},]"),
            1);
  EXPECT_EQ(manager.dispatch(VXMessage(1)), 4);
  EXPECT_TRUE(r.types.empty());
  EXPECT_EQ(manager.dispatch(VXMessage(2)), 0);
  EXPECT_EQ(r.types, std::vector<int32_t>{2});
  EXPECT_EQ(manager.unsubscribe(&r, VXMessageFilter(2)), 0);
  EXPECT_EQ(manager.unsubscribe(&r, VXMessageFilter(2)), 7);
  EXPECT_EQ(manager.filter_count(), 0u);

  // Under three filters, one of which matches the same message twice over.
  VXMessageFilter with_key(2);
  with_key.add_key(3, V::from_u32(1));
  manager.subscribe(&r, VXMessageFilter(2));
  manager.subscribe(&r, with_key);
  manager.subscribe(&r, VXMessageFilter(5));
  r.types.clear();
  EXPECT_EQ(manager.dispatch(VXMessage(2).set_u32(3, 1)), 0);
  EXPECT_EQ(r.types, (std::vector<int32_t>{2, 2})) << "called once per matching filter";
  manager.unsubscribe_all(&r);
  EXPECT_EQ(manager.filter_count(), 0u);
  EXPECT_EQ(manager.dispatch(VXMessage(2)), 3);
}

TEST(MessageManagerTest, HandlersOfOneFilterRunInAddressOrder) {
  corvane_test::RtcLogCapture log;
  VXMessageManager manager;
  std::vector<Recorder*> order;
  Recorder pair[2] = {Recorder(&order), Recorder(&order)};
  manager.subscribe(&pair[1], VXMessageFilter(4));
  manager.subscribe(&pair[0], VXMessageFilter(4));
  VXNode sender;
  sender.set_name("snd");
  VXMessage message(4);
  message.set_sender(&sender);
  EXPECT_EQ(manager.dispatch(message), 0);
  EXPECT_EQ(order, (std::vector<Recorder*>{&pair[0], &pair[1]}));
  EXPECT_EQ(log.Count(rtc::LS_VERBOSE, "node(snd) has more message_handler, msg_type:4, count:2"),
            1);
}

TEST(MessageManagerTest, UnsubscribeWaitsForTheDeliveryInProgress) {
  class Slow : public VXMessageHandler {
   public:
    bool handle_message(const VXMessage&) override {
      entered = true;
      while (!release) std::this_thread::yield();
      finished = true;
      return true;
    }
    std::atomic<bool> entered{false}, release{false}, finished{false};
  };
  VXMessageManager manager;
  Slow slow;
  manager.subscribe(&slow, VXMessageFilter(1));
  std::thread sender([&] { manager.dispatch(VXMessage(1)); });
  while (!slow.entered) std::this_thread::yield();
  std::atomic<bool> unsubscribed{false};
  std::thread leaver([&] {
    manager.unsubscribe(&slow, VXMessageFilter(1));
    unsubscribed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(unsubscribed) << "must wait for the handler to return";
  slow.release = true;
  leaver.join();
  sender.join();
  EXPECT_TRUE(slow.finished);
  EXPECT_TRUE(unsubscribed);
}

TEST(MessageManagerTest, ConcurrentDispatchAndSubscriptionChanges) {
  VXMessageManager manager;
  std::atomic<int> calls{0};
  class Counter : public VXMessageHandler {
   public:
    explicit Counter(std::atomic<int>* c) : c_(c) {}
    bool handle_message(const VXMessage&) override { return ++*c_ > 0; }
    std::atomic<int>* c_;
  };
  Counter a(&calls), b(&calls);
  manager.subscribe(&a, VXMessageFilter(1));
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&] {
      while (!stop) manager.dispatch(VXMessage(1));
    });
  }
  // Churn until the senders have delivered for a while (bounded).
  for (int i = 0; (i < 200 || calls.load() < 200) && i < 10000000; ++i) {
    manager.subscribe(&b, VXMessageFilter(1));
    manager.unsubscribe(&b, VXMessageFilter(1));
  }
  stop = true;
  for (auto& t : senders) t.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(manager.subscription_count(), 1u);
}

}  // namespace
}  // namespace vexa
