#include "src/vexa/base/vx_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

using vx_checks_impl::fatal_log;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The report's first lines for a failure at file.cc:12 with error code 0.
std::string Header(const char* message) {
  return std::string("\n\n#\n# Fatal error in: file.cc, line 12\n# last system error: 0\n# Check failed: ") +
         message;
}

class FatalCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct ReportCase {
  const char* label;
  std::function<void()> fail;
  std::string report;  // what standard error ends with
};

TEST_F(FatalCheckTest, ReportOnStandardError) {
  static const uint8_t kNone[] = {0};
  static const uint8_t kCompareInts[] = {12, 1, 1, 0};
  static const uint8_t kMarkerOnly[] = {12, 0};
  static const uint8_t kInvalid[] = {9, 13, 1, 0};
  static const uint8_t kInvalidOperand[] = {12, 1, 13, 0};
  static const uint8_t kAllTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  static const uint8_t kCompareThenMore[] = {12, 10, 7, 9, 0};
  static const std::string kText = "text";
  const ReportCase cases[] = {
      {"no arguments", [] { fatal_log("file.cc", 12, "x > 0", kNone); }, Header("x > 0") + "\n# "},
      {"int comparison", [] { fatal_log("file.cc", 12, "a == b", kCompareInts, 1, 2); },
       Header("a == b") + " (1 vs. 2)\n# "},
      {"marker then end", [] { fatal_log("file.cc", 12, "m", kMarkerOnly); }, Header("m")},
      {"invalid code ends the list",
       [] { fatal_log("file.cc", 12, "m", kInvalid, "before", 5); },
       Header("m") + "\n# before[Invalid CheckArgType]"},
      {"invalid operand",
       [] { fatal_log("file.cc", 12, "m", kInvalidOperand, 1, 2); },
       Header("m") + "[Invalid CheckArgType]"},
      {"every type",
       [] {
         fatal_log("file.cc", 12, "m", kAllTypes, -1, -2L, -3LL, 4u, 5UL, 6ULL, 0.5, 1.25L, "c",
                   &kText);
       },
       Header("m") + "\n# -1-2-34560.51.25ctext"},
      {"comparison then arguments",
       [] { fatal_log("file.cc", 12, "s == t", kCompareThenMore, &kText, 2.5, " more"); },
       Header("s == t") + " (text vs. 2.5)\n#  more"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DEATH(
        {
          errno = 0;
          c.fail();
        },
        EndsWith(c.report));
  }
}

TEST_F(FatalCheckTest, ReportsTheLastSystemErrorAndLogsAtErrorSeverity) {
  // Shows, on standard error, what reached a log sink and at which severity.
  class EchoSink : public rtc::LogSink {
   public:
    void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override {
      std::fprintf(stderr, "SINK[%s]%s", rtc::LoggingSeverityName(severity), message.c_str());
    }
    void OnLogMessage(const std::string& message) override { std::fputs(message.c_str(), stderr); }
  };
  static const uint8_t kNone[] = {0};
  EXPECT_DEATH(
      {
        static EchoSink sink;
        rtc::LogMessage::AddLogToStream(&sink, rtc::LS_VERBOSE);
        errno = ENOENT;
        fatal_log("file.cc", 12, "open()", kNone);
      },
      ::testing::AllOf(
          HasSubstr("SINK[ERROR](vx_checks.cc:"),
          HasSubstr("): \n\n#\n# Fatal error in: file.cc, line 12\n# last system error: 2\n"),
          EndsWith("# last system error: 2\n# Check failed: open()\n# ")));
}

TEST_F(FatalCheckTest, MacrosPassOperandsWithTheirTypes) {
  const int small = 3;
  const std::string name = "abc";
  VX_CHECK(small == 3);
  VX_CHECK_LT(small, 4);
  VX_CHECK_EQ(name, std::string("abc"));
  const struct {
    const char* label;
    std::function<void()> fail;
    std::string tail;
  } cases[] = {
      {"VX_CHECK", [&] { VX_CHECK(small > 5); }, "# Check failed: small > 5\n# "},
      {"VX_CHECK_EQ", [&] { VX_CHECK_EQ(small, 4); }, "# Check failed: small == 4 (3 vs. 4)\n# "},
      {"VX_CHECK_GE unsigned", [&] { VX_CHECK_GE(7u, 9u); }, "# Check failed: 7u >= 9u (7 vs. 9)\n# "},
      {"VX_CHECK_NE strings", [&] { VX_CHECK_NE(name, std::string("abc")); },
       "(abc vs. abc)\n# "},
      {"VX_CHECK_LE double", [&] { VX_CHECK_LE(0.75, 0.5); }, "(0.75 vs. 0.5)\n# "},
      {"VX_CHECK_EQ text", [&] { VX_CHECK_EQ(std::string("x"), name); }, "(x vs. abc)\n# "},
      {"VX_FATAL", [] { VX_FATAL(); }, "# Check failed: FATAL()\n# "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DEATH(c.fail(), ::testing::AllOf(EndsWith(c.tail), HasSubstr("checks_test.cc, line ")));
  }
}

}  // namespace
}  // namespace vexa
