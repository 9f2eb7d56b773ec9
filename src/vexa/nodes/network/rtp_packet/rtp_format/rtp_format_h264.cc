#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_h264.h"

#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_parameter_sets.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kIdr = 5;
constexpr uint8_t kSlice = 1;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;

}  // namespace

VXNetRtpPacketizerH264::VXNetRtpPacketizerH264(std::vector<Fragment> fragments,
                                               const PayloadSizeLimits& limits)
    : VXNalUnitPacketizer({1, 2, 5, true}, limits),
      input_fragments_(std::move(fragments)),
      packetization_mode_(limits.packetization_mode) {
  Plan(input_fragments_, packetization_mode_ == 1);
}

uint16_t VXNetRtpPacketizerH264::HeaderOf(const Fragment& fragment) const {
  return fragment.length != 0 ? fragment.data[0] : 0;
}

bool VXNetRtpPacketizerH264::WriteAggregate(VXNetRtpPacketToSend* packet) {
  const size_t room = packet->FreeCapacity();
  uint8_t* out = packet->AllocatePayload(room);
  if (out == nullptr || room < 1) return false;
  out[0] = static_cast<uint8_t>((packets_.front().header & 0xE0) | kStapA);
  uint8_t f_bits = 0;
  const size_t written = DrainAggregate(out, room, 1, &f_bits);
  return written != 0 && packet->SetPayloadSize(written) != nullptr;
}

void VXNetRtpPacketizerH264::WriteFragmentHeader(uint8_t* out, const PacketUnit& unit) const {
  out[0] = static_cast<uint8_t>((unit.header & 0xE0) | kFuA);
  out[1] = static_cast<uint8_t>((unit.first_fragment ? 0x80 : 0) |
                                (unit.last_fragment ? 0x40 : 0) | (unit.header & 0x1F));
}

bool RtpDepacketizerH264::Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) {
  if (parsed == nullptr || !BeginParse(data, size)) return false;
  parsed->video.h264_header = std::make_shared<RTPVideoHeaderH264>();
  const bool ok = (data[0] & 0x1F) == kFuA ? ParseFuA(parsed, data, size)
                                           : ParseAggregateOrSingle(parsed, data, size);
  if (!ok) return false;
  SetPayload(parsed, data);
  return true;
}

bool RtpDepacketizerH264::ParseFuA(ParsedPayload* parsed, const uint8_t* data, size_t size) {
  if (length_ < 2) {
    RTC_LOG(LS_ERROR) << "FU-A NAL units truncated.";
    return false;
  }
  const uint8_t nri = data[0] & 0xE0;
  const uint8_t type = data[1] & 0x1F;
  const bool start = (data[1] & 0x80) != 0;
  NaluInfo nalu{type, -1, -1, -1, 0};
  if (start) {
    offset_ = 0;
    length_ = size - 1;
    nalu.pps_id = ParseH264PpsIdFromSlice(data + 2, size - 2);
    if (nalu.pps_id == -1) {
      RTC_LOG(LS_WARNING) << "Failed to parse PPS from first fragment of FU-A NAL unit with "
                             "original type: "
                          << static_cast<int>(type);
    }
    if (!CopyFragmentStart(data, size)) return false;
    modified_buffer_->data()[0] = static_cast<uint8_t>(nri | type);
  } else {
    offset_ = 2;
    length_ = size - 2;
  }
  SetFragmentFields(parsed, *parsed->video.h264_header, kRtpVideoH264, type, start, type == kIdr,
                    nalu);
  return true;
}

bool RtpDepacketizerH264::ParseAggregateOrSingle(ParsedPayload* parsed, const uint8_t* data,
                                                 size_t size) {
  (void)size;
  SetWholeUnitFields(parsed, kRtpVideoH264);
  RTPVideoHeaderH264& header = *parsed->video.h264_header;
  const uint8_t type = data[0] & 0x1F;
  std::vector<size_t> starts;
  if (!UnitStarts(data, type == kStapA, 1, starts)) return false;
  header.packetization_type = type == kStapA ? 1 : 0;
  header.nalu_type = type == kStapA ? (data[3] & 0x1F) : type;
  parsed->frame_type = 2;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const size_t start = starts[k];
    const size_t end = starts[k + 1] - 2;
    if (end <= start) {
      RTC_LOG(LS_ERROR) << "STAP-A packet too short";
      return false;
    }
    const uint8_t unit_type = data[start] & 0x1F;
    NaluInfo nalu{unit_type, -1, -1, -1, 0};
    const uint8_t* body = data + start + 1;
    const size_t body_size = end - start - 1;
    switch (unit_type) {
      case kIdr:
        parsed->frame_type = 1;
        [[fallthrough]];
      case kSlice:
        nalu.pps_id = ParseH264PpsIdFromSlice(body, body_size);
        if (nalu.pps_id == -1) {
          RTC_LOG(LS_WARNING) << "Failed to parse PPS id from slice of type: "
                              << static_cast<int>(unit_type);
        }
        break;
      case kSps: {
        const std::optional<NalSpsInfo> sps = ParseH264Sps(body, body_size);
        if (sps) {
          parsed->video.width = static_cast<uint16_t>(sps->width);
          parsed->video.height = static_cast<uint16_t>(sps->height);
          nalu.sps_id = static_cast<int32_t>(sps->sps_id);
        } else {
          RTC_LOG(LS_WARNING) << "Failed to parse SPS id from SPS slice.";
        }
        parsed->frame_type = 1;
        break;
      }
      case kPps: {
        uint32_t pps_id = 0, sps_id = 0;
        if (ParseH264PpsIds(body, body_size, &pps_id, &sps_id)) {
          nalu.pps_id = static_cast<int32_t>(pps_id);
          nalu.sps_id = static_cast<int32_t>(sps_id);
        } else {
          RTC_LOG(LS_WARNING) << "Failed to parse PPS id and SPS id from PPS slice.";
        }
        break;
      }
      case kStapA:
      case kFuA:
        RTC_LOG(LS_WARNING) << "Unexpected STAP-A or FU-A received.";
        return false;
      default: break;
    }
    KeepNaluInfo(header, nalu);
  }
  return true;
}

}  // namespace vexa
