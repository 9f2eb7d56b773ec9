// Reads fuzzed SDP text; whatever reads must write and read again, and from
// the first written text on, reading and writing must be a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vexa/webrtc_impl/webrtc/pc/sdp_reader.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_writer.h"
#include "webrtc/rtc_base/logging.h"

namespace {

// A track read from a=ssrc lines whose id no written line carries (no ssrc
// msid lines, and no single-track a=msid line) gets a random id at every
// reading; blank such ids so two readings compare.
void BlankRandomTrackIds(webrtc::JsepSessionDescription* jdesc) {
  cricket::SessionDescription* desc = jdesc->description();
  const int bits = desc->msid_signaling();
  if (bits & cricket::kMsidSignalingSsrcAttribute) return;
  for (cricket::ContentInfo& content : desc->contents()) {
    auto& tracks = content.media_description()->mutable_streams();
    if ((bits & cricket::kMsidSignalingMediaSection) && tracks.size() == 1) continue;
    for (cricket::StreamParams& track : tracks) {
      if (track.has_ssrcs()) track.id.clear();
    }
  }
}

std::unique_ptr<webrtc::JsepSessionDescription> ReadOrDie(const std::string& text) {
  auto jdesc = std::make_unique<webrtc::JsepSessionDescription>(webrtc::SdpType::kOffer);
  webrtc::SdpReadError error;
  if (!webrtc::ParseSdpText(text, jdesc.get(), &error)) {
    std::fprintf(stderr, "written text does not read back: %s | %s\n%s\n",
                 error.description.c_str(), error.line.c_str(), text.c_str());
    std::abort();
  }
  return jdesc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  webrtc::JsepSessionDescription first(webrtc::SdpType::kOffer);
  webrtc::SdpReadError error;
  if (!webrtc::ParseSdpText(text, &first, &error)) return 0;
  const std::string written1 = webrtc::WriteSdpText(first);
  auto second = ReadOrDie(written1);
  const std::string written2 = webrtc::WriteSdpText(*second);
  auto third = ReadOrDie(written2);
  const std::string written3 = webrtc::WriteSdpText(*third);
  BlankRandomTrackIds(second.get());
  BlankRandomTrackIds(third.get());
  if (!(*second == *third)) {
    const auto& c2 = second->description()->contents();
    const auto& c3 = third->description()->contents();
    for (size_t i = 0; i < c2.size() && i < c3.size(); ++i) {
      if (!(c2[i] == c3[i])) std::fprintf(stderr, "section %zu differs\n", i);
    }
    std::fprintf(stderr, "transports %d groups %d candidates %d flags %d/%d %d/%d\n",
                 second->description()->transport_infos() == third->description()->transport_infos(),
                 second->description()->groups() == third->description()->groups(),
                 second->number_of_mediasections() == third->number_of_mediasections(),
                 second->description()->msid_signaling(), third->description()->msid_signaling(),
                 second->description()->msid_supported(), third->description()->msid_supported());
    std::fprintf(stderr, "second and third reading differ:\n%s\n---\n%s\n", written2.c_str(),
                 written3.c_str());
    std::abort();
  }
  if (written2 != written3) {
    std::fprintf(stderr, "written texts differ:\n%s\n---\n%s\n", written2.c_str(),
                 written3.c_str());
    std::abort();
  }
  return 0;
}
