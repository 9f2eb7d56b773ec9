#include <memory>
#include <string>

#include "rtc/engine/stats_event_log_sinks.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/stats/fail_report_frame_traces.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/stats/rtc_stats_cache.h"
#include "rtc/util/platform_info.h"

namespace vedodado {

std::shared_ptr<RTCStatsCache> MakeEngineStatsCache(const std::shared_ptr<EngineContext>& context) {
  StatsCacheSettings settings;
  std::weak_ptr<EngineContext> weak = context;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    settings.allow_deadlock_abort = config->GetEnableAutoTest();
  }
  // The server's log configuration comes with the log report, which this
  // engine does not have: the server alone never switches the abort on.
  settings.media_server_ip = [weak] {
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(weak.lock());
    return config ? config->GetMediaServerIp() : std::string();
  };
  settings.room_user_key = [weak] {
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(weak.lock());
    return config ? config->GetRoomUserKey() : std::string();
  };
  return std::make_shared<EngineStatsCache>(context, std::move(settings));
}

void InstallRoomStatistics(const std::shared_ptr<EngineContext>& context) {
  InstallStatsEventLogSinks();
  RoomStatsEnvironment environment;
  std::weak_ptr<EngineContext> weak = context;
  environment.uptime_s = [] { return static_cast<int32_t>(GetSystemUptimeSeconds()); };
  environment.cloud_proxy_in_use = [weak] {
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(weak.lock());
    return config && !config->GetCloudProxies().empty();
  };
  // No scene-configuration cache in this engine: the flag stays true.
  environment.no_cached_scene_config = true;
  environment.frame_traces = [weak](const std::string&, const std::string&)
      -> std::shared_ptr<RoomFrameTraces> {
    std::shared_ptr<EngineContext> context = weak.lock();
    std::shared_ptr<RoomConfigManager> rooms = GetRoomConfigManager(context);
    if (!rooms) return nullptr;
    return std::make_shared<FailReportFrameTraces>(context, rooms->GetFailReportManager());
  };
  RoomStatsManager::Install(context, std::move(environment));
}

}  // namespace vedodado
