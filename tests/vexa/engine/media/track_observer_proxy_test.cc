#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "tests/vexa/engine/media/track_doubles.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"

namespace vexa {
namespace {

using track_test::RecordingReceiverObserver;
using track_test::RecordingSenderObserver;
using ReceiverEvent = webrtc::ReceiverEventObserver::ReceiverEvent;

class FirstPacketRecorder : public webrtc::RtpReceiverObserverInterface {
 public:
  void OnFirstPacketReceived(cricket::MediaType type) override { types.push_back(type); }
  std::vector<cricket::MediaType> types;
};

class RemoteReceivedRecorder : public webrtc::RtpRemoteReceivedObserverInterface {
 public:
  void OnRemoteReceived(int64_t time_ms) override { times.push_back(time_ms); }
  std::vector<int64_t> times;
};

std::unique_ptr<ReceiverEvent> ProxyRecvEvent(int32_t kind, int64_t time) {
  return std::make_unique<ReceiverEvent>(kind, time);
}

TEST(TrackObserverProxyTest, HeldBackEventsGoOutInOrderWithTheProxysKind) {
  VXRecvTrackObserverProxy proxy(2);
  proxy.on_event(1, ProxyRecvEvent(webrtc::kFirstFrameDecoded, 10));
  proxy.on_event(1, ProxyRecvEvent(webrtc::kStreamSwitch, 11));
  proxy.on_event(1, ProxyRecvEvent(webrtc::kDecodedFrameSizeChanged, 12));
  proxy.set_observer(nullptr);
  EXPECT_EQ(proxy.pending_count(), 3u) << "a null observer leaves them pending";
  RecordingReceiverObserver observer;
  proxy.set_observer(&observer);
  ASSERT_EQ(observer.count(), 3u);
  EXPECT_EQ(observer.kinds, (std::vector<uint32_t>{2, 2, 2}));
  EXPECT_EQ(observer.events[0]->time_ms, 10);
  EXPECT_EQ(observer.events[2]->time_ms, 12);
  EXPECT_EQ(proxy.pending_count(), 0u);
  proxy.on_event(1, ProxyRecvEvent(webrtc::kVideoSubscribe, 13));
  ASSERT_EQ(observer.count(), 4u);
  EXPECT_EQ(observer.kinds.back(), 1u) << "direct events keep the hub's kind";
  EXPECT_EQ(proxy.get_observer(), &observer);

  VXSendTrackObserverProxy send(1);
  send.on_event(2, std::make_unique<webrtc::SenderEvent>(webrtc::kFirstFrameEncoded, 1));
  send.on_event(2, std::make_unique<webrtc::SenderEvent>(webrtc::kFirstPacketSent, 2));
  RecordingSenderObserver sender_observer;
  send.set_observer(&sender_observer);
  ASSERT_EQ(sender_observer.count(), 2u);
  EXPECT_EQ(sender_observer.kinds, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(sender_observer.events[1]->kind, webrtc::kFirstPacketSent);
}

TEST(TrackObserverProxyTest, FirstPacketMilestoneIsTakenOnce) {
  struct Case {
    uint32_t media_kind;
    int64_t first_time;
    cricket::MediaType expected_type;
    bool late_notified;  // late observer and callback need a time above 0
  };
  const Case cases[] = {{1, 50, cricket::MEDIA_TYPE_AUDIO, true},
                        {2, 60, cricket::MEDIA_TYPE_VIDEO, true},
                        {2, 0, cricket::MEDIA_TYPE_VIDEO, false}};
  for (const Case& c : cases) {
    VXRecvTrackObserverProxy proxy(c.media_kind);
    FirstPacketRecorder early;
    std::vector<int64_t> early_times;
    proxy.set_rtp_observer(&early);
    proxy.set_milestone_callback([&](int64_t t) { early_times.push_back(t); });
    proxy.on_event(c.media_kind, ProxyRecvEvent(webrtc::kFirstPacketReceived, c.first_time));
    proxy.on_event(c.media_kind, ProxyRecvEvent(webrtc::kFirstPacketReceived, c.first_time + 100));
    EXPECT_EQ(proxy.first_packet_time(), c.first_time);
    EXPECT_EQ(early.types, (std::vector<cricket::MediaType>{c.expected_type}));
    EXPECT_EQ(early_times, (std::vector<int64_t>{c.first_time}));
    EXPECT_EQ(proxy.pending_count(), 2u) << "both are still forwarded";

    FirstPacketRecorder late;
    std::vector<int64_t> late_times;
    proxy.set_rtp_observer(&late);
    proxy.set_milestone_callback([&](int64_t t) { late_times.push_back(t); });
    EXPECT_EQ(late.types.size(), c.late_notified ? 1u : 0u);
    EXPECT_EQ(late_times.size(), c.late_notified ? 1u : 0u);
  }
}

TEST(TrackObserverProxyTest, EveryFeedbackEventUpdatesTheSendMilestone) {
  VXSendTrackObserverProxy proxy(2);
  RemoteReceivedRecorder rtp;
  std::vector<int64_t> times;
  proxy.set_rtp_observer(&rtp);
  proxy.set_milestone_callback([&](int64_t t) { times.push_back(t); });
  EXPECT_TRUE(times.empty()) << "no feedback yet";
  proxy.on_event(2, std::make_unique<webrtc::SenderEvent>(webrtc::kFirstRtpFeedback, 100));
  proxy.on_event(2, std::make_unique<webrtc::SenderEvent>(webrtc::kFirstRtpFeedback, 250));
  proxy.on_event(2, std::make_unique<webrtc::SenderEvent>(webrtc::kFirstFrameSent, 300));
  EXPECT_EQ(times, (std::vector<int64_t>{100, 250}));
  EXPECT_EQ(rtp.times, (std::vector<int64_t>{100, 250}));
  EXPECT_EQ(proxy.feedback_time(), 250);
  RemoteReceivedRecorder late_rtp;
  proxy.set_rtp_observer(&late_rtp);
  EXPECT_EQ(late_rtp.times, (std::vector<int64_t>{250})) << "told at once";
  std::vector<int64_t> late;
  proxy.set_milestone_callback([&](int64_t t) { late.push_back(t); });
  EXPECT_EQ(late, (std::vector<int64_t>{250}));
  EXPECT_EQ(proxy.pending_count(), 3u);
}

}  // namespace
}  // namespace vexa
