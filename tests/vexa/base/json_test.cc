#include "src/vexa/base/vx_json.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace vexa {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors))
      << errors;
  return root;
}

// One document holds every member the table cases read.
const char kDoc[] = R"({
  "s42": "42", "s42x": "42x", "empty": "", "sbig": "99999999999",
  "sneg": " -7", "splus": "+5", "real3": 3.0, "real37": 3.7, "null": null,
  "t": true, "f": false, "one": 1, "zero": 0, "half": 0.5, "neg3": -3,
  "u32max": 4294967295, "i64": 4294967296, "huge": 1e20, "arr": [1],
  "obj": {"a": 1}, "sTRUE": "TRUE", "strue": "true", "sfalse": "false",
  "s1": "1", "sminus1": "-1", "su32max": "4294967295", "su32over": "4294967296",
  "sneg32max": "-4294967295", "sfloat": "1.5", "sfloatx": "1.5x",
  "s1e40": "1e40", "str": "abc", "sembed": "42\u0000x"
})";

constexpr int32_t kIntSentinel = 1234;

TEST(JsonReaders, GetIntReadsNumbersAndWholeDecimalText) {
  const Json::Value doc = Parse(kDoc);
  struct Case {
    const char* member;
    std::optional<int32_t> expected;
  } cases[] = {
      {"s42", 42},     {"s42x", std::nullopt},    {"empty", std::nullopt},
      {"sbig", std::nullopt}, {"sneg", -7},       {"splus", 5},
      {"real3", 3},    {"real37", 3},             {"null", std::nullopt},
      {"t", 1},        {"neg3", -3},              {"u32max", std::nullopt},
      {"arr", std::nullopt}, {"obj", std::nullopt}, {"absent", std::nullopt},
      {"sembed", std::nullopt}, {"huge", std::nullopt},
  };
  for (const Case& c : cases) {
    int32_t out = kIntSentinel;
    const bool ok = JsonGetInt(doc, c.member, out);
    EXPECT_EQ(ok, c.expected.has_value()) << c.member;
    EXPECT_EQ(out, c.expected.value_or(kIntSentinel)) << c.member;
  }
}

TEST(JsonReaders, GetUIntWrapsNegativeTextModulo32Bits) {
  const Json::Value doc = Parse(kDoc);
  struct Case {
    const char* member;
    std::optional<uint32_t> expected;
  } cases[] = {
      {"s42", 42u},
      {"sminus1", 4294967295u},
      {"su32max", 4294967295u},
      {"su32over", std::nullopt},
      {"sneg32max", 1u},
      {"neg3", std::nullopt},  // a negative number is not convertible
      {"u32max", 4294967295u},
      {"i64", std::nullopt},
      {"real3", 3u},
      {"s42x", std::nullopt},
  };
  for (const Case& c : cases) {
    uint32_t out = 77;
    const bool ok = JsonGetUInt(doc, c.member, out);
    EXPECT_EQ(ok, c.expected.has_value()) << c.member;
    EXPECT_EQ(out, c.expected.value_or(77u)) << c.member;
  }
}

TEST(JsonReaders, GetBoolAcceptsExactTextAndConvertibleValues) {
  const Json::Value doc = Parse(kDoc);
  struct Case {
    const char* member;
    std::optional<bool> expected;
  } cases[] = {
      {"strue", true},  {"sfalse", false},       {"sTRUE", std::nullopt},
      {"s1", std::nullopt}, {"one", true},       {"zero", false},
      {"half", true},   {"t", true},             {"f", false},
      {"arr", std::nullopt}, {"obj", std::nullopt}, {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    // Preset the opposite of the expectation so a silent write shows.
    const bool preset = !c.expected.value_or(false);
    bool out = preset;
    const bool ok = JsonGetBool(doc, c.member, out);
    EXPECT_EQ(ok, c.expected.has_value()) << c.member;
    EXPECT_EQ(out, c.expected.value_or(preset)) << c.member;
  }
}

TEST(JsonReaders, GetFloatAndDoubleReadWholeTextWithoutRangeError) {
  const Json::Value doc = Parse(kDoc);
  struct Case {
    const char* member;
    std::optional<double> as_float;
    std::optional<double> as_double;
  } cases[] = {
      {"sfloat", 1.5, 1.5},
      {"sfloatx", std::nullopt, std::nullopt},
      {"empty", std::nullopt, std::nullopt},
      {"s1e40", std::nullopt, 1e40},  // out of float range only
      {"one", 1.0, 1.0},
      {"t", 1.0, 1.0},
      {"half", 0.5, 0.5},
      {"str", std::nullopt, std::nullopt},
      {"arr", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    float f = -9.0f;
    double d = -9.0;
    EXPECT_EQ(JsonGetFloat(doc, c.member, f), c.as_float.has_value()) << c.member;
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.as_float.value_or(-9.0))) << c.member;
    EXPECT_EQ(JsonGetDouble(doc, c.member, d), c.as_double.has_value()) << c.member;
    EXPECT_DOUBLE_EQ(d, c.as_double.value_or(-9.0)) << c.member;
  }
}

