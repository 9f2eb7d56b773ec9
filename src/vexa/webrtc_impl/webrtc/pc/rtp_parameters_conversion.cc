#include "src/vexa/webrtc_impl/webrtc/pc/rtp_parameters_conversion.h"

#include <set>
#include <type_traits>

#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

constexpr int kVideoClockRate = 90000;

RTCError ConversionError(RTCErrorType type, std::string message) {
  return LogAndReturnError(RTCError(type, std::move(message)));
}

template <class C>
void FillFeedback(const C& codec, std::vector<RtcpFeedback>* out) {
  for (const cricket::FeedbackParam& param : codec.feedback_params.params()) {
    if (std::optional<RtcpFeedback> feedback = RtcpFeedbackFromParam(param)) {
      out->push_back(*feedback);
    }
  }
}

}  // namespace

std::optional<RtcpFeedback> RtcpFeedbackFromParam(const cricket::FeedbackParam& param) {
  const std::string& id = param.id();
  const std::string& p = param.param();
  if (id == "ccm") {
    if (p == "fir") return RtcpFeedback(RtcpFeedbackType::CCM, RtcpFeedbackMessageType::FIR);
    RTC_LOG(LS_WARNING) << "Unsupported parameter for CCM RTCP feedback: " << p;
    return std::nullopt;
  }
  if (id == "nack") {
    if (p.empty()) return RtcpFeedback(RtcpFeedbackType::NACK, RtcpFeedbackMessageType::GENERIC_NACK);
    if (p == "pli") return RtcpFeedback(RtcpFeedbackType::NACK, RtcpFeedbackMessageType::PLI);
    RTC_LOG(LS_WARNING) << "Unsupported parameter for NACK RTCP feedback: " << p;
    return std::nullopt;
  }
  if (id == "goog-remb") {
    if (p.empty()) return RtcpFeedback(RtcpFeedbackType::REMB);
    RTC_LOG(LS_WARNING) << "Unsupported parameter for REMB RTCP feedback: " << p;
    return std::nullopt;
  }
  if (id == "transport-cc") {
    if (p.empty()) return RtcpFeedback(RtcpFeedbackType::TRANSPORT_CC);
    RTC_LOG(LS_WARNING) << "Unsupported parameter for transport-cc RTCP feedback: " << p;
    return std::nullopt;
  }
  RTC_LOG(LS_WARNING) << "Unsupported RTCP feedback type: " << id;
  return std::nullopt;
}

RTCErrorOr<cricket::FeedbackParam> FeedbackParamFromRtcpFeedback(const RtcpFeedback& feedback) {
  const RTCErrorType invalid = RTCErrorType::INVALID_PARAMETER;
  switch (feedback.type) {
    case RtcpFeedbackType::CCM:
      if (!feedback.message_type) {
        return ConversionError(invalid, "Missing message type in CCM RtcpFeedback.");
      }
      if (*feedback.message_type != RtcpFeedbackMessageType::FIR) {
        return ConversionError(invalid, "Invalid message type in CCM RtcpFeedback.");
      }
      return cricket::FeedbackParam("ccm", "fir");
    case RtcpFeedbackType::NACK:
      if (!feedback.message_type) {
        return ConversionError(invalid, "Missing message type in NACK RtcpFeedback.");
      }
      if (*feedback.message_type == RtcpFeedbackMessageType::GENERIC_NACK) {
        return cricket::FeedbackParam("nack");
      }
      if (*feedback.message_type == RtcpFeedbackMessageType::PLI) {
        return cricket::FeedbackParam("nack", "pli");
      }
      return ConversionError(invalid, "Invalid message type in NACK RtcpFeedback.");
    case RtcpFeedbackType::REMB:
      if (feedback.message_type) {
        return ConversionError(invalid, "Didn't expect message type in REMB RtcpFeedback.");
      }
      return cricket::FeedbackParam("goog-remb");
    case RtcpFeedbackType::TRANSPORT_CC:
      if (feedback.message_type) {
        return ConversionError(invalid,
                               "Didn't expect message type in transport-cc RtcpFeedback.");
      }
      return cricket::FeedbackParam("transport-cc");
    default:
      return ConversionError(invalid, "Unsupported RTCP feedback type.");
  }
}

