// Typed, range-checked reads of the engine configuration document. A read
// walks a dotted path from a section object (every step must be an object
// member that exists and is not null), converts the leaf with the tolerant
// JSON readers and stores it only when it lies in the inclusive range. A
// rejected value (wrong type or out of range) leaves the target as it was
// and is logged once, with its path, at info level under "Engine".
// Used on the thread that parses the configuration; no state.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Json {
class Value;
}

namespace vexa {

struct VXRange {
  double lo;
  double hi;
};
inline constexpr VXRange kVXAnyValue{-std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity()};
constexpr VXRange VXBetween(double lo, double hi) { return VXRange{lo, hi}; }

// The member at `path` ("a.b.c") under `object`; null when a step is not an
// object, or the member is absent or null.
const Json::Value* ConfigMember(const Json::Value& object, std::string_view path);
// True when ConfigMember finds the path.
bool ConfigHas(const Json::Value& object, std::string_view path);

// Reads `path` into `out`. Integer targets accept what the 32-bit reader
// accepts and also the target type's own range; floats and doubles are read
// as single precision. Returns true when it stored.
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<bool>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<uint8_t>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<uint16_t>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<int32_t>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<int64_t>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<float>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<double>& out,
                VXRange range = kVXAnyValue);
bool ConfigRead(const Json::Value& object, std::string_view path, std::optional<std::string>& out,
                VXRange range = kVXAnyValue);

// Raw 32-bit integer of a path (no range), for keys whose stored form differs
// from the value read.
bool ConfigReadRawInt(const Json::Value& object, std::string_view path, int32_t& out);

// Rows of three integers from an array: elements that are arrays of exactly
// three numbers, in order; others are skipped. False when `value` is not an
// array.
bool ConfigReadTriples(const Json::Value& value, std::vector<std::vector<int32_t>>& out);

// Dump text of one value, as the record dumps write it: "-" when absent;
// booleans 0/1; integers in decimal; floats with "%g"; strings quoted.
std::string ConfigDumpText(const std::optional<bool>& v);
std::string ConfigDumpText(const std::optional<uint8_t>& v);
std::string ConfigDumpText(const std::optional<uint16_t>& v);
std::string ConfigDumpText(const std::optional<int32_t>& v);
std::string ConfigDumpText(const std::optional<int64_t>& v);
std::string ConfigDumpText(const std::optional<float>& v);
std::string ConfigDumpText(const std::optional<double>& v);
std::string ConfigDumpText(const std::optional<std::string>& v);
std::string ConfigDumpText(const std::string& v);
std::string ConfigDumpText(bool v);
// "{key:value;…}" in key order.
std::string ConfigDumpText(const std::map<int32_t, int32_t>& map);

}  // namespace vexa
