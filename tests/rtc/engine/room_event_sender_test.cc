// RTCRoomEventSender: the head of its events, the argument texts, its log
// lines and the volume computation.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/engine/room_event_args.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/rtc/engine/callback_test_fixture.h"

namespace vedodado {
namespace {

using testing_support::LogCapture;

// Keeps a copy of every room callback event posted on a context.
class RoomEventSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMinLogLevel(kLogInfo);
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    for (uint32_t type : {kBusEventAppCallback, kBusEventFrequentRoomCallback}) {
      SubscribeEvent(
          type,
          [this](const BusEvent& event) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
          },
          "sender-test", context_);
    }
    sender_ = std::make_shared<RTCRoomEventSender>(context_, "room-1", "");
  }
  void TearDown() override {
    sender_.reset();
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }

  std::vector<BusEvent> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<BusEvent> events;
    events.swap(events_);
    return events;
  }
  static std::vector<std::string> Names(const BusEvent& event) {
    std::vector<std::string> names;
    for (const auto& arg : event.args()) names.push_back(arg.first);
    return names;
  }
  static std::string TextOf(const BusEvent& event, const char* name) {
    std::shared_ptr<BusArg> arg = FindBusArg(event, name);
    return arg ? arg->Text() : "<absent>";
  }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<RTCRoomEventSender> sender_;
  std::mutex mutex_;
  std::vector<BusEvent> events_;
};

TEST_F(RoomEventSenderTest, EventHeads) {
  using NameList = std::vector<std::string>;
  struct HeadCase {
    const char* operation;
    std::function<void(RTCRoomEventSender&)> send;
    uint32_t type;
    NameList names;
    const char* session;  // "session_id" text, null when absent
  };
  const HeadCase cases[] = {
      // Before the room joins the session id is empty.
      {"OnTokenWillExpire",
       [](RTCRoomEventSender& s) { s.OnTokenWillExpire(); },
       kBusEventAppCallback,
       {"callback_name", "room_id", "session_id"},
       ""},
      {"SetSessionId", [](RTCRoomEventSender& s) { s.SetSessionId("sess-9"); }, 0, {}, nullptr},
      {"OnError",
       [](RTCRoomEventSender& s) { s.OnError(-1); },
       kBusEventAppCallback,
       {"callback_name", "room_id", "session_id", "err"},
       "sess-9"},
      {"OnRoomStateChanged",
       [](RTCRoomEventSender& s) { s.OnRoomStateChanged("room-2", "u", 1, "x"); },
       kBusEventAppCallback,
       {"callback_name", "room_id", "session_id", "room_id", "user_id", "state", "extra_info"},
       "sess-9"},
      {"OnRemoteVideoStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnRemoteVideoStateChanged({"room-2", "u", 1}, 1, 2);
       },
       kBusEventAppCallback,
       {"callback_name", "room_id", "session_id", "room_id", "user_id", "stream_index", "state",
        "reason"},
       "sess-9"},
      {"OnRoomMessageReceived",
       [](RTCRoomEventSender& s) { s.OnRoomMessageReceived("u", "m"); },
       kBusEventFrequentRoomCallback,
       {"callback_name", "room_id", "user_id", "message"},
       nullptr},
      {"OnRoomMessageSendResult",
       [](RTCRoomEventSender& s) { s.OnRoomMessageSendResult(1, 0); },
       kBusEventFrequentRoomCallback,
       {"callback_name", "room_id", "msg_id", "error"},
       nullptr},
      {"onNeedAvatar",
       [](RTCRoomEventSender& s) { s.onNeedAvatar("u"); },
       kBusEventAppCallback,
       {"callback_name", "room_id", "user_id"},
       nullptr},
      {"OnAudioVolumeIndication",
       [](RTCRoomEventSender& s) { s.OnAudioVolumeIndication(nullptr, 0, 255); },
       kBusEventFrequentRoomCallback,
       {"callback_name", "room_id", "session_id", "speakers", "speaker_number", "total_volume",
        "nonlinear_total_volume"},
       "sess-9"},
      {"onReservedEvent1", [](RTCRoomEventSender& s) { s.onReservedEvent1(); }, 0, {}, nullptr},
      {"onReservedEvent3", [](RTCRoomEventSender& s) { s.onReservedEvent3(); }, 0, {}, nullptr},
  };
  for (const HeadCase& c : cases) {
    c.send(*sender_);
    std::vector<BusEvent> events = Take();
    if (c.type == 0) {
      EXPECT_TRUE(events.empty()) << c.operation;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.operation;
    const BusEvent& event = events[0];
    EXPECT_EQ(event.type(), c.type) << c.operation;
    EXPECT_EQ(Names(event), c.names) << c.operation;
    EXPECT_EQ(event.args()[1].second->Text(), "room-1") << c.operation;
    if (c.session != nullptr) {
      EXPECT_EQ(event.args()[2].second->Text(), c.session) << c.operation;
    }
  }
}

