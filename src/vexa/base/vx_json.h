#pragma once

// Tolerant JSON readers and small writers over jsoncpp. No function here
// throws. Every reader returns true when it wrote its output and otherwise
// leaves the output as it was, so callers preset a default and read over it.
// A member that is absent and a member whose value is null are both "not
// found".

#include <cstdint>
#include <set>
#include <string>

namespace Json {
class Value;
}

namespace vexa {

// Value readers. A string value is read as text: exactly "true"/"false" for
// bool, whole-text decimal numbers for the numeric readers. Any other value
// is read when jsoncpp can convert it to the output type.
bool JsonAsBool(const Json::Value& value, bool& out);
bool JsonAsInt(const Json::Value& value, int32_t& out);
bool JsonAsUInt(const Json::Value& value, uint32_t& out);
bool JsonAsFloat(const Json::Value& value, float& out);
bool JsonAsDouble(const Json::Value& value, double& out);
// Strings as they are; booleans as "true"/"false"; integral numbers in the
// 32-bit ranges in decimal; other numbers with "%g". Null, arrays and
// objects fail.
bool JsonAsString(const Json::Value& value, std::string& out);

// Member readers: fail when `object` is not an object or the member is not
// found; otherwise read the member as the value reader of the same type.
bool JsonGetBool(const Json::Value& object, const char* name, bool& out);
bool JsonGetInt(const Json::Value& object, const char* name, int32_t& out);
bool JsonGetUInt(const Json::Value& object, const char* name, uint32_t& out);
bool JsonGetFloat(const Json::Value& object, const char* name, float& out);
bool JsonGetDouble(const Json::Value& object, const char* name, double& out);
bool JsonGetString(const Json::Value& object, const char* name, std::string& out);
// Copies the found member, whatever its type.
bool JsonGetObject(const Json::Value& object, const char* name, Json::Value& out);

// Parses `text` (comments allowed); false, with `out` unspecified, when the
// reader rejects it or nests past its limit.
bool JsonParse(const std::string& text, Json::Value& out);

// Compact text without a trailing newline ({"a":1}, null).
std::string JsonToCompactString(const Json::Value& value);

// Returns a copy of `source` and then clears it (an array or object loses its
// elements; other values keep theirs).
Json::Value JsonTakeValue(Json::Value& source);
void JsonClear(Json::Value& value);

// Sets member `name` of `object` to an array of the strings in ascending
// order. A null value becomes an object first; a value of any other
// non-object type is left unchanged.
void JsonSetStringArray(Json::Value& object, const char* name,
                        const std::set<std::string>& strings);

}  // namespace vexa
