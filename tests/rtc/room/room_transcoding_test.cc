// The room's post-processing tasks: live transcoding, single-stream pushes,
// public streams and cloud rendering, driven through a room of a small
// engine whose transcoding side is a recording double. The tasks' events on
// the engine bus and the calls reaching the tasks are compared as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvane/rtc_stream_observers.h"
#include "rtc/media/room_post_process.h"
#include "rtc/media/room_transcoding_layout.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/component_ids.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/rtc/engine/config_test_support.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using Lines = std::vector<std::string>;

// Everything the transcoding side is asked, in order.
class Journal : public testing::LineJournal {
 public:
  // Scripted results by operation name ("start", "stop", ...); 0 otherwise.
  void SetResult(const std::string& op, int32_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[op] = result;
  }
  int32_t Result(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = results_.find(op);
    return it == results_.end() ? 0 : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int32_t> results_;
};

class ParamDouble : public TranscoderParam {
 public:
  ParamDouble(std::string json, std::shared_ptr<Journal> journal)
      : json_(std::move(json)), journal_(std::move(journal)) {}
  ~ParamDouble() override { journal_->Add("released " + json_); }
  std::string jsonContent() const override { return json_; }
  void setJsonContent(const std::string& json) override { json_ = json; }
  void setRoomId(const std::string& room_id) override { room_id_ = room_id; }
  void setClientMixSupport(int32_t support) override { mix_ = support; }
  std::string Describe() const {
    return json_ + " room=" + room_id_ + " mix=" + std::to_string(mix_);
  }

 private:
  std::string json_;
  std::string room_id_ = "-";
  int32_t mix_ = -1;
  std::shared_ptr<Journal> journal_;
};

class PublicParamDouble : public PublicStreamParam {
 public:
  PublicParamDouble(std::string json, std::shared_ptr<Journal> journal)
      : json_(std::move(json)), journal_(std::move(journal)) {}
  ~PublicParamDouble() override { journal_->Add("released " + json_); }
  std::string jsonContent() const override { return json_; }
  void setJsonContent(const std::string& json) override { json_ = json; }
  void setRoomId(const std::string& room_id) override { room_id_ = room_id; }
  void setPublicStreamId(const std::string& id) override { stream_id_ = id; }
  std::string flatten(const std::string& type, const std::string& action) override {
    return "{\"type\":\"" + type + "\",\"action\":\"" + action + "\",\"roomId\":\"" + room_id_ +
           "\",\"publicStreamID\":\"" + stream_id_ + "\"}";
  }

