#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/media/vx_engine_event_hub.h"
#include "src/vexa/engine/media/vx_pipeline_manager.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "tests/vexa/engine/media/track_doubles.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

using track_test::RecordingReceiverObserver;
using track_test::RecordingSenderObserver;
using ReceiverEvent = webrtc::ReceiverEventObserver::ReceiverEvent;

class EventHubTest : public ::testing::Test {
 protected:
  EventHubTest() {
    signaling_ = rtc::Thread::Create();
    signaling_->SetName("test_signaling", nullptr);
    signaling_->Start();
    hub_ = std::make_unique<VXEngineEventHub>(signaling_.get(), nullptr, nullptr);
    hub_->add_receiver_observer(kRecv, 2, &receiver_);
    hub_->add_sender_observer(kSend, 2, sender_);
  }
  ~EventHubTest() override {
    hub_.reset();
    signaling_->Stop();
  }

  // Runs an empty task on the signaling thread: every delivery posted before
  // it has run.
  void Drain() {
    signaling_->Invoke<void>(RTC_FROM_HERE, [] {});
  }

  static constexpr uint32_t kRecv = 31;
  static constexpr uint32_t kSend = 32;
  std::unique_ptr<rtc::Thread> signaling_;
  RecordingReceiverObserver receiver_;
  std::shared_ptr<RecordingSenderObserver> sender_ = std::make_shared<RecordingSenderObserver>();
  std::unique_ptr<VXEngineEventHub> hub_;
};

std::unique_ptr<VXMessage> HubMsg(int32_t type, uint32_t pipeline, uint32_t media_kind) {
  auto m = std::make_unique<VXMessage>(type);
  m->set_u32(3, pipeline).set_u32(8, media_kind);
  return m;
}

