// Feeds arbitrary packets to a DTLS transport, as they would arrive from the
// ICE transport: record counting, ClientHello caching and the TLS library's
// handshake all see them.
//
// Input: one flags byte (bit 0: server role, bit 1: fingerprint only after
// the packets, bit 2: ICE writable from the start), then packets, each a
// 2-byte big-endian length and that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rtc::AutoThread* const thread = new rtc::AutoThread();
  static rtc::RTCCertificate* const cert =
      rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("fuzz")).release();
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;

  auto ice = std::make_unique<corvane_test::InMemoryIceTransport>("fuzz", 1, thread);
  corvane_test::InMemoryIceTransport* ice_ptr = ice.get();
  cricket::DtlsTransport dtls(std::move(ice), webrtc::CryptoOptions());
  dtls.set_local_certificate(rtc::scoped_refptr<rtc::RTCCertificate>(cert));
  dtls.set_dtls_role((flags & 1) ? rtc::SSL_SERVER : rtc::SSL_CLIENT);
  const std::vector<uint8_t> digest(32, 0x42);
  if (!(flags & 2)) dtls.set_remote_fingerprint("sha-256", digest.data(), digest.size());
  if (flags & 4) ice_ptr->SetWritable(true);

  while (size >= 2) {
    const size_t len = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 2);
    ice_ptr->ReceiveNow(std::vector<uint8_t>(data + 2, data + 2 + len));
    data += 2 + len;
    size -= 2 + len;
  }
  if (flags & 2) dtls.set_remote_fingerprint("sha-256", digest.data(), digest.size());
  ice_ptr->SetWritable(true);
  thread->ProcessMessages(0);
  return 0;
}
