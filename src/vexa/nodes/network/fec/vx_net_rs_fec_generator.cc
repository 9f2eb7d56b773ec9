#include "src/vexa/nodes/network/fec/vx_net_rs_fec_generator.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

VXNetRsFecGenerator::VXNetRsFecGenerator()
    : VXNetRsFecGenerator(RsForwardErrorCorrection::Create(), {}, 0xFFFFFFFF, true) {}

VXNetRsFecGenerator::VXNetRsFecGenerator(std::unique_ptr<RsForwardErrorCorrection> fec,
                                         VXRtpExtensionMap extensions, uint32_t repair_ssrc,
                                         bool transport_sequence)
    : fec_(std::move(fec)),
      transport_sequence_(transport_sequence),
      repair_ssrc_(repair_ssrc),
      extensions_(std::move(extensions)) {}

VXNetRsFecGenerator::~VXNetRsFecGenerator() = default;

void VXNetRsFecGenerator::SetMaxFecFactor(int32_t factor) {
  if (fec_) fec_->SetMaxFecFactor(factor);
}

void VXNetRsFecGenerator::SetFecParameters(const FecParameters& params) {
  if (params.fec_rate < 0) {
    RTC_LOG(LS_WARNING) << "fec_gen SetFecParameters with fec rate < 0";
    return;
  }
  params_ = params;
  if (params.fec_rate > 765) {
    RTC_LOG(LS_WARNING) << "fec_gen SetFecParameters ERROR with to big fec rate, reset to 3*255";
    params_.fec_rate = 765;
  }
  if (fec_) fec_->SetFecCap(params_.fec_cap);
}

int VXNetRsFecGenerator::Reset() {
  repair_packets_.clear();
  media_.clear();
  frames_ = 0;
  return 0;
}

uint64_t VXNetRsFecGenerator::SetGroupSize(uint64_t size) {
  group_size_ = std::min<uint64_t>(size, RsForwardErrorCorrection::kMaxMediaPackets);
  return RsForwardErrorCorrection::kMaxMediaPackets;
}

std::vector<std::unique_ptr<VXBuffer>> VXNetRsFecGenerator::TakeFecPackets() {
  return std::exchange(repair_packets_, {});
}

void VXNetRsFecGenerator::LogMemoryError() {
  const int32_t n = memory_errors_++;
  if (n < 16 || (n <= 32 && n % 16 == 0) || n % 32 == 0)
    RTC_LOG(LS_ERROR) << "fec_gen error! memory error";
}

bool VXNetRsFecGenerator::AddMediaPacket(std::unique_ptr<VXBuffer>& buffer) {
  if (params_.fec_rate <= 0 && params_.secondary_level <= 0 &&
      (params_.min_fec_packets & 0xFF) == 0) {
    Reset();
  }
  if (!buffer || buffer->memory_count() < 2 || buffer->rtp_meta() == nullptr) {
    RTC_LOG(LS_ERROR) << "fec_gen error! receving empty buffer";
    return false;
  }
  last_meta_ = *buffer->rtp_meta();
  last_meta_id_ = buffer->meta_id();
  last_meta_sub_id_ = buffer->meta_sub_id();
  const uint8_t is_key = buffer->rtp_meta()->is_key;

  VXNetRtpPacket packet(std::move(buffer));
  if (packet.dropped()) {  // cannot happen for a buffer with an RTP meta
    RTC_LOG(LS_ERROR) << "fec_gen error! receving empty buffer";
    return false;
  }
  last_header_size_ = packet.header_size();
  if (packet.capacity() > kMaxPacketSize || packet.capacity() <= last_header_size_ + 1 ||
      packet.size() > kMaxPacketSize) {
    buffer = packet.Release();
    RTC_LOG(LS_ERROR) << "fec_gen error! receving wrong packet";
    return false;
  }

  auto copy = std::make_shared<RsForwardErrorCorrection::Packet>();
  copy->length = packet.CopyTo(copy->data, sizeof(copy->data));
  copy->sequence_number = packet.SequenceNumber();
  const bool marker = packet.Marker();

  if (!AddRedHeader(packet, red_payload_type_)) {
    if (!packet.dropped()) buffer = packet.Release();
    RTC_LOG(LS_ERROR) << "fec_gen error! no capacity for red header";
    return false;
  }
  if (marker || last_meta_.media_type == 1) ++frames_;
  media_[copy->sequence_number] = std::move(copy);
  buffer = packet.Release();
  buffer->rtp_meta()->is_key = is_key;
  return true;
}

void VXNetRsFecGenerator::GenerateFecPackets(bool flush) {
  if (!fec_) return;
  for (;;) {
    const bool by_frames = frames_ > 0 && params_.frames_per_group > 0 &&
                           frames_ >= params_.frames_per_group;
    const bool by_size = !media_.empty() && media_.size() >= group_size_;
    const bool by_flush = flush && media_.size() >= 2;
    if (!(by_frames || by_size || by_flush) || media_.empty()) return;
    if (group_size_ == 0) group_size_ = kDefaultGroupSize;

    RsForwardErrorCorrection::MediaPackets group;
    const size_t take = std::min<size_t>(media_.size(), group_size_);
    for (size_t n = 0; n < take; ++n) group.insert(media_.extract(media_.begin()));

    std::vector<RsForwardErrorCorrection::Packet*> repair;
    RsFecParameters rs{params_.fec_rate, params_.min_fec_packets};
    if (fec_->EncodeFec(group, rs, &repair) != 0) repair.clear();

    for (RsForwardErrorCorrection::Packet* payload : repair) {
      const size_t len = payload->length;
      if (last_header_size_ + 1 + len > kMaxPacketSize) {
        RTC_LOG(LS_ERROR) << "fec_gen error! get an error fec packet fec over MTU "
                          << last_header_size_ + 1 + len;
        continue;
      }
      if (len <= 12) {
        RTC_LOG(LS_ERROR) << "fec_gen error! get an error fec packet to small " << len;
        continue;
      }
      VXNetRtpPacket out(extensions_);
      if (out.dropped()) {
        LogMemoryError();
        return;
      }
      out.SetSsrc(repair_ssrc_);
      out.SetPayloadType(fec_payload_type_ & 0x7F);
      out.SetSequenceNumber(++repair_sequence_);
      for (int32_t type : {AbsoluteSendTimeExtension::kType,
                           TransmissionOffsetExtension::kType}) {
        auto view = out.AllocateExtension(type, 3);
        if (!view.empty()) std::memset(view.data, 0, view.size);
      }
      if (transport_sequence_) {
        auto view = out.AllocateExtension(TransportSequenceNumberExtension::kType, 2);
        if (!view.empty()) std::memset(view.data, 0, view.size);
      }
      uint8_t* bytes = out.AllocatePayload(len);
      if (bytes == nullptr) {
        LogMemoryError();
        return;
      }
      std::memcpy(bytes, payload->data, len);
      AddRedHeader(out, red_payload_type_);
      std::unique_ptr<VXBuffer> done = out.Release();
      if (!done) {
        LogMemoryError();
        return;
      }
      done->rtp_meta()->packet_type = 1;
      done->rtp_meta()->media_type = last_meta_.media_type;
      done->set_meta_id(last_meta_id_);
      done->set_meta_sub_id(last_meta_sub_id_);
      repair_packets_.push_back(std::move(done));
    }
    frames_ = media_.empty() ? 0 : 1;
  }
}

}  // namespace vexa
