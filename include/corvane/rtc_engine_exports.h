#pragma once

// Plain-named exports that take an engine handle (the video engine of
// createRTCVideo or an older engine of createRtcEngine), the older engine's
// creation exports and the process-wide settings.

#include <cstdint>
#include <memory>

#include "corvane/corvane_api.h"
#include "corvane/rtc_engine_internal_event_handler.h"
#include "corvane/rtc_hw_device_context.h"
#include "corvane/rtc_video_defines.h"

namespace vedodado {
class IRtcEngineEventHandler;
class IAudioDeviceEventHandler;
class IAudioStreamObserver;
class IEncodedAudioFrame;
class ILocalEncodedAudioFrameObserver;

// Which media the engine encodes and decodes itself; a cleared flag means the
// application supplies (or takes) that media encoded.
struct MediaIoConfig {
  bool enable_audio_encoding = true;
  bool enable_video_encoding = true;
  bool enable_audio_decoding = true;
  bool enable_video_decoding = true;
};

// An application-encoded video frame to build. The bytes are copied.
struct EncodedVideoFrameBuilder {
  int32_t codec_type = 0;    // 1 H.264, 2 QuillVC1
  int32_t picture_type = 0;  // 0 to 3
  int32_t rotation = 0;      // kept in the frame's metadata
  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  int64_t timestamp_us = 0;
  int64_t timestamp_dts_us = 0;  // when positive, kept as its distance to timestamp_us
  void* memory_deleter = nullptr;
};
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

// Public device type 2 makes a CUDA context; type 1 (Direct3D 11) exists only
// on platforms that have it, and every other type makes nothing (null).
CORVANE_EXTERN_C_API vedodado::HwDeviceContextHandle* createHwDeviceContext(int32_t type);

// Encoded media and the stand-alone audio device manager.
CORVANE_EXTERN_C_API vedodado::IEncodedVideoFrame* buildEncodedVideoFrame(
    const vedodado::EncodedVideoFrameBuilder& builder);
CORVANE_EXTERN_C_API vedodado::IEncodedAudioFrame* createEncodedAudioFrame();
CORVANE_EXTERN_C_API vedodado::IAudioDeviceManager* createAudioDeviceManager(
    vedodado::IAudioDeviceEventHandler* handler);
// Both pushes consume the frame.
CORVANE_EXTERN_C_API bool pushExternalEncodedVideoFrame(void* engine,
                                                        vedodado::IEncodedVideoFrame* frame);
CORVANE_EXTERN_C_API bool pushExternalEncodedAudioFrame(void* engine,
                                                        vedodado::IEncodedAudioFrame* frame);
CORVANE_EXTERN_C_API void registerLocalEncodedAudioFrameObserver(
    void* engine, vedodado::ILocalEncodedAudioFrameObserver* observer);
CORVANE_EXTERN_C_API void registerRemoteEncodedAudioFrameObserver(
    void* engine, vedodado::IAudioStreamObserver* observer);
// The handle keeps its device context.
CORVANE_EXTERN_C_API void setVideoSourceHWDeviceContext(void* engine,
                                                        vedodado::HwDeviceContextHandle* handle);
CORVANE_EXTERN_C_API void setupEngineMediaIo(void* engine, const vedodado::MediaIoConfig& config);