TEST_F(EventHubTest, EveryHandledTypeBecomesItsEventOnTheSignalingThread) {
  struct Case {
    int32_t type;
    bool receiver;
    int32_t kind;
    std::function<void(VXMessage*)> keys;
    std::function<void(const ReceiverEvent*, const webrtc::SenderEvent*)> check;
  };
  auto session = [](VXMessage* m) { m->set_u16(10, 44).set_i64(5, 9000000); };
  auto first_frame = [](VXMessage* m) { m->set_u16(10, 44).set_u16(11, 45); };
  auto sender_session = [](const ReceiverEvent*, const webrtc::SenderEvent* e) {
    EXPECT_EQ(static_cast<const webrtc::SenderSessionEvent*>(e)->event_session_id, 44);
  };
  auto ff = [](const ReceiverEvent* e, const webrtc::SenderEvent*) {
    auto* f = dynamic_cast<const webrtc::FirstFrameDecodedEvent*>(e);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->event_session_id, 44);
    EXPECT_EQ(f->subscribe_event_session_id, 45);
  };
  auto none = [](const ReceiverEvent*, const webrtc::SenderEvent*) {};
  auto no_keys = [](VXMessage*) {};
  const Case cases[] = {
      {1006, false, webrtc::kFirstRtpFeedback, no_keys, none},
      {1008, false, webrtc::kFirstPacketSent, session, sender_session},
      {1009, true, webrtc::kFirstPacketReceived, first_frame, ff},
      {1011, true, webrtc::kStreamSwitch,
       [](VXMessage* m) {
         m->set_int(1005, 1)
             .set_int(1008, 0x102)
             .set_int(1009, 3)
             .set_int(1010, 7)
             .set_int(1011, 0);
       },
       [](const ReceiverEvent* e, const webrtc::SenderEvent*) {
         auto* s = dynamic_cast<const webrtc::StreamSwitchEvent*>(e);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->reason, 7);
         EXPECT_EQ(s->from_index, 2) << "truncated to 8 bits";
         EXPECT_EQ(s->to_index, 3);
         EXPECT_TRUE(s->from_flag);
         EXPECT_FALSE(s->to_flag);
       }},
      {1014, false, webrtc::kActiveLayers, [](VXMessage* m) { m->set_u32(1013, 0x10003); },
       [](const ReceiverEvent*, const webrtc::SenderEvent* e) {
         EXPECT_EQ(static_cast<const webrtc::SenderSessionEvent*>(e)->active_layers(), 3);
       }},
      {1015, false, webrtc::kFirstFrameSent, session, sender_session},
      {2000, false, webrtc::kFirstFrameEncoded, session, sender_session},
      {2001, false, webrtc::kEncodeFailed, no_keys, none},
      {2002, true, webrtc::kFirstFrameDecoded, first_frame, ff},
      {2003, false, webrtc::kFirstFrameCaptured, session, sender_session},
      {3000, false, webrtc::kFirstFrameEncoded, session, sender_session},
      {3001, false, webrtc::kFirstFrameCaptured, session, sender_session},
      {3002, false, webrtc::kEncodeFailed, no_keys, none},
      {3003, true, webrtc::kFirstFrameWillDecode, first_frame, ff},
      {3004, true, webrtc::kFirstFrameDecoded, first_frame, ff},
      {3005, true, webrtc::kFirstKeyFrameReceived, first_frame, ff},
      {3006, false, webrtc::kPerformanceGear,
       [](VXMessage* m) {
         m->set_int(3000, 640)
             .set_int(3001, 360)
             .set_int(3002, 15)
             .set_int(3003, -1)
             .set_int(3009, 0)
             .set_int(3012, 4);
       },
       [](const ReceiverEvent*, const webrtc::SenderEvent* e) {
         auto* g = static_cast<const webrtc::PerformanceGearEvent*>(e);
         EXPECT_EQ(g->width, 640);
         EXPECT_EQ(g->height, 360);
         EXPECT_EQ(g->fps, 15);
         EXPECT_EQ(g->direction, -1);
         EXPECT_EQ(g->mode, 0);
         EXPECT_EQ(g->wanted_type, 4);
       }},
      {3007, true, webrtc::kDecodedFrameSizeChanged,
       [](VXMessage* m) { m->set_u32(3000, 1280).set_u32(3001, 720).set_u32(3008, 45); },
       [](const ReceiverEvent* e, const webrtc::SenderEvent*) {
         auto* s = dynamic_cast<const webrtc::DecodedFrameSizeChangedEvent*>(e);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->width, 1280u);
         EXPECT_EQ(s->height, 720u);
         EXPECT_EQ(s->rotation, 45u) << "an illegal rotation passes unchanged";
       }},
      {3008, true, webrtc::kFirstExternalSurfaceFrameDecoded,
       [](VXMessage* m) {
         m->set_u16(10, 1).set_u16(11, 2).set_u32(3000, 320).set_u32(3001, 240).set_u32(3008, 90);
       },
       [](const ReceiverEvent* e, const webrtc::SenderEvent*) {
         auto* s = dynamic_cast<const webrtc::FirstExternalSurfaceFrameDecodedEvent*>(e);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->event_session_id, 1);
         EXPECT_EQ(s->subscribe_event_session_id, 2);
         EXPECT_EQ(s->width, 320u);
         EXPECT_EQ(s->rotation, 90u);
       }},
      {3009, false, webrtc::kStreamFallback,
       [](VXMessage* m) {
         m->set_u32(3000, 960).set_u32(3001, 540).set_u32(3004, 5).set_u32(3006, 0x1202);
       },
       [](const ReceiverEvent*, const webrtc::SenderEvent* e) {
         auto* f = static_cast<const webrtc::StreamFallbackEvent*>(e);
         EXPECT_EQ(f->reason, 2);
         EXPECT_EQ(f->stream_mask, 5u);
         EXPECT_EQ(f->max_width, 960u);
         EXPECT_EQ(f->max_height, 540u);
       }},
      {3010, true, webrtc::kDecoderUsingSoftware, no_keys, none},
      {3011, true, webrtc::kMediaCodecException, no_keys, none},
      {3012, true, webrtc::kDecoderUsingInternalSurface, no_keys, none},
      {3202, true, webrtc::kVideoSubscribe,
       [](VXMessage* m) {
         m->set_u32(3203, 1)
             .set_u32(3204, 2)
             .set_bool(3205, true)
             .set_u32(3206, 0x1FF)
             .set_u32(3207, 14);
       },
       [](const ReceiverEvent* e, const webrtc::SenderEvent*) {
         auto* s = dynamic_cast<const webrtc::VideoSubscribeEvent*>(e);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->perf_sub_sid, 1u);
         EXPECT_EQ(s->perf_sub_tid, 2u);
         EXPECT_TRUE(s->perf_muted);
         EXPECT_EQ(s->stream_type, 255u);
         EXPECT_EQ(s->degrade_level, "kMainToMute");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const size_t r0 = receiver_.count();
    const size_t s0 = sender_->count();
    auto m = HubMsg(c.type, c.receiver ? kRecv : kSend, 2);
    c.keys(m.get());
    EXPECT_TRUE(hub_->on_message(std::move(m)));
    Drain();
    ASSERT_EQ(receiver_.count(), r0 + (c.receiver ? 1 : 0));
    ASSERT_EQ(sender_->count(), s0 + (c.receiver ? 0 : 1));
    if (c.receiver) {
      EXPECT_EQ(receiver_.events.back()->kind, c.kind);
      EXPECT_EQ(receiver_.threads.back(), signaling_.get());
      EXPECT_EQ(receiver_.kinds.back(), 2u);
      c.check(receiver_.events.back().get(), nullptr);
    } else {
      EXPECT_EQ(sender_->events.back()->kind, c.kind);
      EXPECT_EQ(sender_->threads.back(), signaling_.get());
      c.check(nullptr, sender_->events.back().get());
    }
  }
}

