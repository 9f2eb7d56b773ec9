// The subscription storage's decisions and effective configurations and
// the codec kind of a codec name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/room_stream_objects.h"
#include "rtc/media/rtc_room_subconfig_storage.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {
namespace {

RemoteStreamRecord Record(bool audio, bool video, int32_t flag = 1, bool own = false,
                          bool screen = false) {
  RemoteStreamRecord r;
  r.user_id = own ? "me_self" : "u";
  r.stream_id = "s";
  r.subscribe_audio = audio;
  r.subscribe_video = video;
  r.stream_flag = flag;
  r.own_stream = own;
  r.screen = screen;
  return r;
}

class SubConfigStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VedodAdoConfig::ClearGlobals();
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId("app");
    VedodAdoConfig::Create(context_);
    MediaControlConfiger::Create(context_);
    configer_ = GetMediaControlConfiger(context_);
    ASSERT_NE(configer_, nullptr);
  }
  void TearDown() override {
    configer_.reset();
    MediaControlConfiger::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    VedodAdoConfig::ClearGlobals();
  }
  void Limit(int32_t w, int32_t h, bool screen = false) {
    VideoProfile p;
    p.width = w;
    p.height = h;
    if (screen) {
      configer_->SetMaxScreenSubscribeProfile(p);
    } else {
      configer_->SetMaxSubscribeProfile(p);
    }
  }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<MediaControlConfiger> configer_;
};

struct DecideCase {
  const char* name;
  bool auto_audio;
  bool auto_video;
  bool affects_screen;
  bool doc_sharing;
  bool local_stream;
  bool screen;
  bool own;
  int32_t flag;
  bool manual_audio;  // a manual entry (u, screen) that wants audio only
  bool audio;
  bool video;
};

TEST_F(SubConfigStorageTest, AutomaticDecisionForANewStream) {
  const DecideCase cases[] = {
      {"auto ordinary", true, true, false, false, false, false, false, 1, false, true, true},
      {"manual without entry", false, false, false, false, false, false, false, 1, false, false,
       false},
      {"manual entry wants audio", false, false, false, false, false, false, false, 1, true, true,
       false},
      {"screen not governed", false, false, false, false, false, true, false, 1, false, true, true},
      {"screen governed", false, false, true, false, false, true, false, 1, false, false, false},
      {"own stream, local off", true, true, false, false, false, false, true, 1, false, false,
       false},
      {"own stream, local on", false, false, false, false, true, false, true, 1, false, true, true},
      {"doc sharing off", true, true, false, false, false, false, false, 2, false, false, false},
      {"doc sharing on", false, false, false, true, false, false, false, 2, false, true, true},
      {"flag 4", true, true, false, true, true, false, false, 4, false, false, false},
  };
  for (const DecideCase& c : cases) {
    SCOPED_TRACE(c.name);
    RTCRoomSubConfigStorage storage(context_);
    RTCRoomSubConfigStorage::StreamTable none;
    if (c.manual_audio) {
      // Entered while manual, so the entry keeps what was asked.
      storage.SetAutoSubscribe(false, false);
      storage.SubscribeUserStream("u", c.screen, 1, 0, nullptr);
    }
    storage.SetAutoSubscribe(c.auto_audio, c.auto_video);
    storage.SetAutoAffectsScreen(c.affects_screen);
    storage.SetDocumentSharing(c.doc_sharing, none);
    storage.SetSubscribeLocalStream(c.local_stream, none);
    EXPECT_EQ(c.audio, storage.DecideAudio("u", c.screen, c.own, c.flag));
    EXPECT_EQ(c.video, storage.DecideVideo("u", c.screen, c.own, c.flag));
  }
}

struct ConfigCase {
  const char* name;
  std::function<void(RTCRoomSubConfigStorage&, RemoteStreamRecord&)> steps;
  RemoteStreamRecord record;
  bool audio;
  bool video;
  int32_t priority;
  bool record_audio;  // the record's flags afterwards
  bool record_video;
};

TEST_F(SubConfigStorageTest, EffectiveConfigurationFollowsSwitchesEntriesAndRecord) {
  const ConfigCase cases[] = {
      {"automatic: the record decides", [](auto&, auto&) {}, Record(true, true), true, true, 0,
       true, true},
      {"automatic unsubscribe of audio is an opt-out",
       [](auto& s, auto& r) { s.ChangeSubscription("u", false, 1, false, &r); },
       Record(true, true), false, true, 0, true, true},
      {"manual configuration writes the record",
       [](auto& s, auto& r) {
         s.SetAutoSubscribe(false, false);
         SubscribeConfiguration c;
         c.sub_audio = false;
         c.sub_video = true;
         s.SetStreamConfig("u", false, c, &r);
       },
       Record(true, true), false, true, 0, false, true},
      {"manual unsubscribe with mute-replace-unsub keeps the record's flags",
       [](auto& s, auto& r) {
         s.SetAutoSubscribe(false, false);
         s.SetMuteReplaceUnsub(true);
         s.ChangeSubscription("u", false, 3, false, &r);
       },
       Record(true, true), false, false, 0, true, true},
      {"mute all before the user's first entry",
       [](auto& s, auto&) {
         s.SetMuteAllAudio(true);
         EXPECT_TRUE(s.SetUserPriority("u", 7));
         EXPECT_FALSE(s.SetUserPriority("u", 7));
       },
       Record(true, true), false, true, 7, true, true},
      {"pause video", [](auto& s, auto&) { s.SetPauseVideo(true); }, Record(true, true), true,
       false, 0, true, true},
      {"own stream follows only its record",
       [](auto& s, auto&) {
         s.SetMuteAllAudio(true);
         s.SetPauseVideo(true);
       },
       Record(true, true, 1, true), true, true, 0, true, true},
      {"document sharing stream follows only its record",
       [](auto& s, auto& r) { s.ChangeSubscription("u", false, 3, false, &r); },
       Record(false, true, 2), false, true, 0, false, true},
      {"unsubscribe stores both media off",
       [](auto& s, auto& r) {
         s.SetAutoSubscribe(true, false);
         s.UnsubscribeStream("u", false, &r);
       },
       Record(true, true), true, false, 0, true, false},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    RTCRoomSubConfigStorage storage(context_);
    RemoteStreamRecord record = c.record;
    c.steps(storage, record);
    const SubscribeConfiguration got = storage.GetSubscribeConfig("u", false, &record);
    EXPECT_EQ(c.audio, got.sub_audio);
    EXPECT_EQ(c.video, got.sub_video);
    EXPECT_EQ(c.priority, got.priority);
    EXPECT_EQ(c.record_audio, record.subscribe_audio);
    EXPECT_EQ(c.record_video, record.subscribe_video);
  }
}

