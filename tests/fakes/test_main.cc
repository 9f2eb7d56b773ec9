// The main of every test executable: each test gets its own configuration
// and data folders, so tests never read or write the user's persisted
// settings, a test does not see what an earlier test of the same process
// persisted, and parallel test processes do not see each other's.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class FreshFolders : public testing::EmptyTestEventListener {
 public:
  explicit FreshFolders(std::string base) : base_(std::move(base)) {}

  void OnTestStart(const testing::TestInfo& /*info*/) override {
    folder_ = base_ + "/" + std::to_string(++count_);
    std::filesystem::create_directories(folder_ + "/config");
    std::filesystem::create_directories(folder_ + "/data");
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
  }

  void OnTestEnd(const testing::TestInfo& /*info*/) override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  const std::string base_;
  std::string folder_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  char root_template[] = "/tmp/corvane-test-XXXXXX";
  const char* root = mkdtemp(root_template);
  if (root == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string base(root);
  // Code that runs before the first test (static set-up, death-test
  // children re-running main) still finds folders of this process.
  std::filesystem::create_directories(base + "/config");
  std::filesystem::create_directories(base + "/data");
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);

  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders(base));
  const int result = RUN_ALL_TESTS();

  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
