// The video engine's plain-named exports and the process-wide texts.
#include "corvane/rtc_video.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"

vedodado::IRTCVideo* createRTCVideo(const char* app_id,
                                    vedodado::IRTCVideoEventHandler* event_handler,
                                    const char* parameters) {
  try {
    return vedodado::CreateVideoEngine(app_id, event_handler, parameters);
  } catch (...) {
    return nullptr;
  }
}

void destroyRTCVideo() {
  try {
    vedodado::DestroyVideoEngine();
  } catch (...) {
  }
}

bool isVideoInstance(const void* engine) { return vedodado::IsVideoEngineInstance(engine); }

const char* getErrorDescription(int32_t code) { return vedodado::ErrorDescriptionOf(code); }
