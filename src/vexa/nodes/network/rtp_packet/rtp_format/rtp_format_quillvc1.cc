#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_quillvc1.h"

#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_parameter_sets.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr uint8_t kQuillAp = 48;
constexpr uint8_t kQuillFu = 49;
constexpr uint8_t kQuillVps = 32;
constexpr uint8_t kQuillSps = 33;
constexpr uint8_t kQuillPps = 34;
constexpr uint8_t kQuillFormatTag = 2;

bool IsRandomAccessSlice(uint8_t type) { return type >= 16 && type <= 21; }

}  // namespace

VXNetRtpPacketizerQuillVC1::VXNetRtpPacketizerQuillVC1(const uint8_t* data, size_t size,
                                                       const PayloadSizeLimits& limits,
                                                       const std::vector<NalUnitSpan>& nal_units)
    : VXNalUnitPacketizer({2, 3, 6, false}, limits),
      input_fragments_(FragmentsOf(data, size, nal_units, 2)) {
  Plan(input_fragments_, false);
}

uint16_t VXNetRtpPacketizerQuillVC1::HeaderOf(const Fragment& fragment) const {
  return fragment.length >= 2 ? static_cast<uint16_t>((fragment.data[0] << 8) | fragment.data[1])
                              : 0;
}

bool VXNetRtpPacketizerQuillVC1::WriteAggregate(VXNetRtpPacketToSend* packet) {
  int64_t room = limits_.max_payload_len;
  if (num_packets_left_ == 1) room -= limits_.last_packet_reduction_len;
  if (room < 2) return false;
  uint8_t* out = packet->AllocatePayload(static_cast<size_t>(room));
  if (out == nullptr) return false;
  out[0] = 0x60;
  out[1] = 0x01;
  uint8_t f_bits = 0;
  const size_t written = DrainAggregate(out, static_cast<size_t>(room), 2, &f_bits);
  if (written == 0) return false;
  out = packet->SetPayloadSize(written);
  if (out == nullptr) return false;
  out[0] |= f_bits;
  return true;
}

void VXNetRtpPacketizerQuillVC1::WriteFragmentHeader(uint8_t* out, const PacketUnit& unit) const {
  out[0] = static_cast<uint8_t>(((unit.header >> 8) & 0x80) | 0x62);
  out[1] = static_cast<uint8_t>(unit.header & 0x07);
  out[2] = static_cast<uint8_t>((unit.first_fragment ? 0x80 : 0) |
                                (unit.last_fragment ? 0x40 : 0) | ((unit.header >> 9) & 0x3F));
}

bool VXNetRtpDepacketizerQuillVC1::Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) {
  if (parsed == nullptr || !BeginParse(data, size)) return false;
  parsed->video.quillvc1_header = std::make_shared<RTPVideoHeaderQuillVC1>();
  const bool ok = (data[0] & 0x7E) == (kQuillFu << 1) ? ParseFu(parsed, data, size)
                                                      : ParseApOrSingle(parsed, data, size);
  if (!ok) return false;
  SetPayload(parsed, data);
  return true;
}

bool VXNetRtpDepacketizerQuillVC1::ParseFu(ParsedPayload* parsed, const uint8_t* data,
                                           size_t size) {
  if (length_ < 3) {
    RTC_LOG(LS_ERROR) << "FU-A NAL units truncated.";
    return false;
  }
  const uint8_t f = data[0] & 0x80;
  const uint8_t type = data[2] & 0x3F;
  const bool start = (data[2] & 0x80) != 0;
  NaluInfo nalu{type, -1, -1, -1, kQuillFormatTag};
  if (start) {
    offset_ = 0;
    length_ = size - 1;
    nalu.pps_id = ParseQuillVC1PpsIdFromSlice(data + 3, size - 3, type);
    if (nalu.pps_id == -1) {
      RTC_LOG(LS_WARNING) << "Failed to parse PPS from first fragment of FU-A NAL unit with "
                             "original type: "
                          << static_cast<int>(type);
    }
    if (!CopyFragmentStart(data, size)) return false;
    modified_buffer_->data()[0] = static_cast<uint8_t>(f | (type << 1));
    modified_buffer_->data()[1] = data[1];
  } else {
    offset_ = 3;
    length_ = size - 3;
  }
  SetFragmentFields(parsed, *parsed->video.quillvc1_header, kRtpVideoQuillVC1, type, start,
                    IsRandomAccessSlice(type), nalu);
  return true;
}

