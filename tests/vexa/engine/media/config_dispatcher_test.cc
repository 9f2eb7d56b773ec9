#include <gtest/gtest.h>

#include <json/json.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/engine/media/vx_config_dispatcher_impl.h"
#include "tests/fakes/rtc_log_capture.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

std::optional<VXMessageValue> AsInt(const Json::Value& v) {
  if (!v.isInt()) return std::nullopt;
  return VXMessageValue::from_int(v.asInt());
}
std::optional<VXMessageValue> AsText(const Json::Value& v) {
  if (!v.isString()) return std::nullopt;
  return VXMessageValue::from_string(v.asString());
}
// The number of members of an object.
std::optional<VXMessageValue> MemberCount(const Json::Value& v) {
  if (!v.isObject() || v.empty()) return std::nullopt;
  return VXMessageValue::from_int(static_cast<int32_t>(v.size()));
}

class TableParser : public VXConfigParser {
 public:
  TableParser(int32_t type, std::vector<VXConfigItem> items) : type_(type), items_(std::move(items)) {}
  int32_t config_type() const override { return type_; }
  const std::vector<VXConfigItem>& config_items() const override { return items_; }

 private:
  int32_t type_;
  std::vector<VXConfigItem> items_;
};

class RecordingObserver : public VXConfigObserver {
 public:
  void on_config_update(const VXConfigValueMap& values) override {
    updates.push_back(values);
    thread = rtc::Thread::Current();
    ++count;
  }
  std::vector<VXConfigValueMap> updates;
  rtc::Thread* thread = nullptr;
  std::atomic<int> count{0};
};

// "key=value" per entry, ordered by key, for comparisons.
std::map<int32_t, std::string> Flatten(const VXConfigValueMap& values) {
  std::map<int32_t, std::string> out;
  for (const auto& [key, value] : values) {
    if (auto i = VXMessage::get_int(values, key)) out[key] = std::to_string(*i);
    else if (auto t = VXMessage::get_string(values, key)) out[key] = *t;
    else out[key] = "?";
  }
  return out;
}

std::shared_ptr<VXConfigParser> EngineParser() {
  return std::make_shared<TableParser>(
      1, std::vector<VXConfigItem>{
             {{"audio", "aec"}, 1, AsInt},
             {{"video", "codec"}, 2, AsText},
             {{}, 3, MemberCount},
             {{"video", "fps"}, 2, AsInt},  // same key as the codec: the first wins
         });
}

TEST(ConfigDispatcherTest, DocumentsBecomeValueMapsWithTheirLogLines) {
  struct Case {
    const char* name;
    const char* text;
    std::map<int32_t, std::string> values;
    std::vector<std::string> errors;  // error lines expected (substring each)
    bool delivered;
  };
  const Case cases[] = {
      {"all present",
       R"({"audio":{"aec":2},"video":{"codec":"H264","fps":30}})",
       {{1, "2"}, {2, "H264"}, {3, "2"}},
       {"json parsed error, the key duplicate definition :2"},
       true},
      {"missing member skips only its item",
       R"({"video":{"codec":"VP8"}})",
       {{2, "VP8"}, {3, "1"}},
       {},
       true},
      {"rejected value names its member",
       R"({"audio":{"aec":"high"},"video":3})",
       {{3, "2"}},
       {"json parsed error, invalid data,  aec: \"high\""},
       true},
      {"empty values are skipped silently",
       R"({"audio":{"aec":null},"video":{"codec":[],"fps":{}}})",
       {{3, "2"}},
       {},
       true},
      {"root rejected",
       R"([1,2])",
       {},
       {"json parsed error, empty path\xEF\xBC\x8Ckey: 3"},
       true},
      {"not json", R"({"audio":)", {}, {"Failed Parse VedodADO-Engine"}, false},
  };
  for (const Case& c : cases) {
    VXConfigDispatcherImpl dispatcher;
    dispatcher.add_config_parser(EngineParser());
    RecordingObserver observer;
    dispatcher.add_observer(1, &observer);
    corvane_test::RtcLogCapture log;
    dispatcher.dispatch(c.text);
    ASSERT_EQ(observer.count.load(), c.delivered ? 1 : 0) << c.name;
    if (c.delivered) EXPECT_EQ(Flatten(observer.updates[0]), c.values) << c.name;
    EXPECT_EQ(Flatten(dispatcher.get_config(1)), c.values) << c.name;
    for (const std::string& line : c.errors) EXPECT_EQ(log.Count(rtc::LS_ERROR, line), 1) << c.name;
    if (c.errors.empty()) EXPECT_EQ(log.Count(rtc::LS_ERROR, "json"), 0) << c.name;
  }
}