 private:
  std::string json_;
  std::string room_id_;
  std::string stream_id_;
  std::shared_ptr<Journal> journal_;
};

// Keeps the parameters it is given, so that "released" lines come only from
// the room.
class TranscoderDouble : public Transcoder {
 public:
  explicit TranscoderDouble(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void Setup(const std::string& task_id, const std::string& type) override {
    id_ = task_id;
    journal_->Add("setup " + task_id + " " + type);
  }
  int32_t StartTranscoding(std::unique_ptr<TranscoderParam> param,
                           ITranscoderObserver* observer) override {
    journal_->Add("start " + id_ + " " + Describe(param.get()) +
                  (observer ? " observer" : " no-observer"));
    Keep(std::move(param));
    return journal_->Result("start");
  }
  int32_t StopTranscoding() override {
    journal_->Add("stop " + id_);
    return journal_->Result("stop");
  }
  int32_t UpdateTranscoding(std::unique_ptr<TranscoderParam> param) override {
    journal_->Add("update " + id_ + " " + Describe(param.get()));
    Keep(std::move(param));
    return journal_->Result("update");
  }
  int32_t StartPushSingleStream(const PushSingleStreamParam& param,
                                IPushSingleStreamObserver* observer) override {
    std::string values;
    for (int64_t v : param.values) values += (values.empty() ? "" : ",") + std::to_string(v);
    journal_->Add("push " + id_ + " " + values + (observer ? " observer" : " no-observer"));
    return journal_->Result("push");
  }

 private:
  static std::string Describe(TranscoderParam* param) {
    auto* p = dynamic_cast<ParamDouble*>(param);
    return p ? p->Describe() : "null";
  }
  void Keep(std::unique_ptr<TranscoderParam> param) {
    if (param) kept_.push_back(std::move(param));
  }
  std::string id_;
  std::shared_ptr<Journal> journal_;
  std::vector<std::unique_ptr<TranscoderParam>> kept_;
};

class StreamerDouble : public PublicStreamer {
 public:
  explicit StreamerDouble(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  int32_t Setup(const std::string& content_type) override {
    journal_->Add("streamer setup " + content_type);
    return 0;
  }
  int32_t StartPushPublicStream(std::unique_ptr<PublicStreamParam> param) override {
    journal_->Add("streamer start " + param->jsonContent());
    kept_.push_back(std::move(param));
    return 0;
  }
  int32_t StopPushPublicStream(const std::string& id) override {
    journal_->Add("streamer stop " + id);
    return journal_->Result("streamer stop");
  }
  int32_t UpdatePublicStreamParam(std::unique_ptr<PublicStreamParam> param) override {
    journal_->Add("streamer update " + param->jsonContent());
    kept_.push_back(std::move(param));
    return 0;
  }
  int32_t ShutDown() override {
    journal_->Add("streamer shutdown");
    return 0;
  }
  int32_t UpdateRoomInfo(const std::string& room_id, const std::string& session_id) override {
    journal_->Add("streamer info " + room_id + " " + session_id);
    return 0;
  }
  int32_t UpdateRoomStatus(const std::string& room_id, int32_t status) override {
    journal_->Add("streamer status " + room_id + " " + std::to_string(status));
    return 0;
  }

 private:
  std::shared_ptr<Journal> journal_;
  std::vector<std::unique_ptr<PublicStreamParam>> kept_;
};

class FactoryDouble : public TranscodingTaskFactory {
 public:
  explicit FactoryDouble(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  std::unique_ptr<Transcoder> CreateTranscoder(int32_t kind) override {
    journal_->Add("create transcoder kind " + std::to_string(kind));
    return std::make_unique<TranscoderDouble>(journal_);
  }
  std::unique_ptr<PublicStreamer> CreatePublicStreamer() override {
    journal_->Add("create streamer");
    return std::make_unique<StreamerDouble>(journal_);
  }
  std::unique_ptr<TranscoderParam> CreateTranscoderParam() override {
    if (!make_params) return nullptr;
    return std::make_unique<ParamDouble>("", journal_);
  }
  bool make_params = true;

 private:
  std::shared_ptr<Journal> journal_;
};

class LayoutDouble : public TranscodingDataManager {
 public:
  std::string GetServerMixImageJson(const std::string& task_id, const std::string&,
                                    int32_t) override {
    return "{\"layout\":\"" + task_id + "\"}";
  }
};

// Transcoder events as "kind name=value ..." in argument order.
std::string EventText(const BusEvent& event) {
  std::string text;
  for (const auto& [name, arg] : event.args()) {
    std::string value;
    if (auto i = arg->Value<int32_t>()) {
      value = std::to_string(*i);
    } else if (auto s = arg->Value<std::string>()) {
      value = *s;
    } else {
      value = "?";
    }
    if (name == "transcoder_event") {
      text = value + text;
    } else {
      text += " " + name + "=" + value;
    }
  }
  return text;
}

class RoomTranscodingTest : public ::testing::Test {
 protected:
  RoomTranscodingTest() {
    SubscribeEvent(
        kBusEventTranscoder,
        [this](const BusEvent& event) {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back(EventText(event));
        },
        "room_transcoding_test", engine_.context());
    SubscribeEvent(
        kBusEventRtmUserMessage,
        [this](const BusEvent& event) {
          auto request = GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event,
                                                                                  "request_obj");
          auto message =
              request ? std::dynamic_pointer_cast<signaling::P2pRequest>(*request) : nullptr;
          std::lock_guard<std::mutex> lock(mutex_);
          if (message) layout_sends_.push_back(message->to);
        },
        "room_transcoding_layout", engine_.context());
    // The room's other invoke-status reports (connection phases) carry
    // other codes.
    SetInvokeStatusSink([this](const std::shared_ptr<EngineContext>&, const InvokeStatusReport& r) {
      if (r.code != 9999) return;
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(r.api_name + " | " + r.session + " | " + std::to_string(r.code) + " | " +
                         r.message);
    });
  }
  ~RoomTranscodingTest() override {
    SetInvokeStatusSink(nullptr);
    if (room_) room_->DestroyRoom();
    engine_.Flush();
    UnsubscribeEvent(kBusEventRtmUserMessage, "room_transcoding_layout", engine_.context());
    UnsubscribeEvent(kBusEventTranscoder, "room_transcoding_test", engine_.context());
  }

