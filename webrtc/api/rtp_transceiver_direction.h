#pragma once

namespace webrtc {

// Direction of an RTP transceiver.
enum class RtpTransceiverDirection {
  kSendRecv,
  kSendOnly,
  kRecvOnly,
  kInactive,
  kStopped,
};

}  // namespace webrtc
