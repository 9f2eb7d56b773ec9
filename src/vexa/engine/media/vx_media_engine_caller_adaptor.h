#pragma once

// The names by which the peer-connection layer, the media manager and the
// session code call the media engine, each mapped onto the one operation of
// VXMediaEngineInterface that does the work. Holds the engine, not owned;
// calls run where the caller is (the engine's worker thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_media_engine_interface.h"

namespace vexa {

class VXMediaEngineCallerAdaptor {
 public:
  explicit VXMediaEngineCallerAdaptor(VXMediaEngineInterface* engine) : engine_(engine) {}

  void set_channel_profile(int32_t profile, int32_t role) {
    engine_->set_channel_profile_client_role(profile, role);
  }
  VXTrack* find_track(uint32_t track_id) { return engine_->find_track_internal(track_id); }
  std::shared_ptr<VXAudioReceiveTrackInterface> get_audio_receive_track(uint32_t track_id) {
    return engine_->audio_receive_track(track_id);
  }
  VXTrackInfo* find_track_info(const std::string& stream_id, int32_t kind) {
    return engine_->find_track_info_for_stream(stream_id, kind);
  }
  void park_video_receive_track(uint32_t track_id) { engine_->move_into_pending_track(track_id); }
  void activate_video_receive_track(uint32_t track_id, bool forced) {
    engine_->remove_from_pending_track(track_id, forced);
  }
  int apply_join_room_config(const std::string& json) {
    return engine_->apply_engine_configure(json);
  }
  int update_audio_config(const std::string& json) {
    return engine_->apply_audio_configure_update(json);
  }
  EngineConfigure* configuration() { return engine_->engine_configure(); }
  void run_task(std::function<void()> task) { engine_->post_observer_task(std::move(task)); }
  std::vector<webrtc::RtpExtension> audio_header_extensions() {
    return engine_->audio_rtp_header_extensions();
  }
  void set_p2p_connected(bool connected) { engine_->set_is_p2p_connected(connected); }
  int get_audio_volumes(const std::vector<VXTrackInfo>& send_infos,
                        const std::vector<VXTrackInfo>& receive_infos, VXAudioVolumeInfo* out) {
    return engine_->get_audio_volume_info(send_infos, receive_infos, out);
  }

 private:
  VXMediaEngineInterface* const engine_;
};

}  // namespace vexa