  // The engine's transcoding side; rooms made afterwards get tasks.
  void InstallTranscodingSide() {
    engine_.context()->SetComponent<TranscodingTaskFactory>(kComponentTranscodingTaskFactory,
                                                            factory_);
  }
  void CreateRoom() {
    room_ = engine_.CreateRoom("room-t");
    room_->SetRtcRoomEventHandler(&handler_);
    engine_.Flush();
  }
  void Join() {
    signaling_.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}");
    engine_.ConnectSignaling();
    ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, JoinRoomConfig{}));
    ASSERT_TRUE(handler_.WaitForStates(1));
    engine_.Flush();
  }
  template <typename Fn>
  auto OnCore(Fn fn) {
    std::shared_ptr<RTCRoom> core = room_->GetCoreRoom().lock();
    EXPECT_TRUE(core);
    decltype(fn(*core)) result{};
    engine_.RunOnWorker([&] { result = fn(*core); });
    engine_.Flush();
    return result;
  }
  std::unique_ptr<TranscoderParam> Param(const std::string& json) {
    return std::make_unique<ParamDouble>(json, journal_);
  }
  std::unique_ptr<PublicStreamParam> PublicParam(const std::string& json) {
    return std::make_unique<PublicParamDouble>(json, journal_);
  }
  Lines TakeEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    Lines out;
    out.swap(events_);
    return out;
  }
  Lines TakeReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    Lines out;
    out.swap(reports_);
    return out;
  }
  Lines TakeLayoutSends() {
    std::lock_guard<std::mutex> lock(mutex_);
    Lines out;
    out.swap(layout_sends_);
    return out;
  }
  void Clear() {
    journal_->Take();
    TakeEvents();
    TakeReports();
    TakeLayoutSends();
  }
  std::string Session() const { return room_->GetSessionId(); }

  test::ScopedCacheSandbox cache_;
  testing::RoomTestEngine engine_;
  testing::ScriptedSignaling signaling_{engine_.context()};
  testing::RecordingRoomHandler handler_;
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::shared_ptr<FactoryDouble> factory_ = std::make_shared<FactoryDouble>(journal_);
  RtcRoomProxy* room_ = nullptr;
  std::mutex mutex_;
  Lines events_;
  Lines reports_;
  Lines layout_sends_;
};

TEST_F(RoomTranscodingTest, RoomMakesItsStreamerAndRenderingTaskAndTellsThemTheRoomsLife) {
  InstallTranscodingSide();
  CreateRoom();
  EXPECT_EQ(journal_->Take(), (Lines{"create streamer", "streamer setup publicstream",
                                     "create transcoder kind 1",
                                     "setup default_empty_task_render render"}));
  EXPECT_TRUE(TakeEvents().empty());

  Join();
  const std::string session = Session();
  ASSERT_FALSE(session.empty());
  // The session comes before the join; then states 1, 2 and 3.
  EXPECT_EQ(TakeEvents(), (Lines{
                              "1 room_id=room-t session_id=" + session +
                                  " task_id=default_empty_task_render",
                              "0 room_id=room-t room_status=2 task_id=default_empty_task_render",
                              "0 room_id=room-t room_status=3 task_id=default_empty_task_render",
                              "0 room_id=room-t room_status=3 task_id=default_empty_task_render",
                          }));
  EXPECT_EQ(journal_->Take(),
            (Lines{"streamer info room-t " + session, "streamer status room-t 2",
                   "streamer status room-t 3", "streamer status room-t 3"}));

  // Leaving stops every task, which stays for the next join.
  room_->LeaveRoom();
  engine_.Flush();
  EXPECT_EQ(TakeEvents(),
            (Lines{"0 room_id=room-t room_status=1 task_id=default_empty_task_render"}));
  EXPECT_EQ(journal_->Take(),
            (Lines{"streamer status room-t 1", "stop default_empty_task_render"}));

  room_->DestroyRoom();
  room_ = nullptr;
  engine_.Flush();
  const Lines teardown = journal_->Take();
  EXPECT_NE(std::find(teardown.begin(), teardown.end(), "streamer shutdown"), teardown.end());
}

