// Plain-named exports on an engine handle, the older engine's creates and the
// process-wide settings.
#include "corvane/rtc_engine_exports.h"

#include <string>

#include "corvane/rtc_video.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/quill_rtc_engine.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"

namespace {

// The video engine behind a handle, or null; vedodado::OlderEngineOf gives
// the older engine.
vedodado::VedodADOVideo* VideoEngineOf(void* engine) {
  if (!engine || !vedodado::IsVideoEngineInstance(engine)) return nullptr;
  return static_cast<vedodado::VedodADOVideo*>(static_cast<vedodado::IRTCVideo*>(engine));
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
  if (vedodado::VedodADOVideo* video = VideoEngineOf(engine)) {
    return video->pushExternalVideoFrame(frame);
  }
  if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    return older->PushExternalVideoFrameForExport(frame);
  }
  return false;
}

void registerLocalEncodedVideoFrameObserver(void* engine,
                                            vedodado::ILocalEncodedVideoFrameObserver* observer) {
  if (vedodado::VedodADOVideo* video = VideoEngineOf(engine)) {
    video->registerLocalEncodedVideoFrameObserver(observer);
  } else if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    older->RegisterLocalEncodedVideoFrameObserverForExport(observer);
  }
}

void registerRemoteEncodedVideoFrameObserver(void* engine,
                                             vedodado::IRemoteEncodedVideoFrameObserver* observer) {
  if (vedodado::VedodADOVideo* video = VideoEngineOf(engine)) {
    video->registerRemoteEncodedVideoFrameObserver(observer);
  } else if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    older->RegisterRemoteEncodedVideoFrameObserverForExport(observer);
  }
}

int startPushStream(void* engine, const char* /*stream_id*/, const char* parameters) {
  if (!engine) return -2;
  if (!parameters || parameters[0] == '\0') return -1;
  // The push stream belongs to the media manager, which this build does not
  // have: the start cannot be posted.
  return -1;
}

void stopPushStream(void* /*engine*/) {}

void setEngineInternalEventHandler(void* engine, vedodado::IEngineInternalEventHandler* handler) {
  if (vedodado::VedodADOVideo* video = VideoEngineOf(engine)) {
    video->SetEngineInternalEventHandler(handler);
  } else if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    older->SetEngineInternalEventHandler(handler);
  }
}

void setEngineInternalStreamEventHandler(void* engine,
                                         vedodado::IEngineInternalStreamEventHandler* handler) {
  if (vedodado::VedodADOVideo* video = VideoEngineOf(engine)) {
    video->SetEngineInternalStreamEventHandler(handler);
  } else if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    older->SetEngineInternalStreamEventHandler(handler);
  }
}

void setCustomUserRole(void* engine, const char* role) {
  if (vedodado::VedodAdoEngine* older = vedodado::OlderEngineOf(engine)) {
    older->SetCustomUserRole(role);
  }
}

vedodado::HwDeviceContextHandle* createHwDeviceContext(int32_t /*type*/) { return nullptr; }