TEST(ConfigDispatcherTest, MissingMemberLogsDebugLine) {
  VXConfigDispatcherImpl dispatcher;
  dispatcher.add_config_parser(EngineParser());
  corvane_test::RtcLogCapture log;
  dispatcher.dispatch(R"({"video":{"codec":"VP8"}})");
  EXPECT_EQ(log.Count(rtc::LS_VERBOSE, "json parse skip! no audio element"), 1);
  EXPECT_EQ(log.Count(rtc::LS_VERBOSE, "json parse skip! no fps element"), 1);
}

TEST(ConfigDispatcherTest, CacheKeepsLastMapPerTypeAndSurvivesBadDocuments) {
  VXConfigDispatcherImpl dispatcher;
  dispatcher.add_config_parser(EngineParser());
  dispatcher.add_config_parser(
      std::make_shared<TableParser>(0, std::vector<VXConfigItem>{{{"video", "fps"}, 7, AsInt}}));
  EXPECT_TRUE(dispatcher.get_config(5).empty()) << "never dispatched";

  dispatcher.dispatch(R"({"audio":{"aec":1},"video":{"fps":15}})");
  EXPECT_EQ(Flatten(dispatcher.get_config(0)), (std::map<int32_t, std::string>{{7, "15"}}));
  dispatcher.dispatch("not json");
  EXPECT_EQ(Flatten(dispatcher.get_config(0)), (std::map<int32_t, std::string>{{7, "15"}}));
  EXPECT_EQ(Flatten(dispatcher.get_config(1)).at(1), "1");
  // A document where nothing matches replaces the map with an empty one.
  RecordingObserver video;
  dispatcher.add_observer(0, &video);
  dispatcher.dispatch(R"({"other":true})");
  EXPECT_TRUE(dispatcher.get_config(0).empty());
  ASSERT_EQ(video.count.load(), 1);
  EXPECT_TRUE(video.updates[0].empty());
}

TEST(ConfigDispatcherTest, ObserverRegistrationByType) {
  VXConfigDispatcherImpl dispatcher;
  dispatcher.add_config_parser(EngineParser());
  RecordingObserver a, b, other_type;
  dispatcher.add_observer(1, &a);
  dispatcher.add_observer(1, &a);  // once only
  dispatcher.add_observer(1, &b);
  dispatcher.add_observer(0, &other_type);
  dispatcher.dispatch(R"({"audio":{"aec":4}})");
  EXPECT_EQ(a.count.load(), 1);
  EXPECT_EQ(b.count.load(), 1);
  EXPECT_EQ(other_type.count.load(), 0) << "no parser of type 0";

  dispatcher.remove_observer(1, &a);
  dispatcher.remove_observer(9, &a);   // unknown type
  dispatcher.remove_observer(1, &other_type);  // not registered there
  dispatcher.dispatch(R"({"audio":{"aec":5}})");
  EXPECT_EQ(a.count.load(), 1);
  EXPECT_EQ(b.count.load(), 2);
  dispatcher.remove_observer(1, &b);
  dispatcher.dispatch(R"({"audio":{"aec":6}})");
  EXPECT_EQ(b.count.load(), 2);
  EXPECT_EQ(Flatten(dispatcher.get_config(1)).at(1), "6") << "still cached without observers";
}