TEST_F(SubConfigStorageTest, LayerChoiceByWantedSizeAndLimits) {
  RemoteStreamRecord record = Record(true, true);
  record.video_descriptions = {{1280, 720, 30, 0}, {640, 360, 15, 0}, {320, 180, 15, 0}};
  RTCRoomSubConfigStorage storage(context_);
  Limit(640, 360);
  storage.SetUserVideoConfig("u", RemoteVideoConfig{15, 1280, 720});
  SubscribeConfiguration c = storage.GetSubscribeConfig("u", false, &record);
  EXPECT_EQ(1, c.video_index);
  EXPECT_EQ(-1, c.sub_video_index);

  // No wish: a chosen layer above the limit falls to the largest that fits.
  RTCRoomSubConfigStorage manual(context_);
  manual.SetAutoSubscribe(true, false);
  SubscribeConfiguration wish;
  wish.video_index = 0;
  manual.SetStreamConfig("u", false, wish, &record);
  Limit(400, 300);
  EXPECT_EQ(2, manual.GetSubscribeConfig("u", false, &record).video_index);

  // A default size with width 0 is no wish: the layer stays.
  Limit(0, 0);
  manual.SetDefaultRemoteVideoConfig(RemoteVideoConfig{15, 0, 720});
  const SubscribeConfiguration kept = manual.GetSubscribeConfig("u", false, &record);
  EXPECT_EQ(0, kept.video_index);
  EXPECT_EQ(0, kept.sub_width);

  // Sub descriptions: the closest entry names both indexes.
  record.sub_video_descriptions = {{0, 0, 1280, 720, 30, 0}, {0, 1, 960, 540, 30, 0}};
  storage.SetUserVideoConfig("u", RemoteVideoConfig{15, 1000, 560});
  Limit(0, 0);
  c = storage.GetSubscribeConfig("u", false, &record);
  EXPECT_EQ(1, c.sub_video_index);
  EXPECT_EQ(0, c.video_index);
}

TEST_F(SubConfigStorageTest, ScreenLayerWithinTheScreenLimit) {
  RemoteStreamRecord record = Record(true, true, 1, false, true);
  record.sub_video_descriptions = {{0, 0, 1920, 1080, 15, 0}, {0, 1, 1280, 720, 15, 0}};
  RTCRoomSubConfigStorage storage(context_);
  Limit(1280, 720, true);
  EXPECT_EQ(1, storage.GetSubscribeConfig("u", true, &record).sub_video_index);
  // Nothing fits: the index stays as it was.
  Limit(640, 360, true);
  record.video_descriptions.clear();
  EXPECT_EQ(-1, storage.GetSubscribeConfig("u", true, &record).sub_video_index);
}

TEST_F(SubConfigStorageTest, ResetRestoresTheInitialSwitches) {
  RTCRoomSubConfigStorage storage(context_);
  RTCRoomSubConfigStorage::StreamTable none;
  storage.SetAutoSubscribe(false, false);
  storage.SetDocumentSharing(true, none);
  storage.SetSubscribeLocalStream(true, none);
  storage.SubscribeUserStream("u", false, 1, 2, nullptr);
  storage.Reset();
  EXPECT_TRUE(storage.IsAutoSubscribeAll());
  EXPECT_FALSE(storage.document_sharing());
  EXPECT_FALSE(storage.subscribe_local_stream());
  EXPECT_FALSE(storage.HasStreamEntry("u", false));
}

// ----- codec kind -----

TEST(CodecKindTest, NameToKind) {
  const std::pair<const char*, int32_t> cases[] = {
      {"H264", 1},          {"H264+QuillVC1", 1},  {"QuillVC0", 1},     {"QuillVC1", 2},
      {"QuillVC1Scc", 2},   {"VP8+QuillVC1", 2},   {"QuillVC1+H264", 2}, {"", 0},
      {"h264", 0},          {"VP9", 0},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(kind, CodecKindOf(name)) << name;
}

}  // namespace
}  // namespace vedodado
