// H.264 RTP payloads through the depacketizer.
#include "fuzz/depacketizer_fuzz_check.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_h264.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDepacketizer<vexa::RtpDepacketizerH264, vexa::RTPVideoHeaderH264>(
      data, size, [](const vexa::ParsedPayload& p) { return p.video.h264_header.get(); });
  return 0;
}
