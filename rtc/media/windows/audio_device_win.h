// Whether the system lets this process record from the microphone.
#pragma once

#include <functional>
#include <string>

#include "platform/capture_permission.h"

namespace vedodado {

// Calls `callback` once, before returning, with true when recording is
// allowed: a capture device opens, or there is none to refuse. An empty
// callback returns at once without looking or logging.
void AudioRecordingIsSupported(std::function<void(bool)> callback);

// The same under another device root and opener (tests).
void AudioRecordingIsSupportedAt(const std::string& dev_root, platform::OpenNodeFn open_node,
                                 std::function<void(bool)> callback);

}  // namespace vedodado
