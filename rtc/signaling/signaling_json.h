// Strict JSON readers and conditional writers of the signaling messages.
//
// A reader takes a member only when its JSON kind fits the field: a string
// for text, true/false for a flag, an integral number inside the field's
// range for an integer (5.0 counts, 5.5 and "5" do not), any number for a
// double. Otherwise the field keeps its value. Looking a member up in a
// value that is not an object finds nothing. Nothing here throws or logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado::signaling {

// The member, or a null value when `value` is not an object or lacks it.
const Json::Value& JsonMember(const Json::Value& value, const char* key);

bool ReadString(const Json::Value& object, const char* key, std::string& out);
bool ReadBool(const Json::Value& object, const char* key, bool& out);
bool ReadInt32(const Json::Value& object, const char* key, int32_t& out);
bool ReadUInt32(const Json::Value& object, const char* key, uint32_t& out);
bool ReadInt64(const Json::Value& object, const char* key, int64_t& out);
bool ReadDouble(const Json::Value& object, const char* key, double& out);
// A JSON boolean into a tri-state integer: true 1, false 0.
bool ReadBoolAsInt(const Json::Value& object, const char* key, int32_t& out);
// An object member as compact text (see CompactText).
bool ReadObjectText(const Json::Value& object, const char* key, std::string& out);
// Appends the string elements of an array member; other elements are skipped.
bool ReadStringList(const Json::Value& object, const char* key, std::vector<std::string>& out);

// Compact text: no white space, object members in ascending byte order of
// their keys, one line feed at the end.
std::string CompactText(const Json::Value& value);

// Parses with comment collection on; false (and `out` unspecified) when the
// reader rejects the text. Never throws.
bool ParseJson(const std::string& text, Json::Value& out);
bool IsValidJson(const std::string& text);

// Conditional members; each leaves the object unchanged when its test fails.
// Setting a member of a null value turns it into an object.
void SetStringIfNotEmpty(Json::Value& object, const char* key, const std::string& text);
// Sets a copy unless the value is null, an empty array or an empty object.
void SetValueIfNotEmpty(Json::Value& object, const char* key, const Json::Value& value);
void SetIntIfNotZero(Json::Value& object, const char* key, int32_t value);
void SetBoolIfTrue(Json::Value& object, const char* key, bool flag);

// An array of the strings in list order.
Json::Value StringArray(const std::vector<std::string>& texts);

// A session description (or any text holding one) with the ICE passwords
// ("a=ice-pwd:") and crypto keys ("inline:") replaced by "***": every
// description that is logged or reported goes through it.
std::string MaskSessionText(std::string text);

// A copy of the value with every credential replaced by "***": the values of
// the members "Authorization", "token", "Token", "dstToken", "signature" and
// of password and key members, at any depth (empty ones stay empty), and the ICE
// passwords ("a=ice-pwd:") and crypto keys ("inline:") inside texts.
Json::Value MaskCredentials(const Json::Value& value);

// For texts that do not parse: the string value after each of `keys` (quoted,
// then a colon) becomes "***"; everything else is left as it is.
std::string MaskQuotedValues(std::string text, const std::vector<std::string>& keys);
// CompactText of MaskCredentials of the parsed text. A text that does not
// parse keeps its form, with the string after each credential key and the
// session-description secrets masked in place.
std::string MaskCredentialsText(const std::string& text);

}  // namespace vedodado::signaling
