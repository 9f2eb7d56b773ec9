// Every room event: the sender builds the bus event, the manager queues it
// and the dispatcher calls the right handler method with the right values,
// on "rtc_callback_queue" - for the video engine (room handler and video
// handler) and for the older engine (one engine handler).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corvane/rtc_stream_observers.h"
#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/engine/room_event_args.h"
#include "tests/rtc/engine/callback_test_fixture.h"

namespace vedodado {
namespace {

using testing_support::CallbackDeliveryTest;
using testing_support::LogCapture;

struct RoomCase {
  const char* operation;
  std::function<void(RTCRoomEventSender&)> send;
  std::string video_engine;  // call seen by the video engine's handlers ("" = none)
  std::string older_engine;  // call seen by the older engine's handler ("" = none)
};

const VideoProfileInfo kProfiles[] = {{640, 360, 15, 500, 0, 1, 0, 2},
                                      {320, 180, 15, 200, 0, 1, 0, 2}};

StreamInfo PublishedStream() {
  StreamInfo stream;
  stream.user_id = "pub";
  stream.has_video = true;
  stream.has_audio = true;
  stream.profiles = kProfiles;
  stream.profile_count = 2;
  stream.max_profile = kProfiles[0];
  return stream;
}
constexpr char kStreamText[] =
    "{pub screen=false video=true audio=true [640x360/15/500,320x180/15/200] max=640x360/15/500}";

// The caller's texts live only during the call: each case builds them in
// buffers that are scribbled over right after the call.
std::string Scratch(const char* text) { return text; }

std::vector<RoomCase> RoomCases() {
  const std::string bin("a\0b\0c", 5);
  std::vector<RoomCase> cases = {
      {"OnRoomStateChanged",
       [](RTCRoomEventSender& s) { s.OnRoomStateChanged("room-other", "u-1", 3, "x"); },
       "room:OnRoomStateChanged(room-other, u-1, 3, x)",
       "engine:OnRoomStateChanged(room-other, u-1, 3, x)"},
      {"OnStreamStateChanged",
       [](RTCRoomEventSender& s) { s.OnStreamStateChanged("room-1", "u-1", -1, "y"); },
       "room:OnStreamStateChanged(room-1, u-1, -1, y)",
       "engine:OnStreamStateChanged(room-1, u-1, -1, y)"},
      {"onLeaveRoom",
       [](RTCRoomEventSender& s) {
         RoomStatistics stats;
         stats.duration_s = 42;
         stats.user_count = 3;
         stats.rtt = 17;
         s.onLeaveRoom(stats);
       },
       "room:OnLeaveRoom({duration=42 users=3 rtt=17})",
       "engine:OnLeaveRoom({duration=42 users=3 rtt=17})"},
      {"onRoomWarning", [](RTCRoomEventSender& s) { s.onRoomWarning(-2001); },
       "room:OnWarning(-2001)", "engine:OnWarning(-2001)"},
      {"OnError", [](RTCRoomEventSender& s) { s.OnError(-1001); }, "room:OnError(-1001)",
       "engine:OnError(-1001)"},
      {"OnTokenWillExpire", [](RTCRoomEventSender& s) { s.OnTokenWillExpire(); },
       "room:OnTokenWillExpire()", "engine:OnTokenWillExpire()"},
      {"OnRtcStats",
       [](RTCRoomEventSender& s) {
         RoomStatistics stats;
         stats.duration_s = 7;
         s.OnRtcStats(stats);
       },
       "room:OnRtcStats({duration=7 users=0 rtt=0})",
       "engine:OnRtcStats({duration=7 users=0 rtt=0})"},
      {"OnLocalStreamStats",
       [](RTCRoomEventSender& s) {
         LocalStreamStatistics stats;
         stats.is_screen = true;
         stats.audio_sent_kbitrate = 32;
         stats.video_sent_kbitrate = 800;
         s.OnLocalStreamStats(stats);
       },
       "room:OnLocalStreamStats({screen=true audio=32 video=800})",
       "engine:OnLocalStreamStats({screen=true audio=32 video=800})"},
      {"OnRemoteStreamStats",
       [](RTCRoomEventSender& s) {
         std::string uid = Scratch("peer");
         RemoteStreamStatistics stats;
         stats.uid = uid.c_str();
         stats.audio_kbitrate = 48;
         stats.video_kbitrate = 1200;
         s.OnRemoteStreamStats(stats);
         uid.assign(uid.size(), '#');
       },
       "room:OnRemoteStreamStats({peer screen=false audio=48 video=1200})",
       "engine:OnRemoteStreamStats({peer screen=false audio=48 video=1200})"},
      {"OnUserJoined",
       [](RTCRoomEventSender& s) {
         std::string uid = Scratch("u-2");
         std::string extra = Scratch("hello");
         s.OnUserJoined(UserInfo{uid.c_str(), extra.c_str()}, 350);
         uid.assign(uid.size(), '#');
         extra.assign(extra.size(), '#');
       },
       "room:OnUserJoined({u-2|hello}, 350)", "engine:OnUserJoined({u-2|hello}, 350)"},
      {"onUserLeave", [](RTCRoomEventSender& s) { s.onUserLeave("u-2", 1); },
       "room:OnUserLeave(u-2, 1)", "engine:OnUserLeave(u-2, 1)"},
      {"onMuteAllRemoteAudio", [](RTCRoomEventSender& s) { s.onMuteAllRemoteAudio("u-2", 1); },
       "room:OnMuteAllRemoteAudio(u-2, 1)", "engine:OnMuteAllRemoteAudio(u-2, 1)"},
      {"onMuteAllRemoteVideo", [](RTCRoomEventSender& s) { s.onMuteAllRemoteVideo("u-2", 2); },
       "room:OnMuteAllRemoteVideo(u-2, 2)", "engine:OnMuteAllRemoteVideo(u-2, 2)"},
      {"onStreamRemove", [](RTCRoomEventSender& s) { s.onStreamRemove(PublishedStream(), 3); },
       std::string("room:OnStreamRemove(") + kStreamText + ", 3)",
       std::string("engine:OnStreamRemove(") + kStreamText + ", 3)"},
      {"onStreamAdd", [](RTCRoomEventSender& s) { s.onStreamAdd(PublishedStream()); },
       std::string("room:OnStreamAdd(") + kStreamText + ")",
       std::string("engine:OnStreamAdd(") + kStreamText + ")"},
      {"onUserPublishStream", [](RTCRoomEventSender& s) { s.onUserPublishStream("u-3", 2); },
       "room:onUserPublishStream(u-3, 2)", "engine:onUserPublishStream(u-3, 2)"},
      {"onUserUnpublishStream", [](RTCRoomEventSender& s) { s.onUserUnpublishStream("u-3", 2, 5); },
       "room:onUserUnpublishStream(u-3, 2, 5)", "engine:onUserUnpublishStream(u-3, 2, 5)"},
      {"onUserPublishScreen", [](RTCRoomEventSender& s) { s.onUserPublishScreen("u-3", 1); },
       "room:onUserPublishScreen(u-3, 1)", "engine:onUserPublishScreen(u-3, 1)"},
      {"onUserUnpublishScreen", [](RTCRoomEventSender& s) { s.onUserUnpublishScreen("u-3", 1, 4); },
       "room:onUserUnpublishScreen(u-3, 1, 4)", "engine:onUserUnpublishScreen(u-3, 1, 4)"},
      {"onStreamSubscribed",
       [](RTCRoomEventSender& s) {
         s.onStreamSubscribed(0, "u-3", SubscribeInfo{false, true, true, 2, 1});
       },
       "room:OnStreamSubscribed(0, u-3, {screen=false video=true audio=true index=2 priority=1})",
       "engine:OnStreamSubscribed(0, u-3, {screen=false video=true audio=true index=2 "
       "priority=1})"},
      {"onStreamPublishSuccess",
       [](RTCRoomEventSender& s) { s.onStreamPublishSuccess("u-1", true); },
       "room:OnStreamPublishSucceed(u-1, true)", "engine:OnStreamPublishSucceed(u-1, true)"},
      {"OnRoomMessageReceived",
       [](RTCRoomEventSender& s) { s.OnRoomMessageReceived("u-4", "hi all"); },
       "room:OnRoomMessageReceived(u-4, hi all)", "engine:OnRoomMessageReceived(u-4, hi all)"},
      {"OnRoomBinaryMessageReceived",
       [bin](RTCRoomEventSender& s) {
         std::string data = bin;
         s.OnRoomBinaryMessageReceived("u-4", 5, reinterpret_cast<const uint8_t*>(data.data()));
         data.assign(data.size(), '#');
       },
       "room:OnRoomBinaryMessageReceived(u-4, 5, " + bin + ")",
       "engine:OnRoomBinaryMessageReceived(u-4, 5, " + bin + ")"},
      {"OnUserMessageReceived",
       [](RTCRoomEventSender& s) { s.OnUserMessageReceived("u-4", "psst"); },
       "room:OnUserMessageReceived(u-4, psst)", "engine:OnUserMessageReceived(u-4, psst)"},
      {"OnUserBinaryMessageReceived",
       [bin](RTCRoomEventSender& s) {
         s.OnUserBinaryMessageReceived("u-4", 5, reinterpret_cast<const uint8_t*>(bin.data()));
       },
       "room:OnUserBinaryMessageReceived(u-4, 5, " + bin + ")",
       "engine:OnUserBinaryMessageReceived(u-4, 5, " + bin + ")"},
      {"OnUserMessageSendResult", [](RTCRoomEventSender& s) { s.OnUserMessageSendResult(-1, 0); },
       "room:OnUserMessageSendResult(-1, 0)", "engine:OnUserMessageSendResult(-1, 0)"},
      {"OnRoomMessageSendResult", [](RTCRoomEventSender& s) { s.OnRoomMessageSendResult(12, 3); },
       "room:OnRoomMessageSendResult(12, 3)", "engine:OnRoomMessageSendResult(12, 3)"},
      {"OnRoomModeChanged", [](RTCRoomEventSender& s) { s.OnRoomModeChanged(1); },
       "room:OnRoomModeChanged(1)", "engine:OnRoomModeChanged(1)"},
      {"onSubscribe", [](RTCRoomEventSender& s) { s.onSubscribe("u-5", true); },
       "room:OnSubscribe(u-5, true)", "engine:OnSubscribe(u-5, true)"},
      {"onUnSubscribe", [](RTCRoomEventSender& s) { s.onUnSubscribe("u-5", false); },
       "room:OnUnSubscribe(u-5, false)", "engine:OnUnSubscribe(u-5, false)"},
      {"onReservedEvent1", [](RTCRoomEventSender& s) { s.onReservedEvent1(); }, "", ""},
      {"onReservedEvent2", [](RTCRoomEventSender& s) { s.onReservedEvent2(); }, "", ""},
      // No room-level row takes OnNeedAvatar: it is logged as unknown.
      {"onNeedAvatar", [](RTCRoomEventSender& s) { s.onNeedAvatar("u-6"); }, "", ""},
      {"OnVideoStreamBanned", [](RTCRoomEventSender& s) { s.OnVideoStreamBanned("u-6", true); },
       "room:OnVideoStreamBanned(u-6, true)", "engine:OnVideoStreamBanned(u-6, true)"},
      {"OnAVSyncStateChange", [](RTCRoomEventSender& s) { s.OnAVSyncStateChange(2); },
       "room:OnAVSyncStateChange(2)", "engine:OnAVSyncStateChange(2)"},
      {"OnAudioStreamBanned", [](RTCRoomEventSender& s) { s.OnAudioStreamBanned("u-6", false); },
       "room:OnAudioStreamBanned(u-6, false)", "engine:OnAudioStreamBanned(u-6, false)"},
      {"OnForwardStreamStateChanged",
       [](RTCRoomEventSender& s) {
         std::string r2 = Scratch("r2");
         const ForwardStreamStateInfo infos[] = {{r2.c_str(), 1, 0}, {"r3", 2, -5}};
         s.OnForwardStreamStateChanged(infos, 2);
         r2.assign(r2.size(), '#');
       },
       "room:OnForwardStreamStateChanged([{r2,1,0},{r3,2,-5}])",
       "engine:OnForwardStreamStateChanged([{r2,1,0},{r3,2,-5}])"},
      {"OnForwardStreamEvent",
       [](RTCRoomEventSender& s) {
         const ForwardStreamEventInfo infos[] = {{"r2", 4}};
         s.OnForwardStreamEvent(infos, 1);
       },
       "room:OnForwardStreamEvent([{r2,4}])", "engine:OnForwardStreamEvent([{r2,4}])"},
      {"onReservedEvent3", [](RTCRoomEventSender& s) { s.onReservedEvent3(); }, "", ""},
      // Volume indications reach the older engine only.
      {"OnAudioVolumeIndication",
       [](RTCRoomEventSender& s) {
         const AudioVolumeInfo speakers[] = {{10, 20, "u-1"}, {30, 40, "u-2"}};
         s.OnAudioVolumeIndication(speakers, 2, 128);
       },
       "", "engine:OnAudioVolumeIndication([{u-1,10,20},{u-2,30,40}], 128)"},
      {"OnUserMuteAudio", [](RTCRoomEventSender& s) { s.OnUserMuteAudio("u-7", 1); },
       "video:OnUserMuteAudio(room-1, u-7, 1)", "engine:OnUserMuteAudio(u-7, 1)"},
      {"OnUserEnableLocalAudio",
       [](RTCRoomEventSender& s) { s.OnUserEnableLocalAudio("u-7", true); }, "",
       "engine:OnUserEnableLocalAudio(u-7, true)"},
      {"OnUserStartAudioCapture", [](RTCRoomEventSender& s) { s.OnUserStartAudioCapture("u-7"); },
       "video:OnUserStartAudioCapture(room-1, u-7)", "engine:OnUserStartAudioCapture(u-7)"},
      {"OnUserStopAudioCapture", [](RTCRoomEventSender& s) { s.OnUserStopAudioCapture("u-7"); },
       "video:OnUserStopAudioCapture(room-1, u-7)", "engine:OnUserStopAudioCapture(u-7)"},
      {"OnUserStartVideoCapture", [](RTCRoomEventSender& s) { s.OnUserStartVideoCapture("u-7"); },
       "video:OnUserStartVideoCapture(room-1, u-7)", "engine:OnUserStartVideoCapture(u-7)"},
      {"OnUserStopVideoCapture", [](RTCRoomEventSender& s) { s.OnUserStopVideoCapture("u-7"); },
       "video:OnUserStopVideoCapture(room-1, u-7)", "engine:OnUserStopVideoCapture(u-7)"},
      {"OnFirstLocalAudioFrame", [](RTCRoomEventSender& s) { s.OnFirstLocalAudioFrame(1); },
       "video:OnFirstLocalAudioFrame(1)", "engine:OnFirstLocalAudioFrame(1)"},
      {"OnFirstRemoteAudioFrame",
       [](RTCRoomEventSender& s) {
         std::string user = Scratch("u-8");
         s.OnFirstRemoteAudioFrame(RemoteStreamKey{"room-1", user.c_str(), 0});
         user.assign(user.size(), '#');
       },
       "video:OnFirstRemoteAudioFrame({room-1,u-8,0})",
       "engine:OnFirstRemoteAudioFrame({room-1,u-8,0})"},
      {"OnLocalAudioStateChanged", [](RTCRoomEventSender& s) { s.OnLocalAudioStateChanged(1, 0); },
       "video:OnLocalAudioStateChanged(1, 0)", "engine:OnLocalAudioStateChanged(1, 0)"},
      {"OnRemoteAudioStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnRemoteAudioStateChanged(RemoteStreamKey{"room-1", "u-8", 0}, 2, 4);
       },
       "video:OnRemoteAudioStateChanged({room-1,u-8,0}, 2, 4)",
       "engine:OnRemoteAudioStateChanged({room-1,u-8,0}, 2, 4)"},
      {"OnSimulcastSubscribeFallback",
       [](RTCRoomEventSender& s) {
         s.OnSimulcastSubscribeFallback(SimulcastFallbackInfo{"u-8", true, 0, 2, false, true, 1});
       },
       "video:OnSimulcastSubscribeFallback({u-8 screen=true 0->2 false->true reason=1})",
       "engine:OnSimulcastSubscribeFallback({u-8 screen=true 0->2 false->true reason=1})"},
      {"OnFirstLocalVideoFrameCaptured",
       [](RTCRoomEventSender& s) {
         s.OnFirstLocalVideoFrameCaptured(0, {640, 360, 90});
       },
       "video:OnFirstLocalVideoFrameCaptured(0, {640x360@90})",
       "engine:OnFirstLocalVideoFrameCaptured(0, {640x360@90})"},
      {"OnLocalVideoSizeChanged",
       [](RTCRoomEventSender& s) {
         s.OnLocalVideoSizeChanged(1, {1920, 1080, 0});
       },
       "video:OnLocalVideoSizeChanged(1, {1920x1080@0})",
       "engine:OnLocalVideoSizeChanged(1, {1920x1080@0})"},
      {"OnRemoteVideoSizeChanged",
       [](RTCRoomEventSender& s) {
         s.OnRemoteVideoSizeChanged(RemoteStreamKey{"room-x", "u-9", 1}, {1280, 720, 180});
       },
       "video:OnRemoteVideoSizeChanged({room-x,u-9,1}, {1280x720@180})",
       "engine:OnRemoteVideoSizeChanged({room-x,u-9,1}, {1280x720@180})"},
      {"OnFirstRemoteVideoFrameRendered",
       [](RTCRoomEventSender& s) {
         s.OnFirstRemoteVideoFrameRendered(RemoteStreamKey{"room-x", "u-9", 0}, {320, 240, 270});
       },
       "video:OnFirstRemoteVideoFrameRendered({room-x,u-9,0}, {320x240@270})",
       "engine:OnFirstRemoteVideoFrameRendered({room-x,u-9,0}, {320x240@270})"},
      {"OnUserMuteVideo", [](RTCRoomEventSender& s) { s.OnUserMuteVideo("u-9", 0); },
       "video:OnUserMuteVideo(room-1, u-9, 0)", "engine:OnUserMuteVideo(u-9, 0)"},
      {"OnUserEnableLocalVideo",
       [](RTCRoomEventSender& s) { s.OnUserEnableLocalVideo("u-9", false); }, "",
       "engine:OnUserEnableLocalVideo(u-9, false)"},
      {"OnLocalVideoStateChanged",
       [](RTCRoomEventSender& s) { s.OnLocalVideoStateChanged(1, 2, 0); },
       "video:OnLocalVideoStateChanged(1, 2, 0)", "engine:OnLocalVideoStateChanged(1, 2, 0)"},
      {"OnRemoteVideoStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnRemoteVideoStateChanged(RemoteStreamKey{"room-x", "u-9", 1}, 3, 6);
       },
       "video:OnRemoteVideoStateChanged({room-x,u-9,1}, 3, 6)",
       "engine:OnRemoteVideoStateChanged({room-x,u-9,1}, 3, 6)"},
      {"OnAudioFrameSendStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnAudioFrameSendStateChanged({"u-10", "meta"}, 1);
       },
       "video:OnAudioFrameSendStateChanged(room-1, {u-10|meta}, 1)",
       "engine:OnAudioFrameSendStateChanged({u-10|meta}, 1)"},
      {"OnVideoFrameSendStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnVideoFrameSendStateChanged({"u-10", "m2"}, 0);
       },
       "video:OnVideoFrameSendStateChanged(room-1, {u-10|m2}, 0)",
       "engine:OnVideoFrameSendStateChanged({u-10|m2}, 0)"},
      {"OnScreenVideoFrameSendStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnScreenVideoFrameSendStateChanged({"u-10", ""}, 2);
       },
       "video:OnScreenVideoFrameSendStateChanged(room-1, {u-10|}, 2)",
       "engine:OnScreenVideoFrameSendStateChanged({u-10|}, 2)"},
      {"OnAudioFramePlayStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnAudioFramePlayStateChanged({"u-11", "a"}, 1);
       },
       "video:OnAudioFramePlayStateChanged(room-1, {u-11|a}, 1)",
       "engine:OnAudioFramePlayStateChanged({u-11|a}, 1)"},
      {"OnVideoFramePlayStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnVideoFramePlayStateChanged({"u-11", "b"}, 2);
       },
       "video:OnVideoFramePlayStateChanged(room-1, {u-11|b}, 2)",
       "engine:OnVideoFramePlayStateChanged({u-11|b}, 2)"},
      {"OnScreenVideoFramePlayStateChanged",
       [](RTCRoomEventSender& s) {
         s.OnScreenVideoFramePlayStateChanged({"u-11", "c"}, 0);
       },
       "video:OnScreenVideoFramePlayStateChanged(room-1, {u-11|c}, 0)",
       "engine:OnScreenVideoFramePlayStateChanged({u-11|c}, 0)"},
      {"OnNetworkQuality",
       [](RTCRoomEventSender& s) {
         s.OnNetworkQuality(NetworkQualityRecord{"me", 40, 0.25, 900, 1, 2, 0, 0, 0, 0},
                            {NetworkQualityRecord{"u-12", 80, 0.5, 300, 3, 4, 0, 0, 0, 0}});
       },
       "room:OnNetworkQuality({me,0.25,40,900,1,2}, [{u-12,0.5,80,300,3,4}])",
       "engine:OnNetworkQuality({me,0.25,40,900,1,2}, [{u-12,0.5,80,300,3,4}])"},
  };
  return cases;
}

