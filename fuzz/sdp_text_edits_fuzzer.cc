// Runs the session-description text edits on fuzzed texts and checks what
// each edit promises: line form, dropped lines, idempotence of the strip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vexa/webrtc_impl/webrtc/pc/sdp_text_edits.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

// Every kept line is non-empty and ends with "\n".
bool WellFormed(const std::string& out) {
  return out.empty() || (out.back() == '\n' && out.find("\n\n") == std::string::npos &&
                         out.front() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  // First byte: track type and transport kind; then the stream id up to the
  // first NUL; the rest is the description text.
  const int track_type = data[0] & 3;
  const int transport_kind = (data[0] >> 2) & 1;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const std::string stream_id = nul == std::string::npos ? std::string() : rest.substr(0, nul);
  const std::string text = nul == std::string::npos ? rest : rest.substr(nul + 1);
  // Stream ids are the engine's own one-line ids.
  if (stream_id.find('\n') != std::string::npos) return 0;

  const std::string stripped = vexa::StripTransportLines(text, transport_kind);
  Check(WellFormed(stripped), "strip: malformed output");
  Check(stripped.find("a=ice-pwd") == std::string::npos, "strip: ICE password kept");
  Check(stripped.find("a=crypto") == std::string::npos, "strip: crypto line kept");
  Check(vexa::StripTransportLines(stripped, transport_kind) == stripped, "strip: not idempotent");

  const std::string type = vexa::SdpMediaTypeName(track_type);
  const std::string removed = vexa::RemoveStreamSsrcLines(text, stream_id, type);
  Check(WellFormed(removed), "remove: malformed output");
  Check(removed.size() <= text.size() + 1, "remove: output grew");

  vexa::IncrementalAnswerStore store;
  store.streams[stream_id];
  store.streams["other"].is_publish = true;
  const std::string merged = vexa::MergeIncrementalAnswer(&store, stream_id, text, track_type);
  if (!WellFormed(merged)) std::fprintf(stderr, "%s\n", merged.c_str());
  Check(WellFormed(merged), "merge: malformed output");
  // A second merge of the same answer gives the same text.
  Check(vexa::MergeIncrementalAnswer(&store, stream_id, text, track_type) == merged,
        "merge: not stable");
  return 0;
}
