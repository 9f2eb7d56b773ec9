// Feeds arbitrary bytes to the stream-start-info extension parser and turns
// what it reads into announced receive streams, as the peer connection does
// for streams seen before their description. The first byte picks the RTP
// stream id's length; the rest are the extension's bytes. A parsed extension
// writes back to the same bytes, and every announced stream is audio or
// video with a non-zero SSRC and the packet's stream id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/vexa/engine/webrtc/pc/vx_peer_connection.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t rid_size = data[0] % 17;
  ++data;
  --size;
  if (size < rid_size) return 0;
  const std::string rid(reinterpret_cast<const char*>(data), rid_size);
  data += rid_size;
  size -= rid_size;

  vexa::StreamStartInfo info;
  if (!vexa::StreamStartInfoExtension::Parse(data, size, info)) {
    if (size >= vexa::StreamStartInfoExtension::kSize) std::abort();
    return 0;
  }
  uint8_t written[vexa::StreamStartInfoExtension::kSize] = {};
  if (!vexa::StreamStartInfoExtension::Write(written, sizeof(written), info)) std::abort();
  if (std::memcmp(written, data, sizeof(written)) != 0) std::abort();

  std::vector<vexa::VXStreamStartRecord> records;
  for (int i : {1, 0}) {
    const vexa::StreamStartEntry& e = info.entries[static_cast<size_t>(i)];
    vexa::VXStreamStartRecord r;
    r.kind = e.field2;
    r.rid = rid;
    r.ssrc = e.word1;
    r.associated_ssrc = e.word1 + 1;
    r.value = e.word2;
    r.level = e.field3;
    r.flag_set = e.flags != 0;
    r.flag_clear = !r.flag_set;
    records.push_back(r);
  }
  for (const webrtc::VXReceiveStreamParams& p : webrtc::ReceiveStreamParamsFromStartRecords(records)) {
    if (p.type != 1 && p.type != 2) std::abort();
    if (p.ssrc == 0 || p.stream_id != rid || rid.empty()) std::abort();
    if (p.rtx_ssrc != p.ssrc + 1) std::abort();
  }
  return 0;
}