class RoomCallbackRoundTripTest : public CallbackDeliveryTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(RoomCallbackRoundTripTest, EverySenderOperationReachesItsHandlerMethod) {
  const bool video_engine = GetParam();
  if (video_engine) {
    UseVideoEngine();
  } else {
    UseOlderEngine();
  }
  auto sender = std::make_shared<RTCRoomEventSender>(context_, kRoom, "");
  sender->SetSessionId("sess-1");
  const std::vector<RoomCase> cases = RoomCases();
  ASSERT_EQ(cases.size(), 66u);  // every operation of the room event interface
  for (const RoomCase& c : cases) {
    c.send(*sender);
    const std::string& expected = video_engine ? c.video_engine : c.older_engine;
    const std::vector<std::string> calls = Drain();
    if (expected.empty()) {
      EXPECT_TRUE(calls.empty()) << c.operation << " delivered " << calls.front();
    } else {
      EXPECT_EQ(calls, std::vector<std::string>{expected}) << c.operation;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, RoomCallbackRoundTripTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "VideoEngine" : "OlderEngine";
                         });

// Room callbacks that other components post (remote video tracks, SEI,
// transcoding and push observers, public streams): the rows the sender does
// not produce.
class ObserverRecorder : public ITranscoderObserver, public IPushSingleStreamObserver {
 public:
  void OnStreamMixingEvent(int event_type, const char* task_id, int error, int mix_type) override {
    calls.push_back("mix(" + std::to_string(event_type) + ", " + task_id + ", " +
                    std::to_string(error) + ", " + std::to_string(mix_type) + ")");
  }
  void OnStreamPushEvent(int event_type, const char* task_id, int error) override {
    calls.push_back("push(" + std::to_string(event_type) + ", " + task_id + ", " +
                    std::to_string(error) + ")");
  }
  std::vector<std::string> calls;
};

TEST_F(CallbackDeliveryTest, RoomRowsOfOtherProducers) {
  UseVideoEngine();
  auto room_event = [&](int32_t id) {
    BusEvent event = NewCallbackEvent(kBusEventAppCallback, id);
    event.AddArg("room_id", MakeBusArg(std::string(kRoom)))
        .AddArg("session_id", MakeBusArg(std::string("s")));
    return event;
  };
  {
    BusEvent event = room_event(53);
    event.AddArg("room_id", MakeBusArg(std::string("room-1")))
        .AddArg("user_id", MakeBusArg(std::string("u-1")))
        .AddArg("stream_index", MakeBusArg(StreamIndexCode{1}))
        .AddArg("info", MakeBusArg(VideoFrameInfo{160, 90, 0}));
    event.Post(context_);
  }
  {
    BusEvent event = room_event(104);
    event.AddArg("remote_stream_key", MakeBusArg(OwnedRemoteStreamKey("room-1", "u-2", 0)))
        .AddArg("event", MakeBusArg(int32_t{7}));
    event.Post(context_);
  }
  {  // the key takes the room id of position 4 and the user id of position 3
    BusEvent event = room_event(144);
    event.AddArg("user_id", MakeBusArg(std::string("u-3")))
        .AddArg("room_id", MakeBusArg(std::string("room-9")))
        .AddArg("stream_index", MakeBusArg(int32_t{0}))
        .AddArg("data", MakeBusArg(std::string("sei!")))
        .AddArg("length", MakeBusArg(int32_t{4}));
    event.Post(context_);
  }
  {
    BusEvent event = room_event(156);
    event.AddArg("public_stream_id", MakeBusArg(std::string("ps-1")))
        .AddArg("error_code", MakeBusArg(int32_t{-3}));
    event.Post(context_);
  }
  room_event(145).Post(context_);  // accepted, nobody is called
  EXPECT_EQ(Drain(), (std::vector<std::string>{
                         "video:OnFirstRemoteVideoFrameDecoded({room-1,u-1,1}, {160x90@0})",
                         "video:onSEIStreamUpdate({room-1,u-2,0}, 7)",
                         "video:OnSEIMessageReceived({room-9,u-3,0}, sei!, 4)",
                         "video:OnPushPublicStreamResult(room-1, ps-1, -3)",
                     }));

  // The observers carried by events 58 and 59; "event_data" is not passed on.
  ObserverRecorder observer;
  for (int32_t id : {58, 59}) {
    for (bool null_observer : {false, true}) {
      BusEvent event = room_event(id);
      if (id == 58) {
        ITranscoderObserver* target = null_observer ? nullptr : &observer;
        event.AddArg("observer", MakeBusArg(target));
      } else {
        IPushSingleStreamObserver* target = null_observer ? nullptr : &observer;
        event.AddArg("observer", MakeBusArg(target));
      }
      event.AddArg("event_type", MakeBusArg(int32_t{id}))
          .AddArg("event_data", MakeBusArg(std::string("ignored")))
          .AddArg("error_code", MakeBusArg(int32_t{-1}))
          .AddArg("mix_type", MakeBusArg(int32_t{2}))
          .AddArg("task_id", MakeBusArg(std::string("task-" + std::to_string(id))));
      event.Post(context_);
    }
  }
  EXPECT_TRUE(Drain().empty());  // no handler of the manager is called
  EXPECT_EQ(observer.calls,
            (std::vector<std::string>{"mix(58, task-58, -1, 2)", "push(59, task-59, -1)"}));
}

}  // namespace
}  // namespace vedodado
