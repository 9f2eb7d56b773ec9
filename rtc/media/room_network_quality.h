// Per-stream network-quality figures the statistics collection hands the
// room.
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

struct StreamNetworkQuality {
  std::string stream_id;
  double audio_loss = 0;
  double video_loss = 0;
  int32_t audio_rtt = 0;
  int32_t video_rtt = 0;
  int32_t audio_bandwidth = 0;
  int32_t video_bandwidth = 0;
  int32_t audio_quality = 0;  // 0 to 5 of the local side; 0: not measured
  int32_t video_quality = 0;
  int32_t audio_qos_quality = 0;
  int32_t video_qos_quality = 0;
  int32_t audio_remote_tx_quality = 0;
  int32_t audio_remote_rx_quality = 0;
  int32_t video_remote_tx_quality = 0;
  int32_t video_remote_rx_quality = 0;
  bool screen = false;
  int32_t tx_estimated_bandwidth = 0;
  int32_t tx_bandwidth_status = 0;
  int32_t rx_estimated_bandwidth = 0;
  int32_t rx_bandwidth_status = 0;
};

}  // namespace vedodado

namespace vedodado {

// The room-wide traffic of one statistics step.
struct RoomTrafficSample {
  uint32_t tx_bytes = 0;
  uint32_t rx_bytes = 0;
  double tx_lost_rate = 0;  // negative: compute from the counts
  double rx_lost_rate = 0;
  uint32_t tx_lost = 0;
  uint32_t tx_total = 0;
  uint32_t rx_lost = 0;
  uint32_t rx_total = 0;
  int64_t rtt_sum = 0;
  int32_t rtt_count = 0;
  uint32_t tx_kbitrate = 0;
  uint32_t rx_kbitrate = 0;
  uint32_t tx_audio_kbitrate = 0;
  uint32_t rx_audio_kbitrate = 0;
  uint32_t tx_video_kbitrate = 0;
  uint32_t rx_video_kbitrate = 0;
};

}  // namespace vedodado

namespace vedodado {

// One stream's figures of one statistics step. The room turns them into the
// application's local or remote stream statistics.
struct StreamStatsSample {
  std::string stream_id;
  std::string codec_name;
  int32_t audio_kbitrate = 0;
  int32_t audio_loss_rate_percent = 0;
  int32_t audio_rtt = 0;
  int32_t audio_stall_count = 0;
  int32_t video_kbitrate = 0;
  int32_t video_input_frame_rate = 0;  // local streams only
  int32_t video_frame_rate = 0;        // sent (local) or decoded (remote)
  int32_t video_width = 0;
  int32_t video_height = 0;
  int32_t video_loss_rate_percent = 0;
  int32_t video_rtt = 0;
  int32_t video_stall_count = 0;
  int32_t tx_quality = 0;
  int32_t rx_quality = 0;
};

}  // namespace vedodado
