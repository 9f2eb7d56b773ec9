// Every plain-named export of the library, resolved by name and called with
// no engine and with the video engine. Built against include/corvane/ and
// libCorvaneRTC.so only.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_default_switches.h"
#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_engine_exports.h"
#include "corvane/rtc_packet_observer.h"
#include "corvane/rtc_version.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "corvane/rtc_video_frame.h"

namespace {

class ExportTable : public ::testing::Test {
 public:
  void SetUp() override {
    library_ = dlopen(CORVANE_PRODUCT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (library_) dlclose(library_);
  }
  template <typename Fn>
  Fn Resolve(const char* name) {
    void* symbol = dlsym(library_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
  }

  void* library_ = nullptr;
};

// name -> call (given the engine handle, null for "no engine") -> result with
// no engine and with the video engine.
struct Row {
  const char* name;
  std::function<long(ExportTable&, void*)> call;
  long no_engine;
  long video_engine;
};

using VoidFn = void (*)();
using TextFn = const char* (*)();

TEST_F(ExportTable, EveryPlainExportAnswersAsSpecified) {
  const std::vector<Row> rows = {
      {"getSDKVersion",
       [](ExportTable& t, void*) {
         return std::strcmp(t.Resolve<TextFn>("getSDKVersion")(), "3.45.114") == 0 ? 1L : 0L;
       },
       1, 1},
      {"getErrorDescription",
       [](ExportTable& t, void*) {
         auto fn = t.Resolve<const char* (*)(int32_t)>("getErrorDescription");
         return std::strcmp(fn(-2006), "No description.") == 0 && std::strstr(fn(-2007), "returned  ")
                    ? 1L
                    : 0L;
       },
       1, 1},
      {"isVideoInstance",
       [](ExportTable& t, void* engine) {
         auto fn = t.Resolve<bool (*)(const void*)>("isVideoInstance");
         return static_cast<long>(fn(engine)) * 10 + static_cast<long>(fn(&t));
       },
       10, 10},
      {"setParameters",
       [](ExportTable& t, void*) {
         auto fn = t.Resolve<int (*)(const char*)>("setParameters");
         return fn("{\"no_such_key\": 1}") * 10 + fn("not json");
       },
       -11, -11},
      {"setEnv", [](ExportTable& t, void*) { return long{t.Resolve<int (*)(const char*)>("setEnv")("x")}; },
       -1, -1},
      {"setDeviceId",
       [](ExportTable& t, void*) {
         t.Resolve<void (*)(const char*)>("setDeviceId")("device");
         return 0L;
       },
       0, 0},
      {"setAppState",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, const char*)>("setAppState")(engine, "background");
         return 0L;
       },
       0, 0},
      {"pushExternalVideoFrame",
       [](ExportTable& t, void* engine) {
         return long{t.Resolve<bool (*)(void*, vedodado::IVideoFrame*)>("pushExternalVideoFrame")(
             engine, nullptr)};
       },
       0, 0},
      {"registerLocalEncodedVideoFrameObserver",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, vedodado::ILocalEncodedVideoFrameObserver*)>(
             "registerLocalEncodedVideoFrameObserver")(engine, nullptr);
         return 0L;
       },
       0, 0},
      {"registerRemoteEncodedVideoFrameObserver",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, vedodado::IRemoteEncodedVideoFrameObserver*)>(
             "registerRemoteEncodedVideoFrameObserver")(engine, nullptr);
         return 0L;
       },
       0, 0},
      {"startPushStream",
       [](ExportTable& t, void* engine) {
         auto fn = t.Resolve<int (*)(void*, const char*, const char*)>("startPushStream");
         return long{fn(engine, "s", "")} * 10 + fn(engine, nullptr, "{}");
       },
       -22, -10},
      {"stopPushStream",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*)>("stopPushStream")(engine);
         return 0L;
       },
       0, 0},
      {"setEngineInternalEventHandler",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, vedodado::IEngineInternalEventHandler*)>(
             "setEngineInternalEventHandler")(engine, nullptr);
         return 0L;
       },
       0, 0},
      {"setEngineInternalStreamEventHandler",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, vedodado::IEngineInternalStreamEventHandler*)>(
             "setEngineInternalStreamEventHandler")(engine, nullptr);
         return 0L;
       },
       0, 0},
      {"setCustomUserRole",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, const char*)>("setCustomUserRole")(engine, "role");
         return 0L;
       },
       0, 0},
      // Public type 2 makes a CUDA context (engine type 3) that keeps one
      // native handle under key 0; type 1 (Direct3D 11) and the others make
      // none on this platform.
      {"createHwDeviceContext",
       [](ExportTable& t, void*) {
         auto fn = t.Resolve<vedodado::HwDeviceContextHandle* (*)(int32_t)>("createHwDeviceContext");
         if (fn(1) || fn(3) || fn(7) || fn(0)) return 0L;
         vedodado::HwDeviceContextHandle* cuda = fn(2);
         if (!cuda) return 0L;
         int native = 0;
         const bool fresh = cuda->deviceType() == 3 && !cuda->ownContext() &&
                            cuda->getDeviceContext(0) == nullptr;
         cuda->setDeviceContext(1, &native);  // not this context's key
         cuda->setDeviceContext(0, &native);
         const bool keyed = cuda->getDeviceContext(0) == &native &&
                            cuda->getDeviceContext(1) == nullptr;
         vedodado::HwDeviceContextHandle* moved = cuda->moveContext();
         const bool moved_ok = moved && moved->getDeviceContext(0) == &native &&
                               cuda->getDeviceContext(0) == nullptr && moved->deviceType() == 3;
         if (moved) moved->release();
         cuda->release();
         return fresh && keyed && moved_ok ? 1L : 0L;
       },
       1, 1},
      // The encoded-frame builders and the stand-alone audio device manager
      // belong to a part this build does not have.
      {"buildEncodedVideoFrame",
       [](ExportTable& t, void*) {
         vedodado::EncodedVideoFrameBuilder builder;
         const uint8_t bytes[4] = {0, 0, 0, 1};
         builder.codec_type = 1;
         builder.data = bytes;
         builder.size = 4;
         return t.Resolve<vedodado::IEncodedVideoFrame* (*)(const vedodado::EncodedVideoFrameBuilder&)>(
                    "buildEncodedVideoFrame")(builder) == nullptr ? 1L : 0L;
       },
       1, 1},
      {"createEncodedAudioFrame",
       [](ExportTable& t, void*) {
         return t.Resolve<vedodado::IEncodedAudioFrame* (*)()>("createEncodedAudioFrame")() == nullptr
                    ? 1L
                    : 0L;
       },
       1, 1},
      {"createAudioDeviceManager",
       [](ExportTable& t, void*) {
         return t.Resolve<vedodado::IAudioDeviceManager* (*)(vedodado::IAudioDeviceEventHandler*)>(
                    "createAudioDeviceManager")(nullptr) == nullptr ? 1L : 0L;
       },
       1, 1},
      // False for a null frame and, without a media manager, for any frame.
      {"pushExternalEncodedVideoFrame",
       [](ExportTable& t, void* engine) {
         auto fn = t.Resolve<bool (*)(void*, vedodado::IEncodedVideoFrame*)>(
             "pushExternalEncodedVideoFrame");
         return long{fn(engine, nullptr)} * 10 + fn(engine, reinterpret_cast<vedodado::IEncodedVideoFrame*>(&t));
       },
       0, 0},
      {"pushExternalEncodedAudioFrame",
       [](ExportTable& t, void* engine) {
         auto fn = t.Resolve<bool (*)(void*, vedodado::IEncodedAudioFrame*)>(
             "pushExternalEncodedAudioFrame");
         return long{fn(engine, nullptr)} * 10 + fn(engine, reinterpret_cast<vedodado::IEncodedAudioFrame*>(&t));
       },
       0, 0},
      {"registerLocalEncodedAudioFrameObserver",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, vedodado::ILocalEncodedAudioFrameObserver*)>(
             "registerLocalEncodedAudioFrameObserver")(engine, nullptr);
         return 0L;
       },
       0, 0},
      {"registerRemoteEncodedAudioFrameObserver",
       [](ExportTable& t, void* engine) {
         t.Resolve<void (*)(void*, vedodado::IAudioStreamObserver*)>(
             "registerRemoteEncodedAudioFrameObserver")(engine, nullptr);
         return 0L;
       },
       0, 0},
      // The handle keeps its context: usable, and released by its owner.
      {"setVideoSourceHWDeviceContext",
       [](ExportTable& t, void* engine) {
         auto* handle = t.Resolve<vedodado::HwDeviceContextHandle* (*)(int32_t)>(
             "createHwDeviceContext")(2);
         if (!handle) return 0L;
         t.Resolve<void (*)(void*, vedodado::HwDeviceContextHandle*)>(
             "setVideoSourceHWDeviceContext")(engine, handle);
         const long type = handle->deviceType();
         handle->release();
         return type;
       },
       3, 3},
      {"setupEngineMediaIo",
       [](ExportTable& t, void* engine) {
         vedodado::MediaIoConfig config;
         config.enable_video_encoding = false;
         t.Resolve<void (*)(void*, const vedodado::MediaIoConfig&)>("setupEngineMediaIo")(engine,
                                                                                          config);
         return 0L;
       },
       0, 0},
      // Process-wide, with or without an engine: installs and removes the
      // application's packet observer.
      {"registerPacketObserver",
       [](ExportTable& t, void*) {
         class Observer : public vedodado::IPacketObserver {
          public:
           void onAudioEncrypt(uint8_t**, size_t*) override {}
           void onAudioDecrypt(uint8_t**, size_t*) override {}
           void onVideoEncrypt(uint8_t**, size_t*) override {}
           void onVideoDecrypt(uint8_t**, size_t*) override {}
         } observer;
         auto fn = t.Resolve<void (*)(vedodado::IPacketObserver*)>("registerPacketObserver");
         fn(&observer);
         fn(nullptr);
         return 0L;
       },
       0, 0},
      // The older engine's creates make a new engine whatever engine exists
      // (null without a handler); each is destroyed again.
      {"createRtcEngine",
       [](ExportTable& t, void*) {
         class Handler : public vedodado::IRtcEngineEventHandler {} handler;
         auto create = t.Resolve<void* (*)(const char*, vedodado::IRtcEngineEventHandler*,
                                           const char*)>("createRtcEngine");
         auto destroy = t.Resolve<void (*)(void*)>("destroyRtcEngine");
         auto is_video = t.Resolve<bool (*)(const void*)>("isVideoInstance");
         void* engine = create("app", &handler, nullptr);
         const long made = engine != nullptr && !is_video(engine) ? 10L : 0L;
         destroy(engine);
         return made + (create("app", nullptr, nullptr) == nullptr ? 1L : 0L);
       },
       11, 11},
      {"CreateRtcEngine_",
       [](ExportTable& t, void*) {
         class Handler : public vedodado::IRtcEngineEventHandler {} handler;
         auto create = t.Resolve<void* (*)(const char*, vedodado::IRtcEngineEventHandler*,
                                           const char*, const char*)>("CreateRtcEngine_");
         void* engine = create("app", &handler, nullptr, "Caller");
         const long made = engine != nullptr ? 10L : 0L;
         t.Resolve<void (*)(void*)>("destroyRtcEngine")(engine);
         return made + (create(nullptr, &handler, nullptr, "Caller") == nullptr ? 1L : 0L);
       },
       11, 11},
      {"destroyRtcEngine",
       [](ExportTable& t, void*) {
         t.Resolve<void (*)(void*)>("destroyRtcEngine")(nullptr);
         return 0L;
       },
       0, 0},
      // A frame over the application's pixels: the release function runs when
      // the frame goes; a type-6 record is refused.
      {"buildVideoFrame",
       [](ExportTable& t, void*) {
         static int released = 0;
         released = 0;
         auto build = t.Resolve<vedodado::IVideoFrame* (*)(const vedodado::VideoFrameBuildRecord&)>(
             "buildVideoFrame");
         std::vector<uint8_t> argb(4 * 8 * 4, 0x11);
         vedodado::VideoFrameBuildRecord record;
         record.pixel_format = vedodado::kVideoPixelFormatARGB;
         record.data[0] = argb.data();
         record.linesize[0] = 32;
         record.width = 8;
         record.height = 4;
         record.release = [](vedodado::VideoFrameBuildRecord*) { ++released; };
         vedodado::IVideoFrame* frame = build(record);
         if (!frame) return 0L;
         const bool shared = frame->planeData(0) == argb.data() && frame->planeCount() == 1 &&
                             frame->pixelFormat() == vedodado::kVideoPixelFormatARGB;
         frame->release();
         record.frame_type = vedodado::kVideoFrameTypeNone;
         const bool refused = build(record) == nullptr;
         return (shared && refused ? 10L : 0L) + released;
       },
       11, 11},
      {"setDefaultEnableQuicGetAccess",
       [](ExportTable& t, void*) { t.Resolve<VoidFn>("setDefaultEnableQuicGetAccess")(); return 0L; },
       0, 0},
      {"setDefaultEnableKcpGetAccess",
       [](ExportTable& t, void*) { t.Resolve<VoidFn>("setDefaultEnableKcpGetAccess")(); return 0L; },
       0, 0},
      {"setDefaultEnableNetworkDetect",
       [](ExportTable& t, void*) { t.Resolve<VoidFn>("setDefaultEnableNetworkDetect")(); return 0L; },
       0, 0},
      {"setDefaultEnableKcpDataChannel",
       [](ExportTable& t, void*) { t.Resolve<VoidFn>("setDefaultEnableKcpDataChannel")(); return 0L; },
       0, 0},
  };

  // The table covers every plain-named export besides the video engine's
  // create and destroy, which frame the second column.
  std::set<std::string> exported;
  FILE* pipe = popen((std::string("nm -D --defined-only ") + CORVANE_PRODUCT_PATH).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[4096];
  while (fgets(line, sizeof(line), pipe) != nullptr) {
    std::string sym(line);
    sym = sym.substr(sym.find_last_of(' ') + 1);
    if (!sym.empty() && sym.back() == '\n') sym.pop_back();
    if (!sym.empty() && sym[0] != '_') exported.insert(sym);
  }
  pclose(pipe);
  std::set<std::string> tabled = {"createRTCVideo", "destroyRTCVideo"};
  for (const Row& row : rows) tabled.insert(row.name);
  EXPECT_EQ(exported, tabled);

  for (const Row& row : rows) {
    EXPECT_EQ(row.call(*this, nullptr), row.no_engine) << row.name << " (no engine)";
  }
  class Handler : public vedodado::IRTCVideoEventHandler {} handler;
  auto create = Resolve<vedodado::IRTCVideo* (*)(const char*, vedodado::IRTCVideoEventHandler*,
                                                 const char*)>("createRTCVideo");
  void* engine = create("app", &handler, nullptr);
  ASSERT_NE(engine, nullptr);
  for (const Row& row : rows) {
    long expected = row.video_engine;
    if (std::strcmp(row.name, "isVideoInstance") == 0) expected = 10;
    EXPECT_EQ(row.call(*this, engine), expected) << row.name << " (video engine)";
  }
  Resolve<VoidFn>("destroyRTCVideo")();

  // An older engine answers as the video engine does, except that it is no
  // video instance.
  class EngineHandler : public vedodado::IRtcEngineEventHandler {} engine_handler;
  void* older = Resolve<void* (*)(const char*, vedodado::IRtcEngineEventHandler*, const char*)>(
      "createRtcEngine")("app", &engine_handler, nullptr);
  ASSERT_NE(older, nullptr);
  for (const Row& row : rows) {
    const long expected = std::strcmp(row.name, "isVideoInstance") == 0 ? 0 : row.video_engine;
    EXPECT_EQ(row.call(*this, older), expected) << row.name << " (older engine)";
  }
  Resolve<void (*)(void*)>("destroyRtcEngine")(older);
}

// The application's handler stays its own with the owning-pointer create.
TEST_F(ExportTable, CreateWithPtrLeavesTheHandlerWithTheApplication) {
  class Handler : public vedodado::IRtcEngineEventHandler {};
  auto handler = std::make_unique<Handler>();
  Handler* raw = handler.get();
  std::unique_ptr<vedodado::IRtcEngineEventHandler> owned(std::move(handler));
  void* engine = createRtcEngineWithPtr("app", owned, nullptr);
  EXPECT_NE(engine, nullptr);
  destroyRtcEngine(engine);
  EXPECT_EQ(owned.get(), raw);
}

}  // namespace
