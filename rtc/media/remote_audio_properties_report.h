// The remote audio properties report: the shared peer connection's periodic
// volumes of the received audio streams, turned into the application's
// "OnRemoteAudioPropertiesReport" (callback 93) on the engine's event bus.
// Streams are named by the keys the rooms registered with component 20.
// Runs on "rtc_worker_queue", where the session multiplexer posts the
// peer connection's report.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vedodado {

class EngineContext;

// One received stream of the peer connection's report.
struct RemoteAudioVolumeRecord {
  std::string key;
  int32_t volume = 0;  // 0 to 32767
  std::array<float, 257> spectrum{};
  int32_t vad = 0;
};

struct RemoteAudioVolumeReport {
  std::vector<RemoteAudioVolumeRecord> streams;
  int32_t total_volume = 0;  // 0 to 32767
};

// volume / 32767 × 255, truncated.
int32_t RemoteAudioLinearVolume(int32_t volume);
// 20 × log10(volume / 32767 + 1e-20), truncated, at least -127.
int32_t RemoteAudioNonlinearVolume(int32_t volume);

// Posts the callback when the media control configuration's audio
// properties switch is on, the report names a stream and component 20
// exists; streams component 20 does not know are left out.
void ReportRemoteAudioProperties(const std::shared_ptr<EngineContext>& context,
                                 const RemoteAudioVolumeReport& report);

}  // namespace vedodado
