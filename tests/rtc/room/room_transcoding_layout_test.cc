// The mixing layout of a client-side transcoding task: the per-task send
// throttle, and the room's layout messages to the rendering user with a
// double of the engine's transcoding data manager (component 39).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_transcoding_layout.h"
#include "rtc/media/rtc_room.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/component_ids.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

TEST(LayoutSendThrottleTest, OneSendPerTaskEveryFiveSeconds) {
  struct Request {
    const char* task;
    int64_t now_ms;
    bool send_now;
    int64_t delay_ms;  // 0: no delayed send posted
  };
  struct Case {
    const char* name;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"second request 1 s later is sent 4 s later",
       {{"t", 1000, true, 0}, {"t", 2000, false, 4000}}},
      {"three within 5 s: one at once, one delayed, the third nothing",
       {{"t", 0, true, 0}, {"t", 1000, false, 4000}, {"t", 3000, false, 0}}},
      {"5 s or more after the last send goes at once",
       {{"t", 0, true, 0}, {"t", 5000, true, 0}, {"t", 12000, true, 0}}},
      {"tasks are throttled apart",
       {{"a", 0, true, 0}, {"b", 100, true, 0}, {"a", 200, false, 4800}, {"b", 300, false, 4800}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutSendThrottle throttle;
    int64_t next_id = 100;
    for (const Request& r : c.requests) {
      SCOPED_TRACE(std::string(r.task) + "@" + std::to_string(r.now_ms));
      const LayoutSendThrottle::Decision d =
          throttle.Request(r.task, r.now_ms, [&] { return ++next_id; });
      EXPECT_EQ(r.send_now, d.send_now);
      EXPECT_EQ(r.delay_ms, d.delay_ms);
      if (r.delay_ms > 0) {
        EXPECT_EQ(next_id, d.task_id);
        EXPECT_EQ(next_id, throttle.pending(r.task));
      }
    }
  }
}

TEST(LayoutSendThrottleTest, AfterTheDelayedSendANewWindowCanBeScheduled) {
  LayoutSendThrottle throttle;
  int64_t next_id = 0;
  auto ids = [&] { return ++next_id; };
  EXPECT_TRUE(throttle.Request("t", 0, ids).send_now);
  EXPECT_EQ(4000, throttle.Request("t", 1000, ids).delay_ms);
  EXPECT_EQ(0, throttle.Request("t", 2000, ids).delay_ms);
  throttle.DelayedSendDone("t");
  EXPECT_EQ(0, throttle.pending("t"));
  // The stored send time is that of the scheduling request (1000): the next
  // window is counted from there.
  const LayoutSendThrottle::Decision d = throttle.Request("t", 5500, ids);
  EXPECT_FALSE(d.send_now);
  EXPECT_EQ(500, d.delay_ms);
  EXPECT_TRUE(throttle.Request("t", 11000, ids).send_now);
}

TEST(LayoutPayloadTest, LittleEndianHeaderThenText) {
  const std::string text(300, 'x');
  const std::string payload = MakeLayoutPayload(text);
  ASSERT_EQ(8 + text.size(), payload.size());
  const unsigned char header[8] = {1, 0, 0, 0, 0x2C, 0x01, 0, 0};
  EXPECT_EQ(0, std::memcmp(header, payload.data(), 8));
  EXPECT_EQ(text, payload.substr(8));
}

class LayoutManagerDouble : public TranscodingDataManager {
 public:
  std::string GetServerMixImageJson(const std::string& task_id, const std::string& param_json,
                                    int32_t size_limit) override {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(task_id + " " + param_json + " " + std::to_string(size_limit));
    auto it = layouts_.find(task_id);
    return it == layouts_.end() ? std::string() : it->second;
  }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(asked_);
    return out;
  }
  std::map<std::string, std::string> layouts_;

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

class RoomLayoutTest : public ::testing::Test {
 protected:
  RoomLayoutTest() {
    SubscribeEvent(
        kBusEventRtmUserMessage,
        [this](const BusEvent& event) {
          auto request =
              GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event, "request_obj");
          auto channel = GetArg<int32_t>(event, "channel_type");
          std::lock_guard<std::mutex> lock(mutex_);
          if (request && *request) {
            messages_.push_back(std::dynamic_pointer_cast<signaling::P2pRequest>(*request));
          }
          if (channel) channels_.push_back(*channel);
        },
        "room_layout_test", engine_.context());
    SetInvokeStatusSink([this](const std::shared_ptr<EngineContext>&, const InvokeStatusReport& r) {
      if (r.api_name != "SendLastTranscodingData") return;
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(r.session + " " + std::to_string(r.code) + " " + r.message);
    });
    engine_.context()->SetComponent<TranscodingDataManager>(kComponentTranscodingDataManager,
                                                            manager_);
  }
  ~RoomLayoutTest() override {
    SetInvokeStatusSink(nullptr);
    if (room_) room_->DestroyRoom();
    engine_.Flush();
    UnsubscribeEvent(kBusEventRtmUserMessage, "room_layout_test", engine_.context());
  }
  void Join() {
    signaling_.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    engine_.ConnectSignaling();
    room_ = engine_.CreateRoom("room-l");
    room_->SetRtcRoomEventHandler(&handler_);
    ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, JoinRoomConfig{}));
    ASSERT_TRUE(handler_.WaitForStates(1));
    engine_.Flush();
  }
  template <typename Fn>
  void OnCore(Fn fn) {
    std::shared_ptr<RTCRoom> core = room_->GetCoreRoom().lock();
    ASSERT_TRUE(core);
    engine_.RunOnWorker([&] { fn(*core); });
    engine_.Flush();
  }
  std::vector<std::shared_ptr<signaling::P2pRequest>> TakeMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<signaling::P2pRequest>> out;
    out.swap(messages_);
    return out;
  }
  std::vector<std::string> TakeReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(reports_);
    return out;
  }

  testing::RoomTestEngine engine_;
  testing::ScriptedSignaling signaling_{engine_.context()};
  testing::RecordingRoomHandler handler_;
  std::shared_ptr<LayoutManagerDouble> manager_ = std::make_shared<LayoutManagerDouble>();
  RtcRoomProxy* room_ = nullptr;
  std::mutex mutex_;
  std::vector<std::shared_ptr<signaling::P2pRequest>> messages_;
  std::vector<int32_t> channels_;
  std::vector<std::string> reports_;
};

