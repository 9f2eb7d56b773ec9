// RTCRoom: audio level reports turned into the volume indication, the
// active speaker and the speaking state of the received streams; the game
// server's selection of audible users.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_sink.h"
#include "rtc/media/audio_level_report.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {
namespace {
constexpr int32_t kOnActiveSpeakerId = 94;
constexpr int32_t kSilentLevel = -127;
constexpr int32_t kSpeakingAbove = -60;
constexpr int32_t kMaxAmplitude = 32767;
}  // namespace

int32_t AmplitudeToLevel(int32_t amplitude, bool linear) {
  if (linear) {
    return static_cast<int32_t>(static_cast<float>(amplitude) * 255.0f /
                                static_cast<float>(kMaxAmplitude));
  }
  const double db =
      20.0 * std::log10(static_cast<double>(amplitude) / kMaxAmplitude + 1e-20);
  const int32_t level = static_cast<int32_t>(db);
  return level < kSilentLevel ? kSilentLevel : level;
}

void RTCRoom::OnAudioLevelReport(const AudioLevelReport& report) {
  const size_t n = report.local_entries.size() + report.remote_entries.size();
  if (n == 0) return;
  std::vector<AudioVolumeInfo> speakers;
  speakers.reserve(n);
  int32_t loudest = kSpeakingAbove;
  const std::string* speaker = nullptr;
  auto append = [&](const AudioLevelEntry& entry, const std::string& uid) {
    AudioVolumeInfo info;
    info.linear_volume = AmplitudeToLevel(entry.level, true);
    info.nonlinear_volume = AmplitudeToLevel(entry.level, false);
    info.uid = uid.c_str();
    speakers.push_back(info);
    return info.nonlinear_volume;
  };

  const bool local_unmuted = main_publisher_ && main_publisher_->audio_track_unmuted();
  for (const AudioLevelEntry& entry : report.local_entries) {
    const std::string* uid = nullptr;
    if (!main_stream_id_.empty() && entry.stream_id == main_stream_id_) {
      uid = &user_id_;
    } else if (auto it = remote_streams_.find(entry.stream_id); it != remote_streams_.end()) {
      uid = &it->second.user_id;
    } else {
      continue;
    }
    const int32_t level = append(entry, *uid);
    if (local_unmuted && level > loudest) {
      loudest = level;
      speaker = uid;
    }
  }
  for (const AudioLevelEntry& entry : report.remote_entries) {
    auto it = subscribers_.find(entry.stream_id);
    if (it == subscribers_.end() || it->second->is_screen()) continue;
    // The subscriber's user id is copied into the record, which lives as
    // long as the subscriber.
    const std::string& uid = it->second->record().user_id;
    const int32_t level = append(entry, uid);
    if (level > loudest) {
      loudest = level;
      speaker = &uid;
    }
  }

  if (n > 1 && loudest > kSpeakingAbove && speaker) {
    BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
    event.AddArg("callback_name", MakeBusArg(CallbackId{kOnActiveSpeakerId}))
        .AddArg("room_id", MakeBusArg(room_id_))
        .AddArg("uid", MakeBusArg(*speaker));
    event.Post(context_);
  }

  for (auto& [stream_id, subscriber] : subscribers_) {
    int32_t level = kSilentLevel;
    for (const AudioLevelEntry& entry : report.remote_entries) {
      if (entry.stream_id == stream_id) {
        level = AmplitudeToLevel(entry.level, false);
        break;
      }
    }
    if (subscriber->has_video_track()) subscriber->SetSpeaking(level > kSpeakingAbove, level);
  }

  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (sink && !speakers.empty()) {
    sink->OnAudioVolumeIndication(speakers.data(), static_cast<uint32_t>(speakers.size()),
                                  AmplitudeToLevel(report.remote_total_level, true));
  }
}

void RTCRoom::ApplyGameAudioSelection(const GameAudioSelectionEntry* entries, int32_t count) {
  if (!subscribe_strategy_) return;
  std::set<std::string> selected;
  for (int32_t i = 0; entries && i < count; ++i) {
    const GameAudioSelectionEntry& entry = entries[i];
    const std::string user_id = entry.user_id ? entry.user_id : "";
    const std::string stream_id = FindStreamIdOfUser(user_id, false);
    if (stream_id.empty()) return;
    if (auto_subscribe_audio_) EnableAutoSubscribe(1, 1);
    if (entry.factor < 1) {
      std::shared_ptr<GameAudioSelectionSource> messenger = game_server_messenger_.lock();
      if (messenger && !messenger->audio_selection_active()) {
        subscribe_strategy_->UnsubscribeStreamById(this, stream_id, true);
      }
      continue;
    }
    if (auto it = remote_streams_.find(stream_id); it != remote_streams_.end()) {
      it->second.subscribe_audio = true;
      it->second.subscribe_video = true;
    }
    subscribe_strategy_->SubscribeStreamById(this, stream_id, 2);
    selected.insert(stream_id);
    const int32_t volume = remote_playback_volume(user_id);
    if (volume < 0) return;
    StreamSubscriber* subscriber = FindSubscriber(stream_id);
    if (subscriber && subscriber->has_audio_track()) {
      subscriber->SetAudioPlaybackVolume(volume * entry.factor / 100);
    }
  }
  std::shared_ptr<GameAudioSelectionSource> messenger = game_server_messenger_.lock();
  if (messenger && !messenger->audio_selection_active()) return;
  std::vector<std::string> dropped;
  for (const auto& [stream_id, record] : remote_streams_) {
    if (record.subscribe_audio && selected.count(stream_id) == 0) dropped.push_back(stream_id);
  }
  for (const std::string& stream_id : dropped) {
    subscribe_strategy_->UnsubscribeStreamById(this, stream_id, true);
  }
}

}  // namespace vedodado
