#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_quillvc1_vps_sps_pps_tracker.h"

#include <span>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_parameter_sets.h"

namespace vexa {

namespace {
constexpr uint8_t kVXQvcVps = 32;
constexpr uint8_t kVXQvcSps = 33;
constexpr uint8_t kVXQvcPps = 34;
}  // namespace

VXNetFixResult VXNetQuillVC1VpsSpsPpsTracker::fix_packet_bitstream(VXNetVCMPacket* packet) {
  RTPVideoHeaderQuillVC1* header = packet->video_header.quillvc1_header.get();
  if (header == nullptr) return kFixDrop;
  VXNetAnnexBUnit sets[3];
  size_t set_count = 0;
  const size_t count = header->nalus_length < kMaxNalusPerPacket ? header->nalus_length
                                                                 : kMaxNalusPerPacket;
  for (size_t i = 0; i < count; ++i) {
    const NaluInfo& nalu = header->nalus[i];
    if (nalu.type == kVXQvcVps) {
      vps_data_[static_cast<uint32_t>(nalu.vps_id)].vps_id = nalu.vps_id;
      LastId(kVXQvcVps) = nalu.vps_id;
    } else if (nalu.type == kVXQvcSps) {
      SpsInfo& sps = sps_data_[static_cast<uint32_t>(nalu.sps_id)];
      sps.width = packet->width;
      sps.height = packet->height;
      sps.vps_id = nalu.vps_id;
      LastId(kVXQvcSps) = nalu.sps_id;
    } else if (nalu.type == kVXQvcPps) {
      pps_data_[static_cast<uint32_t>(nalu.pps_id)].sps_id = nalu.sps_id;
      LastId(kVXQvcPps) = nalu.pps_id;
    } else if (nalu.type >= 16 && nalu.type <= 21 &&
               packet->video_header.is_first_packet_in_frame) {
      if (nalu.pps_id == -1) {
        VD_LOGW << "No PPS id in IDR nalu.";
        return kFixRequestKeyFrame;
      }
      auto pps = pps_data_.find(static_cast<uint32_t>(nalu.pps_id));
      if (pps == pps_data_.end()) {
        pps = pps_data_.find(static_cast<uint32_t>(LastId(kVXQvcPps)));
        if (pps == pps_data_.end()) {
          VD_LOGW << "No PPS with id << " << nalu.pps_id << " received";
          return kFixRequestKeyFrame;
        }
      }
      auto sps = sps_data_.find(static_cast<uint32_t>(pps->second.sps_id));
      if (sps == sps_data_.end()) {
        pps->second.sps_id = LastId(kVXQvcSps);
        sps = sps_data_.find(static_cast<uint32_t>(pps->second.sps_id));
        if (sps == sps_data_.end()) {
          VD_LOGW << "No SPS with id << " << pps->second.sps_id << " received";
          return kFixRequestKeyFrame;
        }
      }
      packet->width = sps->second.width;
      packet->height = sps->second.height;
      auto vps = vps_data_.find(static_cast<uint32_t>(sps->second.vps_id));
      if (vps == vps_data_.end()) {
        VD_LOGW << "No VPS with id << " << nalu.vps_id << " received";
        return kFixRequestKeyFrame;
      }
      if (vps->second.data && sps->second.data && pps->second.data) {
        const int32_t v = static_cast<int32_t>(vps->first);
        const int32_t s = static_cast<int32_t>(sps->first);
        const int32_t p = static_cast<int32_t>(pps->first);
        sets[0] = {vps->second.data.get(), vps->second.size, NaluInfo{kVXQvcVps, v, -1, -1, 2}};
        sets[1] = {sps->second.data.get(), sps->second.size, NaluInfo{kVXQvcSps, v, s, -1, 2}};
        sets[2] = {pps->second.data.get(), pps->second.size, NaluInfo{kVXQvcPps, v, s, p, 2}};
        set_count = 3;
      }
    }
  }

  return VXNetRewriteAnnexB(packet, header, 2, std::span<const VXNetAnnexBUnit>(sets, set_count),
                            "Not enough space in quillvc1 codec header to insert VPS/SPS/PPS "
                            "provided out-of-band.");
}

void VXNetQuillVC1VpsSpsPpsTracker::insert_out_of_band_vps_sps_pps(
    const std::vector<uint8_t>& vps, const std::vector<uint8_t>& sps,
    const std::vector<uint8_t>& pps) {
  if (vps.size() < 2) {
    VD_LOGW << "VPS size  " << static_cast<uint64_t>(vps.size()) << " is smaller than " << 2;
    return;
  }
  if (sps.size() < 2) {
    VD_LOGW << "SPS size  " << static_cast<uint64_t>(sps.size()) << " is smaller than " << 2;
    return;
  }
  if (pps.size() < 2) {
    VD_LOGW << "PPS size  " << static_cast<uint64_t>(pps.size()) << " is smaller than " << 2;
    return;
  }
  uint32_t vps_id = 0;
  const bool vps_ok = ParseQuillVC1VpsId(vps.data() + 2, vps.size() - 2, &vps_id);
  const std::optional<NalSpsInfo> parsed_sps = ParseQuillVC1Sps(sps.data() + 2, sps.size() - 2);
  uint32_t pps_id = 0;
  uint32_t pps_sps_id = 0;
  const bool pps_ok = ParseQuillVC1PpsIds(pps.data() + 2, pps.size() - 2, &pps_id, &pps_sps_id);
  if (!vps_ok) VD_LOGW << "Failed to parse VPS.";
  if (!parsed_sps) VD_LOGW << "Failed to parse SPS.";
  if (!pps_ok) VD_LOGW << "Failed to parse PPS.";
  if (!vps_ok || !parsed_sps || !pps_ok) return;

  VpsInfo& v = vps_data_[vps_id];
  v.vps_id = static_cast<int32_t>(vps_id);
  v.size = vps.size();
  v.data = VXNetCopyNalUnit(vps);
  SpsInfo& s = sps_data_[parsed_sps->sps_id];
  s.size = sps.size();
  s.width = static_cast<int32_t>(parsed_sps->width);
  s.height = static_cast<int32_t>(parsed_sps->height);
  s.vps_id = static_cast<int32_t>(parsed_sps->vps_id);
  s.data = VXNetCopyNalUnit(sps);
  PpsInfo& p = pps_data_[pps_id];
  p.sps_id = static_cast<int32_t>(pps_sps_id);
  p.size = pps.size();
  p.data = VXNetCopyNalUnit(pps);
  VD_LOGI << " SPS id " << parsed_sps->sps_id << " (referencing VPS " << parsed_sps->vps_id << ")"
          << " and PPS id " << pps_id << " (referencing SPS " << pps_sps_id << ")";
}

}  // namespace vexa