TEST_F(RoomEventSenderTest, ArgumentTexts) {
  sender_->OnFirstLocalAudioFrame(1);
  sender_->OnLocalVideoStateChanged(2, 3, 9);
  sender_->onMuteAllRemoteAudio("u", 2);
  sender_->OnUserMessageSendResult(-5, 0);
  const AudioVolumeInfo speakers[] = {{10, 20, "a"}, {30, 40, "b"}};
  sender_->OnAudioVolumeIndication(speakers, 2, 1);
  sender_->OnNetworkQuality({"me"}, {{"x"}, {"y"}});
  sender_->onLeaveRoom(RoomStatistics{});
  sender_->OnLocalStreamStats(LocalStreamStatistics{});
  sender_->OnForwardStreamEvent(nullptr, 0);
  sender_->OnRemoteAudioStateChanged({"r", "u", 1}, 7, 2);
  sender_->OnAudioFramePlayStateChanged({"u", "m"}, 4);
  std::vector<BusEvent> e = Take();
  ASSERT_EQ(e.size(), 11u);
  EXPECT_EQ(TextOf(e[0], "callback_name"), "OnFirstLocalAudioFrame");
  EXPECT_EQ(TextOf(e[0], "index"), "Screen");
  EXPECT_EQ(TextOf(e[1], "index"), "");                        // stream index 2 has no name...
  EXPECT_EQ(*FindBusArg(e[1], "index")->Value<int32_t>(), 2);  // ...and keeps its value
  EXPECT_EQ(TextOf(e[1], "state"), "Failed");
  EXPECT_EQ(TextOf(e[1], "error"), "unknow_error");
  EXPECT_EQ(TextOf(e[2], "mute_state"), "unknonw mute state");
  EXPECT_EQ(TextOf(e[3], "msg_id"), "-5");
  EXPECT_EQ(TextOf(e[4], "speakers"),
            "{(uid: a, linear_volume: 10, nonlinear_volume: 20, smooth_volume: 0),"
            "(uid: b, linear_volume: 30, nonlinear_volume: 40, smooth_volume: 0)}");
  EXPECT_EQ(TextOf(e[4], "speaker_number"), "2");
  EXPECT_EQ(TextOf(e[4], "nonlinear_total_volume"), "-110");
  EXPECT_EQ(TextOf(e[5], "local_net_quality"), "unknow_conversion");
  EXPECT_EQ(TextOf(e[5], "remote_net_qualities"), "{unknow_conversion,unknow_conversion}");
  EXPECT_EQ(TextOf(e[6], "stats"), "");
  EXPECT_EQ(TextOf(e[7], "stats"), "unknow_conversion");
  EXPECT_EQ(TextOf(e[8], "infos"), "{}");
  EXPECT_EQ(TextOf(e[8], "info_count"), "0");
  EXPECT_EQ(TextOf(e[9], "remote_stream_key"), "user_id: u, room_id: r, stream_index: 1");
  EXPECT_EQ(TextOf(e[9], "state"), "decoding");
  EXPECT_EQ(TextOf(e[10], "user"), "user_id: u, meta_data: m");
  EXPECT_EQ(TextOf(e[10], "state"), "played");
}

