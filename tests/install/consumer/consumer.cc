// A program built against the installed package only.
#include <cstdio>
#include <cstring>

#include "corvane/rtc_version.h"
#include "corvane/rtc_video.h"

int main() {
  const char* version = getSDKVersion();
  if (!version || std::strcmp(version, "3.45.114") != 0) return 1;
  // No engine without an app id; no engine is the video instance.
  if (createRTCVideo(nullptr, nullptr, nullptr) != nullptr) return 2;
  if (!isVideoInstance(nullptr)) return 3;
  std::printf("consumer ok %s\n", version);
  return 0;
}
