#pragma once

// webrtc::CryptoOptions: which media-encryption features a peer connection
// may use. All switches start off.

#include <vector>

namespace webrtc {

struct CryptoOptions {
  struct Srtp {
    // Offer the AEAD AES-GCM suites (RFC 7714), preferred when on.
    bool enable_gcm_crypto_suites = false;
    // Offer AES_CM_128_HMAC_SHA1_32 (audio only in practice).
    bool enable_aes128_sha1_32_crypto_cipher = false;
    // Encrypt RTP header extensions (RFC 6904).
    bool enable_encrypted_rtp_header_extensions = false;
  } srtp;

  struct SFrame {
    bool require_frame_encryption = false;
  } sframe;

  // The DTLS-SRTP protection profiles to offer, most preferred first:
  // AES-256-GCM and AES-128-GCM when GCM is on, AES_CM_128_HMAC_SHA1_32 when
  // on, and always AES_CM_128_HMAC_SHA1_80.
  std::vector<int> GetSupportedDtlsSrtpCryptoSuites() const;

  bool operator==(const CryptoOptions& o) const {
    return srtp.enable_gcm_crypto_suites == o.srtp.enable_gcm_crypto_suites &&
           srtp.enable_aes128_sha1_32_crypto_cipher ==
               o.srtp.enable_aes128_sha1_32_crypto_cipher &&
           srtp.enable_encrypted_rtp_header_extensions ==
               o.srtp.enable_encrypted_rtp_header_extensions &&
           sframe.require_frame_encryption == o.sframe.require_frame_encryption;
  }
  bool operator!=(const CryptoOptions& o) const { return !(*this == o); }
};

}  // namespace webrtc
