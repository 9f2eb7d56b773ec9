#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"

#include <string>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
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
    case kRtcpApp: {
      if (header.payload_size_bytes() < 8) return ParseAs<App>(header);  // fails and is counted
      const char* name = reinterpret_cast<const char*>(header.payload() + 4);
      const std::string prefix(name, 3);
      if (prefix == "SSC") return ParseAs<StreamChangeNotify>(header);
      if (prefix == "SCP") return ParseAs<StreamCountNotify>(header);
      if (prefix == "PEF") return ParseAs<PerformanceNotify>(header);
      if (prefix == "SYS") return ParseAs<SystemInfoFeedback>(header);
      if (prefix == "NET") return ParseAs<NetFeedback>(header);
      if (prefix == "ACK") return ParseAs<SwitchNotity>(header);
      break;
    }
    case kRtcpRtpfb:
      switch (header.fmt()) {
        case Nack::kFeedbackMessageType:
          return ParseAs<Nack>(header);
        case TransportFeedback::kFeedbackMessageType:
          return ParseAs<TransportFeedback>(header);
        case QoSFeedbackPub::kSenderFormat:
        case QoSFeedbackPub::kSubscriberFormat:
          return ParseAs<QoSFeedbackPub>(header);
        case FirstRtpFb::kFeedbackMessageType:
          return ParseAs<FirstRtpFb>(header);
      }
      break;
    case kRtcpPsfb:
      switch (header.fmt()) {
        case Pli::kFeedbackMessageType:
          return ParseAs<Pli>(header);
        case Fir::kFeedbackMessageType:
          return ParseAs<Fir>(header);
        case Mlos::kFeedbackMessageType:
          return ParseAs<Mlos>(header);
        case PktLoss::kFeedbackMessageType:
          return ParseAs<PktLoss>(header);
        case FrameAck::kFeedbackMessageType:
          return ParseAs<FrameAck>(header);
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
