// The main of every test executable: each test process gets its own
// configuration and data folders, so tests never read or write the user's
// persisted settings and parallel test processes do not see each other's.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  char root_template[] = "/tmp/corvane-test-XXXXXX";
  const char* root = mkdtemp(root_template);
  if (root == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string base(root);
  std::filesystem::create_directories(base + "/config");
  std::filesystem::create_directories(base + "/data");
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);

  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();

  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
