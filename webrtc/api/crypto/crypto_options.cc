#include "webrtc/api/crypto/crypto_options.h"

#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace webrtc {

std::vector<int> CryptoOptions::GetSupportedDtlsSrtpCryptoSuites() const {
  std::vector<int> suites;
  if (srtp.enable_gcm_crypto_suites) {
    suites.push_back(rtc::kSrtpAeadAes256Gcm);
    suites.push_back(rtc::kSrtpAeadAes128Gcm);
  }
  if (srtp.enable_aes128_sha1_32_crypto_cipher) {
    suites.push_back(rtc::kSrtpAes128CmSha1_32);
  }
  suites.push_back(rtc::kSrtpAes128CmSha1_80);
  return suites;
}

}  // namespace webrtc
