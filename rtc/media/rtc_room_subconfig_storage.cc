#include "rtc/media/rtc_room_subconfig_storage.h"

#include <cstdlib>
#include <utility>

#include "rtc/media/media_control_configer.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {
constexpr char kRtcRoomSubconfigStorageTag[] = "Room";
}  // namespace

RTCRoomSubConfigStorage::RTCRoomSubConfigStorage(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

void RTCRoomSubConfigStorage::Reset() {
  std::shared_ptr<EngineContext> context = std::move(context_);
  *this = RTCRoomSubConfigStorage(std::move(context));
}

void RTCRoomSubConfigStorage::SetAutoSubscribe(bool audio, bool video) {
  auto_audio_ = audio;
  auto_video_ = video;
}

void RTCRoomSubConfigStorage::SetDocumentSharing(bool enable, StreamTable& streams) {
  document_sharing_ = enable;
  for (auto& [id, record] : streams) {
    if (record.stream_flag != 2) continue;
    record.subscribe_audio = enable;
    record.subscribe_video = enable;
  }
}

void RTCRoomSubConfigStorage::SetSubscribeLocalStream(bool enable, StreamTable& streams) {
  subscribe_local_stream_ = enable;
  for (auto& [id, record] : streams) {
    if (!record.own_stream || record.stream_flag != 1) continue;
    record.subscribe_audio = enable;
    record.subscribe_video = enable;
  }
}

void RTCRoomSubConfigStorage::SetMuteAllAudio(bool mute) {
  mute_all_audio_ = mute;
  for (auto& [id, user] : users_) user.mute_audio = mute;
}

void RTCRoomSubConfigStorage::SetMuteAllVideo(bool mute) {
  mute_all_video_ = mute;
  for (auto& [id, user] : users_) user.mute_video = mute;
}

RTCRoomSubConfigStorage::UserEntry& RTCRoomSubConfigStorage::UserOf(const std::string& user_id) {
  auto it = users_.find(user_id);
  if (it != users_.end()) return it->second;
  UserEntry entry;
  entry.mute_audio = mute_all_audio_;
  entry.mute_video = mute_all_video_;
  return users_.emplace(user_id, entry).first->second;
}

bool RTCRoomSubConfigStorage::UserMuteAudio(const std::string& user_id) const {
  auto it = users_.find(user_id);
  return it == users_.end() ? mute_all_audio_ : it->second.mute_audio;
}

bool RTCRoomSubConfigStorage::UserMuteVideo(const std::string& user_id) const {
  auto it = users_.find(user_id);
  return it == users_.end() ? mute_all_video_ : it->second.mute_video;
}

bool RTCRoomSubConfigStorage::SetUserMuteAudio(const std::string& user_id, bool mute) {
  UserEntry& user = UserOf(user_id);
  const bool changed = user.mute_audio != mute;
  user.mute_audio = mute;
  return changed;
}

bool RTCRoomSubConfigStorage::SetUserMuteVideo(const std::string& user_id, bool mute) {
  UserEntry& user = UserOf(user_id);
  const bool changed = user.mute_video != mute;
  user.mute_video = mute;
  return changed;
}

bool RTCRoomSubConfigStorage::SetUserPriority(const std::string& user_id, int32_t priority) {
  UserEntry& user = UserOf(user_id);
  const bool changed = user.priority != priority;
  user.priority = priority;
  return changed;
}

void RTCRoomSubConfigStorage::SetUserVideoConfig(const std::string& user_id,
                                                 const RemoteVideoConfig& config) {
  user_video_[user_id] = config;
}

void RTCRoomSubConfigStorage::ClearUser(const std::string& user_id, bool screen) {
  users_.erase(user_id);
  user_video_.erase(user_id);
  streams_.erase(StreamKey(user_id, screen));
}

std::string RTCRoomSubConfigStorage::StreamKey(const std::string& user_id, bool screen) {
  return user_id + "_of_" + (screen ? "SCR" : "CAM");
}

bool RTCRoomSubConfigStorage::HasStreamEntry(const std::string& user_id, bool screen) const {
  return streams_.count(StreamKey(user_id, screen)) != 0;
}

RTCRoomSubConfigStorage::StreamEntry& RTCRoomSubConfigStorage::EntryOf(const std::string& user_id,
                                                                       bool screen) {
  const std::string key = StreamKey(user_id, screen);
  auto it = streams_.find(key);
  if (it != streams_.end()) return it->second;
  StreamEntry entry;
  const bool screen_wanted = screen && !auto_affects_screen_;
  entry.config.is_screen = screen;
  entry.config.sub_video = screen_wanted || auto_video_;
  entry.config.sub_audio = screen_wanted || auto_audio_;
  entry.config.sub_video_index = -1;
  return streams_.emplace(key, entry).first->second;
}

void RTCRoomSubConfigStorage::UpdateRecord(RemoteStreamRecord* record, bool audio,
                                           bool value) const {
  if (!record || record->stream_flag != 1 || record->own_stream) return;
  if (!value && mute_replace_unsub_) return;
  (audio ? record->subscribe_audio : record->subscribe_video) = value;
}

bool RTCRoomSubConfigStorage::DecideAudio(const std::string& user_id, bool screen, bool own,
                                          int32_t stream_flag) const {
  if (stream_flag == 2) return document_sharing_;
  if (stream_flag != 1) return false;
  if (own) return subscribe_local_stream_;
  if (screen && !auto_affects_screen_) return true;
  if (auto_audio_) return true;
  auto it = streams_.find(StreamKey(user_id, screen));
  return it != streams_.end() && it->second.config.sub_audio;
}

bool RTCRoomSubConfigStorage::DecideVideo(const std::string& user_id, bool screen, bool own,
                                          int32_t stream_flag) const {
  if (stream_flag == 2) return document_sharing_;
  if (stream_flag != 1) return false;
  if (own) return subscribe_local_stream_;
  if (screen && !auto_affects_screen_) return true;
  if (auto_video_) return true;
  auto it = streams_.find(StreamKey(user_id, screen));
  return it != streams_.end() && it->second.config.sub_video;
}

void RTCRoomSubConfigStorage::ChangeSubscription(const std::string& user_id, bool screen,
                                                 int32_t media_bits, bool subscribe,
                                                 RemoteStreamRecord* record) {
  StreamEntry& entry = EntryOf(user_id, screen);
  if (media_bits & 1) {
    if (auto_audio_) {
      entry.audio_opt_out = !subscribe;
    } else {
      entry.config.sub_audio = subscribe;
      UpdateRecord(record, true, subscribe);
    }
  }
  if (media_bits & 2) {
    if (auto_video_) {
      entry.video_opt_out = !subscribe;
    } else {
      entry.config.sub_video = subscribe;
      UpdateRecord(record, false, subscribe);
    }
  }
}

void RTCRoomSubConfigStorage::SetStreamConfig(const std::string& user_id, bool screen,
                                              const SubscribeConfiguration& config,
                                              RemoteStreamRecord* record) {
  StreamEntry& entry = EntryOf(user_id, screen);
  if (!auto_audio_) {
    entry.config.sub_audio = config.sub_audio;
    UpdateRecord(record, true, config.sub_audio);
  }
  if (!auto_video_) {
    entry.config.sub_video = config.sub_video;
    entry.config.video_index = config.video_index;
    entry.config.sub_video_index = config.sub_video_index;
    entry.config.sub_width = config.sub_width;
    entry.config.sub_height = config.sub_height;
    entry.config.svc_layer = config.svc_layer;
    entry.config.frame_rate = config.frame_rate;
    UpdateRecord(record, false, config.sub_video);
  }
}

void RTCRoomSubConfigStorage::SubscribeUserStream(const std::string& user_id, bool screen,
                                                  int32_t media_type, int32_t video_index,
                                                  RemoteStreamRecord* record) {
  StreamEntry& entry = EntryOf(user_id, screen);
  entry.config.video_index = video_index;
  const bool audio = media_type == 1 || media_type == 3;
  const bool video = media_type == 2 || media_type == 3;
  if (auto_audio_) {
    entry.audio_opt_out = !audio;
  } else {
    entry.config.sub_audio = audio;
    UpdateRecord(record, true, audio);
  }
  if (auto_video_) {
    entry.video_opt_out = !video;
  } else {
    entry.config.sub_video = video;
    UpdateRecord(record, false, video);
  }
}

void RTCRoomSubConfigStorage::UnsubscribeStream(const std::string& user_id, bool screen,
                                                RemoteStreamRecord* record) {
  SubscribeConfiguration config;
  auto it = streams_.find(StreamKey(user_id, screen));
  if (it != streams_.end()) {
    config = it->second.config;
  } else {
    config.is_screen = screen;
    config.sub_video_index = -1;
  }
  config.sub_video = false;
  config.sub_audio = false;
  SetStreamConfig(user_id, screen, config, record);
}

SubscribeConfiguration RTCRoomSubConfigStorage::GetSubscribeConfig(
    const std::string& user_id, bool screen, const RemoteStreamRecord* record) const {
  SubscribeConfiguration config;
  bool mute_audio = mute_all_audio_;
  bool mute_video = mute_all_video_;
  int32_t priority = 0;
  bool audio_opt_out = false;
  bool video_opt_out = false;
  auto entry = streams_.find(StreamKey(user_id, screen));
  if (entry != streams_.end()) {
    config = entry->second.config;
    audio_opt_out = entry->second.audio_opt_out;
    video_opt_out = entry->second.video_opt_out;
  }
  auto user = users_.find(user_id);
  if (user != users_.end()) {
    mute_audio = user->second.mute_audio;
    mute_video = user->second.mute_video;
    priority = user->second.priority;
  }
  if (record) {
    if (record->own_stream || record->stream_flag != 1) {
      config.sub_video = record->subscribe_video;
      config.sub_audio = record->subscribe_audio;
    } else {
      config.sub_audio = config.sub_audio && record->subscribe_audio && !audio_opt_out &&
                         !mute_audio && !pause_audio_;
      config.sub_video = config.sub_video && record->subscribe_video && !video_opt_out &&
                         !mute_video && !pause_video_;
    }
  } else {
    config.sub_audio = config.sub_audio && DecideAudio(user_id, screen, false, 1) &&
                       !audio_opt_out && !mute_audio && !pause_audio_;
    config.sub_video = config.sub_video && DecideVideo(user_id, screen, false, 1) &&
                       !video_opt_out && !mute_video && !pause_video_;
  }
  config.priority = priority;
  auto size = user_video_.find(user_id);
  if (size != user_video_.end()) {
    config.frame_rate = size->second.framerate;
    config.sub_width = size->second.width;
    config.sub_height = size->second.height;
  } else if (default_video_.height > 0 && default_video_.width > 0) {
    config.frame_rate = default_video_.framerate;
    config.sub_width = default_video_.width;
    config.sub_height = default_video_.height;
  }
  AdaptSubscribeConfig(config, record);
  if (screen) AdaptScreenSubscribeConfig(config, record);
  return config;
}

void RTCRoomSubConfigStorage::AdaptSubscribeConfig(SubscribeConfiguration& config,
                                                   const RemoteStreamRecord* record) const {
  if (!record) return;
  std::shared_ptr<MediaControlConfiger> configer = GetMediaControlConfiger(context_);
  if (!configer) return;
  const VideoProfile max = configer->GetMaxSubscribeProfile();
  // 32-bit products, as the service's sizes are.
  const int64_t limit = static_cast<int32_t>(static_cast<uint32_t>(max.width) *
                                             static_cast<uint32_t>(max.height));
  int64_t wanted = static_cast<int32_t>(static_cast<uint32_t>(config.sub_width) *
                                        static_cast<uint32_t>(config.sub_height));
  auto area = [](int32_t w, int32_t h) {
    return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(w) *
                                                     static_cast<uint32_t>(h)));
  };
  if (wanted > 0) {
    if (limit > 0 && wanted > limit) wanted = limit;
    if (!record->sub_video_descriptions.empty()) {
      const RemoteSubVideoDescription* best = nullptr;
      int64_t best_diff = 0;
      for (const RemoteSubVideoDescription& d : record->sub_video_descriptions) {
        const int64_t diff = std::llabs(area(d.width, d.height) - wanted);
        if (!best || diff < best_diff) {
          best = &d;
          best_diff = diff;
        }
      }
      config.sub_video_index = best->sub_index;
      config.video_index = best->video_index;
    } else {
      int32_t best = -1;
      int64_t best_diff = 0;
      for (size_t i = 0; i < record->video_descriptions.size(); ++i) {
        const RemoteVideoDescription& d = record->video_descriptions[i];
        const int64_t diff = std::llabs(area(d.width, d.height) - wanted);
        if (best < 0 || diff < best_diff) {
          best = static_cast<int32_t>(i);
          best_diff = diff;
        }
      }
      config.video_index = best;
      config.sub_video_index = -1;
    }
  } else {
    const auto& list = record->video_descriptions;
    const int32_t index = config.video_index;
    if (limit > 0 && index >= 0 && static_cast<size_t>(index) < list.size() &&
        area(list[index].width, list[index].height) > limit) {
      int32_t best = -1;
      int64_t best_area = 0;
      for (size_t i = 0; i < list.size(); ++i) {
        const int64_t a = area(list[i].width, list[i].height);
        if (a > 0 && a <= limit && a > best_area) {
          best = static_cast<int32_t>(i);
          best_area = a;
        }
      }
      if (best >= 0) config.video_index = best;
    }
    config.sub_video_index = -1;
  }
  if (config.video_index < 0) config.video_index = 0;
}

