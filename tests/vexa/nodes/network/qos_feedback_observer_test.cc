#include <gtest/gtest.h>

#include <cstdint>

#include "src/vexa/nodes/network/resilience_controller/vx_qos_feedback_observer.h"

namespace vexa {
namespace {

VXNetQoSFeedbackInfo Feedback(uint32_t sender, int32_t v1 = 0, int32_t v2 = 0, int32_t v5 = 0,
                              int32_t v7 = 0) {
  VXNetQoSFeedbackInfo info;
  info.sender_ssrc = static_cast<int32_t>(sender);
  info.media_ssrc = 77;
  info.qos_value1 = v1;
  info.qos_value2 = v2;
  info.qos_value5 = v5;
  info.qos_value7 = v7;
  return info;
}

TEST(QosFeedbackObserverTest, ReceiversAreCappedAtFiveAndAgeOut) {
  QosFeedbackObserver observer;
  for (uint32_t r = 1; r <= 5; ++r) observer.OnQosFeedback(Feedback(r), static_cast<int32_t>(r), 100);
  observer.OnQosFeedback(Feedback(6), 6, 200);
  EXPECT_EQ(observer.ReceiverCount(), 5u);
  EXPECT_FALSE(observer.GetStreamFeedback(6).valid);  // its receiver is not tracked
  EXPECT_TRUE(observer.GetStreamFeedback(3).valid);
  EXPECT_EQ(observer.GetStreamFeedback(3).arrival_ms(), 100);
  EXPECT_FALSE(observer.GetCurrentFeedback().valid);  // more than one receiver
  // Feedback from known receivers does not refresh them while the map is full.
  observer.OnQosFeedback(Feedback(1), 1, 4000);
  observer.Prune(5100);
  EXPECT_EQ(observer.ReceiverCount(), 5u);
  observer.Prune(5101);
  EXPECT_EQ(observer.ReceiverCount(), 0u);
  EXPECT_FALSE(observer.GetStreamFeedback(1).valid);
  observer.OnQosFeedback(Feedback(9), 9, 5200);
  EXPECT_EQ(observer.ReceiverCount(), 1u);
  EXPECT_TRUE(observer.GetCurrentFeedback().valid);
  EXPECT_TRUE(observer.GetStreamFeedbackSingle(9).valid);
  EXPECT_FALSE(observer.GetStreamFeedbackSingle(3).valid);  // aged out of the stream map
}

TEST(QosFeedbackObserverTest, StartStateWithOneReceiver) {
  struct Case {
    int32_t v2, v5;
    bool startup;
  };
  const Case cases[] = {{2, 1500, true}, {2, 1499, false}, {3, 0, false}, {0, 0, true}, {0, 1, false}};
  for (const Case& c : cases) {
    QosFeedbackObserver observer;
    observer.OnQosFeedback(Feedback(1, 500, c.v2, c.v5, 0), 0, 10);
    EXPECT_EQ(observer.InStartup(), c.startup) << c.v2 << " " << c.v5;
    EXPECT_EQ(observer.FirstCompleteTime(), -1);
  }
  QosFeedbackObserver observer;
  observer.OnQosFeedback(Feedback(1, 500, 0, 0, 3), 0, 10);
  observer.OnQosFeedback(Feedback(1, 500, 0, 0, 3), 0, 20);
  EXPECT_EQ(observer.FirstCompleteTime(), 10);
  // A second receiver stops the start state from moving.
  QosFeedbackObserver two;
  two.OnQosFeedback(Feedback(1), 0, 10);
  two.OnQosFeedback(Feedback(2, 500, 3, 0, 3), 0, 10);
  EXPECT_TRUE(two.InStartup());
  EXPECT_EQ(two.FirstCompleteTime(), -1);
  EXPECT_TRUE(two.GetStreamFeedback(0).valid);
}

TEST(QosFeedbackObserverTest, ResetForgetsReceiversButKeepsStreams) {
  QosFeedbackObserver observer;
  observer.OnQosFeedback(Feedback(1, 500, 3, 0, 3), 4, 10);
  ASSERT_FALSE(observer.InStartup());
  observer.Reset();
  EXPECT_TRUE(observer.InStartup());
  EXPECT_EQ(observer.FirstCompleteTime(), -1);
  EXPECT_FALSE(observer.GetStreamFeedback(4).valid);
  observer.OnQosFeedback(Feedback(1), 5, 20);
  EXPECT_TRUE(observer.GetStreamFeedback(4).valid);  // the stream record was kept
}

}  // namespace
}  // namespace vexa
