#pragma once

// The media engine as the peer-connection layer, the media manager and the
// engine's tracks reach it, and the description of one engine track. Callers
// are on the engine's worker thread unless an operation says otherwise.
// Results are 0 for success; look-ups answer null. Track kinds: 0 audio
// send, 1 audio receive, 2 video send, 3 video receive.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"
#include "webrtc/api/rtp_parameters.h"

namespace webrtc {
struct SubscribeParams;
}  // namespace webrtc

namespace vexa {

class VXGlobalContext;
class VXMessage;
class VXReportManager;
class VXMediaTransport;
class VXPerformanceController;
class VXPerfCtrlObserver;
class VXProbePipeline;
class VXRtpTransportInterface;
class VXAudioSendTrackInterface;
class VXAudioReceiveTrackInterface;
class VXVideoSendTrackInterface;
class VXVideoReceiveTrackInterface;
class VXAudioSendTrack;
class VXAudioReceiveTrack;
class VXVideoSendTrack;
class VXVideoReceiveTrack;
class VXTrack;
struct VXStreamSdpParams;
struct VXAudioRecvParameters;
struct VXAudioSendParameters;
struct VXVideoRecvParameters;
struct VXVideoSendParameters;
struct VXProbeConfig;
struct VXPerfConfig;
struct EngineConfigure;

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

// Video perf-control request and decision (the video perf controller's
// records; without one the engine answers the default decision).
struct VXVideoPerfRequest {
  bool screen = false;  // selects the second sub-controller when there is one
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
};
struct VXVideoPerfDecision {
  bool degrade = false;
  bool upgrade = false;
  int32_t level = 0;
  std::string reason;
  int32_t mode = 2;
  int32_t value = 0;
  int32_t step = 1;
  bool operator==(const VXVideoPerfDecision&) const = default;
};

struct VXLocalVideoProcessOptions {
  bool present = false;
  std::string stream_id;
  int32_t option_a = 0;
  int32_t option_b = 0;
};

struct VXMediaTransportOptions {
  int32_t audio_input_type = 0;
  int32_t audio_output_type = 0;
};

struct VXEncryptionOptions {
  std::vector<uint8_t> key;
  int32_t encrypt_type = 0;  // 0 = none
  bool custom_handler = false;
};

struct VXMediaDataCallEnableOptions {
  int32_t video_input_type = 0;  // 1 = encoded video frames
  int32_t reserved = 0;
};

// A track's binding to the application's media-transport handler.
struct VXTrackTransportBinding {
  void* engine = nullptr;
  void* handler = nullptr;
  int32_t flag = 0;
  std::string stream_id;
  uint32_t track_id = 0;
  int32_t kind = 0;
};

// Audio levels of the live audio tracks.
struct VXAudioVolumeEntry {
  std::string stream_id;
  std::string sender_id;
  int32_t level = 0;
};
struct VXAudioVolumeInfo {
  std::vector<VXAudioVolumeEntry> local;
  std::vector<VXAudioVolumeEntry> remote;
  int32_t local_summary = 0;
  int32_t remote_summary = 0;
};

// How often the peer connection reports audio levels (ms; 0 or less: never).
struct ReportAudioVolumeParameters {
  int32_t interval_ms = 0;
};

// What a create operation takes besides the info: the kind's shared
// parameter record and the negotiated description of the track.
template <class Params>
struct VXTrackSetup {
  std::shared_ptr<Params> params;
  std::shared_ptr<VXStreamSdpParams> description;
};
using VXAudioSendSetup = VXTrackSetup<VXAudioSendParameters>;
using VXAudioReceiveSetup = VXTrackSetup<VXAudioRecvParameters>;
using VXVideoSendSetup = VXTrackSetup<VXVideoSendParameters>;
using VXVideoReceiveSetup = VXTrackSetup<VXVideoRecvParameters>;

class VXMediaEngineInterface {
 public:
  virtual ~VXMediaEngineInterface() = default;

  // ---- engine
  virtual void init() = 0;
  // Never null while the engine lives.
  virtual VXGlobalContext* global_context() = 0;
  virtual VXReportManager* report_manager() = 0;
  virtual VXVideoPerfDecision get_video_perf_decision(const VXVideoPerfRequest& request) = 0;
  virtual bool check_video_perf(int32_t value, const VXVideoPerfRequest& request) = 0;
  // A type-8 message stores its key-11 session id in the video receive
  // track's configuration first; true when dispatched to the pipelines.
  virtual bool handle_message(VXMessage* message) = 0;
  virtual const std::vector<cricket::AudioCodec>& audio_codecs() = 0;
  virtual std::vector<webrtc::RtpExtension> audio_rtp_header_extensions() = 0;
  virtual const std::vector<cricket::VideoCodec>& video_codecs() = 0;
  virtual std::vector<webrtc::RtpExtension> video_rtp_header_extensions() = 0;

