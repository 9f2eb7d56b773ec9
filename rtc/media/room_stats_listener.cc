#include "rtc/media/room_stats_listener.h"

#include "rtc/media/rtc_room.h"

namespace vedodado {
namespace {

int32_t RoomStatsSummaryInt(const StreamStatsSummary& summary, int n) {
  return static_cast<int32_t>(summary.S(n));
}

// A fraction lost kept as a float's bits, in whole percent.
int32_t RoomStatsLossPercent(uint32_t bits) {
  const float fraction = StreamStatsInfo::AsFloat(bits);
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return 100;
  return static_cast<int32_t>(fraction * 100);
}

}  // namespace

StreamStatsSample StreamStatsSampleFromSummary(const StreamStatsSummary& summary) {
  StreamStatsSample sample;
  sample.stream_id = summary.user_text;
  sample.audio_kbitrate = RoomStatsSummaryInt(summary, 3);
  sample.video_kbitrate = RoomStatsSummaryInt(summary, 4);
  sample.audio_rtt = RoomStatsSummaryInt(summary, 5);
  sample.video_rtt = RoomStatsSummaryInt(summary, 6);
  sample.audio_loss_rate_percent = RoomStatsLossPercent(summary.S(42));
  sample.video_loss_rate_percent = RoomStatsLossPercent(summary.S(43));
  sample.tx_quality = RoomStatsSummaryInt(summary, 44);
  sample.rx_quality = RoomStatsSummaryInt(summary, 47);
  return sample;
}

RoomTrafficSample RoomTrafficFromTransportStats(const TransportStats& stats) {
  RoomTrafficSample sample;
  sample.rx_audio_kbitrate = stats.p[0];
  sample.tx_audio_kbitrate = stats.p[1];
  sample.rx_video_kbitrate = stats.p[2] + stats.p[4];
  sample.tx_video_kbitrate = stats.p[3] + stats.p[5];
  sample.tx_kbitrate = sample.tx_audio_kbitrate + sample.tx_video_kbitrate;
  sample.rx_kbitrate = sample.rx_audio_kbitrate + sample.rx_video_kbitrate;
  sample.tx_bytes = static_cast<uint32_t>(stats.q[0]);
  sample.rx_bytes = static_cast<uint32_t>(stats.q[1]);
  sample.rtt_sum = stats.r[0];
  sample.rtt_count = static_cast<int32_t>(stats.r[1]);
  sample.tx_lost_rate = stats.rf(3);
  sample.rx_lost_rate = stats.rf(4);
  return sample;
}

StreamNetworkQuality StreamNetworkQualityFromEntry(const StreamQualityEntry& entry) {
  StreamNetworkQuality quality;
  quality.stream_id = entry.stream_id;
  quality.audio_loss = entry.audio_fraction_lost;
  quality.video_loss = entry.video_fraction_lost;
  quality.audio_rtt = entry.audio_rtt;
  quality.video_rtt = entry.video_rtt;
  quality.audio_bandwidth = entry.audio_bandwidth;
  quality.video_bandwidth = entry.video_bandwidth;
  quality.audio_quality = entry.audio_network_quality;
  quality.video_quality = entry.video_network_quality;
  quality.audio_qos_quality = entry.audio_local_tx_quality;
  quality.video_qos_quality = entry.video_local_tx_quality;
  quality.audio_remote_tx_quality = entry.audio_remote_tx_qoe;
  quality.audio_remote_rx_quality = entry.audio_remote_rx;
  quality.video_remote_tx_quality = entry.video_remote_tx_qoe;
  quality.video_remote_rx_quality = entry.video_remote_rx;
  quality.screen = entry.first_flag;
  quality.tx_estimated_bandwidth = static_cast<int32_t>(entry.local_tx_bwe_kbps);
  quality.tx_bandwidth_status = static_cast<int32_t>(entry.local_tx_bwe_status);
  quality.rx_estimated_bandwidth = static_cast<int32_t>(entry.local_rx_bwe_kbps);
  quality.rx_bandwidth_status = static_cast<int32_t>(entry.local_rx_bwe_status);
  return quality;
}

void RoomStatsListener::OnStreamSummary(const std::string& room_key,
                                        const StreamStatsSummary& summary) {
  room_->OnStreamStats(room_key, StreamStatsSampleFromSummary(summary));
}

void RoomStatsListener::OnTransportStats(const std::string& room_key,
                                         const TransportStats& stats) {
  room_->OnRoomStats(room_key, RoomTrafficFromTransportStats(stats));
}

bool RoomStatsListener::OnQualityList(const std::string& room_key,
                                      const std::vector<StreamQualityEntry>& list) {
  std::vector<StreamNetworkQuality> entries;
  entries.reserve(list.size());
  for (const StreamQualityEntry& entry : list) entries.push_back(StreamNetworkQualityFromEntry(entry));
  return room_->OnNetworkQualityStats(room_key, entries);
}

void RoomStatsListener::OnStreamInfos(const StreamStatsInfoMap& /*infos*/) {}

void RoomStatsListener::OnRemoteStreamValue(const std::string& room_key,
                                            const std::string& stream_id, uint32_t value) {
  room_->OnSubscriberValue(room_key, stream_id, static_cast<int32_t>(value));
}

void RoomStatsListener::OnLocalStreamValue(const std::string& room_key,
                                           const std::string& media_stream_id, uint32_t value) {
  room_->OnMainStreamValue(room_key, media_stream_id, static_cast<int32_t>(value));
}

void RoomStatsListener::GetNetworkQualityLevels(const std::string& /*room_key*/, int32_t& first,
                                                int32_t& second) {
  room_->GetNetworkQuality(&first, &second);
}

}  // namespace vedodado
