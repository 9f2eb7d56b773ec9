// The machine and the operating system in fixed text and number forms, and
// the built-in default host lists of the signaling layer. Every function
// answers on the caller's thread and never fails: where the system does not
// answer, a fixed fallback is returned. Readers take the file-system root
// they read under, so tests point them at a fixture tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace vedodado {

// Distribution name, one blank, kernel major "." minor ("Debian GNU/Linux
// 6.1"); an unknown name leaves the text starting with the blank.
std::string GetOsName(const platform::SystemRoot& root = {});
// "linux".
std::string GetOsType();
// Processor brand without leading blanks and trailing white space.
std::string GetCpuBrand(const platform::SystemRoot& root = {});
// Clock of the first processor in GHz; 0 when unknown.
float GetCpuFrequencyGhz(const platform::SystemRoot& root = {});
void CountProcessors(uint32_t* cores, uint32_t* logical, const platform::SystemRoot& root = {});
uint32_t GetPhysicalCoreCount(const platform::SystemRoot& root = {});
uint32_t GetLogicalProcessorCount(const platform::SystemRoot& root = {});
// Each display adapter's description followed by ";"; "" when none.
std::string GetGpuNames(const platform::SystemRoot& root = {});
// Physical memory in GiB, rounded half away from zero.
int GetTotalMemoryGb(const platform::SystemRoot& root = {});
// Commit limit, committed memory and this process's resident set, in MiB.
// Always true; unknown values are 0.
bool GetMemoryUsageMb(double* total, double* used, double* process,
                      const platform::SystemRoot& root = {});
// Firmware (DMI) texts; "" when absent, "invalidate utf8 string" when the
// text is not UTF-8.
std::string GetSystemManufacturer(const platform::SystemRoot& root = {});
std::string GetSystemFamily(const platform::SystemRoot& root = {});
std::string GetSystemProductName(const platform::SystemRoot& root = {});
// Always "" on this platform.
std::string GetRomVersion();
// Whole seconds since the system started.
int64_t GetSystemUptimeSeconds();
// A dotted IPv4 address other than 255.255.255.255.
bool IsIPv4Address(const std::string& text);
// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD; empty input gives "".
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
// The ANSI code page is UTF-8 here.
std::string WideToAnsi(const std::u16string& text);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(const std::string& text);

// Built-in host lists per environment kind (0 "product", 1 "kry",
// 2 "test"). The product hosts are deployment data; this build carries none,
// so every list is empty and callers use the hosts their parameters set.
class DefaultHostProvider {
 public:
  static DefaultHostProvider& Instance();
  virtual ~DefaultHostProvider() = default;
  virtual std::vector<std::string> GetConfigHosts(int32_t environment) const;
  virtual std::vector<std::string> GetAccessHosts(int32_t environment) const;
  virtual std::vector<std::string> GetExtraHosts(int32_t environment) const;
};

}  // namespace vedodado
