#include "platform/shell_folders.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tests/fakes/scoped_temp_dir.h"

namespace {

// Sets (or with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool IsPrivateDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

TEST(ApplicationDataDirectoryTest, FollowsXdgDataHomeThenHome) {
  corvane_test::ScopedTempDir tmp;
  ASSERT_TRUE(tmp.valid());
  const std::string home = tmp.path() + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);

  struct Case {
    const char* label;
    std::optional<std::string> xdg;
    std::string expected;
  } cases[] = {
      // Missing parents are created.
      {"absolute", tmp.path() + "/xdg/deep/data", tmp.path() + "/xdg/deep/data"},
      {"trailing slashes", tmp.path() + "/xdg2//", tmp.path() + "/xdg2"},
      // Relative and empty values are ignored, as is an unset one.
      {"relative", std::string("relative/data"), home + "/.local/share"},
      {"empty", std::string(""), home + "/.local/share"},
      {"unset", std::nullopt, home + "/.local/share"},
  };
  ScopedEnv home_env("HOME", home);
  for (const Case& c : cases) {
    ScopedEnv xdg_env("XDG_DATA_HOME", c.xdg);
    std::string out = "untouched";
    EXPECT_TRUE(platform::ApplicationDataDirectory(&out)) << c.label;
    EXPECT_EQ(out, c.expected) << c.label;
    EXPECT_TRUE(IsPrivateDirectory(c.expected)) << c.label;
  }
}

TEST(ApplicationDataDirectoryTest, FolderThatCannotBeCreatedFails) {
  corvane_test::ScopedTempDir tmp;
  ASSERT_TRUE(tmp.valid());
  const std::string file = tmp.path() + "/plain_file";
  std::ofstream(file) << "not a folder";
  ScopedEnv xdg_env("XDG_DATA_HOME", file + "/data");
  std::string out = "untouched";
  EXPECT_FALSE(platform::ApplicationDataDirectory(&out));
  EXPECT_EQ(out, "untouched");
}

TEST(MakeDirectoriesTest, CreatesEachMissingLevel) {
  corvane_test::ScopedTempDir tmp;
  ASSERT_TRUE(tmp.valid());
  EXPECT_TRUE(platform::MakeDirectories(tmp.path() + "/a/b/c", 0700));
  EXPECT_TRUE(IsPrivateDirectory(tmp.path() + "/a/b/c"));
  // Existing folders are fine; an existing file in the way is not.
  EXPECT_TRUE(platform::MakeDirectories(tmp.path() + "/a/b", 0700));
  std::ofstream(tmp.path() + "/a/file") << "x";
  EXPECT_FALSE(platform::MakeDirectories(tmp.path() + "/a/file", 0700));
  EXPECT_FALSE(platform::MakeDirectories(tmp.path() + "/a/file/sub", 0700));
  EXPECT_FALSE(platform::MakeDirectories("", 0700));
}

}  // namespace
