#pragma once

// Conversions between the public RTP parameter records and the negotiated
// codec model, header-extension entries and stream records.

#include <optional>
#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"

namespace webrtc {

// A refusal is a warning and no result.
std::optional<RtcpFeedback> RtcpFeedbackFromParam(const cricket::FeedbackParam& param);
RTCErrorOr<cricket::FeedbackParam> FeedbackParamFromRtcpFeedback(const RtcpFeedback& feedback);

// C is cricket::AudioCodec or cricket::VideoCodec.
template <class C>
RTCErrorOr<C> CodecFromCodecParameters(const RtpCodecParameters& parameters);
template <class C>
RTCErrorOr<std::vector<C>> CodecsFromCodecParameters(
    const std::vector<RtpCodecParameters>& parameters);
RTCErrorOr<std::vector<RtpExtension>> ExtensionsFromParameters(
    const std::vector<RtpExtension>& extensions);
// At most one encoding; none gives no stream.
RTCErrorOr<cricket::StreamParamsVec> StreamsFromEncodings(
    const std::vector<RtpEncodingParameters>& encodings);

template <class C>
RtpCodecCapability CodecCapabilityFromCodec(const C& codec);
template <class C>
RtpCodecParameters CodecParametersFromCodec(const C& codec);
// The engine's FEC codec "hxfec" stands where ULPFEC would.
template <class C>
RtpCapabilities CapabilitiesFromCodecs(const std::vector<C>& codecs,
                                       const std::vector<RtpExtension>& extensions);
template <class C>
RtpParameters RtpParametersFromCodecs(const std::vector<C>& codecs,
                                      const std::vector<RtpExtension>& extensions,
                                      const cricket::StreamParamsVec& streams);
std::vector<RtpEncodingParameters> EncodingsFromStreams(const cricket::StreamParamsVec& streams);

}  // namespace webrtc
