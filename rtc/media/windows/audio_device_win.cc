#include "rtc/media/windows/audio_device_win.h"

#include <utility>

#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

namespace {
constexpr char kFunction[] = "vedodado::AudioRecordingIsSupported";
}

void AudioRecordingIsSupportedAt(const std::string& dev_root, platform::OpenNodeFn open_node,
                                 std::function<void(bool)> callback) {
  if (!callback) return;
  VD_LOG_FN(kLogDebug, kLogTagDefault, kFunction) << kFunction;
  std::string denied_path;
  const bool has_authority = platform::CheckCaptureAccess(dev_root, open_node, &denied_path) !=
                             platform::CaptureAccess::kDenied;
  if (!has_authority) {
    VD_LOG_FN(kLogInfo, kLogTagDefault, kFunction)
        << kFunction << " denied in " << (denied_path.empty() ? dev_root + "/dev/snd" : denied_path);
  }
  VD_LOG_FN(kLogInfo, kLogTagDefault, kFunction)
      << kFunction << " hasAuthority = " << (has_authority ? 1 : 0);
  callback(has_authority);
}

void AudioRecordingIsSupported(std::function<void(bool)> callback) {
  AudioRecordingIsSupportedAt(std::string(), nullptr, std::move(callback));
}

}  // namespace vedodado
