#include "src/vexa/base/vx_resource_version.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

constexpr char kInvalidLine[] = "invalid version string";

struct ParseCase {
  const char* text;
  int16_t major, minor, patch;
  uint8_t kind;
  int error_lines;
};

TEST(ResourceVersionTest, ParsesText) {
  const ParseCase cases[] = {
      {"2.1.7", 2, 1, 7, 3, 0},
      {"2", 2, -1, -1, 1, 0},
      {"2.1", 2, 1, -1, 2, 0},
      {"0.0.0", 0, 0, 0, 3, 0},
      {"32767.0", 32767, 0, -1, 2, 0},
      // Empty pieces are dropped.
      {"1..2", 1, 2, -1, 2, 0},
      {".5.", 5, -1, -1, 1, 0},
      // Read like the standard conversion: white space, sign, trailing text.
      {" 7.+3", 7, 3, -1, 2, 0},
      {"1.2rc", 1, 2, -1, 2, 0},
      // Wrong number of pieces: logged, nothing stored.
      {"", -1, -1, -1, 0, 1},
      {".", -1, -1, -1, 0, 1},
      {"1.2.3.4", -1, -1, -1, 0, 1},
      // A bad component: invalid, earlier components kept, not logged.
      {"1.40000", 1, -1, -1, 0, 0},
      {"1.-2", 1, -1, -1, 0, 0},
      {"1.x", 1, -1, -1, 0, 0},
      {"1.2.32768", 1, 2, -1, 0, 0},
      {"99999999999.1", -1, -1, -1, 0, 0},
      {"x", -1, -1, -1, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    corvane_test::RtcLogCapture log;
    const VXResourceVersion v(std::string(c.text));
    EXPECT_EQ(v.major(), c.major);
    EXPECT_EQ(v.minor(), c.minor);
    EXPECT_EQ(v.patch(), c.patch);
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.is_valid(), c.kind != 0);
    EXPECT_EQ(log.Count(rtc::LS_ERROR, kInvalidLine), c.error_lines);
  }
}

TEST(ResourceVersionTest, PrintsAndCompares) {
  struct {
    VXResourceVersion v;
    const char* text;
  } printed[] = {
      {VXResourceVersion(2, 1), "2.1"},
      {VXResourceVersion(2, 1, 7), "2.1.7"},
      {VXResourceVersion(3), "3"},
      {VXResourceVersion(2, -1, 5), "2"},  // stops at the first absent component
      {VXResourceVersion(), ""},
      {VXResourceVersion(std::string("1.x")), ""},
  };
  for (const auto& p : printed) EXPECT_EQ(p.v.to_string(), p.text);

  EXPECT_TRUE(VXResourceVersion(2, 1) == VXResourceVersion(std::string("2.1")));
  EXPECT_TRUE(VXResourceVersion(2, 1) == std::string("2.1"));
  EXPECT_FALSE(VXResourceVersion(2, 1) == std::string("2.1.0"));
  // Kinds differ although the components agree.
  EXPECT_FALSE(VXResourceVersion(2, 1) == VXResourceVersion(2, 1, -1));
  // Invalid versions compare their components too.
  EXPECT_TRUE(VXResourceVersion() == VXResourceVersion());
  EXPECT_FALSE(VXResourceVersion() == VXResourceVersion(std::string("1.x")));
}

struct MatchCase {
  const char* request;
  std::vector<std::string> available;
  const char* expected;  // "" for an invalid result
  uint8_t expected_kind;
};

TEST(ResourceVersionTest, FindsTheVersionARequestStandsFor) {
  const std::vector<std::string> list = {"3.1", "3.4", "3.2.9", "4.0"};
  const MatchCase cases[] = {
      {"3", list, "3.4", 2},
      {"3", {"4.0"}, "", 0},
      {"3.2.9", list, "3.2.9", 3},
      {"3.2", list, "", 0},
      {"4.0", list, "4.0", 2},
      // Numeric, not textual, order; invalid entries are skipped.
      {"3", {"3.9", "x", "3.10"}, "3.10", 2},
      // A major-only request looks at two-component versions only.
      {"3", {"3", "3.2.1"}, "", 0},
      {"x", list, "", 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.request);
    const VXResourceVersion request{std::string(c.request)};
    const VXResourceVersion from_text = request.find_match(c.available);
    std::vector<VXResourceVersion> parsed;
    for (const std::string& t : c.available) parsed.emplace_back(t);
    const VXResourceVersion from_values = request.find_match(parsed);
    for (const VXResourceVersion* result : {&from_text, &from_values}) {
      EXPECT_EQ(result->to_string(), c.expected);
      EXPECT_EQ(result->kind(), c.expected_kind);
      if (!result->is_valid()) {
        EXPECT_TRUE(*result == VXResourceVersion()) << "not the plain invalid version";
      }
    }
  }
}

TEST(ResourceVersionTest, MovingInvalidatesTheSource) {
  VXResourceVersion source(2, 1, 7);
  VXResourceVersion target;
  target = std::move(source);
  EXPECT_TRUE(target == VXResourceVersion(2, 1, 7));
  EXPECT_FALSE(source.is_valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.major(), 2);     // components keep their values
  EXPECT_EQ(source.patch(), 7);

  VXResourceVersion constructed(std::move(target));
  EXPECT_TRUE(constructed == VXResourceVersion(2, 1, 7));
  EXPECT_FALSE(target.is_valid());  // NOLINT(bugprone-use-after-move)

  VXResourceVersion copy;
  copy = constructed;
  EXPECT_TRUE(copy == constructed);
  EXPECT_TRUE(constructed.is_valid());
}

TEST(SplitStringTest, DropsEmptyPieces) {
  struct {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"1..2.", ".", {"1", "2"}},
      {"2.1.7", ".", {"2", "1", "7"}},
      {"", ".", {}},
      {"...", ".", {}},
      {"model_v2-3", "_", {"model", "v2-3"}},
      {"model_v2-3", "-", {"model_v2", "3"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitString(c.text, c.separator), c.pieces) << c.text << " at " << c.separator;
  }
}

}  // namespace
}  // namespace vexa