TEST(RoomEventArgsTest, RecordListsAreMovedInAndOtherValuesCopied) {
  std::vector<SpeakerVolumeRecord> speakers = {{"a", 1, 2, 0}, {"b", 3, 4, 0}};
  std::shared_ptr<BusArg> arg = MakeBusArg(speakers);
  EXPECT_TRUE(speakers.empty());
  ASSERT_TRUE(arg->Value<std::vector<SpeakerVolumeRecord>>());
  EXPECT_EQ(arg->Value<std::vector<SpeakerVolumeRecord>>()->size(), 2u);
  EXPECT_EQ(MakeBusArg(std::vector<SpeakerVolumeRecord>{})->Text(), "{}");

  std::vector<ForwardStreamStateRecord> states = {{"r", 1, 2}};
  EXPECT_EQ(MakeBusArg(states)->Text(), "{(room_id: r, state: 1, error: 2)}");
  EXPECT_TRUE(states.empty());

  std::vector<NetworkQualityRecord> qualities = {{"x"}, {"y"}};
  EXPECT_EQ(MakeBusArg(qualities)->Text(), "{unknow_conversion,unknow_conversion}");
  EXPECT_EQ(qualities.size(), 2u);

  // Codes with a text table keep their plain int32 value.
  std::shared_ptr<BusArg> mute = MakeBusArg(MuteStateCode{1});
  EXPECT_EQ(mute->Text(), "mute_state_on");
  ASSERT_TRUE(mute->Value<int32_t>());
  EXPECT_EQ(*mute->Value<int32_t>(), 1);
}

TEST(RoomEventSenderVolumeTest, NonlinearTotalVolume) {
  const struct {
    int32_t total;
    int32_t nonlinear;
  } cases[] = {{255, 0}, {0, -127}, {1, -110}, {128, -13}, {254, 0}, {300, 3}, {-5, -127}};
  for (const auto& c : cases) {
    EXPECT_EQ(RTCRoomEventSender::NonlinearTotalVolume(c.total), c.nonlinear) << c.total;
  }
}

TEST_F(RoomEventSenderTest, LogLines) {
  LogCapture log;
  sender_->onLeaveRoom(RoomStatistics{});
  sender_->onRoomWarning(-2001);
  sender_->onMuteAllRemoteAudio("u-1", 2);
  sender_->onUserPublishScreen("u-2", 3);
  sender_->OnRemoteAudioStateChanged({"r", "u-3", 0}, 1, 4);
  sender_->OnUserMuteVideo("u-4", 1);
  // Statistics, messages, volume, capture and state events write nothing.
  sender_->OnRtcStats(RoomStatistics{});
  sender_->OnUserMessageReceived("u", "m");
  sender_->OnAudioVolumeIndication(nullptr, 0, 0);
  sender_->OnUserStartAudioCapture("u");
  sender_->OnRoomStateChanged("room-1", "u", 1, "");
  std::vector<LogCapture::Line> lines;
  for (const LogCapture::Line& line : log.Lines()) {
    if (line.tag == "Room") lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 6u);
  const struct {
    int32_t level;
    const char* function;
    const char* text;
  } expected[] = {
      {kLogError, "vedodado::RTCRoomEventSender::onLeaveRoom", "RTCRoomEventSender::OnLeaveRoom"},
      {kLogError, "vedodado::RTCRoomEventSender::onRoomWarning",
       "RTCRoomEventSender::OnRoomWarning. warning_code:-2001"},
      {kLogInfo, "vedodado::RTCRoomEventSender::onMuteAllRemoteAudio",
       "RTCRoomEventSender::OnMuteAllRemoteAudio. uid:u-1, muted:0, room_id:room-1"},
      {kLogInfo, "vedodado::RTCRoomEventSender::onUserPublishScreen",
       "RTCRoomEventSender::OnUserPublishStream. user_id:u-2, MediaStreamType:3, room_id:room-1"},
      {kLogInfo, "vedodado::RTCRoomEventSender::OnRemoteAudioStateChanged",
       "RTCRoomEventSender::OnRemoteAudioStateChanged. state:starting, reason:4\n"},
      {kLogInfo, "vedodado::RTCRoomEventSender::OnUserMuteVideo",
       "RTCRoomEventSender::OnUserMuteVideo. uid:u-4, muted:1"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].level, expected[i].level) << i;
    EXPECT_EQ(lines[i].function, expected[i].function) << i;
    EXPECT_EQ(lines[i].text, expected[i].text) << i;
  }
}

TEST_F(RoomEventSenderTest, WithoutABusEventsAreDroppedQuietly) {
  context_->Shutdown();
  sender_->OnError(-1);
  sender_->OnNetworkQuality({"me"}, {});
  EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace vedodado
