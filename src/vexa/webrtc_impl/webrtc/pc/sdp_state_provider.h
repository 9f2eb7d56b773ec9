#pragma once

// What the session-description factory and the peer connection read of the
// offer/answer handler.

#include <optional>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "webrtc/api/jsep.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/rtc_base/ssl_stream_adapter.h"

namespace webrtc {

class SdpStateProvider {
 public:
  virtual ~SdpStateProvider() = default;

  virtual std::vector<cricket::AudioCodec> SupportedAudioCodecs() const = 0;
  virtual std::vector<cricket::AudioCodec> SupportedAudioReceiveCodecs() const = 0;
  virtual std::vector<RtpExtension> AudioHeaderExtensions() const = 0;
  virtual std::vector<cricket::VideoCodec> SupportedVideoCodecs() const = 0;
  virtual std::vector<RtpExtension> VideoHeaderExtensions() const = 0;
  virtual std::vector<cricket::DataCodec> SupportedDataCodecs() const = 0;
  virtual bool IsChannelProfileSeven() const = 0;

  virtual PeerConnectionInterface::SignalingState signaling_state() const = 0;
  // The pending description when there is one, else the current one.
  virtual const SessionDescriptionInterface* local_description() const = 0;
  virtual const SessionDescriptionInterface* remote_description() const = 0;
  virtual const SessionDescriptionInterface* current_local_description() const = 0;
  virtual const SessionDescriptionInterface* current_remote_description() const = 0;
  virtual const SessionDescriptionInterface* pending_local_description() const = 0;
  virtual const SessionDescriptionInterface* pending_remote_description() const = 0;

  virtual bool IceRestartNeeded(const std::string& content_name) const = 0;
  virtual bool IsIceRestartPending(const std::string& content_name) const = 0;
  virtual std::optional<rtc::SSLRole> DtlsRoleOfMid(const std::string& mid) const = 0;
};

}  // namespace webrtc
