#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "src/vexa/engine/webrtc/pc/rtp_sender.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

// A set of two encodings with RTCP, extensions and SSRCs filled in.
RtpParameters Base() {
  RtpParameters p;
  p.rtcp.ssrc = 1111;
  p.rtcp.cname = "cname";
  p.header_extensions = {RtpExtension("urn:a", 1), RtpExtension("urn:b", 2, true)};
  p.encodings.resize(2);
  p.encodings[0].ssrc = 10;
  p.encodings[1].ssrc = 20;
  return p;
}

class LineCapture : public rtc::LogSink {
 public:
  LineCapture() { rtc::LogMessage::AddLogToStream(this, rtc::LS_ERROR); }
  ~LineCapture() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& line) override { lines += line; }
  std::string lines;
};

TEST(RtpParameterChecks, ModificationAndRangeTable) {
  struct Case {
    const char* name;
    std::function<void(RtpParameters&)> change;  // applied to the new set
    RTCErrorType expected;
    const char* message;  // exact text, empty when OK
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"unchanged", [](RtpParameters&) {}, RTCErrorType::NONE, ""},
      {"codecs, degradation and transaction are not examined",
       [](RtpParameters& p) {
         p.codecs.emplace_back();
         p.transaction_id = "t";
         p.degradation_preference = DegradationPreference::DISABLED;
         p.encodings[1].max_framerate = 5;
       },
       RTCErrorType::NONE, ""},
      {"encoding added", [](RtpParameters& p) { p.encodings.emplace_back(); },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with different encoding count"},
      {"rtcp ssrc dropped", [](RtpParameters& p) { p.rtcp.ssrc.reset(); },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified RTCP parameters"},
      {"rtcp cname", [](RtpParameters& p) { p.rtcp.cname = "Cname"; },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified RTCP parameters"},
      {"rtcp mux", [](RtpParameters& p) { p.rtcp.mux = false; },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified RTCP parameters"},
      {"rtcp reduced size", [](RtpParameters& p) { p.rtcp.reduced_size = true; },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified RTCP parameters"},
      {"extensions reordered",
       [](RtpParameters& p) { std::swap(p.header_extensions[0], p.header_extensions[1]); },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified header extensions"},
      {"extension encrypt flag", [](RtpParameters& p) { p.header_extensions[0].encrypt = true; },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified header extensions"},
      {"second ssrc changed", [](RtpParameters& p) { p.encodings[1].ssrc = 21; },
       RTCErrorType::INVALID_MODIFICATION, "Attempted to set RtpParameters with modified SSRC"},
      {"first ssrc dropped", [](RtpParameters& p) { p.encodings[0].ssrc.reset(); },
       RTCErrorType::INVALID_MODIFICATION, "Attempted to set RtpParameters with modified SSRC"},
      {"bitrate priority zero", [](RtpParameters& p) { p.encodings[0].bitrate_priority = 0; },
       RTCErrorType::INVALID_RANGE,
       "Attempted to set RtpParameters bitrate_priority to an invalid number. "
       "bitrate_priority must be > 0."},
      {"bitrate priority NaN", [nan](RtpParameters& p) { p.encodings[1].bitrate_priority = nan; },
       RTCErrorType::INVALID_RANGE,
       "Attempted to set RtpParameters bitrate_priority to an invalid number. "
       "bitrate_priority must be > 0."},
      {"min above max",
       [](RtpParameters& p) {
         p.encodings[0].max_bitrate_bps = 100;
         p.encodings[0].min_bitrate_bps = 101;
       },
       RTCErrorType::INVALID_RANGE,
       "Attempted to set RtpParameters min bitrate larger than max bitrate."},
      {"min equal to max",
       [](RtpParameters& p) {
         p.encodings[0].max_bitrate_bps = 100;
         p.encodings[0].min_bitrate_bps = 100;
       },
       RTCErrorType::NONE, ""},
      {"min without max", [](RtpParameters& p) { p.encodings[0].min_bitrate_bps = 1 << 30; },
       RTCErrorType::NONE, ""},
      {"temporal layers 4 on both",
       [](RtpParameters& p) { p.encodings[0].num_temporal_layers = p.encodings[1].num_temporal_layers = 4; },
       RTCErrorType::NONE, ""},
      {"temporal layers 1 on both",
       [](RtpParameters& p) { p.encodings[0].num_temporal_layers = p.encodings[1].num_temporal_layers = 1; },
       RTCErrorType::NONE, ""},
      {"temporal layers 0", [](RtpParameters& p) { p.encodings[0].num_temporal_layers = 0; },
       RTCErrorType::INVALID_RANGE,
       "Attempted to set RtpParameters num_temporal_layers to an invalid number."},
      {"temporal layers 5 fails the range before the mismatch",
       [](RtpParameters& p) {
         p.encodings[0].num_temporal_layers = 5;
         p.encodings[1].num_temporal_layers = 2;
       },
       RTCErrorType::INVALID_RANGE,
       "Attempted to set RtpParameters num_temporal_layers to an invalid number."},
      {"temporal layers 2 then 3",
       [](RtpParameters& p) {
         p.encodings[0].num_temporal_layers = 2;
         p.encodings[1].num_temporal_layers = 3;
       },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters num_temporal_layers at encoding layer i: 1 to a "
       "different value than other encoding layers."},
      {"temporal layers set on the second only",
       [](RtpParameters& p) { p.encodings[1].num_temporal_layers = 2; },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters num_temporal_layers at encoding layer i: 1 to a "
       "different value than other encoding layers."},
      {"RTCP is checked before the SSRC",
       [](RtpParameters& p) {
         p.rtcp.cname = "x";
         p.encodings[0].ssrc = 99;
       },
       RTCErrorType::INVALID_MODIFICATION,
       "Attempted to set RtpParameters with modified RTCP parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RtpParameters old_parameters = Base();
    RtpParameters parameters = Base();
    c.change(parameters);
    LineCapture capture;
    const RTCError error = CheckRtpParametersInvalidModificationAndValues(old_parameters, parameters);
    EXPECT_EQ(error.type(), c.expected);
    EXPECT_STREQ(error.message(), c.message);
    if (c.expected == RTCErrorType::NONE) {
      EXPECT_EQ(capture.lines, "");
    } else {
      // Logged at error level as message, " (", type name, ")".
      EXPECT_NE(capture.lines.find(std::string(c.message) + " (" + ToString(c.expected) + ")"),
                std::string::npos)
          << capture.lines;
    }
  }
}

TEST(RtpParameterChecks, EmptyEncodingListsPassWhateverElseDiffers) {
  RtpParameters old_parameters;
  RtpParameters parameters;
  parameters.codecs.emplace_back();
  parameters.mid = "x";
  EXPECT_TRUE(CheckRtpParametersInvalidModificationAndValues(old_parameters, parameters).ok());
}

TEST(RtpParameterChecks, UnimplementedValuesTable) {
  struct Case {
    const char* name;
    std::function<void(RtpParameters&)> change;
    bool unimplemented;
  };
  const Case cases[] = {
      {"defaults", [](RtpParameters&) {}, false},
      {"mid", [](RtpParameters& p) { p.mid = "0"; }, true},
      {"codec payload type", [](RtpParameters& p) { p.encodings[1].codec_payload_type = 96; }, true},
      {"fec", [](RtpParameters& p) { p.encodings[0].fec = RtpFecParameters(); }, true},
      {"rtx", [](RtpParameters& p) { p.encodings[0].rtx = RtpRtxParameters(5); }, true},
      {"dtx", [](RtpParameters& p) { p.encodings[0].dtx = DtxStatus::DISABLED; }, true},
      {"ptime", [](RtpParameters& p) { p.encodings[0].ptime = 20; }, true},
      {"resolution scale 1.0", [](RtpParameters& p) { p.encodings[0].scale_resolution_down_by = 1.0; }, true},
      {"framerate scale", [](RtpParameters& p) { p.encodings[1].scale_framerate_down_by = 2.0; }, true},
      {"rid", [](RtpParameters& p) { p.encodings[0].rid = "h"; }, true},
      {"dependency rids", [](RtpParameters& p) { p.encodings[0].dependency_rids = {"l"}; }, true},
      {"first bitrate priority", [](RtpParameters& p) { p.encodings[0].bitrate_priority = 2.0; }, false},
      {"first network priority", [](RtpParameters& p) { p.encodings[0].network_priority = 0.5; }, false},
      {"second bitrate priority", [](RtpParameters& p) { p.encodings[1].bitrate_priority = 2.0; }, true},
      {"second network priority NaN",
       [](RtpParameters& p) { p.encodings[1].network_priority = std::nan(""); }, true},
      {"implemented values", [](RtpParameters& p) {
         p.encodings[1].max_bitrate_bps = 1000;
         p.encodings[1].num_temporal_layers = 2;
         p.encodings[1].active = false;
         p.rtcp.cname = "c";
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpParameters p = Base();
    c.change(p);
    EXPECT_EQ(UnimplementedRtpParameterHasValue(p), c.unimplemented);
  }
}

}  // namespace
}  // namespace webrtc
