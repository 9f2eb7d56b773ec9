#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_annexb_rewriter.h"

#include <cstring>
#include <new>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa {

namespace {
constexpr uint8_t kVXAnnexBRewriteStartCode[4] = {0, 0, 0, 1};

// Size of the payload's Annex B form; false when an aggregate length field or
// unit runs past the payload.
bool VXNetAnnexBRewriteSize(const VXNetVCMPacket& packet, bool aggregate,
                            size_t aggregate_header, size_t* size) {
  size_t total = 0;
  const uint8_t* data = packet.data.get();
  const size_t length = packet.size_bytes;
  if (aggregate) {
    size_t at = aggregate_header;
    while (at < length) {
      if (at + 2 > length) return false;
      const size_t unit = static_cast<size_t>((data[at] << 8) | data[at + 1]);
      if (unit > length - at - 2) return false;
      total += 4 + unit;
      at += 2 + unit;
    }
  } else {
    total += length + (packet.video_header.is_first_packet_in_frame ? 4 : 0);
  }
  *size = total;
  return true;
}

uint8_t* VXNetAnnexBRewriteUnit(uint8_t* out, const uint8_t* data, size_t size) {
  std::memcpy(out, kVXAnnexBRewriteStartCode, 4);
  if (size > 0) std::memcpy(out + 4, data, size);
  return out + 4 + size;
}

// Writes the payload's Annex B form at `out`; the size was checked before.
void VXNetAnnexBRewritePayload(const VXNetVCMPacket& packet, bool aggregate,
                               size_t aggregate_header, uint8_t* out) {
  const uint8_t* data = packet.data.get();
  const size_t length = packet.size_bytes;
  if (aggregate) {
    size_t at = aggregate_header;
    while (at + 2 <= length) {
      const size_t unit = static_cast<size_t>((data[at] << 8) | data[at + 1]);
      out = VXNetAnnexBRewriteUnit(out, data + at + 2, unit);
      at += 2 + unit;
    }
    return;
  }
  if (packet.video_header.is_first_packet_in_frame) {
    std::memcpy(out, kVXAnnexBRewriteStartCode, 4);
    out += 4;
  }
  if (length > 0) std::memcpy(out, data, length);
}
}  // namespace

VXNetFixResult VXNetRewriteAnnexB(VXNetVCMPacket* packet, RTPVideoHeaderH264* header,
                                  size_t aggregate_header,
                                  std::span<const VXNetAnnexBUnit> prefix,
                                  const char* overflow_warning) {
  const bool aggregate = header->packetization_type == 1;
  size_t size = 0;
  if (!VXNetAnnexBRewriteSize(*packet, aggregate, aggregate_header, &size)) return kFixDrop;
  for (const VXNetAnnexBUnit& unit : prefix) size += 4 + unit.size;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!buffer) {
    VD_LOGW << "alloc error, require size: " << static_cast<uint64_t>(size)
            << ", data size: " << static_cast<uint64_t>(packet->size_bytes);
    return kFixDrop;
  }
  uint8_t* out = buffer.get();
  for (const VXNetAnnexBUnit& unit : prefix) {
    out = VXNetAnnexBRewriteUnit(out, unit.data, unit.size);
  }
  VXNetAnnexBRewritePayload(*packet, aggregate, aggregate_header, out);
  packet->data = std::move(buffer);
  packet->size_bytes = size;
  if (prefix.empty()) return kFixInsert;
  if (header->nalus_length + prefix.size() <= kMaxNalusPerPacket) {
    for (const VXNetAnnexBUnit& unit : prefix) header->nalus[header->nalus_length++] = unit.nalu;
  } else {
    VD_LOGW << overflow_warning;
  }
  return kFixInsert;
}

std::unique_ptr<uint8_t[]> VXNetCopyNalUnit(const std::vector<uint8_t>& unit) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[unit.size()]);
  if (!unit.empty()) std::memcpy(copy.get(), unit.data(), unit.size());
  return copy;
}

}  // namespace vexa
