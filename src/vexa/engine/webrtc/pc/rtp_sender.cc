#include "src/vexa/engine/webrtc/pc/rtp_sender.h"

#include <string>

namespace webrtc {

bool UnimplementedRtpParameterHasValue(const RtpParameters& parameters) {
  if (!parameters.mid.empty()) return true;
  for (size_t i = 0; i < parameters.encodings.size(); ++i) {
    const RtpEncodingParameters& e = parameters.encodings[i];
    if (e.codec_payload_type || e.fec || e.rtx || e.dtx || e.ptime ||
        e.scale_resolution_down_by || e.scale_framerate_down_by ||
        !e.rid.empty() || !e.dependency_rids.empty()) {
      return true;
    }
    // `!(x == 1.0)` so that a NaN counts as different.
    if (i > 0 && (!(e.bitrate_priority == kDefaultBitratePriority) ||
                  !(e.network_priority == kDefaultBitratePriority))) {
      return true;
    }
  }
  return false;
}

RTCError CheckRtpParametersInvalidModificationAndValues(
    const RtpParameters& old_parameters, const RtpParameters& parameters) {
  if (parameters.encodings.size() != old_parameters.encodings.size()) {
    return LogAndReturnError(
        RTCError(RTCErrorType::INVALID_MODIFICATION,
                 "Attempted to set RtpParameters with different encoding count"));
  }
  if (!(parameters.rtcp == old_parameters.rtcp)) {
    return LogAndReturnError(
        RTCError(RTCErrorType::INVALID_MODIFICATION,
                 "Attempted to set RtpParameters with modified RTCP parameters"));
  }
  if (!(parameters.header_extensions == old_parameters.header_extensions)) {
    return LogAndReturnError(
        RTCError(RTCErrorType::INVALID_MODIFICATION,
                 "Attempted to set RtpParameters with modified header extensions"));
  }
  for (size_t i = 0; i < parameters.encodings.size(); ++i) {
    const RtpEncodingParameters& e = parameters.encodings[i];
    if (e.ssrc != old_parameters.encodings[i].ssrc) {
      return LogAndReturnError(
          RTCError(RTCErrorType::INVALID_MODIFICATION,
                   "Attempted to set RtpParameters with modified SSRC"));
    }
    // `!(x > 0)` so that a NaN is refused too.
    if (!(e.bitrate_priority > 0)) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_RANGE,
          "Attempted to set RtpParameters bitrate_priority to an invalid number. "
          "bitrate_priority must be > 0."));
    }
    if (e.max_bitrate_bps && e.min_bitrate_bps &&
        *e.max_bitrate_bps < *e.min_bitrate_bps) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_RANGE,
          "Attempted to set RtpParameters min bitrate larger than max bitrate."));
    }
    if (e.num_temporal_layers &&
        (*e.num_temporal_layers < 1 || *e.num_temporal_layers > 4)) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_RANGE,
          "Attempted to set RtpParameters num_temporal_layers to an invalid number."));
    }
    if (i > 0 && e.num_temporal_layers != parameters.encodings[i - 1].num_temporal_layers) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_MODIFICATION,
          "Attempted to set RtpParameters num_temporal_layers at encoding layer i: " +
              std::to_string(i) + " to a different value than other encoding layers."));
    }
  }
  return RTCError::OK();
}

}  // namespace webrtc
