#include "src/vexa/base/vx_json.h"

#include <json/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace vexa {
namespace {

// Whole-text conversions: at least one character consumed, the end pointer
// at the end of the text (so an embedded NUL fails), no range error.
bool ParseInt32Text(const std::string& text, int32_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
  if (v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

// Unsigned 32-bit conversion; a leading "-" negates modulo 2^32 as long as
// the magnitude fits 32 bits.
bool ParseUInt32Text(const std::string& text, uint32_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(begin, &end, 10);
  if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
  const char* p = begin;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  const unsigned long long magnitude = negative ? 0ULL - v : v;
  if (magnitude > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t m = static_cast<uint32_t>(magnitude);
  out = negative ? 0u - m : m;
  return true;
}

template <typename T, typename Conv>
bool ParseRealText(const std::string& text, T& out, Conv conv) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const T v = conv(begin, &end);
  if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
  out = v;
  return true;
}

// The member, or null when `object` is not an object or the member is
// absent or null.
const Json::Value* FindMember(const Json::Value& object, const char* name) {
  if (name == nullptr || !object.isObject()) return nullptr;
  const Json::Value* member = object.find(name, name + std::strlen(name));
  if (member == nullptr || member->isNull()) return nullptr;
  return member;
}

}  // namespace

bool JsonAsBool(const Json::Value& value, bool& out) {
  if (value.isString()) {
    const std::string text = value.asString();
    if (text == "true") {
      out = true;
      return true;
    }
    if (text == "false") {
      out = false;
      return true;
    }
    return false;
  }
  if (!value.isConvertibleTo(Json::booleanValue)) return false;
  out = value.asBool();
  return true;
}

bool JsonAsInt(const Json::Value& value, int32_t& out) {
  if (value.isString()) return ParseInt32Text(value.asString(), out);
  if (!value.isConvertibleTo(Json::intValue)) return false;
  out = value.asInt();
  return true;
}

bool JsonAsUInt(const Json::Value& value, uint32_t& out) {
  if (value.isString()) return ParseUInt32Text(value.asString(), out);
  if (!value.isConvertibleTo(Json::uintValue)) return false;
  out = value.asUInt();
  return true;
}

bool JsonAsFloat(const Json::Value& value, float& out) {
  if (value.isString()) {
    return ParseRealText(value.asString(), out,
                         [](const char* s, char** e) { return std::strtof(s, e); });
  }
  if (!value.isConvertibleTo(Json::realValue)) return false;
  out = value.asFloat();
  return true;
}

bool JsonAsDouble(const Json::Value& value, double& out) {
  if (value.isString()) {
    return ParseRealText(value.asString(), out,
                         [](const char* s, char** e) { return std::strtod(s, e); });
  }
  if (!value.isConvertibleTo(Json::realValue)) return false;
  out = value.asDouble();
  return true;
}

bool JsonAsString(const Json::Value& value, std::string& out) {
  if (value.isString()) {
    out = value.asString();
    return true;
  }
  char text[64];
  if (value.isBool()) {
    out = value.asBool() ? "true" : "false";
  } else if (value.isInt()) {
    std::snprintf(text, sizeof(text), "%d", value.asInt());
    out = text;
  } else if (value.isUInt()) {
    std::snprintf(text, sizeof(text), "%u", value.asUInt());
    out = text;
  } else if (value.isNumeric()) {
    std::snprintf(text, sizeof(text), "%g", value.asDouble());
    out = text;
  } else {
    return false;
  }
  return true;
}

bool JsonGetBool(const Json::Value& object, const char* name, bool& out) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && JsonAsBool(*m, out);
}

bool JsonGetInt(const Json::Value& object, const char* name, int32_t& out) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && JsonAsInt(*m, out);
}

bool JsonGetUInt(const Json::Value& object, const char* name, uint32_t& out) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && JsonAsUInt(*m, out);
}

bool JsonGetFloat(const Json::Value& object, const char* name, float& out) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && JsonAsFloat(*m, out);
}

bool JsonGetDouble(const Json::Value& object, const char* name, double& out) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && JsonAsDouble(*m, out);
}

bool JsonGetString(const Json::Value& object, const char* name, std::string& out) {
  const Json::Value* m = FindMember(object, name);
  return m != nullptr && JsonAsString(*m, out);
}

bool JsonGetObject(const Json::Value& object, const char* name, Json::Value& out) {
  const Json::Value* m = FindMember(object, name);
  if (m == nullptr) return false;
  out = *m;
  return true;
}

std::string JsonToCompactString(const Json::Value& value) {
  Json::FastWriter writer;
  std::string text = writer.write(value);
  if (!text.empty()) text.pop_back();  // the writer's closing newline
  return text;
}

Json::Value JsonTakeValue(Json::Value& source) {
  Json::Value result(source);
  JsonClear(source);
  return result;
}

void JsonClear(Json::Value& value) {
  // jsoncpp's clear() only accepts null, arrays and objects.
  if (value.isArray() || value.isObject()) value.clear();
}

void JsonSetStringArray(Json::Value& object, const char* name,
                        const std::set<std::string>& strings) {
  if (name == nullptr || !(object.isNull() || object.isObject())) return;
  Json::Value array(Json::arrayValue);
  for (const std::string& s : strings) array.append(Json::Value(s));
  object[name] = std::move(array);
}

bool JsonParse(const std::string& text, Json::Value& out) {
  try {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  } catch (...) {
    return false;
  }
}

}  // namespace vexa
