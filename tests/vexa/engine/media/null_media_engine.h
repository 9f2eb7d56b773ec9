#pragma once

// A media engine double that answers every operation with what an engine
// without tracks or components answers; track doubles override what they
// record.

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_media_engine_interface.h"

namespace vexa::track_test {

class NullMediaEngine : public VXMediaEngineInterface {
 public:
  void init() override {}
  VXReportManager* report_manager() override { return nullptr; }
  VXVideoPerfDecision get_video_perf_decision(const VXVideoPerfRequest&) override { return {}; }
  bool check_video_perf(int32_t, const VXVideoPerfRequest&) override { return false; }
  const std::vector<cricket::AudioCodec>& audio_codecs() override { return audio_; }
  std::vector<webrtc::RtpExtension> audio_rtp_header_extensions() override { return {}; }
  const std::vector<cricket::VideoCodec>& video_codecs() override { return video_; }
  std::vector<webrtc::RtpExtension> video_rtp_header_extensions() override { return {}; }
  int set_local_video_process_options(const VXLocalVideoProcessOptions&) override { return 0; }
  void set_external_surface(const std::string&, void*) override {}
  void set_channel_profile_client_role(int32_t, int32_t) override {}
  void set_client_min_jb_delay(uint32_t) override {}
  int set_bandwidth_control_params(int32_t, int32_t, int32_t) override { return 0; }
  int set_local_network_quality(int32_t, int32_t) override { return 0; }
  void set_enable_screen_cast_p2p(bool) override {}
  void set_is_p2p_connected(bool) override {}
  bool start_manual_perf_adjust(VXPerfCtrlObserver*) override { return false; }
  int set_manual_perf_next_adjust_unit(int32_t, int32_t, int32_t) override { return 1; }
  VXMediaTransport* vx_media_transport() override { return nullptr; }
  VXPerformanceController* performance_controller() override { return nullptr; }
  int set_media_transport_options(const VXMediaTransportOptions&) override { return 0; }
  int set_encryption_options(const VXEncryptionOptions&) override { return 0; }
  int start_local_video_enccallback_options(const VXMediaDataCallEnableOptions&) override {
    return 1;
  }
  int stop_local_video_enccallback_options(const VXMediaDataCallEnableOptions&) override {
    return 1;
  }
  std::shared_ptr<VXAudioSendTrackInterface> create_audio_send_track(
      VXTrackInfo*, const VXAudioSendSetup&) override {
    return nullptr;
  }
  std::shared_ptr<VXAudioReceiveTrackInterface> create_audio_receive_track(
      VXTrackInfo*, const VXAudioReceiveSetup&) override {
    return nullptr;
  }
  std::shared_ptr<VXVideoSendTrackInterface> create_video_send_track(
      VXTrackInfo*, const VXVideoSendSetup&) override {
    return nullptr;
  }
  std::shared_ptr<VXVideoReceiveTrackInterface> create_video_receive_track(
      VXTrackInfo*, const VXVideoReceiveSetup&) override {
    return nullptr;
  }
  std::shared_ptr<VXAudioSendTrackInterface> audio_send_track(uint32_t) override { return nullptr; }
  std::shared_ptr<VXAudioReceiveTrackInterface> audio_receive_track(uint32_t) override {
    return nullptr;
  }
  VXAudioSendTrack* audio_send_track_internal(uint32_t) override { return nullptr; }
  VXAudioReceiveTrack* audio_receive_track_internal(uint32_t) override { return nullptr; }
  std::shared_ptr<VXVideoSendTrackInterface> video_send_track(uint32_t) override { return nullptr; }
  std::shared_ptr<VXVideoReceiveTrackInterface> video_receive_track(uint32_t) override {
    return nullptr;
  }
  VXVideoSendTrack* video_send_track_internal(uint32_t) override { return nullptr; }
  VXVideoReceiveTrack* video_receive_track_internal(uint32_t) override { return nullptr; }
  VXTrack* find_track_internal(uint32_t) override { return nullptr; }
  void remove_track(uint32_t, int32_t) override {}
  std::vector<VXTrackInfo> track_infos(int32_t) override { return {}; }
  VXTrackInfo* find_track_info(uint32_t) override { return nullptr; }
  VXTrackInfo* find_track_info_for_sender(const std::string&, const std::string&,
                                          int32_t) override {
    return nullptr;
  }
  VXTrackTransportBinding* track_transport_binding(const std::string&, int32_t) override {
    return nullptr;
  }
  int reserved_a() override { return 3; }
  int reserved_b() override { return 3; }
  int reserved_c() override { return 3; }
  int reserved_d() override { return 3; }
  void reserved_e() override {}
  int update_rtp_transport(uint32_t, int32_t, VXRtpTransportInterface*) override { return 0; }
  void set_context_pair(int32_t, int32_t) override {}
  void set_transport_context(void*) override {}
  int get_audio_volume_info(const std::vector<VXTrackInfo>&, const std::vector<VXTrackInfo>&,
                            VXAudioVolumeInfo*) override {
    return 0;
  }
  void move_into_pending_track(uint32_t) override {}
  void remove_from_pending_track(uint32_t, bool) override {}
  int apply_engine_configure(const std::string&) override { return 0; }
  int apply_audio_configure_update(const std::string&) override { return 0; }
  EngineConfigure* engine_configure() override { return nullptr; }
  std::shared_ptr<VXProbePipeline> create_probe_pipeline(const VXProbeConfig&) override {
    return nullptr;
  }
  void post_observer_task(std::function<void()> task) override {
    if (task) task();
  }

 private:
  std::vector<cricket::AudioCodec> audio_;
  std::vector<cricket::VideoCodec> video_;
};

}  // namespace vexa::track_test
