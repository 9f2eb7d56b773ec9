// RTCRoom: the room's network quality from the per-stream samples of the
// statistics collection, smoothed over the last two samples.
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/rtc_room.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {
namespace {

constexpr uint32_t kBusEventNetTxQosQuality = 0x10028;
constexpr int32_t kLostNetworkQuality = 5;
constexpr int32_t kKindVideo = 0;
constexpr int32_t kKindScreen = 1;
constexpr int32_t kKindAudio = 2;

// One user's figures while the entries are gone through.
struct QualityChoice {
  NetworkQualityRecord record;
  int32_t kind = kKindVideo;
  int32_t qos = 0;
};

// The smaller of the two, or the larger when the smaller is 0.
int32_t Smoothed(const std::array<int32_t, 2>& ring) {
  const int32_t low = std::min(ring[0], ring[1]);
  return low != 0 ? low : std::max(ring[0], ring[1]);
}

}  // namespace

void RTCRoom::SetNetworkQualityPriority(int32_t priority_option) {
  network_quality_priority_ = {{kKindVideo, 0}, {kKindScreen, 1}, {kKindAudio, 2}};
  if (priority_option == 1) {
    network_quality_priority_[kKindScreen] = 2;
    network_quality_priority_[kKindAudio] = 1;
  }
}

bool RTCRoom::OnNetworkQualityStats(const std::string& room_id,
                                    const std::vector<StreamNetworkQuality>& entries) {
  if (room_id != room_id_) return false;
  auto priority = [this](int32_t kind) {
    auto it = network_quality_priority_.find(kind);
    return it == network_quality_priority_.end() ? 0 : it->second;
  };
  QualityChoice local;
  local.record.user_id = user_id_;
  std::array<int32_t, 6> counts{};
  std::map<std::string, QualityChoice> remotes;

  // A candidate of the own publications.
  auto local_candidate = [&](int32_t kind, const StreamNetworkQuality& e) {
    const bool audio = kind == kKindAudio;
    local.record.total_bandwidth += audio ? e.audio_bandwidth : e.video_bandwidth;
    if (priority(kind) < priority(local.kind)) return;
    local.kind = kind;
    local.record.rtt = audio ? e.audio_rtt : e.video_rtt;
    local.record.fraction_lost = audio ? e.audio_loss : e.video_loss;
    local.record.tx_quality = audio ? e.audio_quality : e.video_quality;
    local.qos = audio ? e.audio_qos_quality : e.video_qos_quality;
    local.record.total_bandwidth = e.audio_bandwidth + e.video_bandwidth;
    local.record.tx_estimated_bandwidth = e.tx_estimated_bandwidth;
    local.record.tx_bandwidth_status = e.tx_bandwidth_status;
  };
  // A candidate of a received stream for its user.
  auto remote_candidate = [&](QualityChoice& user, int32_t kind, const StreamNetworkQuality& e) {
    const bool audio = kind == kKindAudio;
    user.record.total_bandwidth += audio ? e.audio_bandwidth : e.video_bandwidth;
    if (priority(kind) < priority(user.kind)) return;
    user.kind = kind;
    user.record.rtt = audio ? e.audio_rtt : e.video_rtt;
    user.record.fraction_lost = audio ? e.audio_loss : e.video_loss;
    user.record.tx_quality = audio ? e.audio_remote_tx_quality : e.video_remote_tx_quality;
    user.record.rx_quality = audio ? e.audio_remote_rx_quality : e.video_remote_rx_quality;
  };

  for (const StreamNetworkQuality& e : entries) {
    if (main_publisher_ && e.stream_id == main_publisher_->stream_id()) {
      if (e.audio_quality != 0 && main_publisher_->audio_track_unmuted()) {
        local_candidate(kKindAudio, e);
      }
      if (e.video_quality != 0 && main_publisher_->video_track_unmuted()) {
        local_candidate(kKindVideo, e);
      }
      continue;
    }
    if (screen_publisher_ && e.stream_id == screen_publisher_->stream_id()) {
      if (e.video_quality != 0) local_candidate(kKindScreen, e);
      continue;
    }
    auto it = subscribers_.find(e.stream_id);
    if (it == subscribers_.end()) continue;
    for (int32_t level : {e.audio_quality, e.video_quality}) {
      if (level >= 0 && level <= 5) ++counts[level];
    }
    StreamSubscriber& subscriber = *it->second;
    const std::string user_id = subscriber.user_id();
    QualityChoice& user = remotes[user_id];
    user.record.user_id = user_id;
    const RemoteStreamRecord& record = subscriber.record();
    if (e.screen) {
      remote_candidate(user, kKindScreen, e);
    } else {
      if (e.audio_quality != 0 && record.local_audio) remote_candidate(user, kKindAudio, e);
      if (e.video_quality != 0 && record.local_video) remote_candidate(user, kKindVideo, e);
    }
    local.record.rx_estimated_bandwidth = e.rx_estimated_bandwidth;
    local.record.rx_bandwidth_status = e.rx_bandwidth_status;
  }

  int32_t rx_sample = 0;
  for (int32_t level = 1; level <= 5; ++level) {
    if (counts[level] > 0 && (rx_sample == 0 || counts[level] > counts[rx_sample])) {
      rx_sample = level;
    }
  }
  tx_quality_ring_[quality_ring_index_] = local.record.tx_quality;
  rx_quality_ring_[quality_ring_index_] = rx_sample;
  quality_ring_index_ = (quality_ring_index_ + 1) % 2;
  local.record.tx_quality = Smoothed(tx_quality_ring_);
  local.record.rx_quality = Smoothed(rx_quality_ring_);
  if (network_type_ == 0 || ice_interrupted_) {
    local.record.tx_quality = kLostNetworkQuality;
    local.record.rx_quality = kLostNetworkQuality;
    local.record.tx_estimated_bandwidth = 0;
    local.record.tx_bandwidth_status = 0;
    local.record.rx_estimated_bandwidth = 0;
    local.record.rx_bandwidth_status = 0;
  }
  tx_quality_ = local.record.tx_quality;
  rx_quality_ = local.record.rx_quality;

  BusEvent event(kBusEventNetTxQosQuality, VD_FROM_HERE);
  event.AddArg("net_tx_qos_quality", MakeBusArg(local.qos));
  event.Post(context_);

  if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
    std::vector<NetworkQualityRecord> remote_records;
    remote_records.reserve(remotes.size());
    for (auto& [user_id, choice] : remotes) remote_records.push_back(choice.record);
    sink->OnNetworkQuality(local.record, std::move(remote_records));
  }
  return true;
}

}  // namespace vedodado

