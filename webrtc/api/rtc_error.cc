#include "webrtc/api/rtc_error.h"

#include "webrtc/rtc_base/logging.h"

namespace webrtc {

const char* ToString(RTCErrorType type) {
  static constexpr const char* kNames[] = {
      "NONE",          "UNSUPPORTED_OPERATION", "UNSUPPORTED_PARAMETER",
      "INVALID_PARAMETER", "INVALID_RANGE",     "SYNTAX_ERROR",
      "INVALID_STATE", "INVALID_MODIFICATION",  "NETWORK_ERROR",
      "RESOURCE_EXHAUSTED", "INTERNAL_ERROR"};
  const int index = static_cast<int>(type);
  if (index < 0 || index >= static_cast<int>(std::size(kNames))) return "UNKNOWN";
  return kNames[index];
}

std::string RTCError::ToLogString() const {
  return message_ + " (" + ToString(type_) + ")";
}

RTCError LogAndReturnError(RTCError error) {
  RTC_LOG(LS_ERROR) << error.ToLogString();
  return error;
}

}  // namespace webrtc