template <class C>
RTCErrorOr<C> CodecFromCodecParameters(const RtpCodecParameters& parameters) {
  C codec;
  if constexpr (std::is_same_v<C, cricket::AudioCodec>) {
    if (parameters.kind != cricket::MEDIA_TYPE_AUDIO) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER,
                             "Can't use video codec with audio sender or receiver.");
    }
    if (!parameters.num_channels) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER,
                             "Missing number of channels for audio codec.");
    }
    if (*parameters.num_channels <= 0) {
      return ConversionError(RTCErrorType::INVALID_RANGE, "Number of channels must be positive.");
    }
    codec.channels = static_cast<size_t>(*parameters.num_channels);
    if (!parameters.clock_rate) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER, "Missing codec clock rate.");
    }
    if (*parameters.clock_rate <= 0) {
      return ConversionError(RTCErrorType::INVALID_RANGE, "Clock rate must be positive.");
    }
    codec.clockrate = *parameters.clock_rate;
  } else {
    if (parameters.kind != cricket::MEDIA_TYPE_VIDEO) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER,
                             "Can't use audio codec with video sender or receiver.");
    }
    if (parameters.num_channels) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER,
                             "Video codec shouldn't have num_channels.");
    }
    if (!parameters.clock_rate) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER, "Missing codec clock rate.");
    }
    if (*parameters.clock_rate != kVideoClockRate) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER, "Video clock rate must be 90000.");
    }
  }
  codec.name = parameters.name;
  if (parameters.payload_type < 0 || parameters.payload_type > 127) {
    return ConversionError(RTCErrorType::INVALID_RANGE,
                           "Invalid payload type: " + std::to_string(parameters.payload_type));
  }
  codec.id = parameters.payload_type;
  for (const RtcpFeedback& feedback : parameters.rtcp_feedback) {
    RTCErrorOr<cricket::FeedbackParam> param = FeedbackParamFromRtcpFeedback(feedback);
    if (!param.ok()) return param.MoveError();
    codec.AddFeedbackParam(param.value());
  }
  for (const auto& [name, value] : parameters.parameters) codec.SetParam(name, value);
  return codec;
}

template <class C>
RTCErrorOr<std::vector<C>> CodecsFromCodecParameters(
    const std::vector<RtpCodecParameters>& parameters) {
  std::vector<C> codecs;
  std::set<int> seen;
  for (const RtpCodecParameters& p : parameters) {
    RTCErrorOr<C> codec = CodecFromCodecParameters<C>(p);
    if (!codec.ok()) return codec.MoveError();
    if (!seen.insert(p.payload_type).second) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER,
                             "Duplicate payload type: " + std::to_string(p.payload_type));
    }
    codecs.push_back(codec.value());
  }
  return codecs;
}

RTCErrorOr<std::vector<RtpExtension>> ExtensionsFromParameters(
    const std::vector<RtpExtension>& extensions) {
  std::vector<RtpExtension> out;
  std::set<int> seen;
  for (const RtpExtension& e : extensions) {
    if (e.id < 1 || e.id > 255) {
      return ConversionError(RTCErrorType::INVALID_RANGE,
                             "Invalid header extension id: " + std::to_string(e.id));
    }
    if (!seen.insert(e.id).second) {
      return ConversionError(RTCErrorType::INVALID_PARAMETER,
                             "Duplicate header extension id: " + std::to_string(e.id));
    }
    out.push_back(e);
  }
  return out;
}

RTCErrorOr<cricket::StreamParamsVec> StreamsFromEncodings(
    const std::vector<RtpEncodingParameters>& encodings) {
  if (encodings.size() > 1) {
    return ConversionError(
        RTCErrorType::UNSUPPORTED_PARAMETER,
        "ORTC API implementation doesn't currently support simulcast or layered encodings.");
  }
  cricket::StreamParamsVec streams;
  if (encodings.empty()) return streams;
  const RtpEncodingParameters& encoding = encodings[0];
  const bool rtx_ssrc = encoding.rtx && encoding.rtx->ssrc;
  if (rtx_ssrc && !encoding.ssrc) {
    return ConversionError(RTCErrorType::UNSUPPORTED_PARAMETER,
                           "Setting an RTX SSRC explicitly while leaving the primary SSRC unset "
                           "is not currently supported.");
  }
  if (encoding.ssrc) {
    cricket::StreamParams stream;
    stream.add_ssrc(*encoding.ssrc);
    if (rtx_ssrc) {
      stream.add_ssrc(*encoding.rtx->ssrc);
      stream.ssrc_groups.emplace_back(cricket::kFidSsrcGroupSemantics,
                                      std::vector<uint32_t>{*encoding.ssrc, *encoding.rtx->ssrc});
    }
    streams.push_back(stream);
  }
  return streams;
}