TEST_F(RoomTranscodingTest, LiveTranscodingStartsOnceUpdatesAndStopsKeepingTheTask) {
  InstallTranscodingSide();
  CreateRoom();
  Join();
  Clear();
  journal_->SetResult("start", 7);
  journal_->SetResult("update", 8);
  journal_->SetResult("stop", 9);
  const std::string session = Session();

  EXPECT_EQ(7, OnCore([&](RTCRoom& core) {
              return core.StartLiveTranscoding("t1", Param("{\"a\":1}"), nullptr);
            }));
  EXPECT_EQ(journal_->Take(), (Lines{"create transcoder kind 1", "setup t1 transcode",
                                     "start t1 {\"a\":1} room=- mix=1 no-observer"}));
  EXPECT_EQ(TakeEvents(), (Lines{"1 room_id=room-t session_id=" + session + " task_id=t1",
                                 "0 room_id=room-t room_status=3 task_id=t1"}));

  // The same id again: the task is reused and told nothing new.
  ITranscoderObserver observer;
  EXPECT_EQ(7, OnCore([&](RTCRoom& core) {
              return core.StartLiveTranscoding("t1", Param("{\"a\":2}"), &observer);
            }));
  EXPECT_EQ(journal_->Take(), (Lines{"start t1 {\"a\":2} room=- mix=1 observer"}));
  EXPECT_TRUE(TakeEvents().empty());

  EXPECT_EQ(8, OnCore([&](RTCRoom& core) {
              return core.UpdateLiveTranscoding("t1", Param("{\"a\":3}"));
            }));
  EXPECT_EQ(journal_->Take(), (Lines{"update t1 {\"a\":3} room=- mix=-1"}));

  EXPECT_EQ(9, OnCore([&](RTCRoom& core) { return core.StopLiveTranscoding("t1"); }));
  EXPECT_EQ(journal_->Take(), (Lines{"stop t1"}));

  // A start after the stop reuses the task without new room events.
  EXPECT_EQ(7, OnCore([&](RTCRoom& core) {
              return core.StartLiveTranscoding("t1", Param("{}"), nullptr);
            }));
  EXPECT_EQ(journal_->Take(), (Lines{"start t1 {} room=- mix=1 no-observer"}));
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(RoomTranscodingTest, RefusedCallsReleaseTheirParametersAndReport) {
  InstallTranscodingSide();
  CreateRoom();
  Join();
  Clear();
  const std::string key = "room-t";
  const std::string session_key = "room-t_" + Session();
  struct Case {
    const char* name;
    std::function<int32_t(RTCRoom&)> call;
    int32_t result;
    Lines journal;  // what reaches the transcoding side
    std::string report;
    const char* log;  // "" for none
  };
  const Case cases[] = {
      {"start with broken JSON",
       [&](RTCRoom& c) { return c.StartLiveTranscoding("t1", Param("{"), nullptr); }, -1,
       {"released {"}, "StartLiveTranscoding | " + key + " | 9999 | {",
       "Transcoder startLiveTranscoding error, json content is  invailid"},
      {"start without a parameter",
       [&](RTCRoom& c) { return c.StartLiveTranscoding("t1", nullptr, nullptr); }, -1, {},
       "StartLiveTranscoding | " + key + " | 9999 | ",
       "Transcoder startLiveTranscoding error, json content is  invailid"},
      {"update with broken JSON",
       [&](RTCRoom& c) { return c.UpdateLiveTranscoding("t1", Param("[1,")); }, -1,
       {"released [1,"}, "UpdateLiveTranscoding | " + key + " | 9999 | [1,",
       "Transcoder updateLiveTranscoding error, json content is  invailid"},
      {"update of an unknown task",
       [&](RTCRoom& c) { return c.UpdateLiveTranscoding("nope", Param("{}")); }, 1091,
       {"released {}"},
       "UpdateLiveTranscoding | " + session_key +
           " | 9999 | UpdateLiveTranscoding Error, UpdateLiveTranscoding with unused task_id: nope",
       ""},
      {"stop of an unknown task", [&](RTCRoom& c) { return c.StopLiveTranscoding("nope"); }, 1091,
       {}, "StopLiveTranscoding | " + key +
               " | 9999 | TranscoderManager Error, StopLiveTranscoding with unused task_id: nope",
       ""},
      {"stop of an unknown push", [&](RTCRoom& c) { return c.StopPushStreamToCDN("x"); }, 1091,
       {}, "StopPushStreamToCDN | " + key +
               " | 9999 | TranscoderManager Error, StopPushStreamToCDN with unused task_id: x",
       ""},
      {"cloud rendering with broken JSON",
       [&](RTCRoom& c) { return c.UpdateCloudRending("{\"a\""); }, -1, {},
       "UpdateCloudRending | " + session_key + " | 9999 | {\"a\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    EXPECT_EQ(c.result, OnCore([&](RTCRoom& core) { return c.call(core); }));
    EXPECT_EQ(c.journal, journal_->Take());
    EXPECT_EQ(Lines{c.report}, TakeReports());
    EXPECT_TRUE(TakeEvents().empty());
    if (*c.log) {
      const auto lines = logs.Matching(c.log);
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(kLogError, lines[0].level);
      EXPECT_EQ("Transcode", lines[0].tag);
    }
  }
}

TEST_F(RoomTranscodingTest, ClientMixingFollowsTheCachedSwitch) {
  InstallTranscodingSide();
  CreateRoom();
  Clear();
  const std::string key = "app-1support_client_mix";
  struct Case {
    const char* stored;  // "" for none
    int32_t mix;
    const char* kept;
  };
  const Case cases[] = {{"", 1, "1"}, {"0", 0, "0"}, {"1", 1, "1"}, {"off", 1, "1"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    basic::PersistentCache::SetValue(key, c.stored, 0, -1.0);
    const std::string task = "mix" + std::to_string(n++);
    OnCore([&](RTCRoom& core) { return core.StartLiveTranscoding(task, Param("{}"), nullptr); });
    const Lines seen = journal_->Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ("start " + task + " {} room=- mix=" + std::to_string(c.mix) + " no-observer",
              seen.back());
    EXPECT_EQ(c.kept, basic::PersistentCache::GetValue(key));
    // The switch stays off for every later start.
    if (c.mix == 0) {
      OnCore([&](RTCRoom& core) { return core.StartLiveTranscoding(task, Param("{}"), nullptr); });
      EXPECT_EQ(Lines{"start " + task + " {} room=- mix=0 no-observer"}, journal_->Take());
    }
  }
}

TEST_F(RoomTranscodingTest, SingleStreamPushesGetTheirOwnTasksAndTheRoomStatusOfTheMoment) {
  InstallTranscodingSide();
  CreateRoom();
  Clear();
  journal_->SetResult("push", 4);
  IPushSingleStreamObserver* no_observer = nullptr;
  PushSingleStreamParam param;
  param.values[0] = 1;
  param.values[1] = -2;
  param.values[2] = 3;
  param.values[3] = 1LL << 40;
  // Before any join the tasks hear status 2 and an empty session.
  EXPECT_EQ(4, OnCore([&](RTCRoom& core) {
              return core.StartPushSingleStreamToCDN("p1", param, no_observer);
            }));
  EXPECT_EQ(journal_->Take(),
            (Lines{"create transcoder kind 1", "setup p1 pushSingleStream",
                   "push p1 1,-2,3,1099511627776 no-observer"}));
  EXPECT_EQ(TakeEvents(), (Lines{"1 room_id=room-t session_id= task_id=p1",
                                 "0 room_id=room-t room_status=2 task_id=p1"}));
  EXPECT_EQ(0, OnCore([&](RTCRoom& core) { return core.StopPushStreamToCDN("p1"); }));
  EXPECT_EQ(journal_->Take(), (Lines{"stop p1"}));

  // A new session reaches every task.
  OnCore([&](RTCRoom& core) {
    core.SetRoomSession("room-t", "s-2");
    return 0;
  });
  EXPECT_EQ(TakeEvents(),
            (Lines{"1 room_id=room-t session_id=s-2 task_id=default_empty_task_render",
                   "1 room_id=room-t session_id=s-2 task_id=p1"}));
  EXPECT_EQ(journal_->Take(), (Lines{"streamer info room-t s-2"}));
}

TEST_F(RoomTranscodingTest, PublicStreamsGoToTheStreamerFlattenedWithTheRoomStatus) {
  InstallTranscodingSide();
  CreateRoom();
  Clear();
  journal_->SetResult("streamer stop", 1192);
  const std::string started =
      R"({"type":"publicstream","action":"started","roomId":"room-t","publicStreamID":"ps1"})";
  const std::string changed =
      R"({"type":"publicstream","action":"layoutChanged","roomId":"room-t","publicStreamID":"ps1"})";

  OnCore([&](RTCRoom& core) {
    core.StartPushPublicStream("ps1", PublicParam("{\"layout\":1}"));
    return 0;
  });
  EXPECT_EQ(journal_->Take(), (Lines{"streamer start " + started, "streamer status room-t 2"}));

  Join();
  journal_->Take();
  OnCore([&](RTCRoom& core) {
    core.StartPushPublicStream("ps1", PublicParam("{}"));
    return 0;
  });
  EXPECT_EQ(journal_->Take(), (Lines{"streamer start " + started, "streamer status room-t 3"}));

  OnCore([&](RTCRoom& core) {
    core.UpdatePublicStreamParam("ps1", PublicParam("{}"));
    return 0;
  });
  EXPECT_EQ(journal_->Take(), (Lines{"streamer update " + changed}));

  EXPECT_EQ(1192, OnCore([&](RTCRoom& core) { return core.StopPushPublicStream("ps1"); }));
  EXPECT_EQ(journal_->Take(), (Lines{"streamer stop ps1"}));

  // Broken JSON never reaches the streamer; the parameter goes with the call.
  struct Case {
    const char* api;
    bool update;
  };
  for (const Case& c : {Case{"StartPushPublicStream", false}, Case{"UpdatePublicStreamParam", true}}) {
    SCOPED_TRACE(c.api);
    testing::LogCapture logs;
    OnCore([&](RTCRoom& core) {
      if (c.update) {
        core.UpdatePublicStreamParam("ps1", PublicParam("{\"u\":\"rtmp://h/l?sign=abc\""));
      } else {
        core.StartPushPublicStream("ps1", PublicParam("{\"u\":\"rtmp://h/l?sign=abc\""));
      }
      return 0;
    });
    EXPECT_EQ(journal_->Take(), (Lines{"released {\"u\":\"rtmp://h/l?sign=abc\""}));
    EXPECT_EQ(TakeReports(),
              (Lines{std::string(c.api) + " | room-t | 9999 | {\"u\":\"rtmp://h/l?***\""}));
    const auto lines =
        logs.Matching(std::string("PublicStream ") + c.api + " error, json content is invailid");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("PublicStream", lines[0].tag);
  }
}

TEST_F(RoomTranscodingTest, CloudRenderingUpdatesTheRenderingTaskWithoutClientMixing) {
  InstallTranscodingSide();
  CreateRoom();
  Join();
  Clear();
  journal_->SetResult("update", 5);
  testing::LogCapture logs;
  const std::string json = R"({"url":"rtmp://cdn/live/s?auth=t0ken","w":640})";
  room_->UpdateCloudRending(json.c_str());
  engine_.Flush();
  EXPECT_EQ(journal_->Take(),
            (Lines{"update default_empty_task_render " + json + " room=room-t mix=0"}));
  EXPECT_EQ(5, OnCore([&](RTCRoom& core) { return core.UpdateCloudRending("{}"); }));
  journal_->Take();
  const auto lines = logs.Matching("cloudrenderJsonString:");
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].text.find("rtmp://cdn/live/s?***")) << lines[0].text;
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("t0ken")) << line.text;
  }

  // A transcoding side that cannot make the parameter: 0, nothing sent.
  factory_->make_params = false;
  EXPECT_EQ(0, OnCore([&](RTCRoom& core) { return core.UpdateCloudRending("{}"); }));
  EXPECT_TRUE(journal_->Take().empty());
}

