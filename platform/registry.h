// File-backed stand-in for the per-user registry hive.
//
// A key path such as "Software\\VedodAdoSDK" maps to a folder under the user's
// configuration root ($XDG_CONFIG_HOME, else ~/.config): a leading "Software"
// component is dropped and every further component becomes one folder level,
// so that key lives in "<root>/VedodAdoSDK/". The folder holds the key's
// values in one data file ("registry.dat") and an advisory lock file
// ("registry.lock"). Every operation takes the lock with fcntl (shared for
// reads, exclusive for writes) and every change rewrites the data file
// atomically (temporary file, then rename), so concurrent processes never see
// a half-written file.
//
// Value types follow the registry's: text values are stored with one
// terminating zero byte like REG_SZ, 32-bit numbers as four little-endian
// bytes like REG_DWORD.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegValueType : uint32_t {
  kString = 1,  // REG_SZ
  kBinary = 3,  // REG_BINARY
  kDword = 4,   // REG_DWORD
};

struct RegValue {
  RegValueType type = RegValueType::kBinary;
  std::string data;  // raw bytes as stored
};

// Root folder of the current user's hive. An empty override restores the
// default ($XDG_CONFIG_HOME, else the home folder's ".config"; empty, and
// the hive unavailable, without a home). Tests point it at a temporary
// folder.
void SetRegistryRoot(const std::string& folder);
std::string RegistryRoot();

// Folder that holds the key `path`; empty when the path is not acceptable
// (empty components, "." or "..", or a "/" inside a component).
std::string RegistryKeyFolder(std::string_view path);

class RegistryKey {
 public:
  // Opens an existing key; null when its folder does not exist.
  static std::unique_ptr<RegistryKey> Open(std::string_view path);
  // Opens the key, creating its folders when missing; null on failure.
  static std::unique_ptr<RegistryKey> Create(std::string_view path);

  // REG_SZ: stores the text followed by one zero byte. False when the data
  // file could not be written.
  bool SetString(const std::string& name, const std::string& text);
  // REG_DWORD.
  bool SetDword(const std::string& name, uint32_t value);
  bool SetValue(const std::string& name, const RegValue& value);

  // The stored value, or nullopt when the value (or the key) is absent.
  std::optional<RegValue> Query(const std::string& name) const;
  // The text of a value up to its first zero byte; nullopt when absent.
  std::optional<std::string> QueryString(const std::string& name) const;
  // A value of exactly four bytes as a number; nullopt otherwise.
  std::optional<uint32_t> QueryDword(const std::string& name) const;

  bool DeleteValue(const std::string& name);

  const std::string& folder() const { return folder_; }

 private:
  explicit RegistryKey(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// Data-file format, exposed for the fuzz target and tests. Returns false when
// the bytes are not a well-formed registry file (nothing is added then).
using RegValueList = std::vector<std::pair<std::string, RegValue>>;
bool ParseRegistryFile(std::string_view bytes, RegValueList* out);
std::string SerializeRegistryFile(const RegValueList& values);

}  // namespace platform
