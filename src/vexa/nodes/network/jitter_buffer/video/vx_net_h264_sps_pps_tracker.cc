#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sps_pps_tracker.h"

#include <span>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_parameter_sets.h"

namespace vexa {

VXNetFixResult VXNetH264SpsPpsTracker::fix_packet_bitstream(VXNetVCMPacket* packet) {
  RTPVideoHeaderH264* header = packet->video_header.h264_header.get();
  if (header == nullptr) return kFixDrop;
  VXNetAnnexBUnit sets[2];
  size_t set_count = 0;
  const size_t count = header->nalus_length < kMaxNalusPerPacket ? header->nalus_length
                                                                 : kMaxNalusPerPacket;
  for (size_t i = 0; i < count; ++i) {
    const NaluInfo& nalu = header->nalus[i];
    if (nalu.type == 7) {
      SpsInfo& sps = sps_data_[static_cast<uint32_t>(nalu.sps_id)];
      sps.width = packet->width;
      sps.height = packet->height;
    } else if (nalu.type == 8) {
      pps_data_[static_cast<uint32_t>(nalu.pps_id)].sps_id = nalu.sps_id;
    } else if (nalu.type == 5 && packet->video_header.is_first_packet_in_frame) {
      if (nalu.pps_id == -1) {
        VD_LOGW << "No PPS id in IDR nalu.";
        return kFixRequestKeyFrame;
      }
      auto pps = pps_data_.find(static_cast<uint32_t>(nalu.pps_id));
      if (pps == pps_data_.end()) {
        VD_LOGW << "No PPS with id << " << nalu.pps_id << " received";
        continue;
      }
      auto sps = sps_data_.find(static_cast<uint32_t>(pps->second.sps_id));
      if (sps == sps_data_.end()) {
        VD_LOGW << "No SPS with id << " << pps->second.sps_id << " received";
        continue;
      }
      packet->width = sps->second.width;
      packet->height = sps->second.height;
      if (sps->second.data && pps->second.data) {
        const int32_t sps_id = static_cast<int32_t>(sps->first);
        sets[0] = {sps->second.data.get(), sps->second.size, NaluInfo{7, -1, sps_id, -1, 0}};
        sets[1] = {pps->second.data.get(), pps->second.size,
                   NaluInfo{8, -1, sps_id, static_cast<int32_t>(pps->first), 0}};
        set_count = 2;
      }
    }
  }

  return VXNetRewriteAnnexB(
      packet, header, 1, std::span<const VXNetAnnexBUnit>(sets, set_count),
      "Not enough space in H.264 codec header to insert SPS/PPS provided out-of-band.");
}

void VXNetH264SpsPpsTracker::insert_out_of_band(const std::vector<uint8_t>& sps,
                                                const std::vector<uint8_t>& pps) {
  if (sps.empty()) {
    VD_LOGW << "SPS size " << static_cast<uint64_t>(sps.size()) << " is smaller than " << 1;
    return;
  }
  if ((sps[0] & 0x1F) != 7) {
    VD_LOGW << "SPS Nalu header missing";
    return;
  }
  if (pps.empty()) {
    VD_LOGW << "PPS size " << static_cast<uint64_t>(pps.size()) << " is smaller than " << 1;
    return;
  }
  if ((pps[0] & 0x1F) != 8) {
    VD_LOGW << "PPS Nalu header missing";
    return;
  }
  const std::optional<NalSpsInfo> parsed_sps = ParseH264Sps(sps.data() + 1, sps.size() - 1);
  uint32_t pps_id = 0;
  uint32_t pps_sps_id = 0;
  const bool pps_ok = ParseH264PpsIds(pps.data() + 1, pps.size() - 1, &pps_id, &pps_sps_id);
  if (!parsed_sps) VD_LOGW << "Failed to parse SPS.";
  if (!pps_ok) VD_LOGW << "Failed to parse PPS.";
  if (!parsed_sps || !pps_ok) return;

  SpsInfo& sps_info = sps_data_[parsed_sps->sps_id];
  sps_info.size = sps.size();
  sps_info.width = static_cast<int32_t>(parsed_sps->width);
  sps_info.height = static_cast<int32_t>(parsed_sps->height);
  sps_info.data = VXNetCopyNalUnit(sps);

  PpsInfo& pps_info = pps_data_[pps_id];
  pps_info.sps_id = static_cast<int32_t>(pps_sps_id);
  pps_info.size = pps.size();
  pps_info.data = VXNetCopyNalUnit(pps);

  VD_LOGI << "Inserted SPS id " << parsed_sps->sps_id << " and PPS id " << pps_id
          << " (referencing SPS " << pps_sps_id << ")";
}

}  // namespace vexa
