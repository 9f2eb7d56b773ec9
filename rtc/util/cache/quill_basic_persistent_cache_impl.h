// One operation of the persistent cache over the process's memory table and
// the backing store in use, and the value encoding of the cache: AES-256-CBC
// under the cipher key, Base64, and a JSON metadata record with a check value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vedodado::basic {

// Metadata record stored beside an encrypted value (entry name K + ".meta").
struct CacheEntryMeta {
  int32_t v = 1;       // format version, must be 1
  int32_t t = 0;       // kind, 0 or 1
  int64_t e = 0;       // expiry, ms since 1970 (recorded only)
  double d = 0.0;      // lifetime in days
  uint64_t c = 0;      // CRC-32 of the value plus CRC-32 of the ".v1" text
};

// The compact JSON text of the record (members c, d, e, t, v) and a newline.
std::string SerializeCacheEntryMeta(const CacheEntryMeta& meta);
// False unless the text is an object with every member present, of its type
// and in range (v == 1, t in 0..1).
bool ParseCacheEntryMeta(std::string_view text, CacheEntryMeta* meta);

// Standard CRC-32 (the zlib / IEEE 802.3 one).
uint32_t CacheCrc32(std::string_view bytes);

// Encrypts a value: zero bytes up to a multiple of 16, AES-256-CBC with the
// fixed initialisation vector, Base64. `key` must be 32 bytes; an empty
// result means the cipher was not available.
std::string EncryptCacheValue(std::string_view value, std::string_view key);
// Reverses EncryptCacheValue: strict Base64, whole blocks only, and each
// decrypted block cut at its first zero byte.
std::string DecryptCacheValue(std::string_view stored, std::string_view key);

class PersistentCacheImpl {
 public:
  using Reader = std::function<std::string(const std::string&)>;
  using Writer = std::function<void(const std::string&, const std::string&)>;

  PersistentCacheImpl(std::map<std::string, std::string>* memory, Reader reader, Writer writer,
                      std::string cipher_key, double default_expire_days);

  // The value of `key`: from the memory table, else read once from the store
  // (older plain entry, or the encrypted entry with its metadata). An entry
  // that fails any check reads as empty. The result is kept in the table.
  std::string Get(const std::string& key);
  // Records the value in the table and writes the encrypted entry and its
  // metadata; an empty value clears both entries. A negative `days` takes
  // the default lifetime.
  void Set(const std::string& key, const std::string& value, double days);

 private:
  std::map<std::string, std::string>* memory_;
  Reader reader_;
  Writer writer_;
  std::string cipher_key_;
  double default_expire_days_;
};

}  // namespace vedodado::basic
