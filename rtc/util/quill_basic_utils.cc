#include "rtc/util/quill_basic_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_json.h"

namespace vedodado {

std::string JoinWithUnderscore(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  return a + "_" + b;
}

std::string JsonToString(const Json::Value& value) {
  return vexa::JsonToCompactString(value) + "\n";
}

std::string TimeStampTextOf(int64_t time_100ns) {
  const int64_t seconds = time_100ns / 10000000;
  const int64_t millis = time_100ns / 10000 - seconds * 1000;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return std::string();
  char buffer[25];
  std::snprintf(buffer, sizeof(buffer), "%d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buffer;
}

std::string TimeStampText() { return TimeStampTextOf(vexa::SystemTimeNanos() / 100); }

bool IsAudioDeviceType(int32_t device_type) {
  return device_type == -1 || device_type == 0 || device_type == 1 || device_type == 5;
}

int32_t ToAudioDeviceType(int32_t device_type) {
  switch (device_type) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 5:
      return 2;
    default:
      return -1;
  }
}

bool IsVideoDeviceType(int32_t device_type) { return device_type >= 2 && device_type <= 4; }

int32_t ToVideoDeviceType(int32_t device_type) {
  return IsVideoDeviceType(device_type) ? device_type - 2 : -1;
}

int32_t ToAudioRoute(int32_t route) { return route >= 1 && route <= 5 ? route : -1; }

std::string AudioRouteName(int32_t route) {
  switch (route) {
    case 1:
      return "AUDIO_ROUTE_HEADSET";
    case 2:
      return "AUDIO_ROUTE_EARPIECE";
    case 3:
      return "AUDIO_ROUTE_SPEAKER_PHONE";
    case 4:
      return "AUDIO_ROUTE_HEADSET_BLUETOOTH";
    case 5:
      return "AUDIO_ROUTE_HEADSET_USB";
    default:
      return "AUDIO_ROUTE_UNKNOWN";
  }
}

uint32_t GetDefaultVideoKbps(int32_t pixels, int32_t fps) {
  using Pairs = std::vector<std::pair<int32_t, uint32_t>>;
  static const std::map<int32_t, Pairs> kTable = {
      {14400, {{15, 50}}},
      {19200, {{15, 65}}},
      {32400, {{15, 100}}},
      {43200, {{15, 120}}},
      {57600, {{15, 140}}},
      {76800, {{15, 200}}},
      {101760, {{15, 220}}},
      {129600, {{15, 260}, {30, 400}}},
      {172800, {{15, 320}, {30, 490}}},
      {230400, {{15, 400}, {30, 600}}},
      {307200, {{10, 400}, {15, 500}, {30, 750}}},
      {407040, {{15, 610}, {30, 930}}},
      {691200, {{15, 910}, {30, 1380}}},
      {921600, {{15, 1130}, {30, 1710}}},
      {2073600, {{15, 2080}, {30, 3150}, {60, 4780}}},
      {3686400, {{30, 4850}, {60, 6500}}},
      {8294400, {{30, 6500}, {60, 6500}}},
  };
  auto entry = kTable.lower_bound(pixels);
  if (entry == kTable.end()) entry = std::prev(kTable.end());
  const Pairs& pairs = entry->second;
  if (fps > pairs.back().first) return pairs.back().second;
  for (const auto& [rate, kbps] : pairs) {
    if (rate >= fps) return kbps;
  }
  return pairs.back().second;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsValidHostName(const std::string& text) {
  if (text.empty() || text.size() > 253 || text.front() == '.' || text.back() == '.') {
    return false;
  }
  size_t label_length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (label_length == 0) return false;
      label_length = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-') return false;
    if (c == '-') {
      if (label_length == 0) return false;                         // starts a label
      if (i + 1 == text.size() || text[i + 1] == '.') return false;  // ends one
    }
    if (++label_length > 63) return false;
  }
  return true;
}

void DebugTrace(const std::string&) {}

void DebugTracef(const char*, ...) {}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters,
                                     int mode) {
  std::vector<std::string> pieces;
  if (mode != 0 && mode != 1) return pieces;
  size_t start = 0;
  size_t pos = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters);
  while (pos != std::string::npos) {
    if (mode == 1 || pos > start) pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
    pos = delimiters.empty() || start >= text.size() ? std::string::npos
                                                     : text.find_first_of(delimiters, start);
  }
  if (mode == 1 || (start != 0 && start != text.size())) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace vedodado
