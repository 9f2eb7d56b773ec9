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

// Tracks read from a=ssrc lines without any msid form get a random id each
// time; blank them so two readings compare.
void BlankRandomTrackIds(webrtc::JsepSessionDescription* jdesc) {
  cricket::SessionDescription* desc = jdesc->description();
  if ((desc->msid_signaling() &
       (cricket::kMsidSignalingMediaSection | cricket::kMsidSignalingSsrcAttribute)) != 0) {
    return;
  }
  for (cricket::ContentInfo& content : desc->contents()) {
    for (cricket::StreamParams& track : content.media_description()->mutable_streams()) {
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
    std::fprintf(stderr, "second and third reading differ:\n%s\n---\n%s\n", written2.c_str(),
                 written3.c_str());
    std::abort();
  }
  if ((second->description()->msid_signaling() & 3) != 0 && written2 != written3) {
    std::fprintf(stderr, "written texts differ:\n%s\n---\n%s\n", written2.c_str(),
                 written3.c_str());
    std::abort();
  }
  return 0;
}
