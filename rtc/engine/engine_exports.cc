// Plain-named exports on an engine handle, the older engine's creates and the
// process-wide settings.
#include "corvane/rtc_engine_exports.h"

#include <string>

#include "corvane/rtc_packet_observer.h"
#include "corvane/rtc_video.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/hw_device_context_handle.h"
#include "rtc/engine/quill_rtc_engine.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"
#include "src/vexa/engine/media/vx_packet_observer_registration.h"

namespace {

// The public engine behind a handle of either kind, or null.
vedodado::EngineCore* EngineCoreOf(void* engine) {
  if (!engine) return nullptr;
  if (vedodado::IsVideoEngineInstance(engine)) {
    return static_cast<vedodado::VedodADOVideo*>(static_cast<vedodado::IRTCVideo*>(engine));
  }
  return vedodado::OlderEngineOf(engine);
}

}  // namespace

void* CreateRtcEngine_(const char* app_id, vedodado::IRtcEngineEventHandler* handler,
                       const char* parameters, const char* caller_name) {
  try {
    return vedodado::CreateOlderEngine(app_id, handler, parameters,
                                       caller_name ? caller_name : "CreateRtcEngine_");
  } catch (...) {
    return nullptr;
  }
}

void* createRtcEngine(const char* app_id, vedodado::IRtcEngineEventHandler* handler,
                      const char* parameters) {
  return CreateRtcEngine_(app_id, handler, parameters, "CreateRtcEngine");
}

void* createRtcEngineWithPtr(const char* app_id,
                             std::unique_ptr<vedodado::IRtcEngineEventHandler>& handler,
                             const char* parameters) {
  // The handler stays the application's: never released, never deleted.
  return CreateRtcEngine_(app_id, handler.get(), parameters, "CreateRtcEngineWithPtr");
}

void destroyRtcEngine(void* engine) {
  try {
    vedodado::DestroyOlderEngine(engine);
  } catch (...) {
  }
}

int setParameters(const char* parameters) {
  try {
    return vedodado::EngineParameters::Instance().SetParameters(parameters ? parameters : "",
                                                                nullptr);
  } catch (...) {
    return -1;
  }
}

int setEnv(const char* /*env*/) { return -1; }

void setDeviceId(const char* /*device_id*/) {}

void setAppState(void* /*engine*/, const char* /*app_state*/) {
  // The event reporter that keeps the application state is not part of this
  // build.
}

bool pushExternalVideoFrame(void* engine, vedodado::IVideoFrame* frame) {
  vedodado::EngineCore* core = EngineCoreOf(engine);
  return core ? core->video_kit()->PushExternalVideoFrame(frame) : false;
}

void registerLocalEncodedVideoFrameObserver(void* engine,
                                            vedodado::ILocalEncodedVideoFrameObserver* observer) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) {
    core->video_kit()->RegisterLocalEncodedVideoFrameObserver(observer);
  }
}

void registerRemoteEncodedVideoFrameObserver(void* engine,
                                             vedodado::IRemoteEncodedVideoFrameObserver* observer) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) {
    core->video_kit()->RegisterRemoteEncodedVideoFrameObserver(observer);
  }
}

int startPushStream(void* engine, const char* stream_id, const char* parameters) {
  vedodado::EngineCore* core = EngineCoreOf(engine);
  return core ? core->engine_kit()->StartPushStream(stream_id, parameters) : -2;
}

void stopPushStream(void* engine) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) core->engine_kit()->StopPushStream();
}

void setEngineInternalEventHandler(void* engine, vedodado::IEngineInternalEventHandler* handler) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) core->SetEngineInternalEventHandler(handler);
}

void setEngineInternalStreamEventHandler(void* engine,
                                         vedodado::IEngineInternalStreamEventHandler* handler) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) {
    core->SetEngineInternalStreamEventHandler(handler);
  }
}

void setCustomUserRole(void* engine, const char* role) {
  if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    older->SetCustomUserRole(role);
  }
}

vedodado::HwDeviceContextHandle* createHwDeviceContext(int32_t type) {
  try {
    return vedodado::CreateHwDeviceContextHandle(type);
  } catch (...) {
    return nullptr;
  }
}

// The encoded video frame builder, the encoded audio frame object and the
// stand-alone audio device manager belong to the stream publishing side,
// which this build does not have: each answers null.
vedodado::IEncodedVideoFrame* buildEncodedVideoFrame(
    const vedodado::EncodedVideoFrameBuilder& /*builder*/) {
  return nullptr;
}

vedodado::IEncodedAudioFrame* createEncodedAudioFrame() { return nullptr; }

vedodado::IAudioDeviceManager* createAudioDeviceManager(
    vedodado::IAudioDeviceEventHandler* /*handler*/) {
  return nullptr;
}

// The pushes consume the frame. No export of this build makes an encoded
// frame (the builders above answer null) and their interfaces are not
// public, so a frame given here cannot have come from this library: it is
// left alone.
bool pushExternalEncodedVideoFrame(void* engine, vedodado::IEncodedVideoFrame* frame) {
  if (!frame) return false;
  vedodado::EngineCore* core = EngineCoreOf(engine);
  return core ? core->video_kit()->PushExternalEncodedVideoFrameFlat(frame) : false;
}

bool pushExternalEncodedAudioFrame(void* engine, vedodado::IEncodedAudioFrame* frame) {
  if (!frame) return false;
  vedodado::EngineCore* core = EngineCoreOf(engine);
  return core ? core->audio_kit()->PushExternalEncodedAudioFrame(frame) : false;
}

void registerLocalEncodedAudioFrameObserver(void* engine,
                                            vedodado::ILocalEncodedAudioFrameObserver* observer) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) {
    core->audio_kit()->RegisterLocalEncodedAudioFrameObserver(observer);
  }
}

void registerRemoteEncodedAudioFrameObserver(void* engine,
                                             vedodado::IAudioStreamObserver* observer) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) {
    core->audio_kit()->RegisterRemoteEncodedAudioFrameObserver(observer);
  }
}

void setVideoSourceHWDeviceContext(void* engine, vedodado::HwDeviceContextHandle* handle) {
  vedodado::EngineCore* core = EngineCoreOf(engine);
  if (!core) return;
  // A handle the application implemented itself carries no context.
  auto* impl = dynamic_cast<vedodado::HwDeviceContextHandleImpl*>(handle);
  core->video_kit()->SetVideoSourceHWDeviceContext(impl ? impl->media_context() : nullptr);
}

void setupEngineMediaIo(void* engine, const vedodado::MediaIoConfig& config) {
  if (vedodado::EngineCore* core = EngineCoreOf(engine)) {
    core->engine_kit()->SetupEngineMediaIo(config);
  }
}

void registerPacketObserver(vedodado::IPacketObserver* observer) {
  vexa::register_application_packet_observer(observer);
}
