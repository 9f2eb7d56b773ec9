// sprop-parameter-sets text, then the parameter sets it names, into the
// H.264 and QuillVC1 trackers; also the input as a packet to convert.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sprop_parameter_sets.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_h264_sps_pps_tracker.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_quillvc1_vps_sps_pps_tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vexa::VXNetH264SpropParameterSets sprop;
  vexa::VXNetH264SpsPpsTracker h264;
  if (sprop.decode_sprop(text)) h264.insert_out_of_band(sprop.sps_nalu(), sprop.pps_nalu());

  // The raw input split in three as parameter sets.
  const std::vector<uint8_t> bytes(data, data + size);
  const size_t third = size / 3;
  const std::vector<uint8_t> a(bytes.begin(), bytes.begin() + third);
  const std::vector<uint8_t> b(bytes.begin() + third, bytes.begin() + 2 * third);
  const std::vector<uint8_t> c(bytes.begin() + 2 * third, bytes.end());
  h264.insert_out_of_band(a, c);
  vexa::VXNetQuillVC1VpsSpsPpsTracker quillvc1;
  quillvc1.insert_out_of_band_vps_sps_pps(a, b, c);

  // The input as an aggregate and as a single unit carrying an IDR.
  for (int aggregate = 0; aggregate < 2; ++aggregate) {
    for (int32_t codec : {3, 4}) {
      vexa::VXNetVCMPacket p;
      p.codec = codec;
      p.video_header.is_first_packet_in_frame = true;
      auto header = std::make_shared<vexa::RTPVideoHeaderH264>();
      header->packetization_type = aggregate;
      header->nalus_length = size > 0 ? 1 + data[0] % 9 : 0;
      for (size_t k = 0; k < header->nalus_length; ++k) {
        header->nalus[k] = vexa::NaluInfo{static_cast<uint8_t>(k == 0 ? (codec == 3 ? 5 : 19) : 1),
                                          0, 0, size > 1 ? data[1] % 3 : 0, 0};
      }
      if (codec == 3) {
        p.video_header.h264_header = header;
      } else {
        p.video_header.quillvc1_header = std::make_shared<vexa::RTPVideoHeaderQuillVC1>();
        static_cast<vexa::RTPVideoHeaderH264&>(*p.video_header.quillvc1_header) = *header;
      }
      p.SetPayload(data, size);
      if (codec == 3) {
        h264.fix_packet_bitstream(&p);
      } else {
        quillvc1.fix_packet_bitstream(&p);
      }
    }
  }
  return 0;
}
