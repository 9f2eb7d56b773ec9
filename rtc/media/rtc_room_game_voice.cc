// RTCRoom: the game-voice options of the local user, which travel with the
// next join request, the room's companions of the game voice mode, range
// audio switched on or off and the sub-channel volume scaler.
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {
constexpr char kTag[] = "Room";

// The scale travels as a number; the scaler keeps it as an integer. Values
// an integer cannot hold are clamped, NaN becomes 0.
int64_t ScaleAsInteger(double scale) {
  if (std::isnan(scale)) return 0;
  constexpr double kLimit = 9.2e18;
  if (scale >= kLimit) return std::numeric_limits<int64_t>::max();
  if (scale <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(scale);
}
}  // namespace

void RTCRoom::OnGameRtcMessage(const std::string& room_id, const std::string& business_type,
                               const std::string& message) {
  if (room_id != room_id_) return;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(message.data(), message.data() + message.size(), &root, &errors)) return;
  if (business_type != "game_rtc" || !root.isObject()) return;
  // isInt() also takes an integral double within the 32-bit range.
  const Json::Value& send = root["sendMode"];
  if (send.isInt()) send_mode_ = send.asInt();
  const Json::Value& recv = root["recvMode"];
  if (recv.isInt()) recv_mode_ = recv.asInt();
  const Json::Value& team = root["teamId"];
  if (team.isString()) team_id_ = team.asString();
}

std::vector<std::shared_ptr<RoomCompanion>> RTCRoom::LiveCompanions() const {
  std::vector<std::shared_ptr<RoomCompanion>> live;
  if (auto range = range_audio_.lock()) live.push_back(range);
  if (auto spatial = spatial_audio_.lock()) live.push_back(spatial);
  if (auto messenger = game_server_messenger_.lock()) live.push_back(messenger);
  return live;
}

void RTCRoom::BringCompanionUpToDate(RoomCompanion& companion) {
  const int32_t state = room_state_.load();
  companion.SetInRoom(state == kRoomStateJoinSent || state == kRoomStateJoined);
  if (state < kRoomStateJoining || state > kRoomStateDisconnected) return;
  companion.OnRoomJoin(user_id_, session_id_, business_id_);
}

void RTCRoom::SetGameServerMessenger(std::shared_ptr<GameServerMessenger> messenger) {
  game_server_messenger_ = messenger;
  if (!messenger) return;
  BringCompanionUpToDate(*messenger);
  const int32_t state = room_state_.load();
  if (state < kRoomStateJoining || state > kRoomStateDisconnected) return;
  messenger->OnUserState(user_id_, 0);
  for (const auto& entry : remote_users_) messenger->OnRemoteUserJoined(entry.first, std::string());
}

void RTCRoom::SetRangeAudio(std::weak_ptr<RangeAudioCompanion> module) {
  RegisterAudioCompanion(range_audio_, std::move(module));
}

void RTCRoom::SetSpatialAudio(std::weak_ptr<RoomAudioCompanion> module) {
  RegisterAudioCompanion(spatial_audio_, std::move(module));
}

template <typename Companion>
void RTCRoom::RegisterAudioCompanion(std::weak_ptr<Companion>& slot,
                                     std::weak_ptr<Companion> module) {
  slot = std::move(module);
  if (std::shared_ptr<Companion> live = slot.lock()) {
    BringCompanionUpToDate(*live);
    const int32_t state = room_state_.load();
    if (state >= kRoomStateJoining && state <= kRoomStateDisconnected) {
      for (const auto& entry : remote_users_) live->OnRemoteUserJoined(entry.first, std::string());
    }
  }
  // Locked again: the calls above may have let the module go.
  std::shared_ptr<Companion> live = slot.lock();
  if (live && !game_server_messenger_.expired()) live->SetGameServerMessenger(game_server_messenger_);
}

void RTCRoom::OnRangeAudioEnabledChanged(bool enabled) {
  if (!subscribe_strategy_) return;
  std::shared_ptr<RangeAudioCompanion> range = range_audio_.lock();
  if (!range) return;
  // The strategy's calls change the room's tables: walk a list of ids and
  // look each record up again.
  std::vector<std::string> stream_ids;
  for (const auto& [stream_id, record] : remote_streams_) {
    if (!record.stream_id.empty()) stream_ids.push_back(stream_id);
  }
  for (const std::string& stream_id : stream_ids) {
    auto it = remote_streams_.find(stream_id);
    if (it == remote_streams_.end()) continue;
    const std::string user_id = it->second.user_id;
    if (remote_users_.count(user_id) == 0) continue;
    int32_t volume = remote_playback_volume(user_id);
    const int32_t factor = range->VolumeFactor(user_id);
    if (enabled) {
      if (factor != 0) {
        // In 64 bits and clamped: a factor from the module must not
        // overflow the product.
        const int64_t scaled = static_cast<int64_t>(volume) * factor / 100;
        volume = static_cast<int32_t>(std::clamp<int64_t>(
            scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      } else {
        subscribe_strategy_->UnsubscribeStreamById(this, stream_id, true);
      }
    } else {
      it->second.subscribe_audio = true;
      it->second.subscribe_video = true;
      if (factor == 0) subscribe_strategy_->SubscribeStreamById(this, stream_id, 2);
    }
    StreamSubscriber* subscriber = FindSubscriber(stream_id);
    if (subscriber && subscriber->has_audio_track()) subscriber->SetAudioPlaybackVolume(volume);
  }
}

void RTCRoom::EnableSubChannelVolumeScale(bool enable) {
  VD_LOG_TAG(kLogInfo, kTag) << "EnableSubChannelVolumeScale. enable:" << (enable ? 1 : 0);
  if (enable) {
    if (!subchannel_volume_scaler_) {
      subchannel_volume_scaler_ = std::make_unique<SubChannelVolumeScaler>();
    }
    subchannel_volume_scaler_->SetEnabled(true);
    subchannel_volume_scaler_->SetConfig(subchannel_volume_scale_config_);
    return;
  }
  if (!subchannel_volume_scaler_) return;
  subchannel_volume_scaler_->SetEnabled(false);
  subchannel_volume_scaler_.reset();
}

void RTCRoom::ForwardToVolumeScaler(int32_t first, int32_t second, int32_t third) {
  if (subchannel_volume_scaler_) {
    subchannel_volume_scaler_->OnSubscriptionChanged(first, second, third);
  }
}

void RTCRoom::StoreSubChannelVolumeScaleConfig(const signaling::RoomConfig& config) {
  subchannel_volume_scale_config_.volume_indicate_interval = config.volume_Indicate_Interval;
  subchannel_volume_scale_config_.channel_switch_delay = config.channel_switch_delay;
  subchannel_volume_scale_config_.volume_scale = ScaleAsInteger(config.volume_scale);
  if (subchannel_volume_scaler_) {
    subchannel_volume_scaler_->SetConfig(subchannel_volume_scale_config_);
  }
}

}  // namespace vedodado
