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
