// RTCRoom: the game-voice options of the local user, which travel with the
// next join request, and the room's companions of the game voice mode.
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/media/rtc_room.h"

namespace vedodado {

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

void RTCRoom::SetRangeAudio(std::weak_ptr<RoomAudioCompanion> module) {
  RegisterAudioCompanion(range_audio_, std::move(module));
}

void RTCRoom::SetSpatialAudio(std::weak_ptr<RoomAudioCompanion> module) {
  RegisterAudioCompanion(spatial_audio_, std::move(module));
}

void RTCRoom::RegisterAudioCompanion(std::weak_ptr<RoomAudioCompanion>& slot,
                                     std::weak_ptr<RoomAudioCompanion> module) {
  slot = std::move(module);
  if (std::shared_ptr<RoomAudioCompanion> live = slot.lock()) {
    BringCompanionUpToDate(*live);
    const int32_t state = room_state_.load();
    if (state >= kRoomStateJoining && state <= kRoomStateDisconnected) {
      for (const auto& entry : remote_users_) live->OnRemoteUserJoined(entry.first, std::string());
    }
  }
  // Locked again: the calls above may have let the module go.
  std::shared_ptr<RoomAudioCompanion> live = slot.lock();
  if (live && !game_server_messenger_.expired()) live->SetGameServerMessenger(game_server_messenger_);
}

}  // namespace vedodado
