// The receive side of the RS-FEC: repair and media packets taken from the
// input go through header reading, group lookup and recovery. No crash or
// out-of-bounds access, and whatever is recovered is a checked RTP packet of
// the number it was recovered for, no longer than the group protects.
//
// Input: a sequence of records [kind, seq hi, seq lo, length hi, length lo,
// bytes...];
// kind bit 0 set makes a repair packet, otherwise a media packet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"
#include "webrtc/rtc_base/logging.h"

using vexa::RsForwardErrorCorrection;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  static auto fec = RsForwardErrorCorrection::Create();
  RsForwardErrorCorrection::ReceivedMedia media;
  RsForwardErrorCorrection::GroupMap groups;
  std::vector<std::shared_ptr<RsForwardErrorCorrection::ReceivedPacket>> arrivals;
  size_t at = 0;
  while (at + 5 <= size) {
    const bool repair = data[at] & 1;
    const uint16_t seq = static_cast<uint16_t>((data[at + 1] << 8) | data[at + 2]);
    size_t length = static_cast<size_t>((data[at + 3] << 8) | data[at + 4]);
    at += 5;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> bytes(data + at, data + at + length);
    at += length;
    if (repair) {
      auto packet = std::make_shared<RsForwardErrorCorrection::ReceivedPacket>(std::move(bytes), 0, seq);
      packet->is_fec = true;
      if (!RsForwardErrorCorrection::ReadHeader(packet.get())) continue;
      groups[packet->base_sequence].push_back(packet);
      arrivals.push_back(packet);
    } else {
      auto packet = std::make_shared<RsForwardErrorCorrection::ReceivedPacket>(std::move(bytes), 0, seq);
      media[seq] = packet;
      arrivals.push_back(packet);
    }
  }
  for (const auto& packet : arrivals) {
    uint16_t base = 0;
    bool all_present = false;
    if (!fec->FindRecoverableGroup(*packet, media, groups, &base, &all_present)) continue;
    auto it = groups.find(base);
    if (it == groups.end()) __builtin_trap();
    const uint16_t protected_length = it->second.front()->protected_length;
    const std::vector<uint16_t> protected_seqs =
        RsForwardErrorCorrection::ProtectedSeqs(*it->second.front());
    RsForwardErrorCorrection::ReceivedList recovered;
    if (!fec->DecodeFec(media, &it->second, &recovered)) {
      if (!recovered.empty()) __builtin_trap();
      continue;
    }
    for (const auto& slot : recovered) {
      if (slot->length() < 1 || slot->length() > protected_length) __builtin_trap();
      uint16_t parsed = 0;
      if (!vexa::RsReadRtpSequence(slot->payload(), slot->length(), &parsed)) __builtin_trap();
      if (parsed != slot->sequence_number) __builtin_trap();
      bool listed = false;
      for (uint16_t s : protected_seqs) listed = listed || s == parsed;
      if (!listed || media.count(parsed)) __builtin_trap();
    }
    groups.erase(it);
  }
  return 0;
}