TEST(JsonReaders, GetStringFormatsScalarsAndRefusesContainers) {
  const Json::Value doc = Parse(kDoc);
  struct Case {
    const char* member;
    std::optional<std::string> expected;
  } cases[] = {
      {"str", "abc"},          {"one", "1"},           {"neg3", "-3"},
      {"u32max", "4294967295"}, {"half", "0.5"},       {"real3", "3"},
      {"huge", "1e+20"},       {"i64", "4.29497e+09"}, {"t", "true"},
      {"f", "false"},          {"arr", std::nullopt},  {"obj", std::nullopt},
      {"null", std::nullopt},  {"absent", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string out = "preset";
    const bool ok = JsonGetString(doc, c.member, out);
    EXPECT_EQ(ok, c.expected.has_value()) << c.member;
    EXPECT_EQ(out, c.expected.value_or("preset")) << c.member;
  }
}

TEST(JsonReaders, MemberReadersFailOnNonObjectParent) {
  const Json::Value parents[] = {Json::Value(), Json::Value(5), Json::Value("s"),
                                 Parse(R"([{"a":1}])")};
  for (const Json::Value& parent : parents) {
    int32_t i = 3;
    uint32_t u = 3;
    bool b = true;
    float f = 3;
    double d = 3;
    std::string s = "x";
    Json::Value v(7);
    EXPECT_FALSE(JsonGetInt(parent, "a", i));
    EXPECT_FALSE(JsonGetUInt(parent, "a", u));
    EXPECT_FALSE(JsonGetBool(parent, "a", b));
    EXPECT_FALSE(JsonGetFloat(parent, "a", f));
    EXPECT_FALSE(JsonGetDouble(parent, "a", d));
    EXPECT_FALSE(JsonGetString(parent, "a", s));
    EXPECT_FALSE(JsonGetObject(parent, "a", v));
    EXPECT_EQ(i, 3);
    EXPECT_EQ(u, 3u);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "x");
    EXPECT_EQ(v, Json::Value(7));
  }
}

TEST(JsonReaders, GetObjectCopiesAnyFoundMemberButNotNull) {
  const Json::Value doc = Parse(kDoc);
  Json::Value out;
  ASSERT_TRUE(JsonGetObject(doc, "arr", out));
  EXPECT_EQ(out, Parse("[1]"));
  ASSERT_TRUE(JsonGetObject(doc, "str", out));
  EXPECT_EQ(out, Json::Value("abc"));
  out = Json::Value(9);
  EXPECT_FALSE(JsonGetObject(doc, "null", out));
  EXPECT_FALSE(JsonGetObject(doc, "absent", out));
  EXPECT_EQ(out, Json::Value(9));
}

TEST(JsonReaders, ValueReadersWorkWithoutAParent) {
  int32_t i = 0;
  EXPECT_TRUE(JsonAsInt(Json::Value("-2147483648"), i));
  EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
  EXPECT_FALSE(JsonAsInt(Json::Value("2147483648"), i));
  EXPECT_FALSE(JsonAsInt(Json::Value(Json::Int64(1) << 40), i));
  std::string s;
  EXPECT_FALSE(JsonAsString(Json::Value(), s));
  EXPECT_TRUE(s.empty());
}

TEST(JsonWriters, CompactStringHasNoTrailingNewline) {
  EXPECT_EQ(JsonToCompactString(Parse(R"({"a": 1})")), R"({"a":1})");
  EXPECT_EQ(JsonToCompactString(Json::Value()), "null");
  EXPECT_EQ(JsonToCompactString(Parse(R"({"b": [1, "x", true], "a": null})")),
            R"({"a":null,"b":[1,"x",true]})");
  EXPECT_EQ(JsonToCompactString(Json::Value("q\"")), R"("q\"")");
}

TEST(JsonWriters, TakeValueMovesContainersAndKeepsScalars) {
  Json::Value source = Parse(R"({"a": 1, "b": [2]})");
  Json::Value array(Json::arrayValue);
  array.append(JsonTakeValue(source));
  EXPECT_EQ(array[0], Parse(R"({"a": 1, "b": [2]})"));
  EXPECT_TRUE(source.isObject());
  EXPECT_EQ(source.size(), 0u);

  Json::Value scalar(5);
  EXPECT_EQ(JsonTakeValue(scalar), Json::Value(5));
  EXPECT_EQ(scalar, Json::Value(5));

  Json::Value text("keep");
  JsonClear(text);
  EXPECT_EQ(text, Json::Value("keep"));
}

TEST(JsonWriters, SetStringArrayWritesSortedStrings) {
  Json::Value object(Json::objectValue);
  JsonSetStringArray(object, "micpids", {"b", "a"});
  JsonSetStringArray(object, "pidvids", {});
  EXPECT_EQ(JsonToCompactString(object), R"({"micpids":["a","b"],"pidvids":[]})");

  Json::Value null_value;
  JsonSetStringArray(null_value, "device_models", {"m"});
  EXPECT_EQ(JsonToCompactString(null_value), R"({"device_models":["m"]})");

  // jsoncpp would throw on a member write to a scalar; the value is kept.
  Json::Value scalar(3);
  JsonSetStringArray(scalar, "x", {"a"});
  EXPECT_EQ(scalar, Json::Value(3));
}

}  // namespace
}  // namespace vexa