TEST_F(RoomTranscodingTest, ServerReportsAndAnswersReachTheTasks) {
  InstallTranscodingSide();
  engine_.context()->SetComponent<TranscodingDataManager>(kComponentTranscodingDataManager,
                                                          std::make_shared<LayoutDouble>());
  CreateRoom();
  Join();
  OnCore([&](RTCRoom& core) { return core.StartLiveTranscoding("t1", Param("{}"), nullptr); });
  Clear();
  const std::string ids = "\"roomId\":\"room-t\",\"sessionId\":\"" + Session() + "\"";

  struct PushCase {
    const char* name;
    std::string body;
    std::string event;
    bool layout_sent;  // the transcoding user was stored and sent the layout
  };
  const PushCase pushes[] = {
      {"running, with a protocol",
       R"("type":"transcodeStatusCallback","body":{"taskId":"t1","url":"rtmp://o/x","error":0,)"
       R"("transcodeUid":"mixer","eventType":"TranscodeStateChanged","errorMessage":"ok","protocol":"2"})",
       "2 room_id=room-t task_id=t1 transcode_url=rtmp://o/x error_code=0 "
       "trancode_event_type=TranscodeStateChanged err_msg=ok protocol_version=2",
       true},
      {"another event, with a protocol",
       R"("type":"transcodeStatusCallback","body":{"taskId":"t1","error":0,)"
       R"("transcodeUid":"mixer","eventType":"Other","errorMessage":"","protocol":"2"})",
       "2 room_id=room-t task_id=t1 transcode_url= error_code=0 trancode_event_type=Other "
       "err_msg= protocol_version=2",
       false},
      {"without a protocol",
       R"("type":"transcodeStatusCallback","body":{"taskId":"t1","error":0,"transcodeUid":"mixer"})",
       "2 room_id=room-t task_id=t1 transcode_url= error_code=0 protocol_version=", true},
      {"failure",
       R"("type":"transcodeStatusCallback","body":{"taskId":"t1","error":3,"transcodeUid":"mixer"})",
       "2 room_id=room-t task_id=t1 transcode_url= error_code=3 protocol_version=", false},
      {"no transcoding user",
       R"("type":"transcodeStatusCallback","body":{"taskId":"t1","error":0,"transcodeUid":""})",
       "2 room_id=room-t task_id=t1 transcode_url= error_code=0 protocol_version=", false},
      {"task without parameters",
       R"("type":"transcodeStatusCallback","body":{"taskId":"t9","error":0,"transcodeUid":"mixer"})",
       "2 room_id=room-t task_id=t9 transcode_url= error_code=0 protocol_version=", false},
      {"public stream", R"("type":"publicstreamCallback","body":{"taskId":"ps1","error":1})",
       "5 public_stream_id=ps1 error_code=1", false},
  };
  for (const PushCase& c : pushes) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(signaling_.Push("postProcessingMessage", "{" + ids + "," + c.body + "}"));
    engine_.Flush();
    engine_.Flush();
    EXPECT_EQ(Lines{c.event}, TakeEvents());
    EXPECT_EQ(c.layout_sent ? Lines{"mixer"} : Lines{}, TakeLayoutSends());
  }

  // An update of a running task sends the layout to its transcoding user; a
  // stop forgets the user, so a later update asks for no send at all (not
  // even a delayed one).
  OnCore([&](RTCRoom& core) { return core.UpdateLiveTranscoding("t1", Param("{}")); });
  EXPECT_EQ(Lines{"mixer"}, TakeLayoutSends());
  OnCore([&](RTCRoom& core) { return core.StopLiveTranscoding("t1"); });
  OnCore([&](RTCRoom& core) { return core.UpdateLiveTranscoding("t1", Param("{}")); });
  EXPECT_TRUE(TakeLayoutSends().empty());
  EXPECT_EQ(0, OnCore([&](RTCRoom& core) { return core.pending_layout_send("t1"); }));

  // Answers to the tasks' "controlMessage" requests, whatever their code.
  struct AckCase {
    const char* text;
    std::string event;  // "" for none
  };
  const AckCase acks[] = {
      {R"({"type":"transcode","action":"started"})", "3 room_id=room-t task_id=t1 msg_ack=started"},
      {R"({"type":"pushSingleStream","action":"stopped"})",
       "3 room_id=room-t task_id=t1 msg_ack=stopped"},
      {R"({"type":"publicstream","action":"layoutChanged"})",
       "6 public_stream_id=t1 msg_ack=layoutChanged"},
      {R"({"type":"other","action":"started"})", ""},
  };
  for (const AckCase& c : acks) {
    SCOPED_TRACE(c.text);
    TakeEvents();
    signaling_.Answer("controlMessage", R"({"code":500})");
    auto request = std::make_shared<signaling::ControlMessageRequest>(c.text);
    request->roomId = "room-t";
    request->sessionId = Session();
    request->taskId = "t1";
    engine_.RunOnWorker([&] { PostSignalingRequest(engine_.context(), request); });
    engine_.Flush();
    engine_.Flush();
    EXPECT_EQ(c.event.empty() ? Lines{} : Lines{c.event}, TakeEvents());
  }
}

