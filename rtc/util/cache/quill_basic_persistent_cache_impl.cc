#include "rtc/util/cache/quill_basic_persistent_cache_impl.h"

#include <json/json.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "rtc/util/base64.h"

namespace vedodado::basic {
namespace {

constexpr size_t kBlock = 16;

// The fixed initialisation vector, built in a local buffer from four words.
void BuildIv(unsigned char iv[kBlock]) {
  const uint32_t words[4] = {0x7A3C91E5u, 0x1F6B08D2u, 0xC4E2573Au, 0x9D05B6F1u};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) {
      iv[w * 4 + b] = static_cast<unsigned char>((words[w] >> (24 - 8 * b)) & 0xff);
    }
  }
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// CBC over whole blocks without padding; false when OpenSSL refuses.
bool RunCbc(bool encrypt, std::string_view key, const std::string& in, std::string* out) {
  if (key.size() != 32 || in.size() % kBlock != 0) return false;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  unsigned char iv[kBlock];
  BuildIv(iv);
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_bytes, iv,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return false;
  }
  out->assign(in.size() + kBlock, '\0');
  int len1 = 0;
  int len2 = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out->data());
  if (in.size() > static_cast<size_t>(std::numeric_limits<int>::max() - 32)) return false;
  if (EVP_CipherUpdate(ctx.get(), dst, &len1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + len1, &len2) != 1) {
    return false;
  }
  out->resize(static_cast<size_t>(len1 + len2));
  return true;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint32_t CacheCrc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

std::string EncryptCacheValue(std::string_view value, std::string_view key) {
  std::string padded(value);
  if (padded.size() % kBlock != 0) padded.append(kBlock - padded.size() % kBlock, '\0');
  std::string cipher;
  if (!RunCbc(/*encrypt=*/true, key, padded, &cipher)) return std::string();
  return Base64Encode(cipher);
}

std::string DecryptCacheValue(std::string_view stored, std::string_view key) {
  std::string cipher = Base64DecodeStrict(stored);
  cipher.resize(cipher.size() - cipher.size() % kBlock);  // drop a partial block
  std::string plain;
  if (cipher.empty() || !RunCbc(/*encrypt=*/false, key, cipher, &plain)) return std::string();
  std::string value;
  value.reserve(plain.size());
  for (size_t off = 0; off < plain.size(); off += kBlock) {
    const std::string_view block(plain.data() + off, kBlock);
    value.append(block.substr(0, block.find('\0')));
  }
  return value;
}

std::string SerializeCacheEntryMeta(const CacheEntryMeta& meta) {
  Json::Value root(Json::objectValue);
  root["c"] = Json::Value(static_cast<Json::UInt64>(meta.c));
  root["d"] = Json::Value(meta.d);
  root["e"] = Json::Value(static_cast<Json::Int64>(meta.e));
  root["t"] = Json::Value(meta.t);
  root["v"] = Json::Value(meta.v);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root) + "\n";
}

bool ParseCacheEntryMeta(std::string_view text, CacheEntryMeta* meta) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  if (!root.isObject()) return false;
  const Json::Value& v = root["v"];
  const Json::Value& t = root["t"];
  const Json::Value& e = root["e"];
  const Json::Value& d = root["d"];
  const Json::Value& c = root["c"];
  if (!v.isInt() || v.asInt() != 1) return false;
  if (!t.isInt() || t.asInt() < 0 || t.asInt() > 1) return false;
  if (!e.isInt64()) return false;
  if (!d.isNumeric()) return false;
  if (!c.isUInt64()) return false;
  CacheEntryMeta out;
  out.v = v.asInt();
  out.t = t.asInt();
  out.e = e.asInt64();
  out.d = d.asDouble();
  out.c = c.asUInt64();
  *meta = out;
  return true;
}

PersistentCacheImpl::PersistentCacheImpl(std::map<std::string, std::string>* memory,
                                         Reader reader, Writer writer, std::string cipher_key,
                                         double default_expire_days)
    : memory_(memory),
      reader_(std::move(reader)),
      writer_(std::move(writer)),
      cipher_key_(std::move(cipher_key)),
      default_expire_days_(default_expire_days) {}

std::string PersistentCacheImpl::Get(const std::string& key) {
  const auto found = memory_->find(key);
  if (found != memory_->end()) return found->second;

  const std::string plain = reader_ ? reader_(key) : std::string();
  const std::string stored = reader_ ? reader_(key + ".v1") : std::string();
  if (plain.empty() && stored.empty()) {
    (*memory_)[key] = std::string();
    return std::string();
  }
  const std::string meta_text = reader_(key + ".meta");
  if (!plain.empty() && meta_text.empty()) {
    (*memory_)[key] = plain;  // older plain form
    return plain;
  }
  CacheEntryMeta meta;
  if (!ParseCacheEntryMeta(meta_text, &meta)) {
    (*memory_)[key] = std::string();
    return std::string();
  }
  const uint32_t a = CacheCrc32(stored);
  std::string value = DecryptCacheValue(stored, cipher_key_);
  const uint32_t b = CacheCrc32(value);
  if (static_cast<uint32_t>(a + b) != static_cast<uint32_t>(meta.c & 0xffffffffu)) {
    (*memory_)[key] = std::string();
    return std::string();
  }
  (*memory_)[key] = value;
  return value;
}

void PersistentCacheImpl::Set(const std::string& key, const std::string& value, double days) {
  CacheEntryMeta meta;
  meta.v = 1;
  meta.t = 0;
  meta.d = days >= 0 ? days : default_expire_days_;
  const double expiry = static_cast<double>(NowMs()) + meta.d * 86400000.0;
  if (std::isfinite(expiry) && expiry < 9.2e18 && expiry > -9.2e18) {
    meta.e = static_cast<int64_t>(expiry);
  } else {
    meta.e = expiry > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  std::string stored;
  if (!value.empty()) {
    stored = EncryptCacheValue(value, cipher_key_);
    meta.c = static_cast<uint32_t>(CacheCrc32(value) + CacheCrc32(stored));
  }
  (*memory_)[key] = value;
  if (writer_) {
    writer_(key + ".v1", stored);
    writer_(key + ".meta", value.empty() ? std::string() : SerializeCacheEntryMeta(meta));
  }
}

}  // namespace vedodado::basic
