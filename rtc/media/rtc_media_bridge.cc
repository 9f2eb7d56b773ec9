#include "rtc/media/rtc_media_bridge.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/scoped_refptr.h"

namespace vedodado {

namespace {

// The callback that tells the application whether the published layout may
// use the larger video layout.
constexpr int32_t kMediaBridgeLayoutPerfCallbackId = 126;
// Width x height from which the layout callback says "enable".
constexpr int64_t kMediaBridgeLayoutPixels = 1280 * 720;

int32_t MediaBridgeCapped(int32_t value, uint32_t limit) {
  const int64_t capped = static_cast<int64_t>(std::min<uint32_t>(limit, INT32_MAX));
  if (value <= 0) return static_cast<int32_t>(capped);
  return static_cast<int32_t>(std::min<int64_t>(value, capped));
}

void MediaBridgeLogScreenProfile(const char* tag, const char* label, const VideoProfile& p) {
  VD_LOG_TAG(kLogInfo, tag) << label << ", width: " << p.width << ", height: " << p.height
                            << ", fps: " << p.fps << ", kbps: " << p.maxSendKbps;
}

}  // namespace

void ApplyVideoProfileLimitation(VideoProfile& profile, std::optional<uint32_t> width,
                                 std::optional<uint32_t> height, std::optional<uint32_t> fps,
                                 std::optional<uint32_t> bps) {
  if (width) profile.width = MediaBridgeCapped(profile.width, *width);
  if (height) profile.height = MediaBridgeCapped(profile.height, *height);
  if (fps) profile.fps = MediaBridgeCapped(profile.fps, *fps);
  if (bps) profile.maxSendKbps = MediaBridgeCapped(profile.maxSendKbps, *bps / 1000);
}

RtcMediaBridge::RtcMediaBridge(MediaBridgeOwner* media_manager,
                               std::shared_ptr<EngineContext> context)
    : media_manager_(media_manager), context_(std::move(context)) {}

RtcMediaBridge::~RtcMediaBridge() = default;

std::shared_ptr<MediaBridgeAudioSide> RtcMediaBridge::AudioManager() const {
  return media_manager_ ? media_manager_->audio_manager().lock() : nullptr;
}

std::shared_ptr<MediaBridgeVideoSide> RtcMediaBridge::VideoManager() const {
  return media_manager_ ? media_manager_->video_manager().lock() : nullptr;
}

void RtcMediaBridge::ReportInvoke(const char* api_name) const {
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  event_report::ReportRtcInvokeStatus(context_, config ? config->GetRoomUserKey() : std::string(),
                                      std::string(), 0, std::string(api_name), std::string(), 0);
}

void RtcMediaBridge::OnFirstRoomJoin() {
  ReportInvoke("OnFirstRoomJoin");
  if (std::shared_ptr<MediaBridgeAudioSide> audio = AudioManager()) {
    audio->SetRoomPlaybackVolumeActive(true);
  }
}

void RtcMediaBridge::OnFirstRoomJoinSuccess(const FirstRoomJoinInfo& info,
                                            const std::string& room_id) {
  VD_LOG_TAG(kLogInfo, "Media") << "OnFirstRoomJoinSuccess";
  ReportInvoke("OnFirstRoomJoinSuccess");
  const std::string scene_config = info.config_text;
  std::shared_ptr<MediaBridgeAudioSide> audio = AudioManager();
  if (audio) audio->ApplyJoinRoomConfig(info.channel_profile, scene_config);

  if (std::shared_ptr<PeerConnectionFactoryWrapper> wrapper =
          GetPeerConnectionFactoryWrapper(context_)) {
    wrapper->SetNetworkThreadPriority(scene_config);
    if (audio) audio->SetServerConfig(scene_config);
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory(wrapper->GetFactory());
    if (factory) {
      const webrtc::VideoProfileLimitations limits = factory->GetVideoProfileLimitations();
      ApplyLimitations(limits, info.fake_video, room_id);
    }
  }

  if (audio) {
    audio->SetMediaCheckEnabled(true);
    audio->SetMediaCheckPeriod(info.push_audio_timeout);
  }
  if (std::shared_ptr<MediaBridgeVideoSide> video = VideoManager()) {
    video->SetMediaCheckEnabled(true);
    video->SetMediaCheckPeriod(info.push_video_timeout);
  }
  BusEvent(kBusEventFirstJoinMedia, VD_FROM_HERE)
      .AddArg("callback_name", MakeBusArgWithText(int32_t{0}, "unknow_conversion"))
      .Post(context_);
}

void RtcMediaBridge::ApplyLimitations(const webrtc::VideoProfileLimitations& limits,
                                      bool room_flag, const std::string& room_id) {
  std::shared_ptr<MediaControlConfiger> config = GetMediaControlConfiger(context_);
  if (!config) return;
  auto limited = [](VideoProfile profile, const webrtc::VideoProfileLimitations::Limitation& l) {
    ApplyVideoProfileLimitation(profile, l.width, l.height, l.fps, l.bps);
    return profile;
  };

  config->SetMaxPublishProfile(limited(config->GetMaxPublishProfile(), limits.publish));
  const VideoProfile publish = config->GetMaxPublishProfile();
  const bool large = static_cast<int64_t>(publish.width) * publish.height >=
                     kMediaBridgeLayoutPixels;
  BusEvent(kBusEventRoomCallbackDirect, VD_FROM_HERE)
      .AddArg("callback_name", MakeBusArg(CallbackId{kMediaBridgeLayoutPerfCallbackId}))
      .AddArg("enable", MakeBusArg(large))
      .Post(context_);

  const VideoProfile share =
      limited(config->GetMaxPublishScreenShareProfile(), limits.screen_share);
  MediaBridgeLogScreenProfile("Media", "SCREEN-ApplyLimitation screen share", share);
  config->SetMaxPublishScreenShareProfile(share);
  config->SetMaxPublishScreenShareHighFpsProfile(
      limited(config->GetMaxPublishScreenShareHighFpsProfile(), limits.screen_share_high_fps));
  config->SetMaxPublishScreenProfile(
      limited(config->GetMaxPublishScreenProfile(), limits.screen_cast_relay));
  config->SetMaxPublishScreenHighFpsProfile(
      limited(config->GetMaxPublishScreenHighFpsProfile(), limits.screen_cast_relay_high_fps));
  config->SetMaxPublishP2PScreenProfile(
      limited(config->GetMaxPublishP2PScreenProfile(), limits.screen_cast_p2p));
  config->SetMaxPublishP2PScreenHighFpsProfile(
      limited(config->GetMaxPublishP2PScreenHighFpsProfile(), limits.screen_cast_p2p_high_fps));
  config->SetMaxSubscribeProfile(limited(config->GetMaxSubscribeProfile(), limits.subscribe));
  const VideoProfile screen_subscribe =
      limited(config->GetMaxScreenSubscribeProfile(), limits.screen_subscribe);
  MediaBridgeLogScreenProfile("MeetingAPICall", "SCREEN-ApplyLimitation screen subscribe",
                              screen_subscribe);
  config->SetMaxScreenSubscribeProfile(screen_subscribe);

  std::map<std::string, bool> flags = config->GetRoomPublishFlags();
  flags[room_id] = room_flag;
  config->SetRoomPublishFlags(flags);
}

void RtcMediaBridge::OnLastRoomLeave() {
  ReportInvoke("OnLastRoomLeave");
  if (std::shared_ptr<MediaBridgeAudioSide> audio = AudioManager()) {
    audio->SetRoomPlaybackVolumeActive(false);
    audio->SetMediaCheckEnabled(false);
  }
  if (std::shared_ptr<MediaBridgeVideoSide> video = VideoManager()) {
    video->SetMediaCheckEnabled(false);
  }
}

void RtcMediaBridge::OnLocalPublisherDestroy() {
  ReportInvoke("OnLocalPublisherDestroy");
  if (std::shared_ptr<MediaBridgeVideoSide> video = VideoManager()) {
    video->SetLocalPublishFlag(false);
  }
}

void RtcMediaBridge::OnLocalPublisherCreate(const char* room_id) {
  ReportInvoke("OnLocalPublisherCreate");
  std::shared_ptr<MediaBridgeVideoSide> video = VideoManager();
  std::shared_ptr<MediaControlConfiger> config = GetMediaControlConfiger(context_);
  if (!video || !config) return;
  const std::map<std::string, bool> flags = config->GetRoomPublishFlags();
  const auto it = flags.find(room_id ? std::string(room_id) : std::string());
  video->SetLocalPublishFlag(it != flags.end() && it->second);
}

void RtcMediaBridge::OnMainVideoSettingChanged(int32_t a, int32_t b, int32_t c) {
  if (std::shared_ptr<MediaBridgeVideoSide> video = VideoManager()) {
    video->SetMainVideoSetting(0, a, b, c, false);
  }
}

void RtcMediaBridge::OnSceneConfigUpdated() {
  if (std::shared_ptr<MediaBridgeAudioSide> audio = AudioManager()) audio->ApplySceneConfig();
}

void RtcMediaBridge::OnJoinRoomConfig(int32_t number, const std::string& config_text) {
  if (std::shared_ptr<MediaBridgeAudioSide> audio = AudioManager()) {
    audio->ApplyJoinRoomConfig(number, config_text);
  }
}

}  // namespace vedodado