// Removes a fellow observer from inside its own delivery.
class RemovingObserver : public VXConfigObserver {
 public:
  RemovingObserver(VXConfigDispatcherImpl* d, VXConfigObserver* victim) : d_(d), victim_(victim) {}
  void on_config_update(const VXConfigValueMap&) override {
    d_->remove_observer(1, victim_);
    d_->remove_observer(1, this);
  }
  VXConfigDispatcherImpl* d_;
  VXConfigObserver* victim_;
};

TEST(ConfigDispatcherTest, ObserverRemovedDuringDeliveryIsNotCalled) {
  VXConfigDispatcherImpl dispatcher;
  dispatcher.add_config_parser(EngineParser());
  RecordingObserver victim;
  RemovingObserver remover(&dispatcher, &victim);
  dispatcher.add_observer(1, &victim);
  dispatcher.add_observer(1, &remover);
  dispatcher.dispatch(R"({"audio":{"aec":1}})");
  // Set order is by address: the victim is called only when it comes first.
  const bool victim_first = std::less<VXConfigObserver*>()(&victim, &remover);
  EXPECT_EQ(victim.count.load(), victim_first ? 1 : 0);
  dispatcher.dispatch(R"({"audio":{"aec":1}})");
  EXPECT_EQ(victim.count.load(), victim_first ? 1 : 0);
}

// Destroys the dispatcher that calls it.
class DestroyingObserver : public VXConfigObserver {
 public:
  void on_config_update(const VXConfigValueMap&) override {
    ++calls;
    owned.reset();
  }
  std::unique_ptr<VXConfigDispatcherImpl> owned;
  int calls = 0;
};

TEST(ConfigDispatcherTest, ObserverMayDestroyTheDispatcher) {
  DestroyingObserver destroyer;
  RecordingObserver later_type;
  destroyer.owned = std::make_unique<VXConfigDispatcherImpl>();
  VXConfigDispatcherImpl* dispatcher = destroyer.owned.get();
  dispatcher->add_config_parser(EngineParser());
  dispatcher->add_config_parser(
      std::make_shared<TableParser>(0, std::vector<VXConfigItem>{{{"video", "fps"}, 7, AsInt}}));
  dispatcher->add_observer(1, &destroyer);
  dispatcher->add_observer(0, &later_type);
  dispatcher->dispatch(R"({"audio":{"aec":1},"video":{"fps":15}})");
  EXPECT_EQ(destroyer.calls, 1);
  EXPECT_EQ(destroyer.owned, nullptr);
  EXPECT_EQ(later_type.count.load(), 0) << "the gone dispatcher runs no further parser";
}

TEST(ConfigDispatcherTest, NotifyThreadDeliversThereAndPendingDeliveriesDieWithDispatcher) {
  auto thread = rtc::Thread::Create();
  thread->Start();
  RecordingObserver observer;
  std::atomic<bool> release{false};
  {
    VXConfigDispatcherImpl dispatcher(thread.get());
    dispatcher.add_config_parser(EngineParser());
    thread->Invoke<void>(RTC_FROM_HERE, [&] { dispatcher.add_observer(1, &observer); });
    dispatcher.dispatch(R"({"audio":{"aec":3}})");
    thread->Invoke<void>(RTC_FROM_HERE, [] {});  // drains what was posted before
    ASSERT_EQ(observer.count.load(), 1);
    EXPECT_EQ(observer.thread, thread.get());
    EXPECT_EQ(Flatten(observer.updates[0]).at(1), "3");
    // Keep the thread busy so the next delivery is still pending when the
    // dispatcher goes.
    thread->PostTask([&] {
      while (!release.load()) std::this_thread::yield();
    });
    dispatcher.dispatch(R"({"audio":{"aec":4}})");
  }
  release.store(true);
  thread->Invoke<void>(RTC_FROM_HERE, [] {});
  EXPECT_EQ(observer.count.load(), 1) << "the pending delivery was dropped";
  thread->Stop();
}

}  // namespace
}  // namespace vexa