TEST_F(EventHubTest, MissingKeysAndUnknownTypesAreDroppedSilently) {
  struct Case {
    int32_t type;
    std::function<void(VXMessage*)> keys;
  };
  const Case cases[] = {
      {1008, [](VXMessage*) {}},
      {1009, [](VXMessage* m) { m->set_u16(10, 1); }},
      {3004, [](VXMessage* m) { m->set_u16(11, 1); }},
      {1014, [](VXMessage*) {}},
      {3006, [](VXMessage* m) { m->set_int(3000, 1).set_int(3001, 1); }},
      {3007, [](VXMessage* m) { m->set_u32(3000, 1).set_u32(3001, 1); }},
      {3202, [](VXMessage* m) { m->set_u32(3203, 1); }},
      {12, [](VXMessage* m) { m->set_u32(14, 5); }},  // not text
      {1016, [](VXMessage*) {}},
      {1017, [](VXMessage*) {}},
      {4000, [](VXMessage*) {}},
  };
  for (const Case& c : cases) {
    auto m = HubMsg(c.type, kRecv, 1);
    c.keys(m.get());
    EXPECT_FALSE(hub_->on_message(std::move(m))) << c.type;
  }
  // A stream switch for pipeline 0 is dropped too.
  hub_->add_receiver_observer(0, 2, &receiver_);
  auto sw = HubMsg(1011, 0, 2);
  sw->set_int(1005, 1).set_int(1008, 1).set_int(1009, 1).set_int(1010, 1).set_int(1011, 1);
  EXPECT_FALSE(hub_->on_message(std::move(sw)));
  EXPECT_FALSE(hub_->on_message(nullptr));
  Drain();
  EXPECT_EQ(receiver_.count(), 0u);
  EXPECT_EQ(sender_->count(), 0u);
}

