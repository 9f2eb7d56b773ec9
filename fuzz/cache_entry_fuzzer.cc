// Stored persistent-cache entries and registry files as read back from disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "rtc/util/base64.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/cache/quill_basic_persistent_cache_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  platform::RegValueList values;
  if (platform::ParseRegistryFile(bytes, &values)) {
    // A parsed file serialises back to the same bytes.
    if (platform::SerializeRegistryFile(values) != bytes) __builtin_trap();
  }

  const std::string decoded = vedodado::Base64DecodeStrict(bytes);
  if (decoded.size() > size) __builtin_trap();

  vedodado::basic::CacheEntryMeta meta;
  (void)vedodado::basic::ParseCacheEntryMeta(bytes, &meta);
  const std::string plain = vedodado::basic::DecryptCacheValue(
      bytes, vedodado::basic::PersistentCache::DefaultCipherKey());
  if (plain.size() > size) __builtin_trap();
  return 0;
}
