#pragma once

// The media engine as its tracks and the peer-connection layer reach it, and
// the description of one engine track. Callers are on the engine's worker
// thread unless an operation says otherwise.

#include <cstdint>
#include <string>

namespace webrtc {
struct SubscribeParams;
}  // namespace webrtc

namespace vexa {

class VXGlobalContext;
class VXMessage;
struct VXStreamSdpParams;
struct VXAudioRecvParameters;
struct VXAudioSendParameters;
struct VXVideoRecvParameters;
struct VXVideoSendParameters;

// One negotiated track, as the offer/answer side and the engine both keep it.
struct VXTrackInfo {
  uint32_t id = 0;  // engine track id, 0 until the engine created the track
  std::string track_id;
  std::string session_id;
  std::string stream_id;
  std::string sender_id;
  std::string packet_stream_id;
  std::string media_kind;  // "audio" or "video"
  uint32_t ssrc = 0;
  bool is_screen = false;
  bool mline_flag = false;
  void* audio_stream = nullptr;   // the audio engine's stream of an audio track
  void* stream_engine = nullptr;  // the audio engine that owns it
  int32_t kind = 0;               // VXTrackType
};

class VXMediaEngineInterface {
 public:
  virtual ~VXMediaEngineInterface() = default;

  // Never null while the engine lives.
  virtual VXGlobalContext* global_context() = 0;
  // A type-8 message stores its key-11 session id in the video receive
  // track's configuration first; true when dispatched to the pipelines.
  virtual bool handle_message(VXMessage* message) = 0;
  virtual VXTrackInfo* find_track_info_of_kind(uint32_t track_id, int32_t kind) = 0;
  virtual VXTrackInfo* find_track_info_for_stream(const std::string& stream_id, int32_t kind) = 0;
  // Audio id 0 removes the video track's binding.
  virtual bool bind_avsync(uint32_t audio_track_id, uint32_t video_track_id) = 0;
  virtual int update_subscribe_params(uint32_t track_id, const webrtc::SubscribeParams* params) = 0;

  // Parameter adaptors over the global context's records of a track.
  virtual int get_audio_recv_parameters(uint32_t track_id, VXAudioRecvParameters* params) = 0;
  virtual int get_audio_send_parameters(uint32_t track_id, VXAudioSendParameters* params) = 0;
  virtual int get_video_recv_parameters(uint32_t track_id, VXVideoRecvParameters* params) = 0;
  virtual int get_video_send_parameters(uint32_t track_id, VXVideoSendParameters* params) = 0;
  virtual int update_audio_recv_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) = 0;
  virtual int update_audio_send_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) = 0;
  virtual int update_video_recv_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) = 0;
  virtual int update_video_send_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) = 0;
  virtual int set_audio_send_parameters(uint32_t track_id, VXAudioSendParameters* params) = 0;
  virtual int update_video_send_parameters(uint32_t track_id, VXVideoSendParameters* params) = 0;
};

}  // namespace vexa
