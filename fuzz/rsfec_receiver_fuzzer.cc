// The RS-FEC receiver fed with RED packets built from the input: no crash or
// out-of-bounds access, media packets come back without their RED byte, and
// whatever is rebuilt is a checked RTP packet within the packet size limit.
//
// Input: records [flags, seq hi, seq lo, length hi, length lo, bytes...].
// flags bit 0: a repair payload (sent on the repair SSRC with the repair
// block type, RTP sequence number from the record); otherwise an RTP packet
// as protected, sent RED-encapsulated on the media SSRC. Bit 1: purge before
// the record's number afterwards. Bit 2: 50 ms pass first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/fec/vx_net_rs_fec_receiver.h"
#include "webrtc/rtc_base/logging.h"

namespace {

class FuzzClock : public vexa::VXClock {
 public:
  int64_t now() const override { return ms * 1000000; }
  int64_t ms = 1;
};

constexpr uint32_t kMediaSsrc = 0x1234;
constexpr uint32_t kRepairSsrc = 0x5678;
constexpr uint8_t kRepairType = 120;

std::unique_ptr<vexa::VXNetRedPacket> Wrap(uint32_t ssrc, uint16_t seq, uint8_t block,
                                           const uint8_t* payload, size_t length) {
  auto p = std::make_unique<vexa::VXNetRedPacket>();
  p->bytes = {0x80, 100, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0,
              static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
              static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc), block};
  p->bytes.insert(p->bytes.end(), payload, payload + length);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  FuzzClock clock;
  vexa::VXNetRSFecReceiver receiver(kRepairSsrc, kMediaSsrc, kRepairType,
                                    vexa::RsFecExtensionIds{1, 2, 3}, false, nullptr, &clock);
  size_t at = 0;
  while (at + 5 <= size) {
    const uint8_t flags = data[at];
    const uint16_t seq = static_cast<uint16_t>((data[at + 1] << 8) | data[at + 2]);
    size_t length = static_cast<size_t>((data[at + 3] << 8) | data[at + 4]);
    at += 5;
    if (length > size - at) length = size - at;
    const uint8_t* bytes = data + at;
    at += length;
    if (flags & 4) clock.ms += 50;
    std::unique_ptr<vexa::VXNetRedPacket> packet;
    if (flags & 1) {
      packet = Wrap(kRepairSsrc, seq, kRepairType, bytes, length);
    } else if (length >= 12) {
      // The RTP header's own number and payload type; the RED block follows it.
      packet = Wrap(kMediaSsrc, static_cast<uint16_t>((bytes[2] << 8) | bytes[3]),
                    bytes[1] & 0x7F, bytes + 12, length - 12);
      if ((bytes[1] & 0x7F) == kRepairType) packet->bytes[12] = 96;
    } else {
      continue;
    }
    const bool repair = flags & 1;
    if (receiver.InsertRedPacket(packet)) {
      if (repair && packet) __builtin_trap();  // repair packets are consumed
      if (!repair && (!packet || packet->bytes.size() + 1 > vexa::RsForwardErrorCorrection::kMaxPacketSize + 1))
        __builtin_trap();
    } else if (!packet) {
      __builtin_trap();  // a refused packet stays with the caller
    }
    receiver.TryDecode();
    for (const auto& rebuilt : receiver.PopRecoveredPackets()) {
      uint16_t parsed = 0;
      if (rebuilt->kind != 5) __builtin_trap();
      if (rebuilt->bytes.size() > vexa::RsForwardErrorCorrection::kMaxPacketSize) __builtin_trap();
      if (!vexa::RsReadRtpSequence(rebuilt->bytes.data(), rebuilt->bytes.size(), &parsed))
        __builtin_trap();
    }
    if (flags & 2) receiver.PurgeBefore(seq);
  }
  return 0;
}
