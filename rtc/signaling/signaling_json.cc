#include "rtc/signaling/signaling_json.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/vx_json.h"

namespace vedodado::signaling {
namespace {

const std::set<std::string, std::less<>>& CredentialKeys() {
  static const std::set<std::string, std::less<>> keys = {
      "Authorization", "token",   "Token",      "dstToken",   "password",
      "proxyPassword", "passwd",  "icePwd",     "ice_pwd",    "messageKey",
      "msgKey",        "secret",  "secretKey",  "signature"};
  return keys;
}

constexpr char kMask[] = "***";

// Replaces the value after each `marker` up to the end of its field (line
// end, or for crypto keys also '|' and blanks).
void MaskAfter(std::string& text, const std::string& marker, const char* stops) {
  size_t pos = 0;
  while ((pos = text.find(marker, pos)) != std::string::npos) {
    const size_t begin = pos + marker.size();
    size_t end = text.find_first_of(stops, begin);
    if (end == std::string::npos) end = text.size();
    text.replace(begin, end - begin, kMask);
    pos = begin + sizeof(kMask) - 1;
  }
}

void MaskInPlace(Json::Value& value) {
  if (value.isObject()) {
    for (const std::string& key : value.getMemberNames()) {
      Json::Value& member = value[key];
      if (CredentialKeys().count(key) != 0) {
        // An absent or empty credential stays as it is: it hides nothing.
        const bool empty = member.isNull() || (member.isString() && member.asString().empty());
        if (!empty) member = kMask;
      } else {
        MaskInPlace(member);
      }
    }
  } else if (value.isArray()) {
    for (Json::Value::ArrayIndex i = 0; i < value.size(); ++i) MaskInPlace(value[i]);
  } else if (value.isString()) {
    const std::string text = value.asString();
    std::string masked = MaskSessionText(text);
    if (masked != text) value = masked;
  }
}

// For texts that do not parse: masks the string after every credential key.
std::string MaskRawCredentials(std::string text) {
  const auto& keys = CredentialKeys();
  return MaskQuotedValues(std::move(text), std::vector<std::string>(keys.begin(), keys.end()));
}

}  // namespace

std::string MaskSessionText(std::string text) {
  MaskAfter(text, "a=ice-pwd:", "\r\n");
  MaskAfter(text, "inline:", "|\r\n \t");
  return text;
}

std::string MaskQuotedValues(std::string text, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const std::string quoted = "\"" + key + "\"";
    size_t pos = 0;
    while ((pos = text.find(quoted, pos)) != std::string::npos) {
      size_t i = pos + quoted.size();
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ':')) ++i;
      pos = i;
      if (i >= text.size() || text[i] != '"') continue;
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end, text.size());
      text.replace(i + 1, end - (i + 1), kMask);
      pos = i + 1 + sizeof(kMask) - 1;
    }
  }
  return text;
}

const Json::Value& JsonMember(const Json::Value& value, const char* key) {
  if (!value.isObject() || key == nullptr) return Json::Value::nullSingleton();
  const Json::Value* found = value.find(key, key + std::strlen(key));
  return found ? *found : Json::Value::nullSingleton();
}

bool ReadString(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isString()) return false;
  out = v.asString();
  return true;
}

bool ReadBool(const Json::Value& object, const char* key, bool& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isBool()) return false;
  out = v.asBool();
  return true;
}

bool ReadInt32(const Json::Value& object, const char* key, int32_t& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isInt()) return false;  // integral and in range, also as 5.0
  out = v.asInt();
  return true;
}

bool ReadUInt32(const Json::Value& object, const char* key, uint32_t& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isUInt()) return false;
  out = v.asUInt();
  return true;
}

bool ReadInt64(const Json::Value& object, const char* key, int64_t& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isInt64()) return false;
  out = v.asInt64();
  return true;
}

bool ReadDouble(const Json::Value& object, const char* key, double& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isDouble()) return false;  // any number
  out = v.asDouble();
  return true;
}

bool ReadBoolAsInt(const Json::Value& object, const char* key, int32_t& out) {
  bool flag = false;
  if (!ReadBool(object, key, flag)) return false;
  out = flag ? 1 : 0;
  return true;
}

bool ReadObjectText(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isObject()) return false;
  out = CompactText(v);
  return true;
}

bool ReadStringList(const Json::Value& object, const char* key, std::vector<std::string>& out) {
  const Json::Value& v = JsonMember(object, key);
  if (!v.isArray()) return false;
  for (Json::Value::ArrayIndex i = 0; i < v.size(); ++i) {
    if (v[i].isString()) out.push_back(v[i].asString());
  }
  return true;
}

std::string CompactText(const Json::Value& value) { return JsonToString(value); }

bool ParseJson(const std::string& text, Json::Value& out) { return vexa::JsonParse(text, out); }

bool IsValidJson(const std::string& text) {
  Json::Value ignored;
  return ParseJson(text, ignored);
}

void SetStringIfNotEmpty(Json::Value& object, const char* key, const std::string& text) {
  if (!text.empty()) object[key] = text;
}

void SetValueIfNotEmpty(Json::Value& object, const char* key, const Json::Value& value) {
  if (value.isNull()) return;
  if ((value.isArray() || value.isObject()) && value.empty()) return;
  object[key] = value;
}

void SetIntIfNotZero(Json::Value& object, const char* key, int32_t value) {
  if (value != 0) object[key] = value;
}

void SetBoolIfTrue(Json::Value& object, const char* key, bool flag) {
  if (flag) object[key] = true;
}

Json::Value StringArray(const std::vector<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const std::string& text : texts) array.append(text);
  return array;
}

Json::Value MaskCredentials(const Json::Value& value) {
  Json::Value copy(value);
  MaskInPlace(copy);
  return copy;
}

std::string MaskCredentialsText(const std::string& text) {
  Json::Value parsed;
  if (ParseJson(text, parsed)) return CompactText(MaskCredentials(parsed));
  return MaskRawCredentials(MaskSessionText(text));
}

}  // namespace vedodado::signaling
