#include "corvane/rtc_version.h"

const char* getSDKVersion() {
  static constexpr char kVersion[] = CORVANE_SDK_VERSION;
  return kVersion;
}