namespace {

// The members a codec capability and codec parameters share.
template <class C, class R>
void FillCodecRecord(const C& codec, R* record) {
  record->name = codec.name;
  record->kind = std::is_same_v<C, cricket::AudioCodec> ? cricket::MEDIA_TYPE_AUDIO
                                                        : cricket::MEDIA_TYPE_VIDEO;
  record->clock_rate = codec.clockrate;
  FillFeedback(codec, &record->rtcp_feedback);
  if constexpr (std::is_same_v<C, cricket::AudioCodec>) {
    record->num_channels = static_cast<int>(codec.channels);
  }
  record->parameters.insert(codec.params.begin(), codec.params.end());
}

}  // namespace

template <class C>
RtpCodecCapability CodecCapabilityFromCodec(const C& codec) {
  RtpCodecCapability capability;
  FillCodecRecord(codec, &capability);
  capability.preferred_payload_type = codec.id;
  return capability;
}

template <class C>
RtpCodecParameters CodecParametersFromCodec(const C& codec) {
  RtpCodecParameters parameters;
  FillCodecRecord(codec, &parameters);
  parameters.payload_type = codec.id;
  return parameters;
}

template <class C>
RtpCapabilities CapabilitiesFromCodecs(const std::vector<C>& codecs,
                                       const std::vector<RtpExtension>& extensions) {
  RtpCapabilities capabilities;
  bool have_red = false;
  bool have_hxfec = false;
  bool have_flexfec = false;
  bool have_rtx = false;
  for (const C& codec : codecs) {
    if (codec.name == "red") have_red = true;
    if (codec.name == "hxfec") have_hxfec = true;
    if (codec.name == "flexfec-03") have_flexfec = true;
    const bool rtx = codec.name == cricket::kRtxCodecName;
    if (rtx) {
      if (have_rtx) continue;
      have_rtx = true;
    }
    RtpCodecCapability capability = CodecCapabilityFromCodec(codec);
    if (rtx) capability.parameters.clear();
    capabilities.codecs.push_back(std::move(capability));
  }
  for (const RtpExtension& e : extensions) {
    capabilities.header_extensions.emplace_back(e.uri, e.id);
  }
  if (have_red) capabilities.fec.push_back(FecMechanism::RED);
  if (have_red && have_hxfec) capabilities.fec.push_back(FecMechanism::RED_AND_ULPFEC);
  if (have_flexfec) capabilities.fec.push_back(FecMechanism::FLEXFEC);
  return capabilities;
}

template <class C>
RtpParameters RtpParametersFromCodecs(const std::vector<C>& codecs,
                                      const std::vector<RtpExtension>& extensions,
                                      const cricket::StreamParamsVec& streams) {
  RtpParameters parameters;
  for (const C& codec : codecs) parameters.codecs.push_back(CodecParametersFromCodec(codec));
  for (const RtpExtension& e : extensions) parameters.header_extensions.emplace_back(e.uri, e.id);
  parameters.encodings = EncodingsFromStreams(streams);
  return parameters;
}

std::vector<RtpEncodingParameters> EncodingsFromStreams(const cricket::StreamParamsVec& streams) {
  std::vector<RtpEncodingParameters> encodings;
  for (const cricket::StreamParams& stream : streams) {
    RtpEncodingParameters encoding;
    encoding.ssrc = stream.first_ssrc();
    const cricket::SsrcGroup* fid = stream.get_ssrc_group(cricket::kFidSsrcGroupSemantics);
    if (fid != nullptr && fid->ssrcs.size() >= 2 && fid->ssrcs[0] == stream.first_ssrc()) {
      encoding.rtx = RtpRtxParameters(fid->ssrcs[1]);
    }
    encodings.push_back(encoding);
  }
  return encodings;
}

#define INSTANTIATE_CONVERSIONS(C)                                                              \
  template RTCErrorOr<C> CodecFromCodecParameters<C>(const RtpCodecParameters&);                \
  template RTCErrorOr<std::vector<C>> CodecsFromCodecParameters<C>(                             \
      const std::vector<RtpCodecParameters>&);                                                  \
  template RtpCodecCapability CodecCapabilityFromCodec<C>(const C&);                            \
  template RtpCodecParameters CodecParametersFromCodec<C>(const C&);                            \
  template RtpCapabilities CapabilitiesFromCodecs<C>(const std::vector<C>&,                     \
                                                     const std::vector<RtpExtension>&);         \
  template RtpParameters RtpParametersFromCodecs<C>(                                            \
      const std::vector<C>&, const std::vector<RtpExtension>&, const cricket::StreamParamsVec&);
INSTANTIATE_CONVERSIONS(cricket::AudioCodec)
INSTANTIATE_CONVERSIONS(cricket::VideoCodec)
#undef INSTANTIATE_CONVERSIONS

}  // namespace webrtc
