#pragma once

// Parameter-set tracker of a received QuillVC1 stream (two-byte NAL headers,
// VPS, SPS and PPS): records the parameter sets announced in band, checks
// every random-access slice against them (a missing one asks for a key
// frame), gives the packet its SPS picture size, rewrites the payload into
// Annex B form and can put out-of-band parameter sets in front of key frames.
//
// Thread: no lock; the owner calls it from its packet-input path only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_annexb_rewriter.h"

namespace vexa {

class VXNetQuillVC1VpsSpsPpsTracker {
 public:
  VXNetFixResult fix_packet_bitstream(VXNetVCMPacket* packet);
  // NAL units with their two-byte headers; a rejected triple stores nothing.
  void insert_out_of_band_vps_sps_pps(const std::vector<uint8_t>& vps,
                                      const std::vector<uint8_t>& sps,
                                      const std::vector<uint8_t>& pps);

  struct VpsInfo {
    int32_t vps_id = -1;
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data;
  };
  using PpsInfo = VXNetPpsInfo;
  struct SpsInfo {
    size_t size = 0;
    int32_t width = -1;
    int32_t height = -1;
    int32_t vps_id = -1;
    std::unique_ptr<uint8_t[]> data;
  };
  const std::map<uint32_t, VpsInfo>& vps_map() const { return vps_data_; }
  const std::map<uint32_t, PpsInfo>& pps_map() const { return pps_data_; }
  const std::map<uint32_t, SpsInfo>& sps_map() const { return sps_data_; }

 private:
  int32_t& LastId(uint8_t type) { return last_ids_[type]; }

  std::map<uint32_t, VpsInfo> vps_data_;
  std::map<uint32_t, PpsInfo> pps_data_;
  std::map<uint32_t, SpsInfo> sps_data_;
  std::map<uint8_t, int32_t> last_ids_;
};

}  // namespace vexa