TEST_F(EventHubTest, TimesComeFromKeyFiveOrNowAndReachTheObserverAsWallClock) {
  const int64_t offset_before = SteadyToSystemMillis(0);
  auto with_time = HubMsg(1009, kRecv, 1);
  with_time->set_u16(10, 1).set_u16(11, 1).set_i64(5, 1234567);
  ASSERT_TRUE(hub_->on_message(std::move(with_time)));
  const int64_t steady_now = SteadyTimeMillis();
  auto without = HubMsg(1009, kRecv, 1);
  without->set_u16(10, 1).set_u16(11, 1);
  ASSERT_TRUE(hub_->on_message(std::move(without)));
  Drain();
  const int64_t offset_after = SteadyToSystemMillis(0);
  ASSERT_EQ(receiver_.count(), 2u);
  // 1,234,567 us is 1,234 ms before the wall-clock shift.
  EXPECT_GE(receiver_.events[0]->time_ms, 1234 + std::min(offset_before, offset_after) - 1);
  EXPECT_LE(receiver_.events[0]->time_ms, 1234 + std::max(offset_before, offset_after) + 1);
  EXPECT_GE(receiver_.events[1]->time_ms, steady_now + std::min(offset_before, offset_after) - 5);
  EXPECT_LE(receiver_.events[1]->time_ms,
            SteadyTimeMillis() + std::max(offset_before, offset_after) + 5);
}

TEST_F(EventHubTest, GearModeAndDegradeNames) {
  struct Case {
    std::optional<bool> automatic;
    int32_t setting;
    int32_t mode;
  };
  const Case cases[] = {{true, 0, 2},         {true, 1, 2},         {false, 1, 1},
                        {std::nullopt, 1, 1}, {std::nullopt, 0, 0}, {false, 0, 0}};
  for (const Case& c : cases) {
    auto m = HubMsg(3006, kSend, 2);
    m->set_int(3000, 1)
        .set_int(3001, 1)
        .set_int(3002, 1)
        .set_int(3003, 1)
        .set_int(3009, c.setting)
        .set_int(3012, 1);
    if (c.automatic) m->set_bool(3010, *c.automatic);
    ASSERT_TRUE(hub_->on_message(std::move(m)));
    Drain();
    EXPECT_EQ(static_cast<webrtc::PerformanceGearEvent*>(sender_->events.back().get())->mode,
              c.mode);
  }
  const std::pair<uint32_t, const char*> names[] = {
      {0, "kInitState"}, {1, "kOtherToT1"},   {7, "kOtherToT0"}, {8, "kOtherToMute"},
      {13, "kMainToT0"}, {14, "kMainToMute"}, {15, ""},          {1000, ""}};
  for (const auto& n : names) EXPECT_EQ(VXEngineEventHub::DegradeLevelName(n.first), n.second);
}

TEST_F(EventHubTest, StreamSyncInfoIsDeliveredAtOnceOnThePostingThread) {
  auto m = HubMsg(12, kRecv, 1);
  m->set_text(14, std::string("sync\0info", 9));
  ASSERT_TRUE(hub_->on_message(std::move(m)));
  ASSERT_EQ(receiver_.count(), 1u) << "no wait for the signaling thread";
  EXPECT_EQ(receiver_.threads[0], rtc::Thread::Current());
  auto* e = dynamic_cast<webrtc::StreamSyncInfoEvent*>(receiver_.events[0].get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, webrtc::kStreamSyncInfo);
  EXPECT_EQ(e->data, std::string("sync\0info", 9));
}

TEST_F(EventHubTest, RegistrationRemovalAndDestructionDecideWhoHearsAnEvent) {
  // Re-registration: the second observer hears later events.
  RecordingReceiverObserver second;
  hub_->add_receiver_observer(kRecv, 2, &second);
  auto m = HubMsg(3010, kRecv, 2);
  ASSERT_TRUE(hub_->on_message(std::move(m)));
  Drain();
  EXPECT_EQ(receiver_.count(), 0u);
  EXPECT_EQ(second.count(), 1u);

  // A delivery queued before removal is discarded once the entry is gone.
  rtc::Event gate;
  signaling_->PostTask([&gate] { gate.Wait(rtc::Event::kForever); });
  ASSERT_TRUE(hub_->on_message(HubMsg(3010, kRecv, 2)));
  hub_->remove_receiver_observer(kRecv);
  hub_->remove_receiver_observer(999);  // missing entry: no error
  gate.Set();
  Drain();
  EXPECT_EQ(second.count(), 1u);

  // A null observer swallows; unknown pipeline ids are dropped at delivery.
  hub_->add_sender_observer(kSend, 1, nullptr);
  ASSERT_TRUE(hub_->on_message(HubMsg(1006, kSend, 1)));
  ASSERT_TRUE(hub_->on_message(HubMsg(1006, 4242, 1)));
  Drain();
  EXPECT_EQ(sender_->count(), 0u);

  // Destroying the hub with deliveries queued calls nobody.
  hub_->add_sender_observer(kSend, 1, sender_);
  rtc::Event gate2;
  signaling_->PostTask([&gate2] { gate2.Wait(rtc::Event::kForever); });
  ASSERT_TRUE(hub_->on_message(HubMsg(1006, kSend, 1)));
  hub_.reset();
  gate2.Set();
  Drain();
  EXPECT_EQ(sender_->count(), 0u);
  EXPECT_EQ(sender_.use_count(), 1) << "the table released its share";
}

