#include "rtc/util/platform_info.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/vexa/base/vx_file_log.h"

namespace vedodado {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;

bool ReadFile(const std::string& path, std::string* out, size_t limit = 65536) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data(limit, '\0');
  in.read(&data[0], static_cast<std::streamsize>(limit));
  data.resize(static_cast<size_t>(in.gcount()));
  *out = std::move(data);
  return true;
}

std::string TrimSpace(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ') ++begin;
  size_t end = text.size();
  while (end > begin && std::string(" \t\n\v\f\r").find(text[end - 1]) != std::string::npos) --end;
  return text.substr(begin, end - begin);
}

// One firmware text of /sys/class/dmi/id: up to its first NUL or line feed.
std::string FirmwareText(const platform::SystemRoot& root, const char* name) {
  std::string text;
  if (!ReadFile(root.path(std::string("/sys/class/dmi/id/") + name), &text, 256)) return "";
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, text.find('\n'));
  if (!IsValidUtf8(text)) return "invalidate utf8 string";
  return text;
}

// Value in kB of a "Key:   123 kB" line; -1 when absent.
int64_t KbValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

std::string GetOsName(const platform::SystemRoot& root) {
  const platform::OsInfo os = platform::ReadOsInfo(root);
  int major = 0;
  int minor = 0;
  std::sscanf(os.kernel_release.c_str(), "%d.%d", &major, &minor);
  return os.name + " " + std::to_string(major) + "." + std::to_string(minor);
}

std::string GetOsType() { return "linux"; }

std::string GetCpuBrand(const platform::SystemRoot& root) {
  return TrimSpace(platform::ReadProcessorName(root));
}

float GetCpuFrequencyGhz(const platform::SystemRoot& root) {
  return static_cast<float>(platform::ReadCpuFrequencyMhz(root) / 1000.0);
}

void CountProcessors(uint32_t* cores, uint32_t* logical, const platform::SystemRoot& root) {
  const platform::CpuTopology topology = platform::ReadCpuTopology(root);
  if (cores) *cores = static_cast<uint32_t>(std::max(topology.cores, 0));
  if (logical) *logical = static_cast<uint32_t>(std::max(topology.logical, 0));
}

uint32_t GetPhysicalCoreCount(const platform::SystemRoot& root) {
  uint32_t cores = 0;
  CountProcessors(&cores, nullptr, root);
  return cores;
}

uint32_t GetLogicalProcessorCount(const platform::SystemRoot& root) {
  uint32_t logical = 0;
  CountProcessors(nullptr, &logical, root);
  return logical;
}

std::string GetGpuNames(const platform::SystemRoot& root) {
  // Display adapters are the DRM cards ("card0", not "card0-HDMI-A-1"),
  // described by their driver and PCI id.
  const std::string base = root.path("/sys/class/drm");
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return "";
  std::vector<std::string> cards;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, 4, "card") == 0 && name.size() > 4 &&
        name.find_first_not_of("0123456789", 4) == std::string::npos) {
      cards.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(cards.begin(), cards.end());
  std::string names;
  for (const std::string& card : cards) {
    std::string uevent;
    if (!ReadFile(base + "/" + card + "/device/uevent", &uevent, 4096)) continue;
    std::string driver;
    std::string pci_id;
    std::istringstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 7, "DRIVER=") == 0) driver = line.substr(7);
      if (line.compare(0, 7, "PCI_ID=") == 0) pci_id = line.substr(7);
    }
    std::string description = driver;
    if (!pci_id.empty()) description += (description.empty() ? "" : " ") + pci_id;
    if (description.empty() || !IsValidUtf8(description)) continue;
    names += description + ";";
  }
  return names;
}

int GetTotalMemoryGb(const platform::SystemRoot& root) {
  const double bytes = static_cast<double>(platform::ReadPhysicalMemoryBytes(root));
  return static_cast<int>(std::round(bytes / 1073741824.0));
}

bool GetMemoryUsageMb(double* total, double* used, double* process,
                      const platform::SystemRoot& root) {
  std::string meminfo;
  int64_t limit_kb = -1;
  int64_t committed_kb = -1;
  if (ReadFile(root.path("/proc/meminfo"), &meminfo)) {
    limit_kb = KbValue(meminfo, "CommitLimit");
    committed_kb = KbValue(meminfo, "Committed_AS");
  }
  std::string status;
  int64_t rss_kb = -1;
  if (ReadFile(root.path("/proc/self/status"), &status)) rss_kb = KbValue(status, "VmRSS");
  if (total) *total = limit_kb > 0 ? limit_kb / 1024.0 : 0.0;
  if (used) *used = committed_kb > 0 ? committed_kb / 1024.0 : 0.0;
  if (process) *process = rss_kb > 0 ? rss_kb / 1024.0 : 0.0;
  return true;
}

std::string GetSystemManufacturer(const platform::SystemRoot& root) {
  return FirmwareText(root, "sys_vendor");
}

std::string GetSystemFamily(const platform::SystemRoot& root) {
  return FirmwareText(root, "product_family");
}

std::string GetSystemProductName(const platform::SystemRoot& root) {
  return FirmwareText(root, "product_name");
}

std::string GetRomVersion() { return ""; }

int64_t GetSystemUptimeSeconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

bool IsIPv4Address(const std::string& text) { return inet_addr(text.c_str()) != INADDR_NONE; }

std::u16string Utf8ToWide(const std::string& text) {
  return vexa::ToWideString(text, kUtf8CodePage);
}

std::string WideToUtf8(const std::u16string& text) {
  return vexa::ToNarrowString(text, kUtf8CodePage);
}

std::string WideToAnsi(const std::u16string& text) {
  return vexa::ToNarrowString(text, kUtf8CodePage);
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

DefaultHostProvider& DefaultHostProvider::Instance() {
  static DefaultHostProvider* provider = new DefaultHostProvider();
  return *provider;
}

std::vector<std::string> DefaultHostProvider::GetConfigHosts(int32_t) const { return {}; }
std::vector<std::string> DefaultHostProvider::GetAccessHosts(int32_t) const { return {}; }
std::vector<std::string> DefaultHostProvider::GetExtraHosts(int32_t) const { return {}; }

}  // namespace vedodado
