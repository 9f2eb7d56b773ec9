// Reads every member of a fuzzed JSON document with every typed reader.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "src/vexa/base/vx_json.h"

namespace {

void ReadAll(const Json::Value& value, int depth) {
  bool b = false;
  int32_t i = 0;
  uint32_t u = 0;
  float f = 0;
  double d = 0;
  std::string s;
  vexa::JsonAsBool(value, b);
  vexa::JsonAsInt(value, i);
  vexa::JsonAsUInt(value, u);
  vexa::JsonAsFloat(value, f);
  vexa::JsonAsDouble(value, d);
  vexa::JsonAsString(value, s);
  if (depth > 8) return;
  if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      const char* n = name.c_str();
      Json::Value member;
      vexa::JsonGetBool(value, n, b);
      vexa::JsonGetInt(value, n, i);
      vexa::JsonGetUInt(value, n, u);
      vexa::JsonGetFloat(value, n, f);
      vexa::JsonGetDouble(value, n, d);
      vexa::JsonGetString(value, n, s);
      if (vexa::JsonGetObject(value, n, member)) ReadAll(member, depth + 1);
    }
  } else if (value.isArray()) {
    for (const Json::Value& element : value) ReadAll(element, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(begin, begin + size, &root, &errors)) return 0;

  ReadAll(root, 0);
  const std::string compact = vexa::JsonToCompactString(root);
  Json::Value copy = root;
  vexa::JsonSetStringArray(copy, "x", {compact.substr(0, 16), "a"});
  Json::Value taken = vexa::JsonTakeValue(copy);
  vexa::JsonClear(taken);
  return 0;
}
