// Engine-level callbacks (bus types 0x10002 and 0x10008), log records and
// callback-thread tasks, as the producing components post them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtc/engine/room_event_args.h"
#include "rtc/engine/vedodado_config.h"
#include "tests/rtc/engine/callback_test_fixture.h"

namespace vedodado {
namespace {

using testing_support::CallbackDeliveryTest;
using testing_support::LogCapture;
using Calls = std::vector<std::string>;

struct NamedArg {
  const char* name;
  std::shared_ptr<BusArg> value;
};

NamedArg I(const char* name, int32_t value) { return {name, MakeBusArg(value)}; }
NamedArg T(const char* name, const char* value) { return {name, MakeBusArg(std::string(value))}; }
NamedArg D(const char* name, double value) { return {name, MakeBusArg(value)}; }
template <typename V>
NamedArg R(const char* name, V value) {
  return {name, MakeBusArg(std::move(value))};
}

struct EngineCase {
  uint32_t type;
  int32_t id;
  std::vector<NamedArg> args;  // after "callback_name"
  Calls older_engine;          // the engine handler alone
  Calls video_engine;          // the video handler alone
};

std::vector<OwnedRemoteAudioProperties> RemoteAudio() {
  RemoteAudioPropertiesInfo info;
  info.stream_key = {"r", "u", 0};
  info.audio_properties_info = {5, 6, 0};
  return {OwnedRemoteAudioProperties(info)};
}

std::vector<EngineCase> EngineCases() {
  constexpr uint32_t kEngine = kBusEventRoomError;         // 0x10002
  constexpr uint32_t kEngineEx = kBusEventEngineCallback;  // 0x10008
  const RecordingInfo recording{"/tmp/a.mp4", 1, 640, 360};
  std::vector<EngineCase> cases = {
      {kEngine,
       1,
       {T("room_id", "ignored"), T("session_id", "s"), T("r", "r"), T("u", "u"), I("state", 3),
        T("extra", "x")},
       {"engine:OnStreamStateChanged(r, u, 3, x)"},
       {}},
      {kEngine, 2, {I("warn", -3)}, {"engine:OnWarning(-3)"}, {"video:OnWarning(-3)"}},
      {kEngine, 3, {I("err", -4)}, {"engine:OnError(-4)"}, {"video:OnError(-4)"}},
      {kEngine, 7, {}, {"engine:OnAudioMixingFinished()"}, {}},
      {kEngine,
       8,
       {I("id", 1), I("state", 2), I("error", 3)},
       {"engine:OnAudioMixingStateChanged(1, 2, 3)"},
       {"video:OnAudioMixingStateChanged(1, 2, 3)"}},
      {kEngine, 10, {I("sound_id", 9)}, {"engine:OnAudioEffectFinished(9)"}, {}},
      {kEngine,
       32,
       {I("type", 1)},
       {"engine:OnAudioPlaybackDeviceChanged(1)"},
       {"video:OnAudioPlaybackDeviceChanged(1)"}},
      {kEngine,
       33,
       {I("route", 2)},
       {"engine:OnAudioRouteChanged(2)"},
       {"video:OnAudioRouteChanged(2)"}},
      {kEngine,
       34,
       {},
       {"engine:OnConnectionStateChanged(2)"},
       {"video:OnConnectionStateChanged(2)"}},
      {kEngine,
       35,
       {},
       {"engine:OnConnectionStateChanged(4)"},
       {"video:OnConnectionStateChanged(4)"}},
      {kEngine,
       36,
       {},
       {"engine:OnConnectionStateChanged(3)"},
       {"video:OnConnectionStateChanged(3)"}},
      {kEngine,
       37,
       {},
       {"engine:OnConnectionStateChanged(5)"},
       {"video:OnConnectionStateChanged(5)"}},
      {kEngine,
       38,
       {},
       {"engine:OnConnectionStateChanged(1)"},
       {"video:OnConnectionStateChanged(1)"}},
      {kEngine,
       39,
       {},
       {"engine:OnConnectionStateChanged(6)"},
       {"video:OnConnectionStateChanged(6)"}},
      {kEngine,
       40,
       {},
       {"engine:OnConnectionStateChanged(7)"},
       {"video:OnConnectionStateChanged(7)"}},
      {kEngine,
       41,
       {I("state", 42)},
       {"engine:OnConnectionStateChanged(42)"},
       {"video:OnConnectionStateChanged(42)"}},
      {kEngine,
       42,
       {I("interval", 5)},
       {"engine:OnCloudProxyConnected(5)"},
       {"video:OnCloudProxyConnected(5)"}},
      // "index" and "info" are found by name, wherever they are.
      {kEngine,
       50,
       {T("filler", "f"), R("info", VideoFrameInfo{640, 480, 0}), I("index", 1)},
       {"engine:OnFirstLocalVideoFrameCaptured(1, {640x480@0})"},
       {"video:OnFirstLocalVideoFrameCaptured(1, {640x480@0})"}},
      {kEngine,
       51,
       {I("index", 0), R("info", VideoFrameInfo{320, 240, 90})},
       {"engine:OnLocalVideoSizeChanged(0, {320x240@90})"},
       {"video:OnLocalVideoSizeChanged(0, {320x240@90})"}},
      {kEngine,
       52,
       {T("room_id", "r"), T("user_id", "u"), I("index", 1), R("info", VideoFrameInfo{8, 6, 0})},
       {"engine:OnRemoteVideoSizeChanged({r,u,1}, {8x6@0})"},
       {"video:OnRemoteVideoSizeChanged({r,u,1}, {8x6@0})"}},
      {kEngine,
       60,
       {I("reason", 2), R("data", PerformanceAlarmData{320, 180, 15}), T("room_id", "r"),
        I("mode", 1)},
       {"engine:OnPerformanceAlarms(1, r, 2, {320x180@15})"},
       {"video:OnPerformanceAlarms(1, r, 2, {320x180@15})"}},
      {kEngine,
       62,
       {T("filler", "f"), I("state", 1), I("error", 0)},
       {"engine:OnLocalAudioStateChanged(1, 0)"},
       {"video:OnLocalAudioStateChanged(1, 0)"}},
      {kEngine,
       63,
       {T("filler", "f"), R("key", OwnedRemoteStreamKey("r", "u", 0)), I("state", 2),
        I("reason", 3)},
       {"engine:OnRemoteAudioStateChanged({r,u,0}, 2, 3)"},
       {"video:OnRemoteAudioStateChanged({r,u,0}, 2, 3)"}},
      {kEngine,
       64,
       {I("index", 1), I("state", 2), I("error", 3)},
       {"engine:OnLocalVideoStateChanged(1, 2, 3)"},
       {"video:OnLocalVideoStateChanged(1, 2, 3)"}},
      {kEngine,
       65,
       {T("room_id", "r"), T("user_id", "u"), I("index", 1), I("state", 2), I("reason", 3)},
       {"engine:OnRemoteVideoStateChanged({r,u,1}, 2, 3)"},
       {"video:OnRemoteVideoStateChanged({r,u,1}, 2, 3)"}},
      {kEngine,
       76,
       {R("cpu_cores", uint32_t{8}), D("cpu_app_usage", 0.5), D("cpu_total_usage", 0.75),
        D("memory_usage", 0.25), R("full_memory", uint64_t{16000}),
        R("total_memoroy_usage", uint64_t{8000}), R("free_memory", uint64_t{7000}),
        D("memory_ratio", 0.5), D("total_memory_raito", 0.625)},
       {"engine:OnSysStats({8,0.5,0.75,0.25,16000,8000,7000,0.5,0.625})"},
       {"video:OnSysStats({8,0.5,0.75,0.25,16000,8000,7000,0.5,0.625})"}},
      {kEngine, 79, {I("state", 1)}, {"engine:OnHttpProxyStats(1)"}, {"video:OnHttpProxyStats(1)"}},
      {kEngine,
       80,
       {I("state", 0)},
       {"engine:OnHttpsProxyStats(0)"},
       {"video:OnHttpsProxyStats(0)"}},
      {kEngine,
       81,
       {T("cmd", "c"), T("proxy_address", "p"), T("local_address", "l"), T("remote_address", "rm"),
        I("code", 4)},
       {"engine:OnSocks5ProxyStats(4, c, p, l, rm)"},
       {"video:OnSocks5ProxyStats(4, c, p, l, rm)"}},
      {kEngine,
       90,
       {I("StreamIndex", 0), I("RecordingState", 1), I("RecordingErrorCode", 0),
        R("RecordingInfoMsgData", OwnedRecordingInfo(recording))},
       {"engine:OnRecordingStateUpdate(0, 1, 0, {/tmp/a.mp4,1,640x360})"},
       {"video:OnRecordingStateUpdate(0, 1, 0, {/tmp/a.mp4,1,640x360})"}},
      {kEngine,
       92,
       {R("infos", std::vector<LocalAudioPropertiesInfo>{{0, {10, 20, 1}}})},
       {"engine:OnLocalAudioPropertiesReport([{0,10/20/1}])"},
       {"video:OnLocalAudioPropertiesReport([{0,10/20/1}])"}},
      {kEngine,
       93,
       {R("infos", RemoteAudio()), I("total_remote_volume", 77)},
       {"engine:OnRemoteAudioPropertiesReport([{{r,u,0},5/6/0}], 77)"},
       {"video:OnRemoteAudioPropertiesReport([{{r,u,0},5/6/0}], 77)"}},
      {kEngine,
       95,
       {R("remote_stream_key", OwnedRemoteStreamKey("r", "u", 1)), T("data", "sync"),
        I("length", 4)},
       {"engine:OnStreamSyncInfoReceived({r,u,1}, 0, sync, 4)"},
       {"video:OnStreamSyncInfoReceived({r,u,1}, 0, sync, 4)"}},
      {kEngine,
       96,
       {I("type", 1), I("quality", 2), I("rtt", 3), D("lost_rate", 0.125), I("bitrate", 4),
        I("jitter", 5)},
       {"engine:OnNetworkDetectionResult(1, 2, 3, 0.125, 4, 5)"},
       {"video:OnNetworkDetectionResult(1, 2, 3, 0.125, 4, 5)"}},
      {kEngine,
       97,
       {I("error", 2)},
       {"engine:OnNetworkDetectionStopped(2)"},
       {"video:OnNetworkDetectionStopped(2)"}},
      {kEngine,
       100,
       {T("stream_id", "ps"), R("info", VideoFrameInfo{2, 2, 0})},
       {"engine:OnFirstPublicStreamVideoFrameDecoded(ps, {2x2@0})"},
       {"video:OnFirstPublicStreamVideoFrameDecoded(ps, {2x2@0})"}},
      {kEngine,
       101,
       {T("stream_id", "ps")},
       {"engine:OnFirstPublicStreamAudioFrame(ps)"},
       {"video:OnFirstPublicStreamAudioFrame(ps)"}},
      {kEngine,
       104,
       {T("room_id", "r"), T("session_id", "s"),
        R("remote_stream_key", OwnedRemoteStreamKey("r", "u", 0)), I("event", 7)},
       {"engine:onSEIStreamUpdate({r,u,0}, 7)"},
       {"video:onSEIStreamUpdate({r,u,0}, 7)"}},
      {kEngine,
       105,
       {I("audio_level", 55)},
       {"engine:OnAudioPlaybackDeviceTestVolume(55)"},
       {"video:OnAudioPlaybackDeviceTestVolume(55)"}},
      {kEngine,
       106,
       {I("error_code", 0)},
       {"engine:onEchoTestResult(0)"},
       {"video:onEchoTestResult(0)"}},
      {kEngine,
       130,
       {T("user_id", "u"), T("login_session_id", "s"), I("error_code", 0), T("login_type", "t"),
        I("elapsed", 120)},
       {"engine:OnLoginResult(u, 0, 120)"},
       {"video:OnLoginResult(u, 0, 120)"}},
      {kEngine, 131, {}, {"engine:OnLogout()"}, {"video:OnLogout()"}},
      {kEngine,
       133,
       {T("user_id", "u"), T("login_session_id", "s"), I("error_code", -1)},
       {"engine:OnSetServerParams(-1)"},
       {"video:OnSetServerParams(-1)"}},
      {kEngine,
       134,
       {T("user_id", "u"), T("login_session_id", "s"), I("error_code", 0),
        T("peer_user_id", "peer"), I("status", 1)},
       {"engine:OnGetPeerOnlineStatus(peer, 1)"},
       {"video:OnGetPeerOnlineStatus(peer, 1)"}},
      {kEngine,
       135,
       {T("user_id", "u"), T("message", "msg")},
       {"engine:OnUserMessageReceivedOutsideRoom(u, msg)"},
       {"video:OnUserMessageReceivedOutsideRoom(u, msg)"}},
      {kEngine,
       136,
       {T("user_id", "u"), I("size", 3), R("message", std::string("b\0c", 3))},
       {"engine:OnUserBinaryMessageReceivedOutsideRoom(u, 3, " + std::string("b\0c", 3) + ")"},
       {"video:OnUserBinaryMessageReceivedOutsideRoom(u, 3, " + std::string("b\0c", 3) + ")"}},
      // 32-bit message ids reach the application widened with their sign.
      {kEngine,
       137,
       {I("msg_id", -1), I("error", 0)},
       {"engine:OnUserMessageSendResultOutsideRoom(-1, 0)"},
       {"video:OnUserMessageSendResultOutsideRoom(-1, 0)"}},
      {kEngine,
       138,
       {I("msg_id", 7), I("error", 0), R("data", OwnedServerMessageData("ok"))},
       {"engine:OnServerMessageSendResult(7, 0, {2:ok})"},
       {"video:OnServerMessageSendResult(7, 0, {2:ok})"}},
      {kEngine,
       157,
       {T("public_stream_id", "ps"), I("error_code", -1)},
       {"engine:OnPlayPublicStreamResult(ps, -1)"},
       {"video:OnPlayPublicStreamResult(ps, -1)"}},
      {kEngine,
       160,
       {T("room_id", "r"), I("err", -1013)},
       {},
       {"video:OnCreateRoomStateChanged(r, -1013)"}},

      {kEngineEx,
       9,
       {I("id", 1), R("progress", int64_t{5000000000})},
       {"engine:OnAudioMixingPlayingProgress(1, 5000000000)"},
       {"video:OnAudioMixingPlayingProgress(1, 5000000000)"}},
      {kEngineEx,
       43,
       {I("type", 2)},
       {"engine:OnNetworkTypeChanged(2)"},
       {"video:OnNetworkTypeChanged(2)"}},
      {kEngineEx,
       76,
       {R("cpu_cores", uint32_t{2}), D("a", 0), D("b", 0), D("c", 0), R("d", uint64_t{1}),
        R("e", uint64_t{2}), R("f", uint64_t{3}), D("g", 0), D("h", 1)},
       {"engine:OnSysStats({2,0,0,0,1,2,3,0,1})"},
       {"video:OnSysStats({2,0,0,0,1,2,3,0,1})"}},
      {kEngineEx,
       91,
       {I("StreamIndex", 1), R("RecordingProgress", RecordingProgress{1000, 2048}),
        R("RecordingInfoMsgData", OwnedRecordingInfo(recording))},
       {"engine:OnRecordingProgressUpdate(1, {1000,2048}, {/tmp/a.mp4,1,640x360})"},
       {"video:OnRecordingProgressUpdate(1, {1000,2048}, {/tmp/a.mp4,1,640x360})"}},
      {kEngineEx,
       92,
       {R("infos", std::vector<LocalAudioPropertiesInfo>{})},
       {"engine:OnLocalAudioPropertiesReport([])"},
       {"video:OnLocalAudioPropertiesReport([])"}},
      {kEngineEx,
       93,
       {R("infos", std::vector<OwnedRemoteAudioProperties>{}), I("total", 0)},
       {"engine:OnRemoteAudioPropertiesReport([], 0)"},
       {"video:OnRemoteAudioPropertiesReport([], 0)"}},
      {kEngineEx,
       94,
       {T("room_id", "r"), T("uid", "u")},
       {"engine:OnActiveSpeaker(r, u)"},
       {"video:OnActiveSpeaker(r, u)"}},
      {kEngineEx,
       95,
       {R("remote_stream_key", OwnedRemoteStreamKey("r", "u", 0)), T("data", "x"), I("length", 1)},
       {"engine:OnStreamSyncInfoReceived({r,u,0}, 0, x, 1)"},
       {"video:OnStreamSyncInfoReceived({r,u,0}, 0, x, 1)"}},
      {kEngineEx,
       105,
       {I("audio_level", 3)},
       {"engine:OnAudioPlaybackDeviceTestVolume(3)"},
       {"video:OnAudioPlaybackDeviceTestVolume(3)"}},
      {kEngineEx, 107, {}, {}, {}},
      {kEngineEx, 108, {}, {}, {}},
      {kEngineEx,
       135,
       {T("user_id", "u"), T("message", "m")},
       {"engine:OnUserMessageReceivedOutsideRoom(u, m)"},
       {"video:OnUserMessageReceivedOutsideRoom(u, m)"}},
      {kEngineEx,
       136,
       {T("user_id", "u"), I("size", 1), T("message", "z")},
       {"engine:OnUserBinaryMessageReceivedOutsideRoom(u, 1, z)"},
       {"video:OnUserBinaryMessageReceivedOutsideRoom(u, 1, z)"}},
      {kEngineEx,
       137,
       {I("msg_id", 3), I("error", 1)},
       {"engine:OnUserMessageSendResultOutsideRoom(3, 1)"},
       {"video:OnUserMessageSendResultOutsideRoom(3, 1)"}},
      {kEngineEx,
       138,
       {I("msg_id", -2), I("error", 0), R("data", OwnedServerMessageData(""))},
       {"engine:OnServerMessageSendResult(-2, 0, {0:})"},
       {"video:OnServerMessageSendResult(-2, 0, {0:})"}},
      // The key takes the room id of position 2 and the user id of position 1.
      {kEngineEx,
       144,
       {T("user_id", "u"), T("room_id", "r"), I("stream_index", 1), T("data", "sei"),
        I("length", 3)},
       {"engine:OnSEIMessageReceived({r,u,1}, sei, 3)"},
       {"video:OnSEIMessageReceived({r,u,1}, sei, 3)"}},
      // 158 has no name in the callback table but a row here.
      {kEngineEx,
       158,
       {T("public_stream_id", "ps"), T("data", "dat"), I("length", 3)},
       {"engine:OnPublicStreamDataReceived(ps, dat, 3)"},
       {"video:OnPublicStreamDataReceived(ps, dat, 3)"}},
  };
  return cases;
}

class EngineCallbackDispatchTest : public CallbackDeliveryTest,
                                   public ::testing::WithParamInterface<bool> {
 protected:
  void Post(uint32_t type, int32_t id, const std::vector<NamedArg>& args) {
    BusEvent event = NewCallbackEvent(type, id);
    for (const NamedArg& arg : args) event.AddArg(arg.name, arg.value);
    event.Post(context_);
  }
};

TEST_P(EngineCallbackDispatchTest, EveryRowReachesItsHandlerMethod) {
  const bool video_engine = GetParam();
  if (video_engine) {
    manager_->SetVideoHandler(&video_);
  } else {
    manager_->SetEngineHandler(&engine_);
  }
  manager_->SubscribeEvents();
  LogCapture log;
  const std::vector<EngineCase> cases = EngineCases();
  for (const EngineCase& c : cases) {
    Post(c.type, c.id, c.args);
    EXPECT_EQ(Drain(), video_engine ? c.video_engine : c.older_engine)
        << "type 0x" << std::hex << c.type << std::dec << " id " << c.id;
  }
  // Rows whose handler is not set end silently.
  EXPECT_EQ(log.CountContaining("callback"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineCallbackDispatchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "VideoEngine" : "OlderEngine";
                         });

// The second call of the device callbacks goes by device kind.
TEST_F(CallbackDeliveryTest, MediaDeviceCallbacksAddTheDeviceKindCall) {
  manager_->SetEngineHandler(&engine_);
  manager_->SubscribeEvents();
  struct DeviceCase {
    int32_t id;
    int32_t kind;
    Calls calls;
  };
  const DeviceCase cases[] = {
      {69,
       5,
       {"engine:OnMediaDeviceStateChanged(dev, 5, 1, 0)",
        "engine:OnAudioDeviceStateChanged(dev, 2, 1, 0)"}},
      {69,
       -1,
       {"engine:OnMediaDeviceStateChanged(dev, -1, 1, 0)",
        "engine:OnAudioDeviceStateChanged(dev, -1, 1, 0)"}},
      {69,
       3,
       {"engine:OnMediaDeviceStateChanged(dev, 3, 1, 0)",
        "engine:OnVideoDeviceStateChanged(dev, 1, 1, 0)"}},
      {69, 7, {"engine:OnMediaDeviceStateChanged(dev, 7, 1, 0)"}},
      {110,
       4,
       {"engine:OnMediaDeviceWarning(dev, 4, 1)", "engine:OnVideoDeviceWarning(dev, 2, 1)"}},
      {110,
       0,
       {"engine:OnMediaDeviceWarning(dev, 0, 1)", "engine:OnAudioDeviceWarning(dev, 0, 1)"}},
  };
  for (const DeviceCase& c : cases) {
    BusEvent event = NewCallbackEvent(kBusEventRoomError, c.id);
    event.AddArg("id", MakeBusArg(std::string("dev")))
        .AddArg("type", MakeBusArg(c.kind))
        .AddArg("state", MakeBusArg(int32_t{1}))
        .AddArg("error", MakeBusArg(int32_t{0}));
    event.Post(context_);
    EXPECT_EQ(Drain(), c.calls) << "id " << c.id << " kind " << c.kind;
  }
}

// With both engine-level handlers set (no engine makes this), only 94, 104
// and 106 reach both, the engine handler first.
TEST_F(CallbackDeliveryTest, BothHandlersOnlyForTheSharedRows) {
  manager_->SetEngineHandler(&engine_);
  manager_->SetVideoHandler(&video_);
  manager_->SubscribeEvents();
  NewCallbackEvent(kBusEventRoomError, 2).AddArg("warn", MakeBusArg(int32_t{1})).Post(context_);
  NewCallbackEvent(kBusEventEngineCallback, 94)
      .AddArg("room_id", MakeBusArg(std::string("r")))
      .AddArg("uid", MakeBusArg(std::string("u")))
      .Post(context_);
  NewCallbackEvent(kBusEventRoomError, 106).AddArg("e", MakeBusArg(int32_t{5})).Post(context_);
  NewCallbackEvent(kBusEventRoomError, 160)
      .AddArg("room_id", MakeBusArg(std::string("r")))
      .AddArg("err", MakeBusArg(int32_t{-1}))
      .Post(context_);
  EXPECT_EQ(Drain(), (Calls{"engine:OnWarning(1)", "engine:OnActiveSpeaker(r, u)",
                            "video:OnActiveSpeaker(r, u)", "engine:onEchoTestResult(5)",
                            "video:onEchoTestResult(5)", "video:OnCreateRoomStateChanged(r, -1)"}));
}

// Ids without a row are logged with the procedure's own words; an event
// that lacks an argument its row reads is dropped and logged.
TEST_F(CallbackDeliveryTest, UnlistedIdsAndShortEventsAreLogged) {
  UseVideoEngine();
  LogCapture log;
  NewCallbackEvent(kBusEventRoomError, 0).Post(context_);
  NewCallbackEvent(kBusEventEngineCallback, 146).Post(context_);
  NewCallbackEvent(kBusEventEngineCallback, 2).Post(context_);
  BusEvent room = NewCallbackEvent(kBusEventAppCallback, 123);
  room.AddArg("room_id", MakeBusArg(std::string(kRoom))).Post(context_);
  BusEvent frequent = NewCallbackEvent(kBusEventFrequentRoomCallback, 0);
  frequent.AddArg("room_id", MakeBusArg(std::string(kRoom)))
      .AddArg("session_id", MakeBusArg(std::string()))
      .Post(context_);
  BusEvent accepted = NewCallbackEvent(kBusEventAppCallback, 145);
  accepted.AddArg("room_id", MakeBusArg(std::string(kRoom))).Post(context_);
  // A warning whose code is a text: the row cannot read it.
  NewCallbackEvent(kBusEventRoomError, 2)
      .AddArg("warn", MakeBusArg(std::string("x")))
      .Post(context_);
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(log.Contains("Unhandled callback: OnRoomStateChanged"));
  EXPECT_TRUE(log.Contains("unhandler callback: unknow_callback"));
  EXPECT_TRUE(log.Contains("unhandler callback: OnWarning"));
  EXPECT_TRUE(log.Contains("Unknow Callback Name: OnMaximumCaptureFpsUpdated"));
  EXPECT_TRUE(log.Contains("unhandler callback: OnRoomStateChanged"));
  EXPECT_TRUE(log.Contains("Callback event without the arguments it needs: OnWarning"));
  EXPECT_EQ(log.CountContaining("OnMetadataObserverReceived"), 0);
}

TEST_F(CallbackDeliveryTest, LogRecordsFollowTheTraceSwitch) {
  VedodAdoConfig::Create(context_);
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  ASSERT_TRUE(config);
  UseOlderEngine();
  auto post_log = [&](const char* type, bool with_content) {
    BusEvent event(kBusEventLogLine, VD_FROM_HERE);
    event.AddArg("log_type", MakeBusArg(std::string(type)))
        .AddArg("log_level", MakeBusArg(std::string("I")));
    if (with_content) event.AddArg("log_content", MakeBusArg(std::string("line")));
    event.Post(context_);
  };
  struct LogCase {
    bool trace_on;
    const char* type;
    bool with_content;
    Calls calls;
  };
  const LogCase cases[] = {
      {false,
       "live_webrtc_monitor_log",
       true,
       {"engine:OnLogReport(live_webrtc_monitor_log, line)"}},
      {true, "live_webrtc_monitor_log", true, {}},
      {true,
       "live_webrtc_monitor_logs",
       true,
       {"engine:OnLogReport(live_webrtc_monitor_logs, line)"}},
      {true, "other", true, {"engine:OnLogReport(other, line)"}},
      {false, "other", false, {}},
  };
  for (const LogCase& c : cases) {
    ASSERT_EQ(config->SetLogWebsocketEnabled(c.trace_on), 0);
    post_log(c.type, c.with_content);
    EXPECT_EQ(Drain(), c.calls) << c.type << " trace " << c.trace_on;
  }
  VedodAdoConfig::Destroy(context_);
}

TEST_F(CallbackDeliveryTest, TaskEventsRunOnTheCallbackThreadOnlyWithAnEngineHandler) {
  for (bool engine_handler : {true, false}) {
    SCOPED_TRACE(engine_handler ? "older engine" : "video engine");
    if (!manager_) {
      manager_ = std::make_shared<EventHandlerManager>(context_);
    }
    if (engine_handler) {
      manager_->SetEngineHandler(&engine_);
    } else {
      manager_->SetVideoHandler(&video_);
    }
    manager_->SubscribeEvents();
    const int64_t queue_id = manager_->callback_queue()->Id();
    int64_t ran_on = 0;
    int runs = 0;
    BusEvent event(kBusEventCallbackTask, VD_FROM_HERE);
    event.AddArg("task", MakeBusArg(std::function<void()>([&] {
                   ran_on = TaskQueue::CurrentQueueId();
                   ++runs;
                 })));
    event.Post(context_);
    Drain();
    EXPECT_EQ(runs, engine_handler ? 1 : 0);
    if (engine_handler) {
      EXPECT_EQ(ran_on, queue_id);
    }
    manager_->UnsubscribeEvents();
    manager_.reset();
  }
}

}  // namespace
}  // namespace vedodado
