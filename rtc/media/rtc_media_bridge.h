// RtcMediaBridge carries room-level moments to the media side of the engine:
// it tells the audio and video managers what to switch on, off or apply,
// caps the media control configuration's maximum publish and subscribe
// profiles with the video profile limitations of the peer-connection
// factory, and raises two events on the engine's bus.
//
// The media manager owns the bridge and hands it to the scene configuration
// manager (component 21), its only caller; that manager calls it on the
// threads that dispatch acknowledgements and pushes. The bridge takes no
// lock of its own: the managers are reached through weak references locked
// for each call, the configuration and the factory wrapper lock themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rtc/engine/quill_rtc_tivra_manager.h"

namespace webrtc {
struct VideoProfileLimitations;
}

namespace vedodado {

class EngineContext;
struct VideoProfile;

// What the bridge asks of the audio manager.
class MediaBridgeAudioSide {
 public:
  virtual ~MediaBridgeAudioSide() = default;
  virtual void SetRoomPlaybackVolumeActive(bool active) = 0;
  virtual void SetMediaCheckEnabled(bool enabled) = 0;
  virtual void SetMediaCheckPeriod(int32_t period_ms) = 0;
  // Applies the current scene configuration to the audio configuration.
  virtual void ApplySceneConfig() = 0;
  virtual void ApplyJoinRoomConfig(int32_t number, const std::string& config_text) = 0;
  virtual void SetServerConfig(const std::string& config_text) = 0;
};

// What the bridge asks of the video manager.
class MediaBridgeVideoSide {
 public:
  virtual ~MediaBridgeVideoSide() = default;
  virtual void SetMediaCheckEnabled(bool enabled) = 0;
  virtual void SetMediaCheckPeriod(int32_t period_ms) = 0;
  virtual void SetLocalPublishFlag(bool flag) = 0;
  virtual void SetMainVideoSetting(int32_t stream_index, int32_t a, int32_t b, int32_t c,
                                   bool final_setting) = 0;
};

// The media manager as the bridge sees it: its two managers, each possibly
// gone.
class MediaBridgeOwner {
 public:
  virtual ~MediaBridgeOwner() = default;
  virtual std::weak_ptr<MediaBridgeAudioSide> audio_manager() const = 0;
  virtual std::weak_ptr<MediaBridgeVideoSide> video_manager() const = 0;
};

// The bridge's operations, in their slot order. The scene configuration
// manager calls them through its room observer.
class RtcMediaBridgeInterface : public TivraRoomObserver {
 public:
  virtual ~RtcMediaBridgeInterface() = default;
  virtual void OnFirstRoomJoin() = 0;
  void OnFirstRoomJoinSuccess(const FirstRoomJoinInfo& info,
                              const std::string& room_id) override = 0;
  void OnLastRoomLeave() override = 0;
  void OnLocalPublisherDestroy() override = 0;
  void OnLocalPublisherCreate(const char* room_id) override = 0;
  virtual void OnMainVideoSettingChanged(int32_t a, int32_t b, int32_t c) = 0;
  void OnSceneConfigUpdated() override = 0;
  virtual void OnJoinRoomConfig(int32_t number, const std::string& config_text) = 0;
  // The scene configuration manager's name for OnJoinRoomConfig.
  void OnClientConfigUpdated(int32_t number, const std::string& config_text) override {
    OnJoinRoomConfig(number, config_text);
  }
};

class RtcMediaBridge : public RtcMediaBridgeInterface {
 public:
  // `media_manager` may be null (then no manager is called) and must outlive
  // the bridge.
  RtcMediaBridge(MediaBridgeOwner* media_manager, std::shared_ptr<EngineContext> context);
  ~RtcMediaBridge() override;

  void OnFirstRoomJoin() override;
  void OnFirstRoomJoinSuccess(const FirstRoomJoinInfo& info, const std::string& room_id) override;
  void OnLastRoomLeave() override;
  void OnLocalPublisherDestroy() override;
  void OnLocalPublisherCreate(const char* room_id) override;
  void OnMainVideoSettingChanged(int32_t a, int32_t b, int32_t c) override;
  void OnSceneConfigUpdated() override;
  void OnJoinRoomConfig(int32_t number, const std::string& config_text) override;

 private:
  std::shared_ptr<MediaBridgeAudioSide> AudioManager() const;
  std::shared_ptr<MediaBridgeVideoSide> VideoManager() const;
  void ReportInvoke(const char* api_name) const;
  // Caps every maximum profile with its limitation and records the room's
  // flag; nothing without the media control configuration.
  void ApplyLimitations(const webrtc::VideoProfileLimitations& limits, bool room_flag,
                        const std::string& room_id);

  MediaBridgeOwner* media_manager_;
  std::shared_ptr<EngineContext> context_;
};

// One limitation applied to the four leading fields of a profile: a present
// limit caps the value (a value of 0 or less takes the limit); bits per
// second become kbit/s, truncated.
void ApplyVideoProfileLimitation(VideoProfile& profile, std::optional<uint32_t> width,
                                 std::optional<uint32_t> height, std::optional<uint32_t> fps,
                                 std::optional<uint32_t> bps);

}  // namespace vedodado
