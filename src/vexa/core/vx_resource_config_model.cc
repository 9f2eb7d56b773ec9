#include "src/vexa/core/vx_resource_config_model.h"

#include <cstdint>

namespace vexa {

std::vector<std::string> VXResourceConfigModelAutoUpgradeAndRollDelete::versions_to_delete(
    const std::vector<std::string>& stored, const std::string& keep) {
  std::vector<std::string> out;
  for (const std::string& v : stored) {
    if (v != keep) out.push_back(v);
  }
  return out;
}

int32_t log_level_from_name(const std::string& name) {
  static const struct {
    const char* name;
    int32_t level;
  } kLevels[] = {{"debug", 0}, {"trace", 1}, {"info", 2}, {"warning", 3}, {"error", 4}, {"none", 5}};
  for (const auto& l : kLevels) {
    if (name == l.name) return l.level;
  }
  return 2;
}

}  // namespace vexa