TEST_F(RoomLayoutTest, LayoutGoesToTheRenderingUserWithGrowingMessageIds) {
  const std::string layout = "{\"regions\":[1,2]}";
  manager_->layouts_ = {{"t1", layout}, {"t2", "{}"}, {"t4", "{\"r\":4}"}};
  Join();
  OnCore([](RTCRoom& core) {
    core.SetTranscoderParams("t1", "{\"p\":1}");
    core.SetTranscoderParams("t2", "{\"p\":2}");
    core.SetTranscoderParams("t4", "{\"p\":4}");
  });

  OnCore([](RTCRoom& core) { core.RequestTranscodingLayoutSend("t1", "renderer"); });
  auto sent = TakeMessages();
  ASSERT_EQ(1u, sent.size());
  ASSERT_TRUE(sent[0]);
  EXPECT_EQ(202220220401, sent[0]->id);
  EXPECT_EQ("renderer", sent[0]->to);
  EXPECT_EQ("me", sent[0]->from);
  EXPECT_EQ("room-l", sent[0]->room);
  EXPECT_EQ("app-1", sent[0]->app);
  EXPECT_TRUE(sent[0]->binary);
  EXPECT_EQ(2, sent[0]->ver);
  EXPECT_EQ(MakeLayoutPayload(layout), sent[0]->msg);
  EXPECT_EQ(static_cast<int32_t>(layout.size() + 8), sent[0]->length);
  EXPECT_EQ((std::vector<std::string>{"t1 {\"p\":1} 60000"}), manager_->Asked());
  EXPECT_EQ((std::vector<std::string>{"room-l 9999 {\"data_size\":17,\"transcode_uid\":\"renderer\"}"}),
            TakeReports());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(std::vector<int32_t>{1}, channels_);
  }

  // Within 5 s: a delayed send waits; nothing goes now.
  OnCore([](RTCRoom& core) {
    core.RequestTranscodingLayoutSend("t1", "renderer");
    EXPECT_NE(0, core.pending_layout_send("t1"));
  });
  EXPECT_TRUE(TakeMessages().empty());

  // No parameters: the manager is not asked. A layout of 3 bytes or less:
  // nothing sent or reported.
  OnCore([](RTCRoom& core) {
    core.RequestTranscodingLayoutSend("t3", "renderer");
    core.RequestTranscodingLayoutSend("t2", "renderer");
  });
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_EQ((std::vector<std::string>{"t2 {\"p\":2} 60000"}), manager_->Asked());

  OnCore([](RTCRoom& core) { core.RequestTranscodingLayoutSend("t4", "other"); });
  sent = TakeMessages();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(202220220402, sent[0]->id);
  EXPECT_EQ("other", sent[0]->to);
}

TEST_F(RoomLayoutTest, WithoutTheTranscodingDataManagerNothingIsSent) {
  manager_->layouts_ = {{"t1", "{\"regions\":[]}"}};
  engine_.context()->RemoveComponent(kComponentTranscodingDataManager);
  Join();
  OnCore([](RTCRoom& core) {
    core.SetTranscoderParams("t1", "{\"p\":1}");
    core.SendLastTranscodingData("t1", "renderer");
  });
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_TRUE(manager_->Asked().empty());
}

}  // namespace
}  // namespace vedodado
