// Received RTP datagrams: parsing never reads past the datagram, what it
// keeps lies inside it, and a parsed packet serialises back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_transport/network_transport/rtp_demuxer.h"

namespace {

class DropSink : public vexa::RtpPacketSinkInterface {
 public:
  void OnRtpPacket(std::unique_ptr<vexa::VXNetRtpPacketReceived>) override {}
  bool AcceptsSsrc(uint32_t) const override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vexa::VXRtpExtensionMap map = [] {
    vexa::VXRtpExtensionMap m = vexa::DefaultVideoExtensionMap();
    m.push_back({vexa::kRtpExtMid, 1});
    m.push_back({vexa::kRtpExtRepairedRtpStreamId, 9});
    return m;
  }();
  // The datagram is copied so that a read past it is caught.
  std::vector<uint8_t> datagram(data, data + size);
  auto packet = std::make_unique<vexa::VXNetRtpPacketReceived>(map);
  if (!packet->Parse(datagram.data(), datagram.size())) return 0;
  if (packet->header_size() + packet->payload_size() + packet->padding_size() != size) {
    __builtin_trap();
  }
  const std::vector<uint8_t> wire = packet->Serialize();
  if (wire.size() != size) __builtin_trap();
  // The header and payload come back as received; padding is rebuilt.
  const size_t kept = size - packet->padding_size();
  if (std::memcmp(wire.data(), datagram.data(), kept) != 0) __builtin_trap();
  for (const auto& e : packet->meta()->extensions) {
    if (static_cast<size_t>(e.offset) + e.length > packet->header_size()) __builtin_trap();
  }
  std::string text;
  packet->GetMid(text);
  vexa::VXNetRtpHeader header;
  packet->FillHeader(header);
  if (header.header_length != packet->header_size()) __builtin_trap();
  vexa::FrameMarkingInfo info;
  packet->GetFrameMarking(info);
  // Editing in place after parsing.
  packet->SetMarker(!packet->Marker());
  packet->AllocateExtension(vexa::kRtpExtTransportSequenceNumber, 2);
  vexa::RtpDemuxer demuxer;
  DropSink sink;
  demuxer.AddSink("0", &sink);
  demuxer.AddSink(packet->Ssrc() ^ 1u, &sink);
  demuxer.OnRtpPacket(std::move(packet));
  return 0;
}
