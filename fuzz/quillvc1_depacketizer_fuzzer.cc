// QuillVC1 RTP payloads through the depacketizer.
#include "fuzz/depacketizer_fuzz_check.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_quillvc1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDepacketizer<vexa::VXNetRtpDepacketizerQuillVC1, vexa::RTPVideoHeaderQuillVC1>(
      data, size, [](const vexa::ParsedPayload& p) { return p.video.quillvc1_header.get(); });
  return 0;
}
