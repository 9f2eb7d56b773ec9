// The main demo: loads the library and shows what it can do so far.
#include <cstdio>

#include "corvane/rtc_version.h"

int main() {
  std::printf("CorvaneRTC %s\n", getSDKVersion());
  return 0;
}
