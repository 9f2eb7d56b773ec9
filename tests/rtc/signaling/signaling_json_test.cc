// Readers, conditional writers, compact text and credential masking.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_message.h"

namespace vedodado::signaling {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

TEST(SignalingJson, ReadersTakeOnlyFittingKinds) {
  const Json::Value v = Parse(
      R"({"i":5.0,"half":5.5,"big":3000000000,"neg":-2,"s":"7","b":true,"n":null,)"
      R"("huge":9223372036854775807,"o":{"x":1}})");
  const struct {
    const char* key;
    bool int32_ok;
    bool uint32_ok;
    bool int64_ok;
    bool double_ok;
  } cases[] = {{"i", true, true, true, true},      {"half", false, false, false, true},
               {"big", false, true, true, true},   {"neg", true, false, true, true},
               {"s", false, false, false, false},  {"b", false, false, false, false},
               {"n", false, false, false, false},  {"huge", false, false, true, true},
               {"o", false, false, false, false},  {"absent", false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    double d = 0;
    EXPECT_EQ(c.int32_ok, ReadInt32(v, c.key, i32));
    EXPECT_EQ(c.uint32_ok, ReadUInt32(v, c.key, u32));
    EXPECT_EQ(c.int64_ok, ReadInt64(v, c.key, i64));
    EXPECT_EQ(c.double_ok, ReadDouble(v, c.key, d));
  }
  std::string text = "keep";
  bool flag = false;
  EXPECT_FALSE(ReadString(v, "i", text));
  EXPECT_EQ("keep", text);
  EXPECT_FALSE(ReadBool(v, "s", flag));
  EXPECT_TRUE(ReadBool(v, "b", flag));
  EXPECT_TRUE(flag);
  // Lookups in values that are not objects find nothing and never throw.
  const Json::Value array = Parse("[1,2]");
  EXPECT_FALSE(ReadString(array, "0", text));
  EXPECT_TRUE(JsonMember(Parse("\"x\""), "x").isNull());
  EXPECT_TRUE(JsonMember(v, nullptr).isNull());
}

TEST(SignalingJson, ConditionalSetters) {
  Json::Value object;
  SetValueIfNotEmpty(object, "emptyString", Json::Value(""));
  SetValueIfNotEmpty(object, "zero", Json::Value(0));
  SetValueIfNotEmpty(object, "emptyObject", Json::Value(Json::objectValue));
  SetValueIfNotEmpty(object, "emptyArray", Json::Value(Json::arrayValue));
  SetValueIfNotEmpty(object, "null", Json::Value());
  SetStringIfNotEmpty(object, "noText", "");
  SetStringIfNotEmpty(object, "text", "t");
  SetIntIfNotZero(object, "noInt", 0);
  SetIntIfNotZero(object, "int", -3);
  SetBoolIfTrue(object, "noFlag", false);
  SetBoolIfTrue(object, "flag", true);
  EXPECT_EQ(R"({"emptyString":"","flag":true,"int":-3,"text":"t","zero":0})"
            "\n",
            CompactText(object));
  Json::Value untouched;
  SetBoolIfTrue(untouched, "flag", false);
  EXPECT_TRUE(untouched.isNull());
}

TEST(SignalingJson, CompactTextAndMessageBase) {
  EXPECT_EQ("{\"a\":\"x\",\"b\":1}\n", CompactText(Parse(R"({"b":1,"a":"x"})")));
  EXPECT_EQ("{\"B\":1,\"_\":2,\"a\":3}\n", CompactText(Parse(R"({"a":3,"_":2,"B":1})")));
  EXPECT_TRUE(IsValidJson("/* c */ {\"a\":1}"));
  EXPECT_FALSE(IsValidJson("{\"a\":"));
  EXPECT_FALSE(IsValidJson(""));
  // Deep nesting is refused, not a crash.
  EXPECT_FALSE(IsValidJson(std::string(5000, '[')));

  struct Message : SignalingMessageBase {};
  Message message;
  message.FromJson(Parse(R"({"roomId":5,"sessionId":"s"})"));
  EXPECT_EQ("", message.roomId);
  EXPECT_EQ("s", message.sessionId);
}

TEST(SignalingJson, MaskingHidesEveryCredential) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {R"({"Authorization":"Bearer a","token":"b","Token":"c","dstToken":"d","keep":"k"})",
       R"({"Authorization":"***","Token":"***","dstToken":"***","keep":"k","token":"***"})"},
      {R"({"dstRoomInfos":[{"dstRoomId":"r","dstToken":"x"}],"proxy":{"password":"p"}})",
       R"({"dstRoomInfos":[{"dstRoomId":"r","dstToken":"***"}],"proxy":{"password":"***"}})"},
      {R"({"sdp":"a=ice-pwd:abc\r\na=x\r\n"})", R"({"sdp":"a=ice-pwd:***\r\na=x\r\n"})"},
      {R"({"token":null,"n":1})", R"({"n":1,"token":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::string(c.masked) + "\n", MaskCredentialsText(c.text));
  }
  // Texts that do not parse are masked in place.
  EXPECT_EQ(R"({"token" : "***", "Authorization":"***)",
            MaskCredentialsText(R"({"token" : "se\"cret", "Authorization":"Bearer abc)"));
}

}  // namespace
}  // namespace vedodado::signaling
