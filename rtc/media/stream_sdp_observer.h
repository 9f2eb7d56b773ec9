// What the session multiplexer tells the streams and their track objects.
// Every call comes on "rtc_worker_queue"; the trailing arguments are the
// peer connection id the request carried, the stream's event session id and
// the connection id of the room layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "webrtc/api/rtp_parameters.h"

namespace vedodado {

class StreamSdpObserver {
 public:
  virtual ~StreamSdpObserver() = default;
  virtual void OnLocalSdp(const std::string& stream_id, const std::string& sdp, int32_t code,
                          const std::string& message, const std::string& peer_connection_id,
                          const std::string& event_session_id, const std::string& conn_id) = 0;
  // Code 0 success, 1 failure with the error text.
  virtual void OnCreateSessionDescription(const std::string& stream_id, int32_t code,
                                          const std::string& message,
                                          const std::string& peer_connection_id,
                                          const std::string& event_session_id,
                                          const std::string& conn_id) = 0;
  virtual void OnSetSessionDescription(bool is_local, const std::string& stream_id, int32_t code,
                                       const std::string& message,
                                       const std::string& peer_connection_id,
                                       const std::string& event_session_id,
                                       const std::string& conn_id) = 0;
};

// The first-packet notification shared by the four track-side observers.
class StreamFirstPacketObserver {
 public:
  virtual ~StreamFirstPacketObserver() = default;
  virtual void OnFirstPacket(const std::string& /*stream_id*/, int64_t /*value*/,
                             const std::string& /*peer_connection_id*/,
                             const std::string& /*event_session_id*/,
                             const std::string& /*conn_id*/) {}
};

class AudioSendStreamObserver : public StreamFirstPacketObserver {
 public:
  virtual void GetSendEncodings(const std::string& /*stream_id*/,
                                std::vector<webrtc::RtpEncodingParameters>* /*encodings*/) {}
};

class VideoSendStreamObserver : public StreamFirstPacketObserver {
 public:
  virtual void GetSendEncodings(const std::string& /*stream_id*/,
                                std::vector<webrtc::RtpEncodingParameters>* /*encodings*/) {}
};

class AudioReceiveStreamObserver : public StreamFirstPacketObserver {};
class VideoReceiveStreamObserver : public StreamFirstPacketObserver {};

}  // namespace vedodado