bool VXNetRtpDepacketizerQuillVC1::ParseApOrSingle(ParsedPayload* parsed, const uint8_t* data,
                                                   size_t size) {
  (void)size;
  SetWholeUnitFields(parsed, kRtpVideoQuillVC1);
  RTPVideoHeaderQuillVC1& header = *parsed->video.quillvc1_header;
  const uint8_t type = (data[0] >> 1) & 0x3F;
  std::vector<size_t> starts;
  if (!UnitStarts(data, type == kQuillAp, 2, starts)) return false;
  header.packetization_type = type == kQuillAp ? 1 : 0;
  header.nalu_type = type == kQuillAp ? ((data[4] >> 1) & 0x3F) : type;
  parsed->frame_type = 2;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const size_t start = starts[k];
    const size_t end = starts[k + 1] - 2;
    if (end < start + 2) {
      RTC_LOG(LS_ERROR) << "STAP-A packet too short";
      return false;
    }
    const uint8_t unit_type = (data[start] >> 1) & 0x3F;
    NaluInfo nalu{unit_type, -1, -1, -1, kQuillFormatTag};
    const uint8_t* body = data + start + 2;
    const size_t body_size = end - start - 2;
    if (IsRandomAccessSlice(unit_type)) {
      parsed->frame_type = 1;
      nalu.pps_id = ParseQuillVC1PpsIdFromSlice(body, body_size, unit_type);
      if (nalu.pps_id == -1) {
        RTC_LOG(LS_WARNING) << "Failed to parse PPS id from slice of type: "
                            << static_cast<int>(unit_type);
      }
    } else if (unit_type == kQuillVps) {
      uint32_t vps_id = 0;
      if (ParseQuillVC1VpsId(body, body_size, &vps_id)) {
        nalu.vps_id = static_cast<int32_t>(vps_id);
      } else {
        RTC_LOG(LS_ERROR) << "Failed to parse VPS_id from VPS slice.";
      }
    } else if (unit_type == kQuillSps) {
      if (data[start] & 0x80) {
        uint32_t sps_id = 0, vps_id = 0;
        if (ParseQuillVC1SpsIds(body, body_size, &sps_id, &vps_id)) {
          nalu.sps_id = static_cast<int32_t>(sps_id);
          nalu.vps_id = static_cast<int32_t>(vps_id);
        } else {
          RTC_LOG(LS_ERROR) << "Failed to parse SPS id and VPS id from SPS slice.";
        }
      } else if (const std::optional<NalSpsInfo> sps = ParseQuillVC1Sps(body, body_size)) {
        parsed->video.width = static_cast<uint16_t>(sps->width);
        parsed->video.height = static_cast<uint16_t>(sps->height);
        nalu.sps_id = static_cast<int32_t>(sps->sps_id);
        nalu.vps_id = static_cast<int32_t>(sps->vps_id);
      } else {
        RTC_LOG(LS_ERROR) << "Failed to parse SPS id from SPS slice.";
      }
      parsed->frame_type = 1;
    } else if (unit_type == kQuillPps) {
      uint32_t pps_id = 0, sps_id = 0;
      if (ParseQuillVC1PpsIds(body, body_size, &pps_id, &sps_id)) {
        nalu.pps_id = static_cast<int32_t>(pps_id);
        nalu.sps_id = static_cast<int32_t>(sps_id);
      } else {
        RTC_LOG(LS_ERROR) << "Failed to parse PPS id and SPS id from PPS slice.";
      }
      parsed->frame_type = 1;
    } else if (unit_type == kQuillAp || unit_type == kQuillFu) {
      RTC_LOG(LS_WARNING) << "Unexpected STAP-A or FU-A received.";
      return false;
    }
    KeepNaluInfo(header, nalu);
  }
  return true;
}

}  // namespace vexa