TEST_F(RoomTranscodingTest, WithoutATranscodingSideTheRoomRefusesAndTellsNobody) {
  CreateRoom();
  Join();
  testing::LogCapture logs;
  EXPECT_EQ(-1, OnCore([&](RTCRoom& core) {
              return core.StartLiveTranscoding("t1", Param("{}"), nullptr);
            }));
  EXPECT_EQ(journal_->Take(), (Lines{"released {}"}));
  EXPECT_FALSE(logs.Matching("the engine has no transcoding side").empty());
  EXPECT_EQ(-1, OnCore([&](RTCRoom& core) {
              return core.StartPushSingleStreamToCDN("p1", PushSingleStreamParam{}, nullptr);
            }));
  EXPECT_EQ(1091, OnCore([&](RTCRoom& core) { return core.StopLiveTranscoding("t1"); }));
  EXPECT_EQ(0, OnCore([&](RTCRoom& core) { return core.UpdateCloudRending("{}"); }));
  EXPECT_EQ(-1, OnCore([&](RTCRoom& core) { return core.StopPushPublicStream("ps1"); }));
  OnCore([&](RTCRoom& core) {
    core.StartPushPublicStream("ps1", PublicParam("{}"));
    return 0;
  });
  EXPECT_EQ(journal_->Take(), (Lines{"released {}"}));
  // The public room object's stop reaches the core room and is accepted.
  EXPECT_EQ(0, room_->StopPushPublicStream(""));
  engine_.Flush();
  EXPECT_EQ(2u, logs.Matching("PublicStream StopPushPublicStream, public_stream_id:").size());

  const std::string ids = "\"roomId\":\"room-t\",\"sessionId\":\"" + Session() + "\"";
  ASSERT_TRUE(signaling_.Push(
      "postProcessingMessage",
      "{" + ids + R"(,"type":"transcodeStatusCallback","body":{"taskId":"t1","error":0}})"));
  engine_.Flush();
  engine_.Flush();
  EXPECT_TRUE(TakeEvents().empty());
}

TEST(RoomStatusForTasks, FollowsTheRoomState) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 2}, {1, 2}, {2, 3}, {3, 3}, {4, 2},
                                               {5, 2}, {6, 1}, {7, 2}, {9, 9}, {-1, -1}};
  for (const auto& [state, status] : cases) {
    EXPECT_EQ(status, RoomStatusForTaskState(state)) << state;
  }
}

}  // namespace
}  // namespace vedodado
