#pragma once

// SDP text (RFC 8866) of a session description, with the engine's own lines.
// The writer never fails; it only leaves out what is absent.

#include <string>

#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"

namespace webrtc {

// Empty when the object holds no session description.
std::string WriteSdpText(const JsepSessionDescription& jdesc);
// The same text for a log line: ICE passwords and SDES keys masked ("***")
// by the project's one credential mask.
std::string WriteSdpTextForLog(const JsepSessionDescription& jdesc);
// "candidate:..." with the ufrag extension, without "a=" and line end.
std::string WriteSdpCandidate(const cricket::Candidate& candidate);
// "a=crypto:<tag> <suite> <key params>[ <session params>]" without line end.
// Carries key material: never for logs.
std::string WriteCryptoAttribute(const cricket::CryptoParams& crypto);

}  // namespace webrtc