void RTCRoomSubConfigStorage::AdaptScreenSubscribeConfig(SubscribeConfiguration& config,
                                                         const RemoteStreamRecord* record) const {
  if (!record) return;
  std::shared_ptr<MediaControlConfiger> configer = GetMediaControlConfiger(context_);
  if (configer) {
    if (record->sub_video_descriptions.empty()) {
      VD_LOG_TAG(kLogWarning, kRtcRoomSubconfigStorageTag)
          << "SCREEN-AdaptScreenSubscribeConfig, sub-video-priofiles is empty";
      return;
    }
    const VideoProfile limit = configer->GetMaxScreenSubscribeProfile();
    if (limit.width <= 0 || limit.height <= 0) return;
    VD_LOG_TAG(kLogInfo, kRtcRoomSubconfigStorageTag) << "SCREEN-AdaptScreenSubScribeConfig, limit width: " << limit.width
                               << ", height: " << limit.height
                               << ", sub_desc size: " << record->sub_video_descriptions.size();
    const int64_t max = static_cast<int64_t>(limit.width) * limit.height;
    for (size_t i = 0; i < record->sub_video_descriptions.size(); ++i) {
      const RemoteSubVideoDescription& d = record->sub_video_descriptions[i];
      if (static_cast<int64_t>(d.width) * d.height <= max) {
        config.sub_video_index = static_cast<int32_t>(i);
        break;
      }
    }
  }
  VD_LOG_TAG(kLogInfo, kRtcRoomSubconfigStorageTag) << "SCREEN-AdaptScreenSubScribeConfig, sub_video_index: "
                             << config.sub_video_index;
}

}  // namespace vedodado