namespace vedodado {
namespace {

double LostRate(double rate, uint32_t lost, uint32_t total) {
  if (rate >= 0) return rate;
  return total == 0 ? 0 : static_cast<double>(lost) / total;
}

}  // namespace

void RTCRoom::OnRoomStats(const std::string& room_id, const RoomTrafficSample& sample) {
  if (room_id != room_id_) return;
  tx_bytes_total_ += sample.tx_bytes;
  rx_bytes_total_ += sample.rx_bytes;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  constexpr int64_t kNsPerMs = 1000000;
  if (!sink || first_join_time_ns_ < kNsPerMs) return;
  RoomStatistics stats;
  const int64_t elapsed_ns = vexa::SteadyTimeNanos() - first_join_time_ns_;
  stats.duration_s = elapsed_ns < kNsPerMs ? 0 : static_cast<uint32_t>(elapsed_ns / 1000000000);
  stats.tx_lost_rate = LostRate(sample.tx_lost_rate, sample.tx_lost, sample.tx_total);
  stats.rx_lost_rate = LostRate(sample.rx_lost_rate, sample.rx_lost, sample.rx_total);
  stats.rtt = sample.rtt_count > 0 ? static_cast<int32_t>(sample.rtt_sum / sample.rtt_count) : 0;
  stats.tx_bytes = tx_bytes_total_;
  stats.rx_bytes = rx_bytes_total_;
  stats.tx_kbitrate = sample.tx_kbitrate;
  stats.rx_kbitrate = sample.rx_kbitrate;
  stats.tx_audio_kbitrate = sample.tx_audio_kbitrate;
  stats.rx_audio_kbitrate = sample.rx_audio_kbitrate;
  stats.tx_video_kbitrate = sample.tx_video_kbitrate;
  stats.rx_video_kbitrate = sample.rx_video_kbitrate;
  stats.user_count = static_cast<uint32_t>(remote_users_.size() + 1);
  sink->OnRtcStats(stats);
}

void RTCRoom::OnStreamStats(const std::string& room_id, const StreamStatsSample& sample) {
  if (room_id != room_id_) return;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  const bool main = main_publisher_ && main_publisher_->stream_id() == sample.stream_id;
  const bool screen = screen_publisher_ && screen_publisher_->stream_id() == sample.stream_id;
  if (main || screen) {
    LocalStreamStatistics local;
    local.is_screen = screen;
    local.audio_sent_kbitrate = sample.audio_kbitrate;
    local.audio_loss_rate_percent = sample.audio_loss_rate_percent;
    local.audio_rtt = sample.audio_rtt;
    local.video_sent_kbitrate = sample.video_kbitrate;
    local.video_input_frame_rate = sample.video_input_frame_rate;
    local.video_sent_frame_rate = sample.video_frame_rate;
    local.video_encoded_width = sample.video_width;
    local.video_encoded_height = sample.video_height;
    local.video_loss_rate_percent = sample.video_loss_rate_percent;
    local.video_rtt = sample.video_rtt;
    local.tx_quality = sample.tx_quality;
    local.rx_quality = sample.rx_quality;
    sink->OnLocalStreamStats(local);
  }
  StreamSubscriber* subscriber = FindSubscriber(sample.stream_id);
  if (!subscriber) return;
  const std::string user_id = subscriber->user_id();
  RemoteStreamStatistics remote;
  remote.uid = user_id.c_str();
  remote.is_screen = subscriber->is_screen();
  remote.audio_kbitrate = sample.audio_kbitrate;
  remote.audio_loss_rate_percent = sample.audio_loss_rate_percent;
  remote.audio_rtt = sample.audio_rtt;
  remote.audio_stall_count = sample.audio_stall_count;
  remote.video_kbitrate = sample.video_kbitrate;
  remote.video_decoded_frame_rate = sample.video_frame_rate;
  remote.video_width = sample.video_width;
  remote.video_height = sample.video_height;
  remote.video_loss_rate_percent = sample.video_loss_rate_percent;
  remote.video_rtt = sample.video_rtt;
  remote.video_stall_count = sample.video_stall_count;
  remote.tx_quality = sample.tx_quality;
  remote.rx_quality = sample.rx_quality;
  sink->OnRemoteStreamStats(remote);
}

void RTCRoom::OnSubscriberValue(const std::string& room_id, const std::string& stream_id,
                                int32_t value) {
  if (room_id != room_id_) return;
  if (StreamSubscriber* subscriber = FindSubscriber(stream_id)) subscriber->OnStatsValue(value);
}

void RTCRoom::OnMainStreamValue(const std::string& room_id, const std::string& stream_id,
                                int32_t value) {
  if (room_id != room_id_ || value == 0 || stream_id.empty() || stream_id != main_stream_id_) {
    return;
  }
  if (media_state_notifier_) media_state_notifier_->OnLocalVideoEncodeFailed(user_id_, stream_id, value);
}

}  // namespace vedodado
