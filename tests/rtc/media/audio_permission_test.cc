#include "rtc/media/windows/audio_device_win.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/fakes/log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado {
namespace {

int g_refuse_errno = 0;
const char* g_refused_node = "";

// Refuses the node whose name ends with g_refused_node with g_refuse_errno.
int Opener(const char* path, int flags) {
  const std::string p(path);
  const std::string suffix(g_refused_node);
  if (g_refuse_errno != 0 && (suffix.empty() || (p.size() >= suffix.size() &&
                                                 p.compare(p.size() - suffix.size(),
                                                           suffix.size(), suffix) == 0))) {
    errno = g_refuse_errno;
    return -1;
  }
  return ::open(path, flags);
}

class AudioPermissionTest : public ::testing::Test {
 protected:
  void Node(const std::string& name) {
    std::filesystem::create_directories(dir_.path() + "/dev/snd");
    std::ofstream(dir_.path() + "/dev/snd/" + name) << "";
  }
  std::optional<bool> Ask() {
    std::optional<bool> answer;
    AudioRecordingIsSupportedAt(dir_.path(), &Opener, [&](bool allowed) {
      EXPECT_FALSE(answer.has_value()) << "called twice";
      answer = allowed;
    });
    return answer;
  }
  corvane_test::ScopedTempDir dir_;
};

TEST_F(AudioPermissionTest, AnswersByWhetherACaptureNodeOpens) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    int refuse_errno;
    const char* refused;
    bool allowed;
  };
  const Case cases[] = {
      {"no sound folder", {}, 0, "", true},
      {"capture node opens", {"pcmC0D0c", "pcmC0D0p", "controlC0"}, 0, "", true},
      {"every capture node refuses", {"pcmC0D0c", "pcmC1D2c"}, EACCES, "", false},
      {"playback refuses only", {"pcmC0D0c", "pcmC0D0p"}, EACCES, "D0p", true},
      {"one of two capture nodes refuses", {"pcmC0D0c", "pcmC1D0c"}, EPERM, "C0D0c", true},
      {"busy is not a refusal", {"pcmC0D0c"}, EBUSY, "", true},
      {"only playback nodes", {"pcmC0D0p"}, EACCES, "", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path() + "/dev");
    for (const auto& n : c.nodes) Node(n);
    g_refuse_errno = c.refuse_errno;
    g_refused_node = c.refused;
    testing::LogCapture logs;
    const std::optional<bool> answer = Ask();
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.allowed) << c.name;
    const auto last = logs.Matching("hasAuthority = ");
    ASSERT_EQ(last.size(), 1u) << c.name;
    EXPECT_EQ(last[0].text, std::string("vedodado::AudioRecordingIsSupported hasAuthority = ") +
                                (c.allowed ? "1" : "0"));
    EXPECT_EQ(logs.Matching(" denied in ").size(), c.allowed ? 0u : 1u) << c.name;
  }
  g_refuse_errno = 0;
}

TEST_F(AudioPermissionTest, EmptyCallbackLooksAtNothing) {
  testing::LogCapture logs;
  AudioRecordingIsSupported(nullptr);
  EXPECT_TRUE(logs.Matching("AudioRecordingIsSupported").empty());
}

}  // namespace
}  // namespace vedodado
