#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace rtc {

const char kCsAesCm128HmacSha1_80[] = "AES_CM_128_HMAC_SHA1_80";
const char kCsAesCm128HmacSha1_32[] = "AES_CM_128_HMAC_SHA1_32";
const char kCsAeadAes128Gcm[] = "AEAD_AES_128_GCM";
const char kCsAeadAes256Gcm[] = "AEAD_AES_256_GCM";

namespace {

struct SuiteInfo {
  int suite;
  const char* name;
  int key_length;
  int salt_length;
};

// AES-CM uses a 112-bit salt (RFC 3711), AEAD-GCM a 96-bit one (RFC 7714).
constexpr SuiteInfo kSuites[] = {
    {kSrtpAes128CmSha1_80, kCsAesCm128HmacSha1_80, 16, 14},
    {kSrtpAes128CmSha1_32, kCsAesCm128HmacSha1_32, 16, 14},
    {kSrtpAeadAes128Gcm, kCsAeadAes128Gcm, 16, 12},
    {kSrtpAeadAes256Gcm, kCsAeadAes256Gcm, 32, 12},
};

}  // namespace

std::string SrtpCryptoSuiteToName(int crypto_suite) {
  for (const SuiteInfo& s : kSuites) {
    if (s.suite == crypto_suite) return s.name;
  }
  return std::string();
}

int SrtpCryptoSuiteFromName(std::string_view crypto_suite) {
  for (const SuiteInfo& s : kSuites) {
    if (crypto_suite == s.name) return s.suite;
  }
  return kSrtpInvalidCryptoSuite;
}

bool GetSrtpKeyAndSaltLengths(int crypto_suite, int* key_length,
                              int* salt_length) {
  for (const SuiteInfo& s : kSuites) {
    if (s.suite == crypto_suite) {
      if (key_length != nullptr) *key_length = s.key_length;
      if (salt_length != nullptr) *salt_length = s.salt_length;
      return true;
    }
  }
  return false;
}

}  // namespace rtc
