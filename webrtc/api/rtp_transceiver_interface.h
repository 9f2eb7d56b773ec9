#pragma once

// The RTP transceiver: one sender and one receiver sharing a media section.

#include <optional>
#include <string>
#include <vector>

#include "webrtc/api/media_types.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/api/rtp_transceiver_direction.h"
#include "webrtc/rtc_base/ref_count.h"

namespace webrtc {

// Settings of a transceiver added by AddTransceiver.
struct RtpTransceiverInit {
  RtpTransceiverDirection direction = RtpTransceiverDirection::kSendRecv;
  std::vector<std::string> stream_ids;
  std::vector<RtpEncodingParameters> send_encodings;
};

class RtpTransceiverInterface : public rtc::RefCountInterface {
 public:
  virtual cricket::MediaType media_type() const = 0;
  virtual std::optional<std::string> mid() const = 0;
  virtual rtc::scoped_refptr<RtpSenderInterface> sender() const = 0;
  virtual rtc::scoped_refptr<RtpReceiverInterface> receiver() const = 0;
  virtual bool stopped() const = 0;
  virtual RtpTransceiverDirection direction() const = 0;
  virtual void SetDirection(RtpTransceiverDirection new_direction) = 0;
  virtual std::optional<RtpTransceiverDirection> current_direction() const = 0;
  virtual std::optional<RtpTransceiverDirection> fired_direction() const {
    return std::nullopt;
  }
  virtual void Stop() = 0;
  // Not supported by default.
  virtual void SetCodecPreferences(const std::vector<RtpCodecCapability>& /*codecs*/) {}

 protected:
  ~RtpTransceiverInterface() override = default;
};

}  // namespace webrtc
