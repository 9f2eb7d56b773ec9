#include "rtc/media/remote_audio_properties_report.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/media/media_control_configer.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {

namespace {
constexpr int32_t kRemoteAudioPropertiesCallback = 93;
constexpr double kRemoteAudioFullScale = 32767.0;
}  // namespace

int32_t RemoteAudioLinearVolume(int32_t volume) {
  return static_cast<int32_t>(static_cast<double>(volume) / kRemoteAudioFullScale * 255.0);
}

int32_t RemoteAudioNonlinearVolume(int32_t volume) {
  const double db = 20.0 * std::log10(static_cast<double>(volume) / kRemoteAudioFullScale + 1e-20);
  return std::max(static_cast<int32_t>(db), -127);
}

void ReportRemoteAudioProperties(const std::shared_ptr<EngineContext>& context,
                                 const RemoteAudioVolumeReport& report) {
  if (!context) return;
  std::shared_ptr<MediaControlConfiger> config = GetMediaControlConfiger(context);
  if (!config || !config->GetAudioPropertiesReportEnabled()) return;
  if (report.streams.empty()) return;
  std::shared_ptr<StreamInfoSource> keys =
      context->GetComponentAs<StreamInfoSource>(kComponentManager20);
  if (!keys) return;
  StreamInfoMap streams;
  keys->CollectStreamInfos(streams);
  std::vector<OwnedRemoteAudioProperties> infos;
  for (const RemoteAudioVolumeRecord& record : report.streams) {
    auto it = streams.find(record.key);
    if (it == streams.end()) continue;
    RemoteAudioPropertiesInfo info;
    info.stream_key.room_id = it->second.room_id.c_str();
    info.stream_key.user_id = it->second.user_id.c_str();
    info.stream_key.stream_index = it->second.is_screen ? kStreamIndexScreen : kStreamIndexMain;
    info.audio_properties_info.linear_volume = RemoteAudioLinearVolume(record.volume);
    info.audio_properties_info.nonlinear_volume = RemoteAudioNonlinearVolume(record.volume);
    info.audio_properties_info.vad = record.vad;
    infos.emplace_back(info);
  }
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kRemoteAudioPropertiesCallback}))
      .AddArg("audio_properties_infos", MakeBusArg(std::move(infos)))
      .AddArg("total_remote_volume", MakeBusArg(RemoteAudioLinearVolume(report.total_volume)));
  event.Post(context);
}

}  // namespace vedodado
