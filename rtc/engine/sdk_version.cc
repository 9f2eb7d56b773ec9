#include "corvane/rtc_version.h"

const char* getSDKVersion() {
  static constexpr char kVersion[] = "3.45.114";
  return kVersion;
}
