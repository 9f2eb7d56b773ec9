#include "webrtc/rtc_base/message_digest.h"

#include <openssl/evp.h>

#include "webrtc/rtc_base/openssl_digest.h"

namespace rtc {

const char DIGEST_SHA_1[] = "sha-1";
const char DIGEST_SHA_224[] = "sha-224";
const char DIGEST_SHA_256[] = "sha-256";
const char DIGEST_SHA_384[] = "sha-384";
const char DIGEST_SHA_512[] = "sha-512";

namespace {

struct DigestEntry {
  const char* name;
  const EVP_MD* (*md)();
  size_t length;
};

constexpr DigestEntry kDigests[] = {
    {DIGEST_SHA_1, &EVP_sha1, 20},     {DIGEST_SHA_224, &EVP_sha224, 28},
    {DIGEST_SHA_256, &EVP_sha256, 32}, {DIGEST_SHA_384, &EVP_sha384, 48},
    {DIGEST_SHA_512, &EVP_sha512, 64},
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const DigestEntry* Find(std::string_view algorithm) {
  for (const DigestEntry& e : kDigests) {
    if (EqualsIgnoreCase(algorithm, e.name)) return &e;
  }
  return nullptr;
}

}  // namespace

const EVP_MD* DigestAlgorithmToEvp(std::string_view algorithm) {
  const DigestEntry* e = Find(algorithm);
  return e ? e->md() : nullptr;
}

std::string DigestAlgorithmFromNid(int nid) {
  for (const DigestEntry& e : kDigests) {
    if (EVP_MD_get_type(e.md()) == nid) return e.name;
  }
  return std::string();
}

size_t DigestLength(std::string_view algorithm) {
  const DigestEntry* e = Find(algorithm);
  return e ? e->length : 0;
}

bool IsKnownDigestAlgorithm(std::string_view algorithm) {
  return Find(algorithm) != nullptr;
}

std::string CanonicalDigestName(std::string_view algorithm) {
  const DigestEntry* e = Find(algorithm);
  return e ? std::string(e->name) : std::string();
}

bool ComputeDigest(std::string_view algorithm, const void* input,
                   size_t input_length, uint8_t* out, size_t out_size,
                   size_t* out_length) {
  const DigestEntry* e = Find(algorithm);
  if (!e || out_size < e->length) return false;
  unsigned int n = 0;
  if (EVP_Digest(input, input_length, out, &n, e->md(), nullptr) != 1) {
    return false;
  }
  *out_length = n;
  return true;
}

}  // namespace rtc
