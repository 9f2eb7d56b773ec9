#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"

namespace vexa {

namespace {

template <typename T>
std::unique_ptr<RtcpPacket> ParseAs(const CommonHeader& header) {
  auto packet = std::make_unique<T>();
  if (!packet->Parse(header)) return nullptr;
  return packet;
}

// Null with `known` false for types and formats the engine does not read.
std::unique_ptr<RtcpPacket> ParseBlock(const CommonHeader& header, bool* known) {
  *known = true;
  switch (header.type()) {
    case kRtcpSenderReport:
      return ParseAs<SenderReport>(header);
    case kRtcpReceiverReport:
      return ParseAs<ReceiverReport>(header);
    case kRtcpSdes:
      return ParseAs<Sdes>(header);
    case kRtcpBye:
      return ParseAs<Bye>(header);
    case kRtcpXr:
      return ParseAs<ExtendedReports>(header);
    case kRtcpNetQuality:
      return ParseAs<NetQualityReports>(header);
    case kRtcpRtpfb:
      switch (header.fmt()) {
        case Nack::kFeedbackMessageType:
          return ParseAs<Nack>(header);
        case TransportFeedback::kFeedbackMessageType:
          return ParseAs<TransportFeedback>(header);
      }
      break;
    case kRtcpPsfb:
      switch (header.fmt()) {
        case Pli::kFeedbackMessageType:
          return ParseAs<Pli>(header);
        case Fir::kFeedbackMessageType:
          return ParseAs<Fir>(header);
        case Remb::kFeedbackMessageType:
          return ParseAs<Remb>(header);
      }
      break;
  }
  *known = false;
  return nullptr;
}

}  // namespace

RtcpCompoundResult ReadRtcpCompound(const uint8_t* data, size_t size) {
  RtcpCompoundResult result;
  const uint8_t* p = data;
  const uint8_t* const end = data + size;
  while (p < end) {
    CommonHeader header;
    if (!header.Parse(p, static_cast<size_t>(end - p))) {
      result.header_error = true;
      break;
    }
    bool known = false;
    std::unique_ptr<RtcpPacket> packet = ParseBlock(header, &known);
    if (packet) {
      result.blocks.push_back({header.type(), header.fmt(), std::move(packet)});
    } else if (known) {
      ++result.dropped_blocks;
    } else {
      ++result.unknown_blocks;
    }
    p += header.packet_size();
  }
  return result;
}

}  // namespace vexa
