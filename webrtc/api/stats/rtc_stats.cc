#include "webrtc/api/stats/rtc_stats.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace webrtc {
namespace {

std::string StatsFormatDouble(const char* format, double value) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), format, value);
  return buf;
}

// "%.16g" of a value that is finite; anything else becomes 0.
std::string StatsJsonDouble(double value) {
  if (!(value >= -std::numeric_limits<double>::max() &&
        value <= std::numeric_limits<double>::max()))
    value = 0;
  return StatsFormatDouble("%.16g", value);
}

// "[", then " " before the first element and "," before each later one,
// then "]".
template <typename T, typename F>
std::string StatsListText(const std::vector<T>& values, F element_text) {
  std::string out = "[";
  bool first = true;
  for (const T& v : values) {
    out += first ? ' ' : ',';
    first = false;
    out += element_text(v);
  }
  out += ']';
  return out;
}

std::string StatsQuoted(const std::string& s) { return '"' + s + '"'; }

// Text as the inside of a JSON string: quotes, backslashes and control
// characters escaped, so a remote label cannot break the document.
std::string StatsJsonEscaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string RTCStatsValueToString(const bool& v) {
  return v ? "true" : "false";
}
std::string RTCStatsValueToString(const int32_t& v) {
  return std::to_string(v);
}
std::string RTCStatsValueToString(const uint32_t& v) {
  return std::to_string(v);
}
std::string RTCStatsValueToString(const int64_t& v) {
  return std::to_string(v);
}
std::string RTCStatsValueToString(const uint64_t& v) {
  return std::to_string(v);
}
std::string RTCStatsValueToString(const double& v) {
  return StatsFormatDouble("%g", v);
}
std::string RTCStatsValueToString(const std::string& v) {
  return v;
}
std::string RTCStatsValueToString(const std::vector<int32_t>& v) {
  return StatsListText(v, [](int32_t e) { return std::to_string(e); });
}
std::string RTCStatsValueToString(const std::vector<uint32_t>& v) {
  return StatsListText(v, [](uint32_t e) { return std::to_string(e); });
}
std::string RTCStatsValueToString(const std::vector<int64_t>& v) {
  return StatsListText(v, [](int64_t e) { return std::to_string(e); });
}
std::string RTCStatsValueToString(const std::vector<double>& v) {
  return StatsListText(v, [](double e) { return StatsFormatDouble("%g", e); });
}
std::string RTCStatsValueToString(const std::vector<std::string>& v) {
  return StatsListText(v, StatsQuoted);
}

std::string RTCStatsValueToJson(const bool& v) {
  return RTCStatsValueToString(v);
}
std::string RTCStatsValueToJson(const int32_t& v) {
  return RTCStatsValueToString(v);
}
std::string RTCStatsValueToJson(const uint32_t& v) {
  return RTCStatsValueToString(v);
}
std::string RTCStatsValueToJson(const int64_t& v) {
  return StatsJsonDouble(static_cast<double>(v));
}
std::string RTCStatsValueToJson(const uint64_t& v) {
  return StatsJsonDouble(static_cast<double>(v));
}
std::string RTCStatsValueToJson(const double& v) {
  return StatsJsonDouble(v);
}
std::string RTCStatsValueToJson(const std::string& v) {
  return StatsJsonEscaped(v);
}
std::string RTCStatsValueToJson(const std::vector<int32_t>& v) {
  return RTCStatsValueToString(v);
}
std::string RTCStatsValueToJson(const std::vector<uint32_t>& v) {
  return RTCStatsValueToString(v);
}
std::string RTCStatsValueToJson(const std::vector<int64_t>& v) {
  return StatsListText(v, [](int64_t e) { return StatsJsonDouble(static_cast<double>(e)); });
}
std::string RTCStatsValueToJson(const std::vector<double>& v) {
  return StatsListText(v, StatsJsonDouble);
}
std::string RTCStatsValueToJson(const std::vector<std::string>& v) {
  return StatsListText(v, [](const std::string& e) { return StatsQuoted(StatsJsonEscaped(e)); });
}

std::vector<const RTCStatsMemberInterface*> RTCStats::CollectMembers(
    size_t additional_capacity) const {
  std::vector<const RTCStatsMemberInterface*> members;
  members.reserve(additional_capacity);
  return members;
}

bool RTCStats::operator==(const RTCStats& other) const {
  if (std::string_view(type()) != other.type() || id_ != other.id_)
    return false;
  const auto mine = Members();
  const auto theirs = other.Members();
  if (mine.size() != theirs.size())
    return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (*mine[i] != *theirs[i])
      return false;
  }
  return true;
}

std::string RTCStats::ToJson() const {
  std::string out = "{\"type\":\"";
  out += type();
  out += "\",\"id\":\"";
  out += StatsJsonEscaped(id_);
  out += "\",\"timestamp\":";
  out += std::to_string(timestamp_us_);
  for (const RTCStatsMemberInterface* m : Members()) {
    if (!m->is_defined())
      continue;
    out += ",\"";
    out += m->name();
    out += "\":";
    if (m->is_string()) {
      out += '"';
      out += m->ValueToJson();
      out += '"';
    } else {
      out += m->ValueToJson();
    }
  }
  out += '}';
  return out;
}

}  // namespace webrtc
