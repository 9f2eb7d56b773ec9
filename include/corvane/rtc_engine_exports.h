#pragma once

// Plain-named exports that take an engine handle (the video engine of
// createRTCVideo or an older engine of createRtcEngine), the older engine's
// creation exports and the process-wide settings.

#include <cstdint>
#include <memory>

#include "corvane/corvane_api.h"
#include "corvane/rtc_engine_internal_event_handler.h"
#include "corvane/rtc_video_defines.h"

namespace vedodado {
class IRtcEngineEventHandler;
// Hardware device context of the media engine; none exists on this platform.
class HwDeviceContextHandle;
}  // namespace vedodado

// Older engine: a new engine per call (IRtcEngine behind the void pointer),
// null without an app id or handler. The application keeps ownership of its
// handler in every case and keeps it alive until destroyRtcEngine returns;
// destroyRtcEngine does nothing for a pointer that is no live older engine.
CORVANE_EXTERN_C_API void* createRtcEngine(const char* app_id,
                                           vedodado::IRtcEngineEventHandler* handler,
                                           const char* parameters);
CORVANE_EXTERN_C_API void* CreateRtcEngine_(const char* app_id,
                                            vedodado::IRtcEngineEventHandler* handler,
                                            const char* parameters, const char* caller_name);
CORVANE_EXTERN_C_API void destroyRtcEngine(void* engine);
// C++ form: the handler stays with the application's pointer.
CORVANE_API void* createRtcEngineWithPtr(
    const char* app_id, std::unique_ptr<vedodado::IRtcEngineEventHandler>& handler,
    const char* parameters);

// Process-wide settings: 0, or -1 when the text is not a JSON object or
// holds an unknown key.
CORVANE_EXTERN_C_API int setParameters(const char* parameters);
// Not supported: -1.
CORVANE_EXTERN_C_API int setEnv(const char* env);
// No effect.
CORVANE_EXTERN_C_API void setDeviceId(const char* device_id);
// "active", "inactive" or "background" for the engine's event log.
CORVANE_EXTERN_C_API void setAppState(void* engine, const char* app_state);

// Calls on an engine handle; a null handle does nothing (false, or -2 for
// startPushStream).
CORVANE_EXTERN_C_API bool pushExternalVideoFrame(void* engine, vedodado::IVideoFrame* frame);
CORVANE_EXTERN_C_API void registerLocalEncodedVideoFrameObserver(
    void* engine, vedodado::ILocalEncodedVideoFrameObserver* observer);
CORVANE_EXTERN_C_API void registerRemoteEncodedVideoFrameObserver(
    void* engine, vedodado::IRemoteEncodedVideoFrameObserver* observer);
CORVANE_EXTERN_C_API int startPushStream(void* engine, const char* stream_id,
                                         const char* parameters);
CORVANE_EXTERN_C_API void stopPushStream(void* engine);
CORVANE_EXTERN_C_API void setEngineInternalEventHandler(
    void* engine, vedodado::IEngineInternalEventHandler* handler);
CORVANE_EXTERN_C_API void setEngineInternalStreamEventHandler(
    void* engine, vedodado::IEngineInternalStreamEventHandler* handler);
// Older engine only; nothing happens on the video engine.
CORVANE_EXTERN_C_API void setCustomUserRole(void* engine, const char* role);

// Public device types 1 (Direct3D 11) and 2 (CUDA) only exist on platforms
// that have them; this build answers null for every type.
CORVANE_EXTERN_C_API vedodado::HwDeviceContextHandle* createHwDeviceContext(int32_t type);