  // ---- settings
  virtual int set_local_video_process_options(const VXLocalVideoProcessOptions& options) = 0;
  virtual void set_external_surface(const std::string& stream_id, void* surface) = 0;
  virtual void set_channel_profile_client_role(int32_t profile, int32_t role) = 0;
  virtual void set_client_min_jb_delay(uint32_t delay_ms) = 0;
  virtual int set_bandwidth_control_params(int32_t low_kbps, int32_t ex_low_kbps,
                                           int32_t addition_kbps) = 0;
  // The application's view of the local link: uplink (tx) and downlink (rx)
  // quality levels, kept until the next call.
  virtual int set_local_network_quality(int32_t tx_quality, int32_t rx_quality) = 0;
  virtual void set_enable_screen_cast_p2p(bool enable) = 0;
  virtual void set_is_p2p_connected(bool connected) = 0;
  virtual bool start_manual_perf_adjust(VXPerfCtrlObserver* observer) = 0;
  virtual int set_manual_perf_next_adjust_unit(int32_t unit, int32_t direction,
                                               int32_t target_cpu) = 0;
  virtual VXMediaTransport* vx_media_transport() = 0;
  virtual VXPerformanceController* performance_controller() = 0;
  virtual int set_media_transport_options(const VXMediaTransportOptions& options) = 0;
  virtual int set_encryption_options(const VXEncryptionOptions& options) = 0;
  virtual int start_local_video_enccallback_options(const VXMediaDataCallEnableOptions& options) = 0;
  virtual int stop_local_video_enccallback_options(const VXMediaDataCallEnableOptions& options) = 0;

  // ---- tracks
  virtual std::shared_ptr<VXAudioSendTrackInterface> create_audio_send_track(
      VXTrackInfo* info, const VXAudioSendSetup& setup) = 0;
  virtual std::shared_ptr<VXAudioReceiveTrackInterface> create_audio_receive_track(
      VXTrackInfo* info, const VXAudioReceiveSetup& setup) = 0;
  virtual std::shared_ptr<VXVideoSendTrackInterface> create_video_send_track(
      VXTrackInfo* info, const VXVideoSendSetup& setup) = 0;
  virtual std::shared_ptr<VXVideoReceiveTrackInterface> create_video_receive_track(
      VXTrackInfo* info, const VXVideoReceiveSetup& setup) = 0;
  virtual std::shared_ptr<VXAudioSendTrackInterface> audio_send_track(uint32_t track_id) = 0;
  virtual std::shared_ptr<VXAudioReceiveTrackInterface> audio_receive_track(uint32_t track_id) = 0;
  virtual VXAudioSendTrack* audio_send_track_internal(uint32_t track_id) = 0;
  virtual VXAudioReceiveTrack* audio_receive_track_internal(uint32_t track_id) = 0;
  virtual std::shared_ptr<VXVideoSendTrackInterface> video_send_track(uint32_t track_id) = 0;
  virtual std::shared_ptr<VXVideoReceiveTrackInterface> video_receive_track(uint32_t track_id) = 0;
  virtual VXVideoSendTrack* video_send_track_internal(uint32_t track_id) = 0;
  virtual VXVideoReceiveTrack* video_receive_track_internal(uint32_t track_id) = 0;
  virtual VXTrack* find_track_internal(uint32_t track_id) = 0;
  virtual void remove_track(uint32_t track_id, int32_t kind) = 0;
  virtual std::vector<VXTrackInfo> track_infos(int32_t kind) = 0;
  virtual VXTrackInfo* find_track_info(uint32_t track_id) = 0;
  virtual VXTrackInfo* find_track_info_of_kind(uint32_t track_id, int32_t kind) = 0;
  virtual VXTrackInfo* find_track_info_for_sender(const std::string& stream_id,
                                                  const std::string& sender_id,
                                                  int32_t kind) = 0;
  virtual VXTrackInfo* find_track_info_for_stream(const std::string& stream_id, int32_t kind) = 0;
  virtual VXTrackTransportBinding* track_transport_binding(const std::string& stream_id,
                                                           int32_t kind) = 0;
  virtual int reserved_a() = 0;
  virtual int reserved_b() = 0;
  virtual int reserved_c() = 0;
  virtual int reserved_d() = 0;
  virtual void reserved_e() = 0;
  virtual int update_rtp_transport(uint32_t track_id, int32_t kind,
                                   VXRtpTransportInterface* transport) = 0;
  virtual void set_context_pair(int32_t first, int32_t second) = 0;
  virtual void set_transport_context(void* context) = 0;
  virtual int get_audio_volume_info(const std::vector<VXTrackInfo>& send_infos,
                                    const std::vector<VXTrackInfo>& receive_infos,
                                    VXAudioVolumeInfo* out) = 0;
  virtual void move_into_pending_track(uint32_t track_id) = 0;
  virtual void remove_from_pending_track(uint32_t track_id, bool force) = 0;
  virtual int apply_engine_configure(const std::string& json) = 0;
  virtual int apply_audio_configure_update(const std::string& json) = 0;
  virtual EngineConfigure* engine_configure() = 0;
  virtual std::shared_ptr<VXProbePipeline> create_probe_pipeline(const VXProbeConfig& config) = 0;
  // Audio id 0 removes the video track's binding.
  virtual bool bind_avsync(uint32_t audio_track_id, uint32_t video_track_id) = 0;
  virtual void post_observer_task(std::function<void()> task) = 0;

  // ---- what the engine's tracks call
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
