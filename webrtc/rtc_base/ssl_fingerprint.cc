#include "webrtc/rtc_base/ssl_fingerprint.h"

#include "webrtc/rtc_base/message_digest.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_certificate.h"

namespace rtc {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::unique_ptr<SSLFingerprint> SSLFingerprint::Create(std::string_view algorithm,
                                                       const SSLCertificate& cert) {
  uint8_t digest[kMaxDigestLength];
  size_t length = 0;
  if (!cert.ComputeDigest(algorithm, digest, sizeof(digest), &length)) return nullptr;
  return std::make_unique<SSLFingerprint>(CanonicalDigestName(algorithm), digest, length);
}

std::unique_ptr<SSLFingerprint> SSLFingerprint::CreateFromCertificate(
    const RTCCertificate& cert) {
  std::string algorithm;
  if (!cert.GetSSLCertificate().GetSignatureDigestAlgorithm(&algorithm)) return nullptr;
  return Create(algorithm, cert.GetSSLCertificate());
}

std::unique_ptr<SSLFingerprint> SSLFingerprint::CreateUniqueFromRfc4572(
    std::string_view algorithm, std::string_view fingerprint) {
  const size_t length = DigestLength(algorithm);
  // n hex pairs and n - 1 colons.
  if (length == 0 || fingerprint.size() != length * 3 - 1) return nullptr;
  uint8_t digest[kMaxDigestLength];
  for (size_t i = 0; i < length; ++i) {
    const size_t pos = i * 3;
    if (i > 0 && fingerprint[pos - 1] != ':') return nullptr;
    int hi = HexValue(fingerprint[pos]);
    int lo = HexValue(fingerprint[pos + 1]);
    if (hi < 0 || lo < 0) return nullptr;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return std::make_unique<SSLFingerprint>(CanonicalDigestName(algorithm), digest, length);
}

SSLFingerprint::SSLFingerprint(std::string_view alg, const uint8_t* digest_bytes,
                               size_t length)
    : algorithm(alg), digest(digest_bytes, length) {}

std::string SSLFingerprint::GetRfc4572Fingerprint() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(digest.size() * 3);
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i > 0) out.push_back(':');
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string SSLFingerprint::ToString() const {
  return algorithm + " " + GetRfc4572Fingerprint();
}

bool SSLFingerprint::operator==(const SSLFingerprint& other) const {
  return algorithm == other.algorithm && digest == other.digest;
}

}  // namespace rtc
