#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_version.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"

namespace {

TEST(ProductLibraryTest, VersionIsStableText) {
  const char* first = getSDKVersion();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "3.45.114");
  EXPECT_EQ(first, getSDKVersion());
}

// The shared library exports its C entry points by their plain names and
// nothing of the static libraries linked into it.
TEST(ProductLibraryTest, ExportsOnlyThePublicApi) {
  void* handle = dlopen(CORVANE_PRODUCT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using VersionFn = const char* (*)();
  auto fn = reinterpret_cast<VersionFn>(dlsym(handle, "getSDKVersion"));
  ASSERT_NE(fn, nullptr);
  EXPECT_STREQ(fn(), "3.45.114");
  dlclose(handle);

  // No symbol of an internal namespace or of a linked library is exported.
  const std::string cmd =
      std::string("nm -D --defined-only ") + CORVANE_PRODUCT_PATH;
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[4096];
  int exported = 0;
  std::vector<std::string> leaked;
  const char* kInternal[] = {"_ZN4vexa", "_ZN8vedodado", "_ZN3rtc",
                             "_ZN7webrtc", "_ZN7cricket", "_ZN4Json",
                             "_ZN4absl", "_ZN6Merrow", "SSL_", "EVP_"};
  while (fgets(line, sizeof(line), pipe) != nullptr) {
    std::string sym(line);
    const auto space = sym.find_last_of(' ');
    sym = sym.substr(space + 1);
    if (!sym.empty() && sym.back() == '\n') sym.pop_back();
    ++exported;
    for (const char* prefix : kInternal) {
      if (sym.rfind(prefix, 0) == 0) leaked.push_back(sym);
    }
  }
  pclose(pipe);
  EXPECT_GT(exported, 0);
  EXPECT_TRUE(leaked.empty()) << "first leaked symbol: " << leaked.front();
}

// The video engine's exports, by their plain names, through the library.
TEST(ProductLibraryTest, VideoEngineExports) {
  void* handle = dlopen(CORVANE_PRODUCT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* name : {"createRTCVideo", "destroyRTCVideo", "isVideoInstance",
                           "getErrorDescription"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
  using DescriptionFn = const char* (*)(int32_t);
  auto describe = reinterpret_cast<DescriptionFn>(dlsym(handle, "getErrorDescription"));
  ASSERT_NE(describe, nullptr);
  EXPECT_STREQ(describe(-1004), "The account has been logged in other places.");
  EXPECT_STREQ(describe(42), "No description.");
  dlclose(handle);

  class Handler : public vedodado::IRTCVideoEventHandler {} handler;
  EXPECT_EQ(createRTCVideo(nullptr, &handler, nullptr), nullptr);
  EXPECT_EQ(createRTCVideo("app", nullptr, nullptr), nullptr);
  vedodado::IRTCVideo* engine = createRTCVideo("app", &handler, nullptr);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(createRTCVideo("other", &handler, nullptr), engine);
  EXPECT_TRUE(isVideoInstance(engine));
  destroyRTCVideo();
  EXPECT_FALSE(isVideoInstance(engine));
  destroyRTCVideo();
}

// The process-wide switches of the signaling client configuration.
TEST(ProductLibraryTest, DefaultSwitchExports) {
  void* handle = dlopen(CORVANE_PRODUCT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* name : {"setDefaultEnableQuicGetAccess", "setDefaultEnableKcpGetAccess",
                           "setDefaultEnableNetworkDetect", "setDefaultEnableKcpDataChannel"}) {
    auto fn = reinterpret_cast<void (*)()>(dlsym(handle, name));
    ASSERT_NE(fn, nullptr) << name;
    fn();
  }
}

}  // namespace
