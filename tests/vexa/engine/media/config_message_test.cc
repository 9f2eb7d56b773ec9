#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/rts_media_engine.h"
#include "src/vexa/webrtc_impl/webrtc/quill/message_parser.h"
#include "tests/fakes/rtc_log_capture.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc::quill {
namespace {

TEST(ConfigMessageParserTest, BuildersFollowNameTypeAndContentType) {
  struct Case {
    const char* what;
    ConfigMessage message;
    int id;  // 0: no builder
    std::string first;
    std::string second;
  };
  const char* kChange = R"({"type":"changeCodec","body":{"codec":"H264","media":"video"}})";
  const std::vector<Case> cases = {
      {"room settings", {"joinRoom", R"({"targetCodec":"QuillVC1","targetAudioCodec":"opus"})",
                         "application/json", "srv"}, 2001, "QuillVC1", "opus"},
      {"room settings without members", {"joinRoom", "{}", "application/json", "srv"}, 2001, "",
       ""},
      {"room settings with a number", {"joinRoom", R"({"targetCodec":5})", "application/json",
                                       "srv"}, 2001, "", ""},
      {"codec change", {"updateAudioConfig", kChange, "application/json", "srv"}, 2002, "H264",
       "video"},
      {"codec change without body", {"x", R"({"type":"changeCodec"})", "application/json", "srv"},
       2002, "", ""},
      {"type in other letter case", {"x", R"({"type":"ChangeCodec","body":{}})",
                                     "application/json", "srv"}, 0, "", ""},
      {"other content type", {"updateAudioConfig", kChange, "text/plain", "srv"}, 0, "", ""},
      {"content type with a suffix", {"updateAudioConfig", kChange, "application/json;", "srv"}, 0,
       "", ""},
      {"empty body", {"joinRoom", "", "application/json", "srv"}, 0, "", ""},
      {"no JSON", {"joinRoom", "{not", "application/json", "srv"}, 0, "", ""},
      {"other type", {"x", R"({"type":"mute"})", "application/json", "srv"}, 0, "", ""},
  };
  auto parser = CreateOverallMessageParser();
  for (const Case& c : cases) {
    auto builder = parser->parse(c.message);
    if (c.id == 0) {
      EXPECT_EQ(builder, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(builder, nullptr) << c.what;
    EXPECT_EQ(builder->id(), static_cast<uint32_t>(c.id)) << c.what;
    auto data = builder->build();
    if (c.id == 2001) {
      auto* room = dynamic_cast<RoomSettingsData*>(data.get());
      ASSERT_NE(room, nullptr) << c.what;
      EXPECT_EQ(room->target_codec, c.first) << c.what;
      EXPECT_EQ(room->target_audio_codec, c.second) << c.what;
    } else {
      auto* change = dynamic_cast<ChangeCodecData*>(data.get());
      ASSERT_NE(change, nullptr) << c.what;
      EXPECT_EQ(change->codec, c.first) << c.what;
      EXPECT_EQ(change->media, c.second) << c.what;
    }
  }
}

TEST(ConfigMessageParserTest, DescriptionAndFailureLogs) {
  auto parser = CreateOverallMessageParser();
  EXPECT_EQ(parser->describe({"joinRoom", "{}", "application/json", "srv"}),
            "Json msg from: srv, {}");
  EXPECT_EQ(parser->describe({"joinRoom", "{}", "text/plain", "srv"}), "");
  corvane_test::RtcLogCapture log;
  parser->parse({"joinRoom", "", "application/json", "srv"});
  parser->parse({"joinRoom", "[1,", "application/json", "srv"});
  EXPECT_EQ(log.Count(rtc::LS_INFO, "empty message"), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "Parse json message failed: [1,"), 1);
}

}  // namespace
}  // namespace webrtc::quill

namespace vexa {
namespace {

TEST(PullStreamMediaEngineTest, StartTurnsStatisticsOffAndKeepsOnlyTheReport) {
  struct Case {
    bool predefined;
    size_t formats;
  };
  for (const Case& c : {Case{true, 2}, Case{false, 0}}) {
    auto worker = rtc::Thread::Create();
    worker->Start();
    VXMediaEngineOptions options;
    options.use_predefined_codec = c.predefined;
    auto engine = std::make_unique<RTSMediaEngine>(nullptr, nullptr, worker.get(), nullptr,
                                                   nullptr, nullptr, options);
    corvane_test::RtcLogCapture log;
    worker->Invoke<void>(RTC_FROM_HERE, [&] { engine->init(); });
    EXPECT_FALSE(engine->global_context()->settings().stats.on);
    EXPECT_TRUE(log.Contains("turn performance statistics off in rts pull mode"));
    // Its own task start replaced the plain one.
    EXPECT_EQ(engine->extra_task_starts(), 0);
    const std::vector<VXVideoCodecInfo> formats = engine->get_video_encoder_formats();
    ASSERT_EQ(formats.size(), c.formats);
    if (c.predefined) {
      const VXVideoCodecInfo h264{0, 1, 5, 2};
      const VXVideoCodecInfo scc{5, 1, 11, 12};
      EXPECT_EQ(formats[0], h264);
      EXPECT_EQ(formats[1], scc);
      EXPECT_TRUE(log.Contains("use predefined codec in rts pull mode"));
    } else {
      EXPECT_TRUE(log.Contains("use supported_codecs in rts pull mode"));
    }
    worker->Invoke<void>(RTC_FROM_HERE, [&] { engine.reset(); });
    worker->Stop();
  }
}

}  // namespace
}  // namespace vexa
