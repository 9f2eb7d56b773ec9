#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/fakes/scoped_temp_dir.h"

namespace platform {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.valid());
    SetRegistryRoot(dir_.path());
  }
  void TearDown() override { SetRegistryRoot(""); }

  corvane_test::ScopedTempDir dir_;
};

TEST_F(RegistryTest, KeyPathsMapToFoldersUnderTheRoot) {
  struct Case {
    const char* path;
    const char* folder;  // relative to the root; nullptr = refused
  } cases[] = {
      {"Software\\VedodAdoSDK", "/VedodAdoSDK"},
      {"Software\\A\\B", "/A/B"},
      {"Other\\X", "/Other/X"},
      {"Software", nullptr},
      {"", nullptr},
      {"Software\\..", nullptr},
      {"Software\\.", nullptr},
      {"Software\\a/b", nullptr},
      {"Software\\\\x", nullptr},
      {"Software\\x\\", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string folder = RegistryKeyFolder(c.path);
    if (c.folder == nullptr) {
      EXPECT_EQ(folder, "");
    } else {
      EXPECT_EQ(folder, dir_.path() + c.folder);
    }
  }
}

TEST_F(RegistryTest, OpenFindsOnlyCreatedKeys) {
  EXPECT_EQ(RegistryKey::Open("Software\\VedodAdoSDK"), nullptr);
  auto created = RegistryKey::Create("Software\\VedodAdoSDK");
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/VedodAdoSDK"));
  auto opened = RegistryKey::Open("Software\\VedodAdoSDK");
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(opened->Query("missing").has_value());
  EXPECT_EQ(RegistryKey::Create("Software\\.."), nullptr);
}

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  auto key = RegistryKey::Create("Software\\VedodAdoSDK");
  ASSERT_NE(key, nullptr);
  const std::string with_zero("ab\0cd", 5);
  ASSERT_TRUE(key->SetString("text", "hello"));
  ASSERT_TRUE(key->SetString("empty", ""));
  ASSERT_TRUE(key->SetString("zero", with_zero));
  ASSERT_TRUE(key->SetDword("crc32_text", 0xDEADBEEFu));
  ASSERT_TRUE(key->SetValue("blob", RegValue{RegValueType::kBinary, std::string("\n\n12 3\n", 7)}));

  // A second handle reads through the file, not through the first handle.
  auto other = RegistryKey::Open("Software\\VedodAdoSDK");
  ASSERT_NE(other, nullptr);
  auto text = other->Query("text");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->type, RegValueType::kString);
  EXPECT_EQ(text->data, std::string("hello\0", 6));
  EXPECT_EQ(other->QueryString("text"), "hello");
  EXPECT_EQ(other->QueryString("empty"), "");
  EXPECT_EQ(other->Query("empty")->data.size(), 1u);
  EXPECT_EQ(other->QueryString("zero"), "ab");
  EXPECT_EQ(other->QueryDword("crc32_text"), 0xDEADBEEFu);
  EXPECT_FALSE(other->QueryDword("text").has_value());  // not four bytes
  EXPECT_EQ(other->Query("blob")->data, std::string("\n\n12 3\n", 7));

  // Replacing keeps one value under the name; deleting removes it.
  ASSERT_TRUE(key->SetString("text", "again"));
  EXPECT_EQ(other->QueryString("text"), "again");
  EXPECT_TRUE(key->DeleteValue("text"));
  EXPECT_FALSE(other->Query("text").has_value());
  EXPECT_FALSE(key->DeleteValue("text"));
  EXPECT_EQ(other->QueryDword("crc32_text"), 0xDEADBEEFu);

  // Writes leave no temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(key->folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "registry.dat" || name == "registry.lock") << name;
  }
}

TEST_F(RegistryTest, ParserAcceptsOnlyWellFormedFiles) {
  RegValueList values = {
      {"a", RegValue{RegValueType::kString, std::string("x\0", 2)}},
      {"", RegValue{RegValueType::kDword, std::string("\1\0\0\0", 4)}},
  };
  const std::string good = SerializeRegistryFile(values);
  RegValueList parsed;
  ASSERT_TRUE(ParseRegistryFile(good, &parsed));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].first, "a");
  EXPECT_EQ(parsed[0].second.data, std::string("x\0", 2));
  EXPECT_EQ(parsed[1].second.type, RegValueType::kDword);

  const std::string bad[] = {
      "",
      "CRVREG 2\n",
      "CRVREG 1\n1 1 1\nab",            // missing record end
      "CRVREG 1\n1 1 5\nab\n",          // data longer than the file
      "CRVREG 1\n1 99999999999 1\n",    // huge name length
      "CRVREG 1\n7 1 1\nab\n",          // unknown type
      "CRVREG 1\n1 1 1\nabX",           // wrong terminator
      "CRVREG 1\n1 -1 1\nab\n",         // sign
      "CRVREG 1\n1 1\nab\n",            // missing field
      "CRVREG 1\n1 01 1\nab\n",         // leading zero
      good.substr(0, good.size() - 1),  // truncated
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    RegValueList out;
    EXPECT_FALSE(ParseRegistryFile(text, &out));
    EXPECT_TRUE(out.empty());
  }
}

// Two processes write many values into one key at the same time; the lock and
// the atomic replacement keep every value of both.
TEST_F(RegistryTest, ConcurrentProcessesLoseNothing) {
  ASSERT_NE(RegistryKey::Create("Software\\VedodAdoSDK"), nullptr);
  constexpr int kPerChild = 60;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto key = RegistryKey::Open("Software\\VedodAdoSDK");
      bool ok = key != nullptr;
      for (int i = 0; ok && i < kPerChild; ++i) {
        const std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
        ok = key->SetString(name, name + "_value") && key->SetDword("crc32_" + name, i);
      }
      ::_exit(ok ? 0 : 1);
    }
    children[c] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto key = RegistryKey::Open("Software\\VedodAdoSDK");
  ASSERT_NE(key, nullptr);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kPerChild; ++i) {
      const std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
      EXPECT_EQ(key->QueryString(name), name + "_value");
      EXPECT_EQ(key->QueryDword("crc32_" + name), static_cast<uint32_t>(i));
    }
  }
}

}  // namespace
}  // namespace platform
