// RTCRoom: the game-voice options of the local user, which travel with the
// next join request.
#include <json/json.h>

#include <memory>
#include <string>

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

}  // namespace vedodado
