#pragma once

// Room settings the older engine keeps for every room it joins: the last
// value of each setting made with or without a room, and the four local
// send switches.

#include <cstdint>
#include <string>

namespace vedodado {

template <typename T>
struct PendingValue {
  int32_t set = 0;  // 1 once written
  T value;
};

struct PendingRoomSettings {
  PendingValue<int32_t> user_role{0, 1};
  PendingValue<bool> user_visible{0, true};
  PendingValue<int32_t> mute_all_remote_audio{0, 0};
  PendingValue<int32_t> mute_all_remote_video{0, 0};
  PendingValue<std::string> custom_user_role{0, std::string()};
  PendingValue<bool> subscribe_local_stream{0, false};
  PendingValue<int32_t> volume_indication_interval{0, 0};
  PendingValue<int32_t> auto_subscribe_audio{0, 1};
  PendingValue<int32_t> auto_subscribe_video{0, 1};
  PendingValue<bool> pause_subscribed_audio{0, false};
  PendingValue<bool> pause_subscribed_video{0, false};
  PendingValue<std::string> av_sync_audio_user_id{0, std::string()};
  bool main_audio_off = false;
  bool main_video_off = false;
  bool screen_audio_off = false;
  bool screen_video_off = false;
};

}  // namespace vedodado
