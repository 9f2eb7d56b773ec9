// What the session multiplexer tells the streams and their track objects.
// Every call comes on "rtc_worker_queue"; the trailing arguments are the
// peer connection id the request carried, the stream's event session id and
// the connection id of the room layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "webrtc/api/rtp_parameters.h"

namespace vexa {
class VXAudioReceiveTrackInterface;
class VXAudioSendTrackInterface;
class VXVideoReceiveTrackInterface;
class VXVideoSendTrackInterface;
struct VXAudioRecvParameters;
struct VXAudioSendParameters;
struct VXVideoRecvParameters;
struct VXVideoSendParameters;
}  // namespace vexa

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

// The track side: the media engine's prepare, ready and remove moments of a
// stream's engine tracks, routed by stream id. Called on the media engine's
// worker thread; the defaults do nothing.
class AudioSendStreamObserver : public StreamFirstPacketObserver {
 public:
  virtual void GetSendEncodings(const std::string& /*stream_id*/,
                                std::vector<webrtc::RtpEncodingParameters>* /*encodings*/) {}
  virtual void OnPrepareAudioSendTrack(const std::string& /*stream_id*/,
                                       vexa::VXAudioSendParameters* /*params*/) {}
  virtual void OnAudioSendTrackReady(const std::string& /*stream_id*/,
                                     std::shared_ptr<vexa::VXAudioSendTrackInterface> /*track*/) {}
  virtual void OnAudioSendTrackRemove(const std::string& /*stream_id*/) {}
};

class VideoSendStreamObserver : public StreamFirstPacketObserver {
 public:
  virtual void GetSendEncodings(const std::string& /*stream_id*/,
                                std::vector<webrtc::RtpEncodingParameters>* /*encodings*/) {}
  virtual void OnPrepareVideoSendTrack(const std::string& /*stream_id*/,
                                       vexa::VXVideoSendParameters* /*params*/) {}
  virtual void OnVideoSendTrackReady(const std::string& /*stream_id*/,
                                     std::shared_ptr<vexa::VXVideoSendTrackInterface> /*track*/) {}
  virtual void OnVideoSendTrackRemove(const std::string& /*stream_id*/) {}
};

class AudioReceiveStreamObserver : public StreamFirstPacketObserver {
 public:
  virtual void OnPrepareAudioReceiveTrack(const std::string& /*stream_id*/,
                                          vexa::VXAudioRecvParameters* /*params*/) {}
  virtual void OnAudioReceiveTrackReady(
      const std::string& /*stream_id*/,
      std::shared_ptr<vexa::VXAudioReceiveTrackInterface> /*track*/) {}
  virtual void OnAudioReceiveTrackRemove(const std::string& /*stream_id*/) {}
};

class VideoReceiveStreamObserver : public StreamFirstPacketObserver {
 public:
  virtual void OnPrepareVideoReceiveTrack(const std::string& /*stream_id*/,
                                          vexa::VXVideoRecvParameters* /*params*/) {}
  virtual void OnVideoReceiveTrackReady(
      const std::string& /*stream_id*/,
      std::shared_ptr<vexa::VXVideoReceiveTrackInterface> /*track*/) {}
  virtual void OnVideoReceiveTrackRemove(const std::string& /*stream_id*/) {}
};

}  // namespace vedodado
