#pragma once

// Reads SDP text (RFC 8866 as exchanged by JSEP) into a session description.
// Every number and field is checked before use; the first fault ends the
// reading with its text and line in the error record. Key material and ICE
// passwords never reach the record or a log line.

#include <string>
#include <string_view>

#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"

namespace webrtc {

struct SdpReadError {
  std::string line;
  std::string description;
};

// Fills `jdesc` (whose type the caller chose). False on failure, leaving
// `jdesc` without a description.
bool ParseSdpText(std::string_view text, JsepSessionDescription* jdesc, SdpReadError* error);

// One trickled candidate ("candidate:..." or "a=candidate:...").
bool ParseSdpCandidate(std::string_view text, cricket::Candidate* candidate, SdpReadError* error);
bool ParseSdpCandidate(std::string_view text, const std::string& transport_name,
                       cricket::Candidate* candidate, SdpReadError* error);

}  // namespace webrtc
