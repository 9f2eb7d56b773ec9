#pragma once

// Parameter-set tracker of a received H.264 stream: records the SPS and PPS
// ids the stream announces (and the picture size that came with each SPS),
// checks key-frame slices against them, rewrites every packet's payload into
// Annex B form (a 4-byte start code before each NAL unit, aggregation packets
// split) and puts parameter sets supplied out of band in front of each IDR.
//
// Thread: no lock; the owner calls it from its packet-input path only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_annexb_rewriter.h"

namespace vexa {

class VXNetH264SpsPpsTracker {
 public:
  VXNetFixResult fix_packet_bitstream(VXNetVCMPacket* packet);
  // NAL units with their header byte; rejected pairs store nothing.
  void insert_out_of_band(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps);

  using PpsInfo = VXNetPpsInfo;
  struct SpsInfo {
    size_t size = 0;
    int32_t width = -1;
    int32_t height = -1;
    std::unique_ptr<uint8_t[]> data;
  };
  const std::map<uint32_t, PpsInfo>& pps_map() const { return pps_data_; }
  const std::map<uint32_t, SpsInfo>& sps_map() const { return sps_data_; }

 private:
  std::map<uint32_t, PpsInfo> pps_data_;
  std::map<uint32_t, SpsInfo> sps_data_;
};

}  // namespace vexa
