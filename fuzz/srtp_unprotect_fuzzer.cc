// Unprotects arbitrary bytes as SRTP and SRTCP with every suite: the session
// must refuse what it cannot authenticate without reading past the input.
//
// Input: one selector byte (bits 0-1 suite, bit 2 RTCP, bit 3 encrypted
// header extension id 1), then the packet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "webrtc/pc/srtp_session.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  static const int kSuites[] = {rtc::kSrtpAes128CmSha1_80, rtc::kSrtpAes128CmSha1_32,
                                rtc::kSrtpAeadAes128Gcm, rtc::kSrtpAeadAes256Gcm};
  const uint8_t selector = data[0];
  const int suite = kSuites[selector & 3];
  int key_len = 0;
  int salt_len = 0;
  rtc::GetSrtpKeyAndSaltLengths(suite, &key_len, &salt_len);
  std::vector<uint8_t> key(static_cast<size_t>(key_len + salt_len), 0x5a);
  std::vector<int> ids;
  if (selector & 8) ids.push_back(1);
  cricket::SrtpSession session;
  if (!session.SetRecv(suite, key.data(), key.size(), ids)) return 0;
  // Exactly the input's size, so the sanitizer sees any read past it.
  std::vector<uint8_t> packet(data + 1, data + size);
  int out = 0;
  const bool ok = (selector & 4)
                      ? session.UnprotectRtcp(packet.data(), static_cast<int>(packet.size()), &out)
                      : session.UnprotectRtp(packet.data(), static_cast<int>(packet.size()), &out);
  if (ok && (out < 0 || static_cast<size_t>(out) > packet.size())) __builtin_trap();
  return 0;
}
