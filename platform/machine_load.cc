#include "platform/machine_load.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::streamsize kMachineLoadMaxFileBytes = 1 << 20;

bool MachineLoadReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) return false;
  std::string text;
  char buf[4096];
  while (in && static_cast<std::streamsize>(text.size()) < kMachineLoadMaxFileBytes) {
    in.read(buf, sizeof(buf));
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  *out = std::move(text);
  return true;
}

std::string MachineLoadTrim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A whole token as a decimal integer (optionally signed).
bool MachineLoadParse(const std::string& token, int64_t* out) {
  const std::string t = MachineLoadTrim(token);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

bool MachineLoadReadInt(const std::string& path, int64_t* out) {
  std::string text;
  return MachineLoadReadFile(path, &text) && MachineLoadParse(text, out);
}

std::string MachineLoadReadText(const std::string& path) {
  std::string text;
  if (!MachineLoadReadFile(path, &text)) return "";
  return MachineLoadTrim(text);
}

// Entries of a directory, sorted, without "." and "..".
std::vector<std::string> MachineLoadList(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<MachineCpuTimes> ReadMachineCpuTimes(const SystemRoot& root) {
  std::string text;
  if (!MachineLoadReadFile(root.path("/proc/stat"), &text)) return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != "cpu") continue;
    // user nice system idle iowait irq softirq steal (guest time is in user).
    MachineCpuTimes times;
    std::string token;
    int index = 0;
    while (index < 8 && fields >> token) {
      int64_t v = 0;
      if (!MachineLoadParse(token, &v) || v < 0) return std::nullopt;
      times.total += static_cast<uint64_t>(v);
      if (index == 3 || index == 4) times.idle += static_cast<uint64_t>(v);
      ++index;
    }
    if (index < 4) return std::nullopt;
    return times;
  }
  return std::nullopt;
}

std::optional<ProcessStat> ReadProcessStat(const SystemRoot& root) {
  std::string text;
  if (!MachineLoadReadFile(root.path("/proc/self/stat"), &text)) return std::nullopt;
  // The command name is in parentheses and may hold blanks and ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> tokens;
  std::string token;
  while (tokens.size() < 22 && fields >> token) tokens.push_back(token);
  // Tokens start at field 3 (state): utime 14, stime 15, threads 20, rss 24.
  if (tokens.size() < 22) return std::nullopt;
  int64_t utime = 0, stime = 0, threads = 0, rss = 0;
  if (!MachineLoadParse(tokens[11], &utime) || !MachineLoadParse(tokens[12], &stime) ||
      !MachineLoadParse(tokens[17], &threads) || !MachineLoadParse(tokens[21], &rss) ||
      utime < 0 || stime < 0 || threads < 0 || rss < 0) {
    return std::nullopt;
  }
  ProcessStat stat;
  stat.cpu_ticks = static_cast<uint64_t>(utime) + static_cast<uint64_t>(stime);
  stat.threads = static_cast<int32_t>(std::min<int64_t>(threads, INT32_MAX));
  const long page = sysconf(_SC_PAGESIZE);
  stat.rss_bytes = static_cast<uint64_t>(rss) * static_cast<uint64_t>(page > 0 ? page : 4096);
  return stat;
}

std::optional<MemoryFigures> ReadMemoryFigures(const SystemRoot& root) {
  std::string text;
  if (!MachineLoadReadFile(root.path("/proc/meminfo"), &text)) return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  std::optional<uint64_t> total, available, free_kb, buffers, cached;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key, value;
    fields >> key >> value;
    int64_t kb = 0;
    if (!MachineLoadParse(value, &kb) || kb < 0) continue;
    const uint64_t bytes = static_cast<uint64_t>(kb) * 1024;
    if (key == "MemTotal:") total = bytes;
    if (key == "MemAvailable:") available = bytes;
    if (key == "MemFree:") free_kb = bytes;
    if (key == "Buffers:") buffers = bytes;
    if (key == "Cached:") cached = bytes;
  }
  if (!total) return std::nullopt;
  if (!available) {
    if (!free_kb) return std::nullopt;
    available = *free_kb + buffers.value_or(0) + cached.value_or(0);
  }
  return MemoryFigures{*total, std::min(*available, *total)};
}

PowerFigures ReadPowerFigures(const SystemRoot& root) {
  PowerFigures power;
  const std::string dir = root.path("/sys/class/power_supply");
  for (const std::string& name : MachineLoadList(dir)) {
    const std::string base = dir + "/" + name + "/";
    const std::string type = MachineLoadReadText(base + "type");
    if (type == "Mains") {
      int64_t online = 0;
      if (MachineLoadReadInt(base + "online", &online)) {
        power.on_mains = power.on_mains.value_or(false) || online != 0;
      }
      continue;
    }
    if (type != "Battery" || power.has_battery) continue;
    power.has_battery = true;
    int64_t v = 0;
    if (MachineLoadReadInt(base + "capacity", &v) && v >= 0 && v <= 100) {
      power.battery_percent = static_cast<int32_t>(v);
    }
    const std::string status = MachineLoadReadText(base + "status");
    if (!status.empty() && status != "Unknown") power.charging = status == "Charging";
    if (MachineLoadReadInt(base + "temp", &v) && v > -10000 && v < 10000) {
      power.battery_celsius = static_cast<int32_t>(v / 10);
    }
  }
  return power;
}

std::optional<int32_t> ReadGpuBusyPercent(const SystemRoot& root) {
  const std::string dir = root.path("/sys/class/drm");
  std::optional<int32_t> busiest;
  for (const std::string& name : MachineLoadList(dir)) {
    // Cards only: "card0", not "card0-HDMI-A-1" or "renderD128".
    if (name.rfind("card", 0) != 0 || name.size() == 4 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos) {
      continue;
    }
    int64_t busy = 0;
    if (!MachineLoadReadInt(dir + "/" + name + "/device/gpu_busy_percent", &busy) || busy < 0 ||
        busy > 100) {
      continue;
    }
    busiest = std::max(busiest.value_or(0), static_cast<int32_t>(busy));
  }
  return busiest;
}

std::optional<int32_t> ReadBacklightPercent(const SystemRoot& root) {
  const std::string dir = root.path("/sys/class/backlight");
  for (const std::string& name : MachineLoadList(dir)) {
    int64_t value = 0, max = 0;
    if (!MachineLoadReadInt(dir + "/" + name + "/brightness", &value) ||
        !MachineLoadReadInt(dir + "/" + name + "/max_brightness", &max) || max <= 0 ||
        value < 0 || value > max) {
      continue;
    }
    return static_cast<int32_t>((value * 100 + max / 2) / max);
  }
  return std::nullopt;
}

}  // namespace platform
