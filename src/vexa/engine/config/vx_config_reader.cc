#include "src/vexa/engine/config/vx_config_reader.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_json.h"

namespace vexa {
namespace {

constexpr char kConfigReaderTag[] = "Engine";

void LogRejected(std::string_view path) {
  VD_LOG_TAG(::vedodado::kLogInfo, kConfigReaderTag)
      << "config key " << std::string(path) << " rejected, default kept";
}

bool InRange(double value, VXRange range) { return value >= range.lo && value <= range.hi; }

template <typename T>
bool ReadIntegral(const Json::Value& object, std::string_view path, std::optional<T>& out,
                  VXRange range) {
  const Json::Value* value = ConfigMember(object, path);
  if (!value) return false;
  int32_t read = 0;
  if (!JsonAsInt(*value, read) || !InRange(read, range) ||
      read < static_cast<double>(std::numeric_limits<T>::min()) ||
      read > static_cast<double>(std::numeric_limits<T>::max())) {
    LogRejected(path);
    return false;
  }
  out = static_cast<T>(read);
  return true;
}

template <typename T>
std::string IntText(const std::optional<T>& v) {
  return v ? std::to_string(static_cast<int64_t>(*v)) : std::string("-");
}

std::string FloatText(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%g", v);
  return buffer;
}

}  // namespace

const Json::Value* ConfigMember(const Json::Value& object, std::string_view path) {
  const Json::Value* current = &object;
  while (true) {
    if (!current->isObject()) return nullptr;
    const size_t dot = path.find('.');
    const std::string_view name = path.substr(0, dot);
    const Json::Value* next = current->find(name.data(), name.data() + name.size());
    if (!next || next->isNull()) return nullptr;
    if (dot == std::string_view::npos) return next;
    current = next;
    path.remove_prefix(dot + 1);
  }
}

bool ConfigHas(const Json::Value& object, std::string_view path) {
  return ConfigMember(object, path) != nullptr;
}

bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<bool>& out,
                VXRange) {
  const Json::Value* value = ConfigMember(object, path);
  if (!value) return false;
  bool read = false;
  if (!JsonAsBool(*value, read)) {
    LogRejected(path);
    return false;
  }
  out = read;
  return true;
}

bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<uint8_t>& out,
                VXRange range) {
  return ReadIntegral(object, path, out, range);
}
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<uint16_t>& out,
                VXRange range) {
  return ReadIntegral(object, path, out, range);
}
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<int32_t>& out,
                VXRange range) {
  return ReadIntegral(object, path, out, range);
}
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<int64_t>& out,
                VXRange range) {
  return ReadIntegral(object, path, out, range);
}

bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<float>& out,
                VXRange range) {
  const Json::Value* value = ConfigMember(object, path);
  if (!value) return false;
  float read = 0;
  if (!JsonAsFloat(*value, read) || !std::isfinite(read) || !InRange(read, range)) {
    LogRejected(path);
    return false;
  }
  out = read;
  return true;
}

bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<double>& out,
                VXRange range) {
  std::optional<float> narrow;
  if (!ConfigRead(object, path, narrow, range)) return false;
  out = static_cast<double>(*narrow);
  return true;
}

bool ConfigRead(const Json::Value& object, std::string_view path,
                std::optional<std::string>& out, VXRange) {
  const Json::Value* value = ConfigMember(object, path);
  if (!value) return false;
  std::string read;
  if (!JsonAsString(*value, read)) {
    LogRejected(path);
    return false;
  }
  out = std::move(read);
  return true;
}

bool ConfigReadRawInt(const Json::Value& object, std::string_view path, int32_t& out) {
  const Json::Value* value = ConfigMember(object, path);
  if (!value) return false;
  if (!JsonAsInt(*value, out)) {
    LogRejected(path);
    return false;
  }
  return true;
}

bool ConfigReadTriples(const Json::Value& value, std::vector<std::vector<int32_t>>& out) {
  if (!value.isArray()) return false;
  for (const Json::Value& row : value) {
    if (!row.isArray() || row.size() != 3) continue;
    std::vector<int32_t> triple(3);
    bool ok = true;
    for (Json::ArrayIndex i = 0; i < 3 && ok; ++i) {
      ok = row[i].isNumeric() && JsonAsInt(row[i], triple[i]);
    }
    if (ok) out.push_back(std::move(triple));
  }
  return true;
}

std::string ConfigDumpText(const std::optional<bool>& v) {
  return v ? std::string(*v ? "1" : "0") : std::string("-");
}
std::string ConfigDumpText(const std::optional<uint8_t>& v) { return IntText(v); }
std::string ConfigDumpText(const std::optional<uint16_t>& v) { return IntText(v); }
std::string ConfigDumpText(const std::optional<int32_t>& v) { return IntText(v); }
std::string ConfigDumpText(const std::optional<int64_t>& v) { return IntText(v); }
std::string ConfigDumpText(const std::optional<float>& v) {
  return v ? FloatText(*v) : std::string("-");
}
std::string ConfigDumpText(const std::optional<double>& v) {
  return v ? FloatText(*v) : std::string("-");
}
std::string ConfigDumpText(const std::optional<std::string>& v) {
  return v ? ConfigDumpText(*v) : std::string("-");
}
std::string ConfigDumpText(const std::string& v) {
  Json::Value text(v);
  return JsonToCompactString(text);
}
std::string ConfigDumpText(bool v) { return v ? "1" : "0"; }

std::string ConfigDumpText(const std::map<int32_t, int32_t>& map) {
  std::string text = "{";
  for (const auto& [key, value] : map) {
    text += std::to_string(key) + ":" + std::to_string(value) + ";";
  }
  return text + "}";
}

}  // namespace vexa
