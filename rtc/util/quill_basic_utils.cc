#include "rtc/util/quill_basic_utils.h"

#include "src/vexa/base/vx_json.h"

namespace vedodado {

std::string JoinWithUnderscore(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  return a + "_" + b;
}

std::string JsonToString(const Json::Value& value) {
  return vexa::JsonToCompactString(value) + "\n";
}

}  // namespace vedodado
