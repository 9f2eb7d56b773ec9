#pragma once

// Text forms of a=rid (RFC 8851) and a=simulcast (RFC 8853) values.

#include <string>
#include <string_view>

#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"

namespace cricket {

// "<id> send|recv[ pt=<pt>,...[;<name>[=<value>]]...]"
std::string WriteRidValue(const RidDescription& rid);
// False with `error` set when the value is malformed.
bool ReadRidValue(std::string_view value, RidDescription* rid, std::string* error);

// "send <layers>[ recv <layers>]": layers separated by ";", alternatives by
// ",", a paused layer prefixed "~".
std::string WriteSimulcastValue(const SimulcastDescription& simulcast);
bool ReadSimulcastValue(std::string_view value, SimulcastDescription* simulcast,
                        std::string* error);

}  // namespace cricket