// Node messages through the pipeline manager, the hub and the tracks'
// observer proxies to the application's observers, in order.
TEST(EventHubWiringTest, NodeMessagesReachTheTrackObserversInOrder) {
  auto signaling = rtc::Thread::Create();
  signaling->Start();
  auto worker = rtc::Thread::Create();
  worker->Start();
  {
    VXEngineEventHub hub(signaling.get(), nullptr, worker.get());
    VXPipelineManager manager(nullptr, nullptr, worker.get());
    manager.set_event_hub(&hub);

    VXRecvTrackObserverProxy recv_proxy(2);
    auto send_proxy = std::make_shared<VXSendTrackObserverProxy>(2);
    hub.add_receiver_observer(5, 2, &recv_proxy);
    hub.add_sender_observer(6, 2, send_proxy);
    RecordingReceiverObserver app_receiver;
    RecordingSenderObserver app_sender;
    send_proxy->set_observer(&app_sender);

    const int32_t sender_types[] = {1008, 3001, 3000, 1015, 1006};
    for (int32_t type : sender_types) {
      VXMessage m(type);
      m.set_u32(3, 6).set_u32(8, 2).set_u16(10, 77);
      manager.dispatch(m);
    }
    const int32_t receiver_types[] = {1009, 3005, 3003, 3004};
    for (int32_t type : receiver_types) {
      VXMessage m(type);
      m.set_u32(3, 5).set_u32(8, 2).set_u16(10, 77).set_u16(11, 78);
      manager.dispatch(m);
    }
    ASSERT_TRUE(app_sender.wait_for(5));
    signaling->Invoke<void>(RTC_FROM_HERE, [] {});
    // The receive proxy held its events until the application's observer came.
    EXPECT_EQ(recv_proxy.pending_count(), 4u);
    EXPECT_GT(recv_proxy.first_packet_time(), 0);
    recv_proxy.set_observer(&app_receiver);
    ASSERT_EQ(app_receiver.count(), 4u);

    std::vector<int32_t> sender_kinds;
    for (auto& e : app_sender.events) sender_kinds.push_back(e->kind);
    EXPECT_EQ(sender_kinds,
              (std::vector<int32_t>{webrtc::kFirstPacketSent, webrtc::kFirstFrameCaptured,
                                    webrtc::kFirstFrameEncoded, webrtc::kFirstFrameSent,
                                    webrtc::kFirstRtpFeedback}));
    for (rtc::Thread* t : app_sender.threads) EXPECT_EQ(t, signaling.get());
    std::vector<int32_t> receiver_kinds;
    for (auto& e : app_receiver.events) receiver_kinds.push_back(e->kind);
    EXPECT_EQ(receiver_kinds,
              (std::vector<int32_t>{webrtc::kFirstPacketReceived, webrtc::kFirstKeyFrameReceived,
                                    webrtc::kFirstFrameWillDecode, webrtc::kFirstFrameDecoded}));
    EXPECT_GT(send_proxy->feedback_time(), 0);
    manager.set_event_hub(nullptr);
  }
  worker->Stop();
  signaling->Stop();
}

}  // namespace
}  // namespace vexa
