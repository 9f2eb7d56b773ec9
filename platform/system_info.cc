#include "platform/system_info.h"

#include <dirent.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Kernel files are small; anything past this is not what we look for.
constexpr std::streamsize kMaxFileBytes = 4 << 20;

bool ReadSmallFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) return false;
  std::string text;
  char buf[4096];
  while (in && static_cast<std::streamsize>(text.size()) < kMaxFileBytes) {
    in.read(buf, sizeof(buf));
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  *out = std::move(text);
  return true;
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Whole text (after trimming) as a non-negative decimal integer.
bool ParseInt64(const std::string& text, int64_t* out) {
  std::string t = Trim(text);
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end == t.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

bool ReadInt64File(const std::string& path, int64_t* out) {
  std::string text;
  return ReadSmallFile(path, &text) && ParseInt64(text, out);
}

// /proc/cpuinfo: one block per processor, blocks separated by blank lines,
// lines "key<tabs>: value".
using CpuinfoBlock = std::vector<std::pair<std::string, std::string>>;

std::vector<CpuinfoBlock> ParseCpuinfo(const std::string& text) {
  std::vector<CpuinfoBlock> blocks;
  CpuinfoBlock current;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty()) {
      if (!current.empty()) blocks.push_back(std::move(current));
      current.clear();
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    current.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  if (!current.empty()) blocks.push_back(std::move(current));
  return blocks;
}

const std::string* Find(const CpuinfoBlock& block, const char* key) {
  for (const auto& kv : block) {
    if (kv.first == key) return &kv.second;
  }
  return nullptr;
}

bool ReadCpuinfo(const SystemRoot& root, std::vector<CpuinfoBlock>* blocks) {
  std::string text;
  if (!ReadSmallFile(root.path("/proc/cpuinfo"), &text)) return false;
  *blocks = ParseCpuinfo(text);
  return true;
}

int32_t ClampToInt32(int64_t v) {
  if (v < 0) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ReadCpuFrequencyMhz(const SystemRoot& root) {
  const std::string cpufreq = root.path("/sys/devices/system/cpu/cpu0/cpufreq/");
  for (const char* name : {"cpuinfo_max_freq", "base_frequency"}) {
    int64_t khz = 0;
    if (ReadInt64File(cpufreq + name, &khz) && khz > 0) {
      return ClampToInt32((khz + 500) / 1000);
    }
  }
  std::vector<CpuinfoBlock> blocks;
  if (!ReadCpuinfo(root, &blocks)) return 0;
  for (const auto& block : blocks) {
    const std::string* mhz = Find(block, "cpu MHz");
    if (!mhz) continue;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(mhz->c_str(), &end);
    if (errno != 0 || end == mhz->c_str() || !std::isfinite(v) || v <= 0 || v > INT32_MAX) return 0;
    return static_cast<int32_t>(std::lround(v));
  }
  return 0;
}

CpuTopology ReadCpuTopology(const SystemRoot& root) {
  CpuTopology result;
  std::set<std::pair<int64_t, int64_t>> cores;

  const std::string cpu_dir = root.path("/sys/devices/system/cpu/");
  if (DIR* dir = opendir(cpu_dir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
          name.find_first_not_of("0123456789", 3) != std::string::npos) {
        continue;
      }
      const std::string base = cpu_dir + name + "/";
      int64_t online = 1;
      if (ReadInt64File(base + "online", &online) && online == 0) continue;
      int64_t package = 0, core = 0;
      if (!ReadInt64File(base + "topology/physical_package_id", &package) ||
          !ReadInt64File(base + "topology/core_id", &core)) {
        continue;
      }
      cores.emplace(package, core);
      ++result.logical;
    }
    closedir(dir);
  }

  if (result.logical == 0) {
    std::vector<CpuinfoBlock> blocks;
    if (ReadCpuinfo(root, &blocks)) {
      for (const auto& block : blocks) {
        const std::string* package_text = Find(block, "physical id");
        const std::string* core_text = Find(block, "core id");
        int64_t package = 0, core = 0;
        if (!package_text || !core_text || !ParseInt64(*package_text, &package) ||
            !ParseInt64(*core_text, &core)) {
          continue;
        }
        cores.emplace(package, core);
        ++result.logical;
      }
    }
  }

  result.cores = static_cast<int32_t>(cores.size());
  if (result.cores == 0) result.logical = 0;
  return result;
}

int64_t ReadPhysicalMemoryBytes(const SystemRoot& root) {
  std::string text;
  if (ReadSmallFile(root.path("/proc/meminfo"), &text)) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 9, "MemTotal:") != 0) continue;
      std::string value = Trim(line.substr(9));
      size_t unit = value.find(' ');
      std::string number = unit == std::string::npos ? value : value.substr(0, unit);
      std::string suffix = unit == std::string::npos ? "" : Trim(value.substr(unit));
      int64_t kib = 0;
      if (suffix == "kB" && ParseInt64(number, &kib) && kib <= INT64_MAX / 1024) {
        return kib * 1024;
      }
      break;
    }
  }
  if (root.live()) {
    struct sysinfo info = {};
    if (sysinfo(&info) == 0) {
      return static_cast<int64_t>(info.totalram) * static_cast<int64_t>(info.mem_unit);
    }
  }
  return 0;
}

std::string ReadProcessorName(const SystemRoot& root) {
  std::vector<CpuinfoBlock> blocks;
  if (!ReadCpuinfo(root, &blocks)) return "";
  for (const auto& block : blocks) {
    if (const std::string* name = Find(block, "model name")) return *name;
  }
  return "";
}

std::string OsReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos || t.compare(0, eq, key) != 0 || eq != key.size()) continue;
    std::string raw = t.substr(eq + 1);
    if (raw.empty()) return "";
    char quote = raw[0];
    if (quote != '"' && quote != '\'') return raw;
    std::string value;
    for (size_t i = 1; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == quote) break;
      if (c == '\\' && quote == '"' && i + 1 < raw.size()) c = raw[++i];
      value.push_back(c);
    }
    return value;
  }
  return "";
}

OsInfo ReadOsInfo(const SystemRoot& root) {
  OsInfo info;
  std::string text;
  if (ReadSmallFile(root.path("/proc/sys/kernel/ostype"), &text)) info.kernel_name = Trim(text);
  if (ReadSmallFile(root.path("/proc/sys/kernel/osrelease"), &text)) info.kernel_release = Trim(text);
  if (root.live() && (info.kernel_name.empty() || info.kernel_release.empty())) {
    struct utsname uts = {};
    if (uname(&uts) == 0) {
      if (info.kernel_name.empty()) info.kernel_name = uts.sysname;
      if (info.kernel_release.empty()) info.kernel_release = uts.release;
    }
  }
  if (ReadSmallFile(root.path("/etc/os-release"), &text) ||
      ReadSmallFile(root.path("/usr/lib/os-release"), &text)) {
    info.name = OsReleaseValue(text, "NAME");
    info.version_id = OsReleaseValue(text, "VERSION_ID");
    info.pretty_name = OsReleaseValue(text, "PRETTY_NAME");
  }
  return info;
}

}  // namespace platform
