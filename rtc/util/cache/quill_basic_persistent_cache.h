// The persistent cache: a process-wide store of text values under text keys
// that outlives the process.
//
// By default the values live in the current user's registry key
// "Software\VedodAdoSDK" (the file-backed registry of platform/registry.h);
// an application can switch to one JSON file instead (FilePersistentCache).
// In either store a value is kept encrypted (AES-256-CBC, Base64) as entry
// K + ".v1", beside a JSON metadata entry K + ".meta" with a check value.
//
// Reads are read-once per process: the first read of a key takes its entries
// out of the store (they are written back empty) and keeps the value in a
// process-wide memory table that answers every later read. Users that need a
// lasting value write it again after reading it.
//
// Values never reach a log line or a bus event: both carry the key and "***".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Json {
class Value;
}

namespace vedodado::basic {

class PersistentCache {
 public:
  PersistentCache() = default;
  virtual ~PersistentCache() = default;
  PersistentCache(const PersistentCache&) = delete;
  PersistentCache& operator=(const PersistentCache&) = delete;

  // Backing-store interface; this class's own implementation is the
  // registry store. Write stores the text under the entry name (REG_SZ plus a
  // "crc32_" + name check value); Read returns the text, or empty when the
  // value or its check value is missing or does not match.
  virtual void Write(const std::string& name, const std::string& value);
  virtual std::string Read(const std::string& name);

  // The value of `key`, or the empty text when there is none or it does not
  // verify.
  static std::string GetValue(const std::string& key);
  // Stores the value; an empty value clears the entry. `kind` is not stored;
  // a negative `expire_days` means the default lifetime.
  static void SetValue(const std::string& key, const std::string& value, int kind,
                       double expire_days);
  // Installs the store for later operations; empty returns to the registry.
  static void SetStorage(std::shared_ptr<PersistentCache> store);
  // Default lifetime of entries written with a negative lifetime (14.0 days
  // until set).
  static void SetDefaultExpireDays(double days);
  static double DefaultExpireDays();
  // The 32-character cipher key (a setting; its default is the built-in
  // one). Returns false and keeps the current key when `key` is not 32 bytes.
  static bool SetCipherKey(const std::string& key);
  static std::string DefaultCipherKey();

  // Forgets the memory table, as a new process would start. For tests.
  static void ClearMemoryForTesting();
};

// One JSON file as the store, with a lock file beside it (path + ".lock").
// The folder of the path must exist; nothing creates it.
class FilePersistentCache : public PersistentCache {
 public:
  explicit FilePersistentCache(std::string path);
  ~FilePersistentCache() override;

  void Write(const std::string& name, const std::string& value) override;
  std::string Read(const std::string& name) override;

  const std::string& path() const { return path_; }

  // How long an operation waits for a lock that another process or thread
  // holds before it gives up (500 ms by default).
  static void SetLockWaitMs(int32_t ms);

 private:
  // Reads the data file into the document; false when the file exists but
  // cannot be read or parsed (the document is then left as it was).
  bool Refresh();

  std::string path_;
  int64_t last_modified_ = 0;
  std::unique_ptr<Json::Value> document_;  // the file as last read or written
};

}  // namespace vedodado::basic
