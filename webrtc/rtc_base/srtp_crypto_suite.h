#pragma once

// SRTP crypto suites: the DTLS-SRTP protection-profile numbers (RFC 5764,
// RFC 7714) and the SDES suite names (RFC 4568, RFC 7714).

#include <string>
#include <string_view>

namespace rtc {

constexpr int kSrtpInvalidCryptoSuite = 0;
constexpr int kSrtpAes128CmSha1_80 = 0x0001;
constexpr int kSrtpAes128CmSha1_32 = 0x0002;
constexpr int kSrtpAeadAes128Gcm = 0x0007;
constexpr int kSrtpAeadAes256Gcm = 0x0008;

extern const char kCsAesCm128HmacSha1_80[];  // "AES_CM_128_HMAC_SHA1_80"
extern const char kCsAesCm128HmacSha1_32[];  // "AES_CM_128_HMAC_SHA1_32"
extern const char kCsAeadAes128Gcm[];        // "AEAD_AES_128_GCM"
extern const char kCsAeadAes256Gcm[];        // "AEAD_AES_256_GCM"

// Suite name of a protection-profile number; empty for an unknown number.
std::string SrtpCryptoSuiteToName(int crypto_suite);
// Protection-profile number of a suite name (exact text);
// kSrtpInvalidCryptoSuite for an unknown name.
int SrtpCryptoSuiteFromName(std::string_view crypto_suite);

// Master key and master salt lengths in bytes of a suite; false for an
// unknown suite (outputs untouched).
bool GetSrtpKeyAndSaltLengths(int crypto_suite, int* key_length,
                              int* salt_length);

}  // namespace rtc
